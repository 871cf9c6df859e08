/*
 * Maps the program's windows to ATK objects and tells assistive technology what changed in them.
 * Structure, role, name and text are worked out anew from the window layer on each query; what is
 * kept is the objects, the last drawn texts and what was last announced. The observer methods mark
 * windows or set dirty flags, and flush() later compares the present state with the announced one
 * and emits the differences, so several changes between two flushes become one event or none. Key
 * events are the exception: they go to the snoopers at once, because the caller needs the answer.
 * A destroyed window's object stays reachable until the end of the next flush.
 */
#include "platform/a11y/tree.h"

#include <algorithm>
#include <utility>

#include "platform/a11y/objects.h"
#include "platform/a11y/util.h"
#include "platform/controls/controls.h"
#include "platform/graphics/textcodec.h"
#include "platform/window/window.h"

namespace tv::a11y {
namespace {

// The kind is a number in the low style bits, not a set of flags, so it is masked out and compared
// whole. A centred text with style 0x0101 (SS_TEXT with DT_CENTER) gives 0x01, SS_TEXT.
ULONG StaticKind(HWND hwnd) { return WindowStyle(hwnd) & 0x7F; }
// A default push button with style 0x0400 gives 0 here, the same kind as a plain one.
ULONG ButtonKind(HWND hwnd) { return WindowStyle(hwnd) & 0x0F; }

bool IsGroupBox(HWND hwnd) { return WindowClassNumber(hwnd) == WC_STATIC_NUM && StaticKind(hwnd) == SS_GROUPBOX; }
bool IsTextStatic(HWND hwnd) { return WindowClassNumber(hwnd) == WC_STATIC_NUM && StaticKind(hwnd) == SS_TEXT; }

// The mnemonic marker is not part of what is read.
std::string WithoutMnemonic(std::string s) {
    // One marker at most is taken out: "Save ~As" becomes "Save As", and a second '~' stays as
    // text.
    const size_t at = s.find('~');
    if (at != std::string::npos) s.erase(at, 1);
    return s;
}

// Touching edges count as inside, so a rectangle lies inside an equal one. As y grows upwards, the
// inner bottom must be at or above the outer bottom.
bool Inside(const RECTL& inner, const RECTL& outer) {
    return inner.xLeft >= outer.xLeft && inner.xRight <= outer.xRight && inner.yBottom >= outer.yBottom &&
           inner.yTop <= outer.yTop;
}

}  // namespace

// The 0 given while another program has the keyboard makes flush() announce the loss of
// activation, although the window layer may still name an active window.
HWND ReallyActive() { return HasDesktopFocus() ? ActiveWindow() : 0; }
HWND ReallyFocused() { return HasDesktopFocus() ? FocusWindow() : 0; }

// Derived from the class number, style and surface kind at each call. Hidden is also the answer
// for a handle that is no window, so callers can pass stale handles and get "nothing to show".
Role RoleOf(HWND hwnd) {
    if (!IsWindow(hwnd)) return Role::Hidden;
    // Top-level windows are judged by their surface and must be sorted out before the class
    // switch, which would judge them by class number instead.
    if (IsTopLevel(hwnd)) {
        switch (WindowSurfaceKind(hwnd)) {
        case SurfaceKind::Main:
            return Role::Frame;
        case SurfaceKind::Dialog:
            return Role::Dialog;
        case SurfaceKind::MessageBox:
            return Role::Alert;
        case SurfaceKind::Track:
            return Role::Hidden;
        }
        return Role::Hidden;
    }
    switch (WindowClassNumber(hwnd)) {
    // Number 0 marks the windows whose content textDrawn() records; the controls below have
    // numbers of their own.
    case 0:
        return Role::Saying;
    case WC_STATIC_NUM:
        switch (StaticKind(hwnd)) {
        case SS_TEXT:
            return Role::Label;
        case SS_GROUPBOX:
            return Role::Panel;
        case SS_ICON:
            return Role::Icon;
        default:
            return Role::Hidden;  // rectangles and frames only paint the background
        }
    case WC_BUTTON_NUM:
        switch (ButtonKind(hwnd)) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return Role::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return Role::RadioButton;
        default:
            return Role::PushButton;
        }
    case WC_ENTRYFIELD_NUM:
        return Role::Entry;
    // Any other class is shown as a plain container, so that its children stay reachable.
    default:
        return Role::Panel;
    }
}

