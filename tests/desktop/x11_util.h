// Direct X requests the tests need beyond xdotool; Xlib stays in its own
// file because its macros clash with ordinary names.
#pragma once

#include <string>

namespace tvtest {

// Mapped top-level windows that a window manager would leave alone
// (override-redirect); -1 when the display cannot be opened.
int MappedOverrideRedirect(const std::string& display);

// Sends WM_DELETE_WINDOW to `window`, as a window manager's close button does.
bool SendDeleteWindow(const std::string& display, unsigned long window);

// Sends an event to a window that does not exist and waits for the server's
// answer (BadWindow), on a connection of its own.
void SendEventToMissingWindow(const std::string& display);

// Maps an override-redirect window over (x, y, w, h) in X coordinates for
// `ms` milliseconds, then destroys it, on a connection of its own.
void CoverBriefly(const std::string& display, int x, int y, int w, int h, int ms);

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

}  // namespace tvtest
