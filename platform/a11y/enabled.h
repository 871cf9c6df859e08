// Whether assistive technology is enabled on the session, decided the way
// desktop toolkits decide it, before anything of the bridge is loaded:
// - NO_AT_BRIDGE=1 turns it off;
// - a backend that is not on a desktop (headless) never starts it;
// - the session bus's accessibility service (org.a11y.Bus) answers with its
//   org.a11y.Status properties: IsEnabled or ScreenReaderEnabled true turns it
//   on, both false keep it off;
// - without an answer (no session bus, no service), the display decides: an
//   AT-SPI bus announced on it (the AT_SPI_BUS root window property) turns it on.
// The session bus is asked without starting the service, so that a program
// that nothing listens to never launches anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv {
class Backend;
}

namespace tv::a11y {

enum class BusAnswer { Enabled, Disabled, NoAnswer };

struct Decision {
    bool enabled = false;
    std::string reason;  // one phrase, for diagnostics
    // The accessibility bus the bridge is to use (AT_SPI_BUS_ADDRESS, else
    // the display's AT_SPI_BUS, else the session's service); may be empty.
    std::string address;
};

// The rule above on its inputs: NO_AT_BRIDGE's value (nullptr when unset),
// whether the backend is on a desktop, what the session bus said, whether the
// display announces a bus.
Decision Decide(const char* noAtBridge, bool onDesktop, BusAnswer session, bool displayAnnounces);

// Asks the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus)
// through libdbus, loaded only for the question and unloaded after it. Never
// starts a service; answers within `timeoutMs` whatever the bus does (on a
// thread of its own), at once when there is no session bus.
BusAnswer AskSessionBus(int timeoutMs);

// Whether `address` may be the accessibility bus: one that connects to a
// socket (unix:path= or unix:abstract=, optionally with a guid) in every
// entry. Other transports run a command (unixexec), start a bus (autolaunch)
// or reach other machines (tcp), and are refused.
bool AccessibilityBusAllowed(std::string_view address);

// Whether the bus at `address` takes a connection and registers it within
// `timeoutMs`, on a thread of its own.
bool BusAnswers(const std::string& address, int timeoutMs);

// The whole decision for the running backend.
Decision AssistiveTechnologyEnabled(const Backend& backend);

}  // namespace tv::a11y
