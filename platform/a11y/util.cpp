// The toolkit's side of ATK's utility class: the root object, the toolkit's
// name, and global event listeners ("Toolkit:Type:signal[:detail]") as
// emission hooks on the named GObject signal, which is how the bridge learns
// of every object's events.
#include "platform/a11y/util.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tv::a11y {
namespace {

AtkObject* g_root = nullptr;
std::string g_toolkitName;
std::string g_toolkitVersion;

struct Hook {
    guint signal = 0;
    gulong id = 0;
};
std::map<guint, Hook>& Hooks() {
    static std::map<guint, Hook> hooks;
    return hooks;
}
guint g_nextListener = 1;
void (*g_onActivation)(void*) = nullptr;
void* g_onActivationData = nullptr;

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t colon = s.find(':', at);
        parts.push_back(s.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) return parts;
        at = colon + 1;
    }
}

guint AddGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
    if (!listener || !eventType) return 0;
    const std::vector<std::string> parts = Split(eventType);
    // "window:create" and the like (two parts) are an older form that the
    // bridge tries first; the AtkWindow signals stand for them here.
    if (parts.size() < 3) return 0;
    const GType type = g_type_from_name(parts[1].c_str());
    if (!type) return 0;
    // The signals of a class or an interface exist once its type is initialised.
    gpointer ref = nullptr;
    if (G_TYPE_IS_INTERFACE(type))
        ref = g_type_default_interface_ref(type);
    else if (G_TYPE_IS_CLASSED(type))
        ref = g_type_class_ref(type);
    const guint signal = g_signal_lookup(parts[2].c_str(), type);
    GQuark detail = 0;
    if (parts.size() > 3 && !parts[3].empty()) detail = g_quark_from_string(parts[3].c_str());
    guint id = 0;
    if (signal) {
        const gulong hook = g_signal_add_emission_hook(signal, detail, listener, g_strdup(eventType), g_free);
        if (hook) {
            id = g_nextListener++;
            Hooks()[id] = {signal, hook};
            if (g_onActivation && type == ATK_TYPE_WINDOW && parts[2] == "activate") g_onActivation(g_onActivationData);
        }
    }
    if (ref && G_TYPE_IS_INTERFACE(type))
        g_type_default_interface_unref(ref);
    else if (ref)
        g_type_class_unref(ref);
    return id;
}

void RemoveGlobalListener(guint id) {
    auto it = Hooks().find(id);
    if (it == Hooks().end()) return;
    g_signal_remove_emission_hook(it->second.signal, it->second.id);
    Hooks().erase(it);
}

// Key snoopers: assistive technology hears every key before the program
// does (a screen reader echoes typing and takes its own commands).
struct KeyListener {
    AtkKeySnoopFunc fn;
    gpointer data;
};
std::map<guint, KeyListener>& KeyListeners() {
    static std::map<guint, KeyListener> listeners;
    return listeners;
}
guint g_nextKeyListener = 1;

guint AddKeyListener(AtkKeySnoopFunc fn, gpointer data) {
    if (!fn) return 0;
    const guint id = g_nextKeyListener++;
    KeyListeners()[id] = {fn, data};
    return id;
}
void RemoveKeyListener(guint id) { KeyListeners().erase(id); }

AtkObject* GetRoot() { return g_root; }
const gchar* GetToolkitName() { return g_toolkitName.c_str(); }
const gchar* GetToolkitVersion() { return g_toolkitVersion.c_str(); }

}  // namespace

void InstallUtility(const char* toolkitName, const char* toolkitVersion) {
    g_toolkitName = toolkitName;
    g_toolkitVersion = toolkitVersion;
    // Listeners name the ATK types whose signals they want; a type exists
    // by name only once registered, which may not have happened yet.
    for (GType t :
         {ATK_TYPE_OBJECT, ATK_TYPE_COMPONENT, ATK_TYPE_WINDOW, ATK_TYPE_TEXT, ATK_TYPE_EDITABLE_TEXT, ATK_TYPE_ACTION})
        g_type_ensure(t);
    // ATK asks the class of ATK_TYPE_UTIL itself, so that is where the
    // toolkit's functions go; the reference keeps the class for the process.
    static auto* klass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    klass->add_global_event_listener = AddGlobalListener;
    klass->remove_global_event_listener = RemoveGlobalListener;
    klass->add_key_event_listener = AddKeyListener;
    klass->remove_key_event_listener = RemoveKeyListener;
    klass->get_root = GetRoot;
    klass->get_toolkit_name = GetToolkitName;
    klass->get_toolkit_version = GetToolkitVersion;
}

void SetRoot(AtkObject* root) { g_root = root; }

void RemoveAllListeners() {
    for (auto& [id, h] : Hooks()) g_signal_remove_emission_hook(h.signal, h.id);
    Hooks().clear();
    KeyListeners().clear();
    g_onActivation = nullptr;
    g_onActivationData = nullptr;
}

void OnActivationListener(void (*fn)(void* data), void* data) {
    g_onActivation = fn;
    g_onActivationData = data;
}

bool HasKeyListeners() { return !KeyListeners().empty(); }

bool SnoopKey(AtkKeyEventStruct& event) {
    bool taken = false;
    const std::map<guint, KeyListener> listeners = KeyListeners();  // one may go meanwhile
    for (const auto& [id, l] : listeners) taken = l.fn(&event, l.data) || taken;
    return taken;
}

}  // namespace tv::a11y