// There is no default case, so compilers that check enum switches can report a newly added Role.
// The return after the switch serves values outside the enum.
AtkRole AtkRoleOf(Role role) {
    switch (role) {
    case Role::Hidden:
        return ATK_ROLE_INVALID;
    case Role::Frame:
        return ATK_ROLE_FRAME;
    case Role::Dialog:
        return ATK_ROLE_DIALOG;
    case Role::Alert:
        return ATK_ROLE_ALERT;
    case Role::Saying:
        return ATK_ROLE_LABEL;
    case Role::Label:
        return ATK_ROLE_LABEL;
    case Role::Panel:
        return ATK_ROLE_PANEL;
    case Role::Icon:
        return ATK_ROLE_ICON;
    case Role::PushButton:
        return ATK_ROLE_PUSH_BUTTON;
    case Role::CheckBox:
        return ATK_ROLE_CHECK_BOX;
    case Role::RadioButton:
        return ATK_ROLE_RADIO_BUTTON;
    case Role::Entry:
        return ATK_ROLE_ENTRY;
    }
    return ATK_ROLE_UNKNOWN;
}

bool IsFocusable(Role role) {
    switch (role) {
    case Role::Saying:
    case Role::PushButton:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::Entry:
        return true;
    default:
        return false;
    }
}

// root_ is the first data member, so NewApplicationObject() runs before the maps and flags are
// initialised; it must not query the tree it is given.
Tree::Tree() : root_(NewApplicationObject(*this)) {
    // What was announced before the bridge listened went unheard: the
    // active window and the focus are told again.
    OnActivationListener(
        [](void* self) {
            auto* t = static_cast<Tree*>(self);
            // Zero means nothing announced. With the dirty flags set, the next flush() finds a
            // difference whenever a window is really active or focused, and sends it again;
            // nothing is sent from inside this callback.
            t->shownActive_ = t->shownFocus_ = 0;
            t->activeDirty_ = t->focusDirty_ = true;
        },
        this);
}

Tree::~Tree() {
    // The callback holds a plain pointer to this tree, so it is withdrawn before anything is torn
    // down.
    OnActivationListener(nullptr, nullptr);
    for (auto& [h, o] : objects_) {
        // ATK clients may hold references of their own and outlive the tree, so each object is
        // marked before ours is dropped. Those in dead_ were marked in windowDestroyed().
        MarkDefunct(o);
        g_object_unref(o);
    }
    for (auto& [h, o] : dead_) g_object_unref(o);
    MarkDefunct(root_);
    g_object_unref(root_);
}

// A live object wins over a dead one. The dead one is still given out so that flush() can name it
// in its last events; callers that must not address it check its defunct mark.
AtkObject* Tree::object(HWND hwnd) {
    auto it = objects_.find(hwnd);
    if (it != objects_.end()) return it->second;
    if (auto d = dead_.find(hwnd); d != dead_.end()) return d->second;
    const Role role = RoleOf(hwnd);
    if (role == Role::Hidden) return nullptr;
    AtkObject* o = NewWindowObject(*this, hwnd, role);
    // The map takes over the reference that creation returned; flush() or the destructor drops it.
    // The role given at creation is not updated here later.
    objects_[hwnd] = o;
    return o;
}

// Top-level windows are listed while showing, but child windows are listed whether showing or not.
// For the application and for windows alike the order is the window layer's, which indexInParent()
// relies on.
std::vector<HWND> Tree::children(HWND parentHwnd) const {
    std::vector<HWND> out;
    if (parentHwnd == 0) {
        for (HWND t : TopLevelWindows())
            if (IsWindowShowing(t) && RoleOf(t) != Role::Hidden) out.push_back(t);
        return out;
    }
    if (!IsWindow(parentHwnd)) return out;
    // A group box holds the controls that lie inside it, although they are
    // its siblings in the window tree.
    HWND owner = parentHwnd;
    // The candidates for a group box are its siblings, and container() decides which of them
    // belong to it. The same test keeps those controls out of the parent's own list, so each
    // appears under one parent.
    if (IsGroupBox(parentHwnd)) owner = WindowParent(parentHwnd);
    for (HWND c : WindowChildren(owner))
        if (c != parentHwnd && RoleOf(c) != Role::Hidden && container(c) == parentHwnd) out.push_back(c);
    return out;
}

