// The desktop backends' one wait (see wait.h).
#include "platform/display/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tv {

// Waits in one ::poll call for a caller's descriptor, a quit pipe and any registered sources, and
// boils the outcome down to a single answer. open has to succeed before requestQuit can wake
// anything. Sources are plain pointers that stay registered until remove and are not deleted here.
uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void ExitDisplayLost() {
    const char* name = program_invocation_short_name;
    const char* text = ": the connection to the display was lost.\n";
    ssize_t r = write(2, name, strlen(name));
    r = write(2, text, strlen(text));
    (void)r;
    _exit(1);
}

EventWait::~EventWait() {
    for (int fd : quitPipe_)
        if (fd >= 0) close(fd);
}

bool EventWait::open() { return quitPipe_[0] >= 0 || pipe2(quitPipe_, O_CLOEXEC | O_NONBLOCK) == 0; }

void EventWait::requestQuit() {
    // Only write(2): safe in a signal handler and from any thread.
    if (quitPipe_[1] >= 0) {
        // A signal handler must leave errno as the interrupted code had it.
        int saved = errno;
        ssize_t r = write(quitPipe_[1], "q", 1);
        (void)r;
        errno = saved;
    }
}

void EventWait::add(WaitSource* s) {
    if (s && std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void EventWait::remove(WaitSource* s) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

std::optional<bool> EventWait::poll(int fd, int timeout, InputEvent& ev, const std::function<void(bool)>& polled) {
    std::vector<pollfd> fds{{fd, POLLIN, 0}, {quitPipe_[0], POLLIN, 0}};
    std::vector<std::vector<pollfd>> own(sources_.size());
    bool sourceTimeout = false;
    for (size_t i = 0; i < sources_.size(); ++i) {
        int t = -1;
        sources_[i]->prepare(own[i], t);
        // The shortest time wins: a limit of 500 with sources asking 200 and 300 gives 200. The
        // flag records that a source set it, so running out of time counts as that source's work.
        if (t >= 0 && (timeout < 0 || t < timeout)) {
            timeout = t;
            sourceTimeout = true;
        }
        fds.insert(fds.end(), own[i].begin(), own[i].end());
    }
    const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    // Saved because polled runs arbitrary code that may change errno.
    const int pollErrno = errno;
    polled(n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)));
    if (n < 0 && pollErrno != EINTR) return false;
    bool sourceReady = n == 0 && sourceTimeout;
    size_t at = 2;
    for (size_t i = 0; i < sources_.size(); ++i) {
        for (auto& p : own[i]) {
            // After EINTR n is -1 and the revents are not valid, so sources are dispatched with
            // zeros.
            p.revents = n > 0 ? fds[at].revents : 0;
            if (p.revents) sourceReady = true;
            ++at;
        }
    }
    if (!sources_.empty()) {
        std::vector<WaitSource*> copy = sources_;  // a source may remove itself
        for (size_t i = 0; i < copy.size(); ++i) copy[i]->dispatch(own[i]);
    }
    if (n > 0 && (fds[1].revents & POLLIN)) {
        char buf[64];
        // The pipe is non-blocking, so this ends once it is empty; several requests merge into one
        // Quit.
        while (read(quitPipe_[0], buf, sizeof buf) > 0) {}
        ev = InputEvent{};
        ev.type = InputEvent::Type::Quit;
        return true;
    }
    if (!sourceReady) return std::nullopt;
    ev = InputEvent{};  // None: the source may have posted messages
    return true;
}

}  // namespace tv
