// The decision whether to start the accessibility bridge (see enabled.h).
#include "platform/a11y/enabled.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/display/backend.h"

namespace tv::a11y {

// Decides whether accessibility should start and gives a reason with the verdict.
// AssistiveTechnologyEnabled gathers the inputs (an environment variable, what the backend says of
// its bus, the session bus's answer) and Decide ranks them without any I/O. The bus is asked
// through a libdbus loaded at run time, over a private connection that is gone before the library
// is released. Any failure on that path becomes NoAnswer, which lets the display's announcement
// settle the matter.
Decision Decide(const char* noAtBridge, bool onDesktop, BusAnswer session, bool displayAnnounces) {
    if (noAtBridge && std::strcmp(noAtBridge, "1") == 0) return {false, "NO_AT_BRIDGE=1"};
    if (!onDesktop) return {false, "the display backend is not a desktop"};
    switch (session) {
    case BusAnswer::Enabled:
        return {true, "the session bus says assistive technology is enabled"};
    case BusAnswer::Disabled:
        return {false, "the session bus says assistive technology is not enabled"};
    // Only silence falls through to the display. A bus that answers Disabled wins even when the
    // display announces an AT-SPI bus.
    case BusAnswer::NoAnswer:
        break;
    }
    if (displayAnnounces) return {true, "the display announces an AT-SPI bus"};
    return {false, "no session bus answered and the display announces no AT-SPI bus"};
}

namespace {

// The few libdbus entries the question needs, looked up in a library that is
// loaded for it alone.
struct DBusApi {
    void* lib = nullptr;
    decltype(&dbus_error_init) error_init = nullptr;
    decltype(&dbus_error_free) error_free = nullptr;
    decltype(&dbus_connection_open_private) open_private = nullptr;
    decltype(&dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect = nullptr;
    decltype(&dbus_bus_register) bus_register = nullptr;
    decltype(&dbus_connection_close) close = nullptr;
    decltype(&dbus_connection_unref) connection_unref = nullptr;
    decltype(&dbus_message_new_method_call) new_method_call = nullptr;
    decltype(&dbus_message_append_args) append_args = nullptr;
    decltype(&dbus_message_set_auto_start) set_auto_start = nullptr;
    decltype(&dbus_connection_send_with_reply_and_block) send_and_block = nullptr;
    decltype(&dbus_message_unref) message_unref = nullptr;
    decltype(&dbus_message_iter_init) iter_init = nullptr;
    decltype(&dbus_message_iter_get_arg_type) iter_type = nullptr;
    decltype(&dbus_message_iter_recurse) iter_recurse = nullptr;
    decltype(&dbus_message_iter_next) iter_next = nullptr;
    decltype(&dbus_message_iter_get_basic) iter_get_basic = nullptr;
    decltype(&dbus_shutdown) shutdown = nullptr;
    bool ours = false;  // loaded for this question alone

    bool load() {
        // RTLD_NOLOAD yields a handle only if the library is already in the process. This probe
        // must precede the real load, after which it would always succeed; its handle counts as a
        // reference and is closed at once.
        void* already = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (already) dlclose(already);
        ours = already == nullptr;
        lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            // One missing entry makes the whole load fail, so callers never need to test single
            // pointers.
            ok = ok && fn != nullptr;
        };
        get(error_init, "dbus_error_init");
        get(error_free, "dbus_error_free");
        get(open_private, "dbus_connection_open_private");
        get(set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect");
        get(bus_register, "dbus_bus_register");
        get(close, "dbus_connection_close");
        get(connection_unref, "dbus_connection_unref");
        get(new_method_call, "dbus_message_new_method_call");
        get(append_args, "dbus_message_append_args");
        get(set_auto_start, "dbus_message_set_auto_start");
        get(send_and_block, "dbus_connection_send_with_reply_and_block");
        get(message_unref, "dbus_message_unref");
        get(iter_init, "dbus_message_iter_init");
        get(iter_type, "dbus_message_iter_get_arg_type");
        get(iter_recurse, "dbus_message_iter_recurse");
        get(iter_next, "dbus_message_iter_next");
        get(iter_get_basic, "dbus_message_iter_get_basic");
        get(shutdown, "dbus_shutdown");
        return ok;
    }
    // A library loaded for the question alone gives back what it keeps for
    // the process before it goes; one that others use stays as it is.
    ~DBusApi() {
        if (!lib) return;
        // Must run before dlclose, which may unmap the code. It also needs every connection and
        // message released already, as AskSessionBus does before its DBusApi goes out of scope.
        if (ours && shutdown) shutdown();
        dlclose(lib);
    }
};

// Returns an address libdbus can open, or an empty string for no bus. With the first variable
// unset or empty and XDG_RUNTIME_DIR=/run/user/1000, the result is unix:path=/run/user/1000/bus,
// provided that path is a socket.
std::string SessionBusAddress() {
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env) return env;
    // The per-user bus of systemd-based sessions; libdbus's own fallback
    // would start a bus through X11 autolaunch, which a question must not do.
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !*run) return {};
    const std::string path = std::string(run) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return "unix:path=" + path;
}

// Reads IsEnabled and ScreenReaderEnabled from the a{sv} of a GetAll reply.
BusAnswer ParseStatus(DBusApi& d, DBusMessage* reply) {
    DBusMessageIter top, dict;
    if (!d.iter_init(reply, &top) || d.iter_type(&top) != DBUS_TYPE_ARRAY) return BusAnswer::NoAnswer;
    d.iter_recurse(&top, &dict);
    // `any` records that a known property was seen, `on` that one was true. Without `any`, a reply
    // lacking both properties would pass for Disabled and keep the display from being consulted.
    bool any = false, on = false;
    for (; d.iter_type(&dict) == DBUS_TYPE_DICT_ENTRY; d.iter_next(&dict)) {
        DBusMessageIter entry, variant;
        d.iter_recurse(&dict, &entry);
        if (d.iter_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        d.iter_get_basic(&entry, &key);
        if (!d.iter_next(&entry) || d.iter_type(&entry) != DBUS_TYPE_VARIANT) continue;
        d.iter_recurse(&entry, &variant);
        if (d.iter_type(&variant) != DBUS_TYPE_BOOLEAN || !key) continue;
        if (std::strcmp(key, "IsEnabled") != 0 && std::strcmp(key, "ScreenReaderEnabled") != 0) continue;
        // libdbus writes a 32-bit dbus_bool_t here; a one-byte bool would be overrun.
        dbus_bool_t value = FALSE;
        d.iter_get_basic(&variant, &value);
        any = true;
        // Either property suffices: IsEnabled false with ScreenReaderEnabled true gives Enabled.
        on = on || value;
    }
    if (!any) return BusAnswer::NoAnswer;
    return on ? BusAnswer::Enabled : BusAnswer::Disabled;
}

}  // namespace

BusAnswer AskSessionBus(int timeoutMs) {
    const std::string address = SessionBusAddress();
    if (address.empty()) return BusAnswer::NoAnswer;
    DBusApi d;
    if (!d.load()) return BusAnswer::NoAnswer;
    DBusError err;
    d.error_init(&err);
    BusAnswer answer = BusAnswer::NoAnswer;
    DBusConnection* c = d.open_private(address.c_str(), &err);
    if (c) {
        // With this flag on, libdbus would end the process when the connection drops.
        d.set_exit_on_disconnect(c, FALSE);
        // The bus accepts no other call until the connection has registered. Each step runs only
        // if the one before succeeded, so `err` is never handed on already set.
        if (d.bus_register(c, &err)) {
            DBusMessage* m = d.new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                               "GetAll");
            const char* iface = "org.a11y.Status";
            if (m && d.append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID)) {
                // Asking must not launch the accessibility service; if nobody owns the name, the
                // call fails and the answer stays NoAnswer.
                d.set_auto_start(m, FALSE);
                // Blocks for at most timeoutMs, a limit that is not applied to connecting or
                // registering. A timeout or an error reply gives null.
                if (DBusMessage* reply = d.send_and_block(c, m, timeoutMs, &err)) {
                    answer = ParseStatus(d, reply);
                    d.message_unref(reply);
                }
            }
            if (m) d.message_unref(m);
        }
        // A private connection has to be closed explicitly before its last reference is dropped.
        d.close(c);
        d.connection_unref(c);
    }
    d.error_free(&err);
    return answer;
}

Decision AssistiveTechnologyEnabled(const Backend& backend) {
    const char* noAtBridge = std::getenv("NO_AT_BRIDGE");
    // No value means the backend is not a desktop; an empty string means a desktop that announces
    // no bus.
    const std::optional<std::string> bus = backend.accessibilityBus();
    // When the outcome is already certain, Decide is called just for its reason, sparing the
    // library load and a wait of up to a second for the reply.
    if ((noAtBridge && std::strcmp(noAtBridge, "1") == 0) || !bus)
        return Decide(noAtBridge, bus.has_value(), BusAnswer::NoAnswer, false);
    const BusAnswer session = AskSessionBus(1000);
    return Decide(noAtBridge, true, session, session == BusAnswer::NoAnswer && !bus->empty());
}

}  // namespace tv::a11y