// Gives the window under which hwnd is shown: a group box or its real parent, or 0 for the
// application. children() and parent() both use it, which keeps the two directions in agreement.
HWND Tree::container(HWND hwnd) const {
    const HWND p = WindowParent(hwnd);
    if (p == HWND_DESKTOP || !IsWindow(p)) return 0;
    // Group boxes are not nested in each other: even a box drawn inside another belongs to the
    // real parent.
    if (IsGroupBox(hwnd)) return p;
    RECTL me{};
    WindowRect(hwnd, &me);
    HWND box = p;
    for (HWND c : WindowChildren(p)) {
        // Just the boxes that come before the control among the siblings are considered, and the
        // last one that encloses it wins. With siblings box A, box B, a button and box C, all
        // enclosing the button, it goes to B.
        if (c == hwnd) break;
        RECTL r{};
        if (IsGroupBox(c) && WindowRect(c, &r) && Inside(me, r)) box = c;
    }
    return box;
}

HWND Tree::parent(HWND hwnd) const {
    if (!IsWindow(hwnd) || IsTopLevel(hwnd)) return 0;
    return container(hwnd);
}

// A top-level window is looked up among the application's children, since its parent is 0. One
// that is gone, hidden by role or not showing is not in the list and gives -1.
int Tree::indexInParent(HWND hwnd) const {
    const std::vector<HWND> sib = children(parent(hwnd));
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    return it == sib.end() ? -1 : int(it - sib.begin());
}

// Tries the task list's client, then the first child of a top-level window that has a class name,
// then the process name.
std::string Tree::applicationName() const {
    if (HWND c = TaskListClient(); c && !WindowClassName(c).empty()) return TextToUtf8(WindowClassName(c));
    for (HWND t : TopLevelWindows())
        for (HWND c : WindowChildren(t))
            if (!WindowClassName(c).empty()) return TextToUtf8(WindowClassName(c));
    // GLib returns null when no program name was set, and a std::string must not be built from
    // null.
    return g_get_prgname() ? g_get_prgname() : "";
}

// A button or label is named by its own text, an entry field by its label, because its own text is
// the content being edited. An icon has no name.
std::string Tree::name(HWND hwnd) const {
    switch (RoleOf(hwnd)) {
    case Role::Frame: {
        const std::string t = WindowText(hwnd);
        if (!t.empty()) return TextToUtf8(t);
        // A main window without a title is known by its client's class.
        for (HWND c : WindowChildren(hwnd))
            if (!WindowClassName(c).empty()) return TextToUtf8(WindowClassName(c));
        return applicationName();
    }
    case Role::Dialog: {
        const std::string t = WindowText(hwnd);
        if (!t.empty()) return TextToUtf8(t);
        // A dialog without a title is known by its first line of text.
        for (HWND c : WindowChildren(hwnd))
            if (IsTextStatic(c) && !WindowText(c).empty()) return TextToUtf8(WithoutMnemonic(WindowText(c)));
        return {};
    }
    case Role::Alert:
        return TextToUtf8(WindowText(hwnd));
    case Role::Saying:
        return text(hwnd);
    case Role::Entry:
        if (HWND l = labelOf(hwnd)) return TextToUtf8(WithoutMnemonic(WindowText(l)));
        return {};
    case Role::Icon:
    case Role::Hidden:
        return {};
    default:
        return TextToUtf8(WithoutMnemonic(WindowText(hwnd)));
    }
}

