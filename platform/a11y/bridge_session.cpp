// Starting and stopping accessibility with the session.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/a11y/a11y.h"
#include "platform/a11y/atk_load.h"
#include "platform/a11y/enabled.h"
#include "platform/a11y/glib_source.h"
#include "platform/a11y/tree.h"
#include "platform/a11y/util.h"
#include "platform/window/window.h"

#ifndef TV_TOOLKIT_VERSION
#define TV_TOOLKIT_VERSION "0"
#endif

namespace tv::a11y {
namespace {

struct Session {
    Backend* backend = nullptr;
    std::unique_ptr<Tree> tree;
    std::unique_ptr<GMainContextSource> source;
    void (*bridgeCleanup)() = nullptr;
};
Session* g_session = nullptr;

// The bridge stays loaded once it was: it registers types of its own.
void* g_bridge = nullptr;
bool g_forceWithoutBridge = false;

// The bridge connects to the accessibility bus itself, and would wait on a
// bus that never answers, or reach one through any transport libdbus knows.
// It is given only a bus that connects to a socket and has just answered,
// through AT_SPI_BUS_ADDRESS, which it reads before anything else.
bool BusForBridge(const std::string& address) {
    if (address.empty()) {
        // Left to itself, the bridge would ask the session bus, which might
        // be started for it (autolaunch).
        std::fprintf(stderr,
                     "tirvasol: assistive technology is enabled, but no accessibility bus was found; "
                     "the program runs without accessibility.\n");
        return false;
    }
    if (!AccessibilityBusAllowed(address)) {
        std::fprintf(stderr,
                     "tirvasol: the accessibility bus \"%s\" is refused: only unix:path= and "
                     "unix:abstract= addresses are used.\n",
                     address.c_str());
        return false;
    }
    if (!BusAnswers(address, 1000)) {
        std::fprintf(stderr,
                     "tirvasol: the accessibility bus \"%s\" does not answer; the program runs "
                     "without accessibility.\n",
                     address.c_str());
        return false;
    }
    // The first setting of a new variable leaves the environment that other
    // threads may be reading in place (glibc copies it).
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool StartBridge(Session& s) {
    if (!g_bridge) g_bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!g_bridge) {
        std::fprintf(stderr,
                     "tirvasol: assistive technology is enabled, but the accessibility bridge "
                     "cannot be loaded: %s\n",
                     dlerror());
        return false;
    }
    using Init = int (*)(int*, char***);
    using Cleanup = void (*)();
    auto init = reinterpret_cast<Init>(dlsym(g_bridge, "atk_bridge_adaptor_init"));
    auto cleanup = reinterpret_cast<Cleanup>(dlsym(g_bridge, "atk_bridge_adaptor_cleanup"));
    if (!init || !cleanup) {
        std::fprintf(stderr, "tirvasol: the accessibility bridge lacks its start-up functions.\n");
        return false;
    }
    if (init(nullptr, nullptr) != 0) {
        std::fprintf(stderr,
                     "tirvasol: assistive technology is enabled, but the accessibility bridge "
                     "did not start.\n");
        return false;
    }
    s.bridgeCleanup = cleanup;
    return true;
}

void Start(Backend& backend, bool bridge) {
    std::string why;
    if (!LoadAtk(&why)) {
        std::fprintf(stderr,
                     "tirvasol: assistive technology is enabled, but the accessibility library "
                     "cannot be loaded: %s\n",
                     why.c_str());
        return;
    }
    InstallUtility("tv-platform", TV_TOOLKIT_VERSION);
    auto* s = new Session;
    s->backend = &backend;
    s->tree = std::make_unique<Tree>();
    SetRoot(s->tree->root());
    AddWindowObserver(s->tree.get());
    Tree* tree = s->tree.get();
    s->source = std::make_unique<GMainContextSource>(g_main_context_default(), [tree] { tree->flush(); });
    backend.addWaitSource(s->source.get());
    g_session = s;
    // Without the bridge nobody would hear what the tree sends at every tick.
    if (bridge && !StartBridge(*s)) EndSession();
}

}  // namespace

void StartSession() {
    Backend* backend = CurrentBackend();
    if (!backend || g_session) return;
    const bool bridge = !g_forceWithoutBridge;
    g_forceWithoutBridge = false;
    if (bridge) {
        const Decision d = AssistiveTechnologyEnabled(*backend);
        if (!d.enabled || !BusForBridge(d.address)) return;
    }
    Start(*backend, bridge);
}

void ForceNextSessionWithoutBridge() { g_forceWithoutBridge = true; }

void EndSession() {
    Session* s = g_session;
    if (!s) return;
    if (s->bridgeCleanup) s->bridgeCleanup();
    s->backend->removeWaitSource(s->source.get());
    RemoveWindowObserver(s->tree.get());
    RemoveAllListeners();
    SetRoot(nullptr);
    s->source.reset();
    s->tree.reset();
    g_session = nullptr;
    delete s;
}

bool Running() { return g_session != nullptr; }
AtkObject* Root() { return g_session ? g_session->tree->root() : nullptr; }

}  // namespace tv::a11y
