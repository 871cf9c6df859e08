// The one blocking wait of a desktop backend: the connection to its display
// server, a pipe that requestQuit writes to, and the extra wait sources
// (backend.h) in one poll. What comes on the connection the backend reads
// itself; this says only that something came.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/display/backend.h"

namespace tv {

// Monotonic milliseconds, the clock of the desktop backends.
uint64_t MonotonicMs();

// Ends the program at once because the display server went away: one line
// on standard error, status 1, nothing saved. Only async-signal-safe calls,
// so that it may run from inside the display library.
[[noreturn]] void ExitDisplayLost();

class EventWait {
public:
    EventWait() = default;
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;
    ~EventWait();
    // Makes the quit pipe; false when it cannot be made.
    bool open();
    // Makes a waiting poll return Quit; async-signal-safe.
    void requestQuit();
    void add(WaitSource* s);
    void remove(WaitSource* s);

    // One poll over `fd`, the quit pipe and the sources, for at most
    // `timeoutMs` (-1: no limit; a source may shorten it). `polled` runs
    // right after the poll with whether `fd` has input (or hung up), before
    // any source is dispatched. No value when the backend is to look again
    // (its connection has input, the time is up); otherwise what waitEvent
    // returns: true with `ev` a Quit event (requestQuit) or a None event (a
    // source had something to do), false when the poll itself failed.
    std::optional<bool> poll(int fd, int timeoutMs, InputEvent& ev, const std::function<void(bool readable)>& polled);

private:
    int quitPipe_[2] = {-1, -1};
    std::vector<WaitSource*> sources_;
};

}  // namespace tv