// Window and drawn texts are kept in the program's encoding and converted here, so the offsets and
// comparisons made in flushTexts() are on UTF-8.
std::string Tree::text(HWND hwnd) const {
    switch (RoleOf(hwnd)) {
    case Role::Saying: {
        // Before the window has drawn anything there is no entry, and the text is empty.
        auto it = drawn_.find(hwnd);
        return it == drawn_.end() ? std::string() : TextToUtf8(it->second);
    }
    case Role::Label:
        return TextToUtf8(WithoutMnemonic(WindowText(hwnd)));
    case Role::Entry:
        return TextToUtf8(WindowText(hwnd));
    default:
        return {};
    }
}

// Neighbours are taken from the raw sibling list, so any window between text and field, even one
// with the role Hidden, breaks the link. labelledBy() applies the same rule the other way round.
HWND Tree::labelOf(HWND hwnd) const {
    if (RoleOf(hwnd) != Role::Entry) return 0;
    // The static text right before the field.
    const std::vector<HWND> sib = WindowChildren(WindowParent(hwnd));
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    // The first sibling has nothing before it, and stepping back from begin() would be undefined.
    if (it == sib.end() || it == sib.begin()) return 0;
    return IsTextStatic(*(it - 1)) ? *(it - 1) : 0;
}

HWND Tree::labelledBy(HWND label) const {
    if (!IsTextStatic(label)) return 0;
    const std::vector<HWND> sib = WindowChildren(WindowParent(label));
    auto it = std::find(sib.begin(), sib.end(), label);
    if (it == sib.end() || it + 1 == sib.end()) return 0;
    return RoleOf(*(it + 1)) == Role::Entry ? *(it + 1) : 0;
}

std::vector<HWND> Tree::radioGroup(HWND hwnd) const {
    if (RoleOf(hwnd) != Role::RadioButton) return {};
    // The group as the radio buttons themselves count it.
    std::vector<HWND> out;
    // ControlGroup() may hold other controls too, so the members are filtered by role.
    for (HWND h : ControlGroup(hwnd))
        if (RoleOf(h) == Role::RadioButton) out.push_back(h);
    return out;
}

// ---------------------------------------------------------------- noting

void Tree::windowDestroyed(HWND hwnd) {
    auto it = objects_.find(hwnd);
    if (it != objects_.end()) {
        // The object is marked now but kept in dead_, since flush() still has to send its removal
        // and its defunct state. Moving it out of objects_ also lets a later window with the same
        // handle avoid the old entry there.
        MarkDefunct(it->second);
        dead_[hwnd] = it->second;
        objects_.erase(it);
    }
    // Nothing noted about the window may be looked at in the next flush, nor be taken over by a
    // new window with this handle.
    drawn_.erase(hwnd);
    texts_.erase(hwnd);
    controls_.erase(hwnd);
    // Set for child windows as well; flushTopLevels() compares lists and finds no difference for
    // them.
    topsDirty_ = true;
}

void Tree::windowShown(HWND, bool) { topsDirty_ = true; }

void Tree::windowTextChanged(HWND hwnd) { texts_.insert(hwnd); }

void Tree::textDrawn(HWND hwnd, std::string_view text) {
    // Only windows that draw their own content; controls have their text.
    if (WindowClassNumber(hwnd) != 0 || IsTopLevel(hwnd)) return;
    std::string& d = drawn_[hwnd];
    // Repainting the same text notes nothing, so a saying is not read again on every paint. A
    // first drawing of empty text also equals the fresh entry and is ignored.
    if (d != text) {
        d.assign(text);
        texts_.insert(hwnd);
    }
}

// The arguments are ignored because flush() asks for the focus that holds then. A move from A to B
// and back to A before the flush announces nothing.
void Tree::focusChanged(HWND, HWND) { focusDirty_ = true; }

void Tree::activeChanged(HWND, HWND) { activeDirty_ = true; }

void Tree::controlChanged(HWND hwnd) { controls_.insert(hwnd); }

