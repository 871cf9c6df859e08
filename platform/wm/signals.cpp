// SIGINT, SIGTERM and SIGHUP end the program as closing it from the task list
// does: they are blocked in the process and taken by a thread that sigwaits
// and asks the backend to quit.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/wm/state.h"

namespace tv::wm {
namespace {

std::thread g_thread;
std::atomic<bool> g_stopping{false};
std::atomic<Backend*> g_backend{nullptr};
sigset_t g_set;
sigset_t g_oldMask;
bool g_running = false;
bool g_blocked = false;

void Wait() {
    for (;;) {
        int sig = 0;
        if (sigwait(&g_set, &sig) != 0) continue;
        if (g_stopping.load()) return;
        if (Backend* b = g_backend.load()) b->requestQuit();
    }
}

}  // namespace

void BlockQuitSignals() {
    if (g_blocked) return;
    sigemptyset(&g_set);
    sigaddset(&g_set, SIGINT);
    sigaddset(&g_set, SIGTERM);
    sigaddset(&g_set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &g_set, &g_oldMask);
    g_blocked = true;
}

void StartSignalThread() {
    if (g_running) return;
    BlockQuitSignals();
    g_stopping = false;
    g_backend = CurrentSession().backend.get();
    g_thread = std::thread(Wait);
    g_running = true;
}

void StopSignalThread() {
    if (!g_running) return;
    g_stopping = true;
    g_backend = nullptr;
    pthread_kill(g_thread.native_handle(), SIGTERM);
    g_thread.join();
    g_running = false;
    pthread_sigmask(SIG_SETMASK, &g_oldMask, nullptr);
    g_blocked = false;
}

}  // namespace tv::wm
