// Direct X requests the tests need beyond xdotool; Xlib stays in its own
// file because its macros clash with ordinary names.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace tvtest {

// Mapped top-level windows that a window manager would leave alone
// (override-redirect); -1 when the display cannot be opened.
int MappedOverrideRedirect(const std::string& display);

// Sends WM_DELETE_WINDOW to `window`, as a window manager's close button
// does; returns once the server has passed it on.
bool SendDeleteWindow(const std::string& display, unsigned long window);

// Sends an event to a window that does not exist and waits for the server's
// answer (BadWindow), on a connection of its own.
void SendEventToMissingWindow(const std::string& display);

// Maps an override-redirect window over (x, y, w, h) in X coordinates for
// `ms` milliseconds, then destroys it, on a connection of its own.
void CoverBriefly(const std::string& display, int x, int y, int w, int h, int ms);

// Sets the root window's RESOURCE_MANAGER to each of `texts` in turn, as
// xrdb does, on a connection of its own; returns once the server has them.
void SetResources(const std::string& display, const std::vector<std::string>& texts);

// A dock along the bottom edge on a connection of its own, reserving `rows`
// (_NET_WM_STRUT_PARTIAL) while it lives; setRows changes the strut of the
// mapped dock, as a panel that grows does.
class Dock {
public:
    Dock(const std::string& display, int rows);
    ~Dock();
    Dock(const Dock&) = delete;
    Dock& operator=(const Dock&) = delete;
    void setRows(int rows);

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// A client watching the root as window managers and other clients do
// (SubstructureNotify), on a connection of its own: sends _NET_WM_PING
// messages and counts the pongs that reach the root.
class PingWatcher {
public:
    explicit PingWatcher(const std::string& display);
    ~PingWatcher();
    PingWatcher(const PingWatcher&) = delete;
    PingWatcher& operator=(const PingWatcher&) = delete;
    unsigned long root() const;
    // A ping sent to `window`, asking about `about` (data.l[2]), as a window
    // manager sends it; toRoot sends it to the root instead, as a pong is.
    void ping(unsigned long window, long time, unsigned long about, bool toRoot = false);
    // The pings of `time` seen on the root so far.
    int seen(long time);

private:
    void* display_ = nullptr;
    unsigned long wmProtocols_ = 0, ping_ = 0;
    std::vector<long> times_;
};

// An owner of CLIPBOARD on a connection and thread of its own, answering
// every request for it with `type` (an atom name) and `format`, the pieces
// in turn: one piece is a plain answer, more go as an incremental transfer
// (INCR), ended by an empty piece. Ready once the constructor returns.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& display, std::string type, int format, std::vector<std::string> pieces);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

private:
    void serve();
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::string type_;
    int format_;
    std::vector<std::string> pieces_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace tvtest