namespace {

// The desktop's key symbol and name of a virtual key, for keys whose event
// did not bring its own (the X keysyms, which assistive technology speaks).
struct KeyName {
    // keyEvent() searches by this field; the other two stand in for a missing key symbol or text.
    USHORT vk;
    unsigned long keysym;
    const char* name;
};
// Keys absent here, such as VK_PAUSE, depend on the symbol, text or character that the event
// brings.
constexpr KeyName kKeyNames[] = {
    {VK_BACKSPACE, 0xFF08, "BackSpace"},
    {VK_TAB, 0xFF09, "Tab"},
    {VK_BACKTAB, 0xFE20, "ISO_Left_Tab"},
    {VK_NEWLINE, 0xFF0D, "Return"},
    {VK_ENTER, 0xFF8D, "KP_Enter"},
    {VK_ESC, 0xFF1B, "Escape"},
    {VK_SPACE, 0x20, "space"},
    {VK_PAGEUP, 0xFF55, "Page_Up"},
    {VK_PAGEDOWN, 0xFF56, "Page_Down"},
    {VK_END, 0xFF57, "End"},
    {VK_HOME, 0xFF50, "Home"},
    {VK_LEFT, 0xFF51, "Left"},
    {VK_UP, 0xFF52, "Up"},
    {VK_RIGHT, 0xFF53, "Right"},
    {VK_DOWN, 0xFF54, "Down"},
    {VK_INSERT, 0xFF63, "Insert"},
    {VK_DELETE, 0xFFFF, "Delete"},
    {VK_SHIFT, 0xFFE1, "Shift_L"},
    {VK_CTRL, 0xFFE3, "Control_L"},
    {VK_ALT, 0xFFE9, "Alt_L"},
    {VK_CAPSLOCK, 0xFFE5, "Caps_Lock"},
    {VK_F1, 0xFFBE, "F1"},
    {VK_F2, 0xFFBF, "F2"},
    {VK_F3, 0xFFC0, "F3"},
    {VK_F4, 0xFFC1, "F4"},
    {VK_F5, 0xFFC2, "F5"},
    {VK_F6, 0xFFC3, "F6"},
    {VK_F7, 0xFFC4, "F7"},
    {VK_F8, 0xFFC5, "F8"},
    {VK_F9, 0xFFC6, "F9"},
    {VK_F10, 0xFFC7, "F10"},
    {VK_F11, 0xFFC8, "F11"},
    {VK_F12, 0xFFC9, "F12"},
};

}  // namespace

// The result is true when a snooper took the key. Without listeners the key is left to the program
// at once.
bool Tree::keyEvent(const InputEvent& ev) {
    if (!HasKeyListeners()) return false;
    const KeyName* known = nullptr;
    for (const KeyName& k : kKeyNames)
        if (ev.vk && k.vk == ev.vk) known = &k;
    // The text a press typed, else the key's name.
    std::string text;
    // Control characters do not count as typed text: Return bringing 0x0D is reported by its name.
    // A release takes the name too, so pressing the space bar gives " " and releasing it gives
    // "space".
    if (!(ev.kc & KC_KEYUP) && !ev.text.empty() && static_cast<unsigned char>(ev.text[0]) >= 0x20 && ev.text[0] != 0x7F)
        text = TextToUtf8(ev.text);
    if (text.empty() && known) text = known->name;
    // Last resort for keys without text or table entry, such as the release of a letter: the low
    // byte of the character is converted.
    if (text.empty() && ev.ch) text = TextToUtf8(std::string(1, char(ev.ch & 0xFF)));
    AtkKeyEventStruct k{};
    k.type = (ev.kc & KC_KEYUP) ? ATK_KEY_EVENT_RELEASE : ATK_KEY_EVENT_PRESS;
    // Modifiers as toolkits give them: shift 1, control 4, alt (mod1) 8.
    k.state = ((ev.kc & KC_SHIFT) ? 1u : 0u) | ((ev.kc & KC_CTRL) ? 4u : 0u) | ((ev.kc & KC_ALT) ? 8u : 0u);
    // The event's own symbol comes first, then the table's, then the bare character. The last
    // serves keys that neither the event nor the table can name.
    k.keyval = guint(ev.keysym ? ev.keysym : known ? known->keysym : ev.ch);
    // The structure borrows the bytes of the local string, which lives until SnoopKey() has
    // returned.
    k.string = text.data();
    k.length = gint(text.size());
    k.keycode = guint16(ev.scancode);
    k.timestamp = guint32(NowMs());
    return SnoopKey(k);
}

// ---------------------------------------------------------------- sending

