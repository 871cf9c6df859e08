// The decision whether to start the accessibility bridge (see enabled.h).
#include "platform/a11y/enabled.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/display/backend.h"

namespace tv::a11y {

Decision Decide(const char* noAtBridge, bool onDesktop, BusAnswer session, bool displayAnnounces) {
    if (noAtBridge && std::strcmp(noAtBridge, "1") == 0) return {false, "NO_AT_BRIDGE=1", {}};
    if (!onDesktop) return {false, "the display backend is not a desktop", {}};
    switch (session) {
    case BusAnswer::Enabled:
        return {true, "the session bus says assistive technology is enabled", {}};
    case BusAnswer::Disabled:
        return {false, "the session bus says assistive technology is not enabled", {}};
    case BusAnswer::NoAnswer:
        break;
    }
    if (displayAnnounces) return {true, "the display announces an AT-SPI bus", {}};
    return {false, "no session bus answered and the display announces no AT-SPI bus", {}};
}

namespace {

// The few libdbus entries the question needs, looked up in a library that is
// loaded for it alone.
struct DBusApi {
    void* lib = nullptr;
    decltype(&dbus_error_init) error_init = nullptr;
    decltype(&dbus_error_free) error_free = nullptr;
    decltype(&dbus_error_is_set) error_is_set = nullptr;
    decltype(&dbus_connection_open_private) open_private = nullptr;
    decltype(&dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect = nullptr;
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
        void* already = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (already) dlclose(already);
        ours = already == nullptr;
        lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn != nullptr;
        };
        get(error_init, "dbus_error_init");
        get(error_free, "dbus_error_free");
        get(error_is_set, "dbus_error_is_set");
        get(open_private, "dbus_connection_open_private");
        get(set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect");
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
    // Leaves the library as it is, loaded: for a question given up on while
    // the bridge may have started to use the same library.
    void keep() { lib = nullptr; }
    // A library loaded for the question alone gives back what it keeps for
    // the process before it goes; one that others use stays as it is.
    ~DBusApi() {
        if (!lib) return;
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

namespace {

// Runs `work` with libdbus on a thread of its own and waits for its result
// until `timeoutMs` have passed: a peer that accepts and never answers can
// block libdbus (its authentication and registration have no timeout of
// their own). A thread given up on is left to finish or block alone; it keeps
// the library loaded, since the bridge may use it by then.
template <class R, class Work>
std::optional<R> WithDeadline(int timeoutMs, Work work) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        R result{};
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work]() mutable {
            auto d = std::make_unique<DBusApi>();
            R r = d->load() ? work(*d) : R{};
            std::lock_guard<std::mutex> lock(shared->m);
            if (shared->abandoned)
                d->keep();
            else
                shared->result = std::move(r);
            d.reset();  // while the waiting side still waits, if it does
            shared->done = true;
            shared->cv.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread to be had: no answer
    }
    std::unique_lock<std::mutex> lock(shared->m);
    if (!shared->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared->done; })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->result);
}

// A private connection to `address`, registered on the bus with a Hello of
// its own: dbus_bus_register waits without a timeout, and holds a lock of
// the whole library meanwhile, which would stop the bridge's own connection
// behind a question given up on. nullptr when it cannot be had in time.
DBusConnection* Connect(DBusApi& d, const std::string& address, int timeoutMs, DBusError* err) {
    DBusConnection* c = d.open_private(address.c_str(), err);
    if (!c) return nullptr;
    d.set_exit_on_disconnect(c, FALSE);
    bool ok = false;
    if (DBusMessage* hello =
            d.new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello")) {
        if (DBusMessage* reply = d.send_and_block(c, hello, timeoutMs, err)) {
            ok = true;
            d.message_unref(reply);
        }
        d.message_unref(hello);
    }
    if (ok) return c;
    d.close(c);
    d.connection_unref(c);
    return nullptr;
}

void Disconnect(DBusApi& d, DBusConnection* c) {
    d.close(c);
    d.connection_unref(c);
}

// The accessibility service's answer, and its bus's address when it is on.
struct StatusReply {
    BusAnswer answer = BusAnswer::NoAnswer;
    std::string address;
};

StatusReply AskStatus(DBusApi& d, const std::string& address, int timeoutMs) {
    StatusReply out;
    DBusError err;
    d.error_init(&err);
    if (DBusConnection* c = Connect(d, address, timeoutMs, &err)) {
        DBusMessage* m =
            d.new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
        const char* iface = "org.a11y.Status";
        if (m && d.append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID)) {
            d.set_auto_start(m, FALSE);
            if (DBusMessage* reply = d.send_and_block(c, m, timeoutMs, &err)) {
                out.answer = ParseStatus(d, reply);
                d.message_unref(reply);
            }
        }
        if (m) d.message_unref(m);
        if (out.answer == BusAnswer::Enabled) {
            // Where the accessibility bus is, for a bridge that finds it
            // announced nowhere else.
            if (d.error_is_set(&err)) {
                d.error_free(&err);
                d.error_init(&err);
            }
            DBusMessage* a = d.new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            if (a) {
                d.set_auto_start(a, FALSE);
                if (DBusMessage* reply = d.send_and_block(c, a, timeoutMs, &err)) {
                    DBusMessageIter it;
                    const char* text = nullptr;
                    if (d.iter_init(reply, &it) && d.iter_type(&it) == DBUS_TYPE_STRING) {
                        d.iter_get_basic(&it, &text);
                        if (text) out.address = text;
                    }
                    d.message_unref(reply);
                }
                d.message_unref(a);
            }
        }
        Disconnect(d, c);
    }
    d.error_free(&err);
    return out;
}

StatusReply AskSession(int timeoutMs) {
    const std::string address = SessionBusAddress();
    if (address.empty()) return {};  // no session bus: nothing to wait for
    return WithDeadline<StatusReply>(timeoutMs,
                                     [address, timeoutMs](DBusApi& d) { return AskStatus(d, address, timeoutMs); })
        .value_or(StatusReply{});
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

BusAnswer AskSessionBus(int timeoutMs) { return AskSession(timeoutMs).answer; }

bool AccessibilityBusAllowed(std::string_view address) {
    // Entries separated by ';', each "transport:key=value,key=value".
    bool any = false;
    size_t at = 0;
    while (at <= address.size()) {
        size_t end = address.find(';', at);
        if (end == std::string_view::npos) end = address.size();
        std::string_view entry = address.substr(at, end - at);
        at = end + 1;
        while (!entry.empty() && Space(entry.front())) entry.remove_prefix(1);
        while (!entry.empty() && Space(entry.back())) entry.remove_suffix(1);
        if (entry.empty()) continue;
        if (entry.substr(0, 5) != "unix:") return false;
        entry.remove_prefix(5);
        int sockets = 0;
        size_t k = 0;
        while (k <= entry.size()) {
            size_t comma = entry.find(',', k);
            if (comma == std::string_view::npos) comma = entry.size();
            const std::string_view pair = entry.substr(k, comma - k);
            k = comma + 1;
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos || eq + 1 == pair.size()) return false;
            const std::string_view key = pair.substr(0, eq);
            if (key == "path" || key == "abstract")
                ++sockets;
            else if (key != "guid")
                return false;  // dir=, tmpdir=, runtime= listen; nothing else connects
        }
        if (sockets != 1) return false;
        any = true;
    }
    return any;
}

bool BusAnswers(const std::string& address, int timeoutMs) {
    return WithDeadline<bool>(timeoutMs,
                              [address, timeoutMs](DBusApi& d) {
                                  DBusError err;
                                  d.error_init(&err);
                                  DBusConnection* c = Connect(d, address, timeoutMs, &err);
                                  if (c) Disconnect(d, c);
                                  d.error_free(&err);
                                  return c != nullptr;
                              })
        .value_or(false);
}

Decision AssistiveTechnologyEnabled(const Backend& backend) {
    const char* noAtBridge = std::getenv("NO_AT_BRIDGE");
    const std::optional<std::string> bus = backend.accessibilityBus();
    if ((noAtBridge && std::strcmp(noAtBridge, "1") == 0) || !bus)
        return Decide(noAtBridge, bus.has_value(), BusAnswer::NoAnswer, false);
    const StatusReply session = AskSession(1000);
    Decision d = Decide(noAtBridge, true, session.answer, session.answer == BusAnswer::NoAnswer && !bus->empty());
    // The bus the bridge would find, in its order: the environment, the
    // display, the session bus.
    const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
    d.address = env && *env ? std::string(env) : !bus->empty() ? *bus : session.address;
    return d;
}

}  // namespace tv::a11y
