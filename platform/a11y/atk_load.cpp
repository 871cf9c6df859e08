// ATK, loaded when accessibility starts instead of with the program: a run
// without assistive technology never maps the library. The layer calls a
// handful of ATK functions (and the type macros call the *_get_type ones);
// each is defined here, hidden inside the program, and forwards to the
// library's own, which is looked up on first use. The AT-SPI bridge links
// the same library and gets the copy already loaded.
#include "platform/a11y/atk_load.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// atk_focus_tracker_notify is deprecated, and still what the bridge listens to.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tv::a11y {
namespace {

struct AtkApi {
    void* lib = nullptr;
    std::string why;
    decltype(&atk_action_get_type) action_get_type = nullptr;
    decltype(&atk_component_get_type) component_get_type = nullptr;
    decltype(&atk_editable_text_get_type) editable_text_get_type = nullptr;
    decltype(&atk_focus_tracker_notify) focus_tracker_notify = nullptr;
    decltype(&atk_object_get_type) object_get_type = nullptr;
    decltype(&atk_object_notify_state_change) object_notify_state_change = nullptr;
    decltype(&atk_relation_new) relation_new = nullptr;
    decltype(&atk_relation_set_add) relation_set_add = nullptr;
    decltype(&atk_relation_set_new) relation_set_new = nullptr;
    decltype(&atk_state_set_add_state) state_set_add_state = nullptr;
    decltype(&atk_state_set_new) state_set_new = nullptr;
    decltype(&atk_text_get_type) text_get_type = nullptr;
    decltype(&atk_util_get_type) util_get_type = nullptr;
    decltype(&atk_window_get_type) window_get_type = nullptr;

    AtkApi() {
        // Never closed: the library registers types for the process.
        lib = dlopen("libatk-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            why = e ? e : "libatk-1.0.so.0 cannot be loaded";
            return;
        }
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (!fn && why.empty()) why = std::string("libatk-1.0.so.0 lacks ") + name;
        };
        get(action_get_type, "atk_action_get_type");
        get(component_get_type, "atk_component_get_type");
        get(editable_text_get_type, "atk_editable_text_get_type");
        get(focus_tracker_notify, "atk_focus_tracker_notify");
        get(object_get_type, "atk_object_get_type");
        get(object_notify_state_change, "atk_object_notify_state_change");
        get(relation_new, "atk_relation_new");
        get(relation_set_add, "atk_relation_set_add");
        get(relation_set_new, "atk_relation_set_new");
        get(state_set_add_state, "atk_state_set_add_state");
        get(state_set_new, "atk_state_set_new");
        get(text_get_type, "atk_text_get_type");
        get(util_get_type, "atk_util_get_type");
        get(window_get_type, "atk_window_get_type");
    }
    bool ok() const { return lib && why.empty(); }
};

const AtkApi& Api() {
    static const AtkApi api;
    return api;
}

// For the forwarders: only reached once LoadAtk succeeded (the session does
// not start without it), or from code that needs ATK and cannot go on.
const AtkApi& Loaded() {
    const AtkApi& api = Api();
    if (!api.ok()) {
        std::fprintf(stderr, "tirvasol: the accessibility library is needed but cannot be loaded: %s\n",
                     api.why.c_str());
        std::abort();
    }
    return api;
}

}  // namespace

bool LoadAtk(std::string* why) {
    const AtkApi& api = Api();
    if (!api.ok() && why) *why = api.why;
    return api.ok();
}

}  // namespace tv::a11y

using tv::a11y::Loaded;

#define TV_HIDDEN extern "C" __attribute__((visibility("hidden")))

TV_HIDDEN GType atk_action_get_type(void) { return Loaded().action_get_type(); }
TV_HIDDEN GType atk_component_get_type(void) { return Loaded().component_get_type(); }
TV_HIDDEN GType atk_editable_text_get_type(void) { return Loaded().editable_text_get_type(); }
TV_HIDDEN void atk_focus_tracker_notify(AtkObject* object) { Loaded().focus_tracker_notify(object); }
TV_HIDDEN GType atk_object_get_type(void) { return Loaded().object_get_type(); }
TV_HIDDEN void atk_object_notify_state_change(AtkObject* accessible, AtkState state, gboolean value) {
    Loaded().object_notify_state_change(accessible, state, value);
}
TV_HIDDEN AtkRelation* atk_relation_new(AtkObject** targets, gint n_targets, AtkRelationType relationship) {
    return Loaded().relation_new(targets, n_targets, relationship);
}
TV_HIDDEN void atk_relation_set_add(AtkRelationSet* set, AtkRelation* relation) {
    Loaded().relation_set_add(set, relation);
}
TV_HIDDEN AtkRelationSet* atk_relation_set_new(void) { return Loaded().relation_set_new(); }
TV_HIDDEN gboolean atk_state_set_add_state(AtkStateSet* set, AtkStateType type) {
    return Loaded().state_set_add_state(set, type);
}
TV_HIDDEN AtkStateSet* atk_state_set_new(void) { return Loaded().state_set_new(); }
TV_HIDDEN GType atk_text_get_type(void) { return Loaded().text_get_type(); }
TV_HIDDEN GType atk_util_get_type(void) { return Loaded().util_get_type(); }
TV_HIDDEN GType atk_window_get_type(void) { return Loaded().window_get_type(); }

G_GNUC_END_IGNORE_DEPRECATIONS