void Tree::flush() {
    // Top-level changes go first, so that a new window has been added under the root before it is
    // announced as active or focused.
    if (topsDirty_) flushTopLevels();
    // What was last announced is compared with what holds now: a window
    // is active, and a control focused, only while the desktop gives the
    // program the keyboard focus.
    if (activeDirty_) {
        // Cleared before anything is emitted: a change noted by a signal handler sets it again and
        // is kept for the next flush.
        activeDirty_ = false;
        const HWND to = ReallyActive();
        if (shownActive_ != to) {
            // The new value is stored before the signals go out, and the old one is kept to take
            // the state from its object.
            const HWND from = std::exchange(shownActive_, to);
            // A window destroyed since then is found through dead_, but its defunct object is told
            // nothing here; its end is announced further down.
            if (AtkObject* o = from ? object(from) : nullptr; o && !DataOf(o)->defunct) {
                atk_object_notify_state_change(o, ATK_STATE_ACTIVE, FALSE);
                g_signal_emit_by_name(o, "deactivate");
            }
            if (AtkObject* o = to ? object(to) : nullptr) {
                atk_object_notify_state_change(o, ATK_STATE_ACTIVE, TRUE);
                g_signal_emit_by_name(o, "activate");
            }
        }
    }
    if (focusDirty_) {
        focusDirty_ = false;
        const HWND to = ReallyFocused();
        if (shownFocus_ != to) {
            const HWND from = std::exchange(shownFocus_, to);
            if (AtkObject* o = from ? object(from) : nullptr; o && !DataOf(o)->defunct)
                atk_object_notify_state_change(o, ATK_STATE_FOCUSED, FALSE);
            if (AtkObject* o = to ? object(to) : nullptr) {
                atk_object_notify_state_change(o, ATK_STATE_FOCUSED, TRUE);
                // ATK has deprecated the focus tracker call; the macros silence that warning for
                // this one statement.
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                atk_focus_tracker_notify(o);
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
        }
    }
    // Texts and control states follow the focus, so listeners hear which object is focused before
    // its changes.
    flushTexts();
    flushControls();
    // Comes last because the steps above still look up dead objects. The state change is sent
    // before the reference is dropped, which may be the last one.
    for (auto& [h, o] : dead_) {
        atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(o);
    }
    dead_.clear();
}

// Compares the published list with the present one and sends removals before additions. With A, B,
// C published and A, C, D now, B is removed at index 1 and D added at index 2.
void Tree::flushTopLevels() {
    topsDirty_ = false;
    const std::vector<HWND> now = children(0);
    const std::vector<HWND> before = published_;
    // Replaced before the signals, while the loops work on the two local copies.
    published_ = now;
    for (size_t i = 0; i < before.size(); ++i) {
        if (std::find(now.begin(), now.end(), before[i]) != now.end()) continue;
        AtkObject* o = object(before[i]);
        if (!o) continue;
        g_signal_emit_by_name(root_, "children-changed::remove", guint(i), o);
        // A window that is merely hidden leaves the root without being destroyed; its object stays
        // in objects_ and is used again if the window is shown later.
        if (DataOf(o)->defunct) g_signal_emit_by_name(o, "destroy");
    }
    for (size_t i = 0; i < now.size(); ++i) {
        if (std::find(before.begin(), before.end(), now[i]) != before.end()) continue;
        // The object is made here if nobody has asked for it yet.
        AtkObject* o = object(now[i]);
        if (!o) continue;
        g_signal_emit_by_name(root_, "children-changed::add", guint(i), o);
        g_signal_emit_by_name(o, "create");
    }
}

namespace {

// A text that changed from `old` to `now`, as removal and insertion. A saying
// is replaced whole, to be read whole; in a field only what changed, so that
// a screen reader says just that.
void SendTextChange(AtkObject* o, const std::string& old, const std::string& now, bool onlyWhatChanged) {
    // Lengths in bytes of the common start and end. When left at 0, the whole old text is removed
    // and the whole new one inserted.
    size_t head = 0, tail = 0;
    if (onlyWhatChanged) {
        while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
        while (head > 0 && (static_cast<unsigned char>(old[head]) & 0xC0) == 0x80) --head;
        // The end may not overlap the start already matched. From "aa" to "aaa" the head is 2 and
        // no old byte is left, so the tail stays 0 and one "a" is inserted at 2. The steps after
        // each match back off from UTF-8 continuation bytes, so that no character is split.
        while (tail < old.size() - head && tail < now.size() - head &&
               old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
            ++tail;
        while (tail > 0 && (static_cast<unsigned char>(old[old.size() - tail]) & 0xC0) == 0x80) --tail;
    }
    // From "cat" to "cart" the head is 2 and the tail 1: nothing is removed and "r" is inserted at
    // 2.
    const std::string removed = old.substr(head, old.size() - head - tail);
    const std::string inserted = now.substr(head, now.size() - head - tail);
    // ATK counts characters, not bytes, so the byte offset is converted. The position holds for
    // both signals, as the removal happens first.
    const int at = CharCount(std::string_view(old).substr(0, head));
    if (!removed.empty()) g_signal_emit_by_name(o, "text-remove", at, CharCount(removed), removed.c_str());
    if (!inserted.empty()) g_signal_emit_by_name(o, "text-insert", at, CharCount(inserted), inserted.c_str());
}

}  // namespace

void Tree::flushTexts() {
    const std::set<HWND> dirty = std::move(texts_);
    // A moved-from set has no guaranteed content, so it is emptied explicitly. Texts noted while
    // the signals run land in it for the next flush and do not disturb the loop.
    texts_.clear();
    for (HWND h : dirty) {
        const Role role = RoleOf(h);
        // A new saying is announced even before anyone asked for its window.
        AtkObject* o = role == Role::Saying ? object(h) : nullptr;
        if (!o) {
            auto it = objects_.find(h);
            // Nobody has asked for this window yet, so there is no announced state to correct.
            if (it == objects_.end()) continue;
            o = it->second;
        }
        ObjectData* d = DataOf(o);
        // Only labels, sayings and entry fields have a text (text() and the
        // object's first one are empty for the rest).
        if (std::string now = text(h); now != d->text) {
            // The object's copy is what listeners were last told; it is updated before the signals
            // so that the next comparison starts from it.
            const std::string old = std::exchange(d->text, std::move(now));
            SendTextChange(o, old, d->text, role == Role::Entry);
        }
        // Sent even if text() is unchanged, because a button's caption alters its name while its
        // text stays empty. An entry field is left out, its name coming from its label.
        if (role != Role::Entry) g_object_notify(G_OBJECT(o), "accessible-name");
    }
}

void Tree::flushControls() {
    const std::set<HWND> dirty = std::move(controls_);
    controls_.clear();
    for (HWND h : dirty) {
        auto it = objects_.find(h);
        if (it == objects_.end()) continue;
        AtkObject* o = it->second;
        ObjectData* d = DataOf(o);
        switch (d->role) {
        case Role::CheckBox:
        case Role::RadioButton: {
            // Any nonzero check state counts as checked, so a change from 1 to 2 is not announced.
            const int checked = SHORT1FROMMR(WinSendMsg(h, BM_QUERYCHECK, 0, 0)) ? 1 : 0;
            if (checked != d->checked) {
                d->checked = checked;
                atk_object_notify_state_change(o, ATK_STATE_CHECKED, checked ? TRUE : FALSE);
            }
            break;
        }
        case Role::Entry: {
            int a = 0, c = 0;
            if (!EntryCharOffsets(h, &a, &c)) break;
            // The caret may stand at either end of the selection. With a = 5 and c = 2 the
            // selection runs from 2 to 5 and the caret is at 2.
            const int s = std::min(a, c), e = std::max(a, c);
            if (c != d->caret) {
                d->caret = c;
                g_signal_emit_by_name(o, "text-caret-moved", c);
            }
            // An empty selection moves with the caret: going from 3 to 4 changes both bounds, so
            // this signal follows the caret's.
            if (s != d->selStart || e != d->selEnd) {
                d->selStart = s;
                d->selEnd = e;
                g_signal_emit_by_name(o, "text-selection-changed");
            }
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace tv::a11y
