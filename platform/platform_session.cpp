// WinInitialize and WinTerminate: the session wires the layers together. It
// opens the window layer's session (backend, font, signals), registers the
// built-in window classes, and lets the watchers of the window layer in:
// the accessibility layer, and on the headless backend its records for
// tests. Closing it destroys what is left and resets every layer's state at
// once.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/a11y/a11y.h"
#include "platform/api.h"
#include "platform/controls/controls.h"
#include "platform/display/headless/headless.h"
#include "platform/look/system_font.h"
#include "platform/window/observer.h"
#include "platform/window/window.h"

namespace {

// The headless backend's records, fed as one watcher among the others.
class HeadlessRecords final : public tv::WindowObserver {
public:
    void drawTextCalled(HWND hwnd, std::string_view text, const RECTL& rcl, USHORT flags) override {
        tv::headless::RecordText(hwnd, text, rcl, flags);
    }
    void messageBoxShown(const tv::MessageBoxNote& n) override {
        tv::headless::RecordMessageBox(n.text, n.title, n.style, n.owner);
    }
    void messageBoxAnswered(USHORT result, bool byDefault) override {
        tv::headless::RecordMessageBoxAnswer(result, byDefault);
    }
    void modalLoopStarted() override { tv::headless::RecordModalLoop(); }
};

HeadlessRecords g_records;

}  // namespace

HAB WinInitialize(USHORT) {
    if (tv::win::SessionOpen()) return 1;
    // One heap for every thread. The text library sets up its fonts on short
    // threads of its own, and each would get a heap of its own that stays
    // (a third of a megabyte of pages for a program that needs no speed from
    // parallel allocation).
    mallopt(M_ARENA_MAX, 1);
    // The system font is remembered between starts on a real display; a
    // test's headless display leaves the user's cache alone.
    const char* backend = std::getenv("TIRVASOL_BACKEND");
    tv::look::RememberSystemFont(!tv::headless::Enabled() && !(backend && std::strcmp(backend, "headless") == 0));
    tv::win::OpenSession();
    tv::RemoveWindowObserver(&g_records);
    if (std::strcmp(tv::CurrentBackend()->name(), "headless") == 0) tv::AddWindowObserver(&g_records);
    tv::RegisterControlClasses();
    tv::a11y::StartSession();
    return 1;
}

BOOL WinTerminate(HAB) {
    tv::a11y::EndSession();
    const bool closed = tv::win::CloseSession();
    tv::RemoveWindowObserver(&g_records);
    return closed ? TRUE : FALSE;
}
