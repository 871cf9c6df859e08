// SIGINT, SIGTERM and SIGHUP end the program as closing it from the task list
// does: they are blocked in the process and taken by a thread that sigwaits
// and asks the backend to quit.
//
// A quit request that the message loop does not take up within a few
// seconds, because the main thread is stuck somewhere (a file that does not
// answer, a statement that does not end), or a second signal while the first
// still waits, ends the process at once with the status 128 + the signal.
// Nothing is lost that way: every save is one atomic transaction.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/window/state.h"

namespace tv::win {
namespace {

constexpr int kGraceSeconds = 3;
// How often the waiting thread looks whether the loop took the request up.
constexpr long kLookNs = 20 * 1000 * 1000;

std::thread g_thread;
std::atomic<bool> g_stopping{false};
std::atomic<Backend*> g_backend{nullptr};
std::atomic<uint64_t> g_takenUp{0};
sigset_t g_set;
sigset_t g_oldMask;
bool g_running = false;
bool g_blocked = false;

const char* SignalName(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a quit signal";
    }
}

// Only write and _exit: the main thread may be anywhere, holding any lock.
[[noreturn]] void EndAtOnce(int sig, const char* why) {
    char line[200] = "tirvasol: ";
    std::strncat(line, SignalName(sig), sizeof line - std::strlen(line) - 1);
    std::strncat(line, why, sizeof line - std::strlen(line) - 1);
    std::strncat(line, "; ending at once\n", sizeof line - std::strlen(line) - 1);
    ssize_t n = ::write(2, line, std::strlen(line));
    (void)n;
    ::_exit(128 + sig);
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// After a request: returns once the loop has taken it up, or when the thread
// is being stopped; ends the process otherwise.
void AwaitTakeUp(int sig, uint64_t before) {
    const int64_t deadline = MonotonicNs() + int64_t(kGraceSeconds) * 1000000000;
    for (;;) {
        if (g_takenUp.load() != before || g_stopping.load()) return;
        const int64_t left = deadline - MonotonicNs();
        if (left <= 0) EndAtOnce(sig, " was not taken up by the program within a few seconds");
        const int64_t slice = left < kLookNs ? left : kLookNs;
        timespec wait{time_t(slice / 1000000000), long(slice % 1000000000)};
        const int again = sigtimedwait(&g_set, nullptr, &wait);
        if (again > 0) {
            if (g_stopping.load()) return;
            EndAtOnce(again, " came while an earlier quit signal still waited");
        }
    }
}

void Wait() {
    for (;;) {
        int sig = 0;
        if (sigwait(&g_set, &sig) != 0) continue;
        if (g_stopping.load()) return;
        const uint64_t before = g_takenUp.load();
        if (Backend* b = g_backend.load()) b->requestQuit();
        AwaitTakeUp(sig, before);
        if (g_stopping.load()) return;
    }
}

}  // namespace

void QuitTakenUp() { g_takenUp.fetch_add(1); }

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

}  // namespace tv::win
