// GObject classes for the accessible objects. Each instance holds the window
// it stands for and asks the Tree and the window layer for everything when
// asked itself, so it never tells stale facts. What assistive technology
// changes (actions, the caret, the focus) goes through the message queue, the
// way the user's own keys do.
#include "platform/a11y/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/controls/controls.h"
#include "platform/dialog/dialog.h"
#include "platform/graphics/textcodec.h"
#include "platform/look/look.h"
#include "platform/window/window.h"

namespace tv::a11y {
namespace {

// The instance is allocated by GObject, so it holds only plain pointers. The tree is borrowed and
// data is owned, freed in AccessibleFinalize. A screen reader may keep a reference after the
// window is gone; the methods read the tree only while Alive holds, so the object has to be marked
// defunct before its Tree goes away.
struct TvAccessible {
    AtkObject parent;
    Tree* tree;
    ObjectData* data;
};
struct TvAccessibleClass {
    AtkObjectClass parent;
};

// The application object has no ObjectData, so it carries its own defunct flag. Once that is set,
// its methods no longer touch the tree pointer.
struct TvApplication {
    AtkObject parent;
    Tree* tree;
    bool defunct;
};
struct TvApplicationClass {
    AtkObjectClass parent;
};

// The AtkObject class, saved by AccessibleClassInit so that AccessibleFinalize can chain up to it.
GObjectClass* g_accessibleParent = nullptr;

// An unchecked cast: p must be a TvAccessible or one of its subtypes. For an object of unknown
// kind go through DataOf, which tests the type first.
TvAccessible* Self(gpointer p) { return static_cast<TvAccessible*>(p); }
// Gives 0 once the object is marked defunct, even though data still holds the old handle. The
// object therefore can't answer for some other window that happens to get the same handle.
HWND Hwnd(gpointer p) { return Self(p)->data->defunct ? 0 : Self(p)->data->hwnd; }
Tree& TreeOf(gpointer p) { return *Self(p)->tree; }
// Alive: the window exists and the object was not marked gone.
bool Alive(gpointer p) { return Hwnd(p) != 0 && IsWindow(Hwnd(p)); }

// ---------------------------------------------------------------- AtkObject

void AccessibleFinalize(GObject* object) {
    // GObject runs no C++ destructors, so the strings in ObjectData are released here. The
    // parent's finalize comes last because it tears down the AtkObject part of the instance.
    delete Self(object)->data;
    Self(object)->data = nullptr;
    g_accessibleParent->finalize(object);
}

const gchar* AccessibleName(AtkObject* o) {
    ObjectData* d = Self(o)->data;
    if (o->name) return o->name;  // set from outside (atk_object_set_name)
    // The fresh name is stored in the object because ATK expects a string it does not free. The
    // pointer holds until the next call replaces the name or the object is finalized. For a window
    // that is gone, the last name read is returned.
    if (Alive(o)) d->name = TreeOf(o).name(d->hwnd);
    return d->name.c_str();
}

AtkObject* AccessibleParent(AtkObject* o) {
    if (!Alive(o)) return nullptr;
    const HWND p = TreeOf(o).parent(Hwnd(o));
    // A window without a parent hangs below the application object. The result is a borrowed
    // reference, as get_parent requires, unlike the one from AccessibleRefChild.
    return p ? TreeOf(o).object(p) : TreeOf(o).root();
}

gint AccessibleChildCount(AtkObject* o) {
    if (!Alive(o)) return 0;
    return gint(TreeOf(o).children(Hwnd(o)).size());
}

AtkObject* AccessibleRefChild(AtkObject* o, gint i) {
    if (!Alive(o) || i < 0) return nullptr;
    // The list is fetched once and used for both the range check and the lookup, so the two can't
    // disagree if windows come or go between calls.
    const std::vector<HWND> kids = TreeOf(o).children(Hwnd(o));
    if (size_t(i) >= kids.size()) return nullptr;
    AtkObject* c = TreeOf(o).object(kids[size_t(i)]);
    // ref_child hands the caller a reference to release, so one is added here. The tree's own
    // reference stays as it was.
    return c ? ATK_OBJECT(g_object_ref(c)) : nullptr;
}

gint AccessibleIndexInParent(AtkObject* o) {
    if (!Alive(o)) return -1;
    return TreeOf(o).indexInParent(Hwnd(o));
}

AtkStateSet* AccessibleStates(AtkObject* o) {
    // The caller owns the set. A window that is gone reports DEFUNCT and nothing else, since every
    // other state would need the window.
    AtkStateSet* s = atk_state_set_new();
    if (!Alive(o)) {
        atk_state_set_add_state(s, ATK_STATE_DEFUNCT);
        return s;
    }
    const HWND h = Hwnd(o);
    const Role role = Self(o)->data->role;
    const ULONG style = WindowStyle(h);
    if (!(style & WS_DISABLED)) {
        atk_state_set_add_state(s, ATK_STATE_ENABLED);
        atk_state_set_add_state(s, ATK_STATE_SENSITIVE);
    }
    if (style & WS_VISIBLE) atk_state_set_add_state(s, ATK_STATE_VISIBLE);
    if (IsWindowShowing(h)) atk_state_set_add_state(s, ATK_STATE_SHOWING);
    // FOCUSED is reported just for roles that can take the focus, so it never appears without
    // FOCUSABLE.
    if (IsFocusable(role)) {
        atk_state_set_add_state(s, ATK_STATE_FOCUSABLE);
        if (ReallyFocused() == h) atk_state_set_add_state(s, ATK_STATE_FOCUSED);
    }
    switch (role) {
    case Role::Frame:
    case Role::Dialog:
    case Role::Alert:
        if (ReallyActive() == h) atk_state_set_add_state(s, ATK_STATE_ACTIVE);
        // Dialogs and alerts carry MODAL whether or not they are active; a frame does not carry
        // it.
        if (role != Role::Frame) atk_state_set_add_state(s, ATK_STATE_MODAL);
        break;
    case Role::CheckBox:
    case Role::RadioButton:
        atk_state_set_add_state(s, ATK_STATE_CHECKABLE);
        // The control is asked directly with a sent message, so the state is current and does not
        // depend on the checked value kept in ObjectData for change events.
        if (SHORT1FROMMR(WinSendMsg(h, BM_QUERYCHECK, 0, 0))) atk_state_set_add_state(s, ATK_STATE_CHECKED);
        break;
    case Role::PushButton:
        // The button Enter presses in its dialog or message box.
        if (const HWND top = TopLevelOf(h); (style & BS_DEFAULT) || (top && dialog::DefaultPushButton(top) == h))
            atk_state_set_add_state(s, ATK_STATE_DEFAULT);
        break;
    case Role::Entry:
        atk_state_set_add_state(s, ATK_STATE_EDITABLE);
        atk_state_set_add_state(s, ATK_STATE_SINGLE_LINE);
        atk_state_set_add_state(s, ATK_STATE_SELECTABLE_TEXT);
        break;
    default:
        break;
    }
    return s;
}

void AddRelation(AtkRelationSet* set, AtkRelationType type, Tree& tree, const std::vector<HWND>& targets) {
    std::vector<AtkObject*> objs;
    // Windows for which the tree has no object are left out. If none remain, no relation is added,
    // so a client does not meet a relation without targets.
    for (HWND t : targets)
        if (AtkObject* x = tree.object(t)) objs.push_back(x);
    if (objs.empty()) return;
    AtkRelation* r = atk_relation_new(objs.data(), gint(objs.size()), type);
    atk_relation_set_add(set, r);
    // The set takes its own reference when the relation is added, so the one from atk_relation_new
    // has to be dropped or the relation leaks.
    g_object_unref(r);
}

AtkRelationSet* AccessibleRelations(AtkObject* o) {
    AtkRelationSet* set = atk_relation_set_new();
    if (!Alive(o)) return set;
    Tree& tree = TreeOf(o);
    const HWND h = Hwnd(o);
    // Both directions are reported, each from its own end: the field names its label here, and the
    // label names its field on the next line.
    if (HWND l = tree.labelOf(h)) AddRelation(set, ATK_RELATION_LABELLED_BY, tree, {l});
    if (HWND f = tree.labelledBy(h)) AddRelation(set, ATK_RELATION_LABEL_FOR, tree, {f});
    if (Self(o)->data->role == Role::RadioButton) AddRelation(set, ATK_RELATION_MEMBER_OF, tree, tree.radioGroup(h));
    return set;
}

AtkAttributeSet* AddAttribute(AtkAttributeSet* set, const char* name, const char* value) {
    // Name, value and struct are all allocated by GLib because the caller releases the set with
    // atk_attribute_set_free, which frees each of them. Passing literals in directly would crash
    // there.
    auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name = g_strdup(name);
    a->value = g_strdup(value);
    // Appending to an empty list creates its head, so callers must keep the returned pointer.
    // Starting from nullptr is the normal case.
    return g_slist_append(set, a);
}

AtkAttributeSet* AccessibleAttributes(AtkObject* o) {
    AtkAttributeSet* set = nullptr;
    if (Alive(o) && Self(o)->data->role == Role::Saying) {
        // A polite live region: a screen reader reads each new saying when
        // it is done speaking, and reads the whole of it.
        set = AddAttribute(set, "live", "polite");
        set = AddAttribute(set, "container-live", "polite");
        set = AddAttribute(set, "atomic", "true");
        set = AddAttribute(set, "container-atomic", "true");
        set = AddAttribute(set, "relevant", "additions text");
        set = AddAttribute(set, "container-relevant", "additions text");
    }
    return set;
}

void AccessibleClassInit(gpointer klass, gpointer) {
    // This runs for the base type alone, as the subtypes register no class init and inherit these
    // slots. If a subtype ran it too, the saved parent would become this very class and
    // AccessibleFinalize would call itself without end.
    g_accessibleParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = AccessibleFinalize;
    AtkObjectClass* a = ATK_OBJECT_CLASS(klass);
    a->get_name = AccessibleName;
    a->get_parent = AccessibleParent;
    a->get_n_children = AccessibleChildCount;
    a->ref_child = AccessibleRefChild;
    a->get_index_in_parent = AccessibleIndexInParent;
    a->ref_state_set = AccessibleStates;
    a->ref_relation_set = AccessibleRelations;
    a->get_attributes = AccessibleAttributes;
}

// ---- where the windows are

// The top-left corner of `w` in X coordinates (y down) on the screen, as the
// window layer records it.
POINTL RecordedCorner(HWND w) {
    // The window's origin is its bottom-left corner and y grows upward, so the height is added to
    // reach the top edge before flipping. On a screen 600 high, a window 50 high with its origin
    // at y 100 has its top at 600 - (100 + 50) = 450.
    RECTL rc{};
    WinQueryWindowRect(w, &rc);
    POINTL o{0, 0};
    WinMapWindowPoints(w, HWND_DESKTOP, &o, 1);
    return POINTL{o.x, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - (o.y + rc.yTop)};
}

// The top-left corner of `w` on the screen. Where the desktop alone places
// the windows the program does not know where they are, and the screen's
// coordinates are those of the window's top-level window, as toolkits
// report them there.
POINTL ScreenCorner(HWND w) {
    // In the desktop-placed case a top-level window itself comes out at (0, 0), and its children
    // at their distance from it.
    POINTL p = RecordedCorner(w);
    if (DesktopPlacesWindows()) {
        const POINTL top = RecordedCorner(TopLevelOf(w));
        p.x -= top.x;
        p.y -= top.y;
    }
    return p;
}

// The top-left corner of `hwnd` in X coordinates (y down) on the screen, or
// relative to its top-level window or its parent.
POINTL CornerOf(HWND hwnd, AtkCoordType coords) {
    // For window and parent coordinates two screen corners are subtracted, so any shift
    // ScreenCorner applied to both cancels out. A top-level window asked for parent coordinates
    // keeps its screen position, as it has no parent window to measure from.
    POINTL p = ScreenCorner(hwnd);
    HWND relative = 0;
    if (coords == ATK_XY_WINDOW) relative = TopLevelOf(hwnd);
    if (coords == ATK_XY_PARENT && !IsTopLevel(hwnd)) relative = WindowParent(hwnd);
    if (relative) {
        const POINTL r = ScreenCorner(relative);
        p.x -= r.x;
        p.y -= r.y;
    }
    return p;
}

// Our pixels in the desktop's units, in which assistive technology is told
// places and sizes (Wayland's logical pixels: ours over the scale); an edge
// at pixel v lies at v / scale. And a point in those units as our pixel:
// the middle of those it covers.
gint ToDesktop(LONG v) { return gint(std::floor(double(v) * 120.0 / DesktopScale120())); }
// The half picks the middle of the desktop unit. At a scale of 180, unit 66 covers our pixels 99
// to 100.5, and 66.5 * 180 / 120 = 99.75 gives pixel 99.
LONG FromDesktop(gint v) { return LONG(std::floor((double(v) + 0.5) * DesktopScale120() / 120.0)); }

// A rectangle in window coordinates (y up) as ATK's x, y, width, height.
void ToAtk(HWND hwnd, const RECTL& rc, AtkCoordType coords, gint* x, gint* y, gint* w, gint* h) {
    RECTL win{};
    WinQueryWindowRect(hwnd, &win);
    const POINTL corner = CornerOf(hwnd, coords);
    // The distance from the window's top edge down to the rectangle's top edge turns y up into y
    // down: with yTop 20 for the window and 18 for the rectangle, the result lies 2 below the
    // corner.
    const LONG left = corner.x + rc.xLeft, top = corner.y + (win.yTop - rc.yTop);
    const LONG right = left + (rc.xRight - rc.xLeft), bottom = top + (rc.yTop - rc.yBottom);
    if (x) *x = ToDesktop(left);
    if (y) *y = ToDesktop(top);
    // The size is the difference of the converted edges, not a converted size, so rectangles that
    // touch in our pixels still touch in desktop units. At scale 180, edges 10 and 21 become 6 and
    // 14, a width of 8, while scaling the width 11 alone would give 7 and leave a gap.
    if (w) *w = ToDesktop(right) - ToDesktop(left);
    if (h) *h = ToDesktop(bottom) - ToDesktop(top);
}

// ---------------------------------------------------------------- AtkComponent

// A window's rectangle: its corner as above, and its size.
void ComponentExtents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    // Callers may pass null for values they don't want, and a window that is gone gives an empty
    // rectangle at 0, 0.
    gint rx = 0, ry = 0, rw = 0, rh = 0;
    if (Alive(c)) {
        const HWND hwnd = Hwnd(c);
        RECTL rc{};
        WinQueryWindowRect(hwnd, &rc);
        ToAtk(hwnd, rc, coords, &rx, &ry, &rw, &rh);
    }
    if (x) *x = rx;
    if (y) *y = ry;
    if (w) *w = rw;
    if (h) *h = rh;
}

gboolean ComponentGrabFocus(AtkComponent* c) {
    if (!Alive(c)) return FALSE;
    const HWND h = Hwnd(c);
    // Input held back from the window, for instance, also stops assistive technology from moving
    // the focus there, as does a disabled style or a role that takes no focus.
    if (!IsFocusable(Self(c)->data->role) || InputBlocked(h) || (WindowStyle(h) & WS_DISABLED)) return FALSE;
    WinSetFocus(HWND_DESKTOP, h);
    // The focus is read back, so a request that left it somewhere else is reported as a failure.
    return FocusWindow() == h;
}

AtkLayer ComponentLayer(AtkComponent* c) {
    return Alive(c) && IsTopLevel(Hwnd(c)) ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void ComponentInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = ComponentExtents;
    i->grab_focus = ComponentGrabFocus;
    i->get_layer = ComponentLayer;
}

// ---------------------------------------------------------------- AtkWindow

void WindowInit(gpointer, gpointer) {}

// ---------------------------------------------------------------- AtkAction

// What a Space press does, posted as the key's press and release to the
// control, so that it takes the same road through the dialog as the key.
gboolean ActionDo(AtkAction* a, gint i) {
    if (i != 0 || !Alive(a)) return FALSE;
    const HWND h = Hwnd(a);
    // A click needs the window to be showing, enabled and open to input; otherwise the action is
    // refused before anything is posted.
    if (InputBlocked(h) || (WindowStyle(h) & WS_DISABLED) || !IsWindowShowing(h)) return FALSE;
    // The low word holds the key flags and the byte above it a repeat count of 1. The virtual key
    // goes in the high word of the second parameter. KC_PREVDOWN on the release says the key was
    // down before it.
    const MPARAM down = MPARAM(ULONG(KC_VIRTUALKEY) | (1u << 16));
    const MPARAM up = MPARAM(ULONG(KC_VIRTUALKEY | KC_KEYUP | KC_PREVDOWN) | (1u << 16));
    const MPARAM key = MPARAM(ULONG(VK_SPACE) << 16);
    // TRUE means both messages were queued, not that the control has acted yet. If the press can't
    // be posted, the release is not sent either.
    return WinPostMsg(h, WM_CHAR, down, key) && WinPostMsg(h, WM_CHAR, up, key);
}

gint ActionCount(AtkAction*) { return 1; }

// Names and descriptions depend on the role alone, which stays in data, so they can still be given
// after the window is gone.
const gchar* ActionName(AtkAction* a, gint i) {
    if (i != 0) return nullptr;
    return Self(a)->data->role == Role::PushButton ? "press" : "click";
}

const gchar* ActionDescription(AtkAction* a, gint i) {
    if (i != 0) return nullptr;
    switch (Self(a)->data->role) {
    case Role::CheckBox:
        return "Turns the check box on or off";
    case Role::RadioButton:
        return "Selects the radio button";
    default:
        return "Presses the button";
    }
}

const gchar* ActionKeybinding(AtkAction* a, gint i) {
    (void)a;
    return i == 0 ? "space" : nullptr;
}

void ActionInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->do_action = ActionDo;
    i->get_n_actions = ActionCount;
    i->get_name = ActionName;
    // The localized name is the same untranslated string.
    i->get_localized_name = ActionName;
    i->get_description = ActionDescription;
    i->get_keybinding = ActionKeybinding;
}

// ---------------------------------------------------------------- AtkText

std::string TextOf(gpointer t) { return Alive(t) ? TreeOf(t).text(Hwnd(t)) : std::string(); }

// Byte offset of character `n` in a UTF-8 text (its end when past it).
size_t Utf8At(const std::string& s, gint n) {
    if (n <= 0) return 0;
    // The count is capped at the text's length because g_utf8_offset_to_pointer does not stop at
    // the end by itself. In "aéb", character 2 lies at byte 3, as é takes two bytes.
    const char* p = g_utf8_offset_to_pointer(s.c_str(), std::min<glong>(n, g_utf8_strlen(s.c_str(), -1)));
    return size_t(p - s.c_str());
}

gchar* Slice(const std::string& s, gint start, gint end) {
    const gint count = gint(g_utf8_strlen(s.c_str(), -1));
    // A negative end means the end of the text, as in ATK. It is settled before start, which is
    // then held to the range 0 to end: for "hello", 2 to -1 gives "llo", and 4 to 2 gives an empty
    // string.
    if (end < 0 || end > count) end = count;
    start = std::clamp<gint>(start, 0, end);
    const size_t a = Utf8At(s, start), b = Utf8At(s, end);
    // A new string, which the caller frees with g_free.
    return g_strndup(s.c_str() + a, b - a);
}

gchar* TextGet(AtkText* t, gint start, gint end) { return Slice(TextOf(t), start, end); }

gint TextCount(AtkText* t) { return CharCount(TextOf(t)); }

gunichar TextCharAt(AtkText* t, gint offset) {
    const std::string s = TextOf(t);
    if (offset < 0 || offset >= CharCount(s)) return 0;
    return g_utf8_get_char(s.c_str() + Utf8At(s, offset));
}

// The entry field's caret and selection as character offsets.
bool EntryOffsets(gpointer t, int* anchor, int* caret) {
    // The role is checked before the window is asked, so labels and sayings fail here and report
    // no caret or selection. The anchor may lie after the caret when the selection was made
    // backwards.
    return Alive(t) && Self(t)->data->role == Role::Entry && EntryCharOffsets(Hwnd(t), anchor, caret);
}

gint TextCaret(AtkText* t) {
    int a = 0, c = 0;
    return EntryOffsets(t, &a, &c) ? c : 0;
}

// Selection changes go through the queue as EM_SETSEL (byte offsets).
gboolean PostSelection(gpointer t, gint anchor, gint caret) {
    if (!Alive(t) || Self(t)->data->role != Role::Entry || InputBlocked(Hwnd(t))) return FALSE;
    // Offsets are converted against the window's own bytes, since those are what the message
    // counts, and not against the text the tree reports. With "aéb" in the field, character 2
    // becomes byte 3.
    const std::string bytes = WindowText(Hwnd(t));
    const size_t a = ByteOffsetOfChar(bytes, anchor), c = ByteOffsetOfChar(bytes, caret);
    return WinPostMsg(Hwnd(t), EM_SETSEL, MPFROM2SHORT(USHORT(a), USHORT(c)), 0);
}

// An empty selection is how the caret is moved: anchor and caret at the same place.
gboolean TextSetCaret(AtkText* t, gint offset) { return PostSelection(t, offset, offset); }

gint TextSelectionCount(AtkText* t) {
    int a = 0, c = 0;
    return EntryOffsets(t, &a, &c) && a != c ? 1 : 0;
}

gchar* TextSelection(AtkText* t, gint n, gint* start, gint* end) {
    int a = 0, c = 0;
    // A field has at most one selection, so any index but 0 fails. The outputs are still cleared,
    // so the caller does not read leftovers.
    if (n != 0 || !EntryOffsets(t, &a, &c) || a == c) {
        if (start) *start = 0;
        if (end) *end = 0;
        return nullptr;
    }
    // ATK wants start before end, whichever way the user selected: anchor 5 and caret 2 give 2 to
    // 5.
    const int s = std::min(a, c), e = std::max(a, c);
    if (start) *start = s;
    if (end) *end = e;
    return Slice(TextOf(t), s, e);
}

gboolean TextSetSelection(AtkText* t, gint n, gint start, gint end) {
    return n == 0 ? PostSelection(t, start, end) : FALSE;
}
gboolean TextAddSelection(AtkText* t, gint start, gint end) {
    // A second selection can't exist, so adding works only while nothing is selected; replacing
    // one is the job of TextSetSelection.
    return TextSelectionCount(t) == 0 ? PostSelection(t, start, end) : FALSE;
}
gboolean TextRemoveSelection(AtkText* t, gint n) {
    int a = 0, c = 0;
    if (n != 0 || !EntryOffsets(t, &a, &c) || a == c) return FALSE;
    // The selection collapses onto the caret, which therefore does not move.
    return PostSelection(t, c, c);
}

bool IsWordChar(gunichar c) { return g_unichar_isalnum(c) || c == '_' || c == '\''; }

// The unit of text around `offset`: a character, a word (with the spaces
// after it), or the whole line, which here is also the sentence and the
// paragraph.
gchar* TextUnit(AtkText* t, gint offset, AtkTextGranularity g, gint* start, gint* end) {
    const std::string s = TextOf(t);
    std::u32string chars;
    // The text is decoded into an array so that the walk below can step backwards and index by
    // character, the unit offsets are given in.
    for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
    const gint n = gint(chars.size());
    gint a = 0, b = n;
    offset = std::clamp<gint>(offset, 0, n);
    switch (g) {
    case ATK_TEXT_GRANULARITY_CHAR:
        a = offset;
        b = std::min(n, offset + 1);
        break;
    case ATK_TEXT_GRANULARITY_WORD: {
        // Walks back to the start of the word. In "one  two", offset 1 goes back to 0, and the
        // walk forward then ends at 5, past both spaces. Offset 4, on the second space, also gives
        // 0 to 5 through the branch below, and offset 5 gives "two". Spaces at the very start form
        // a unit of their own.
        a = offset;
        while (a > 0 && IsWordChar(chars[size_t(a - 1)])) --a;
        if (a == offset && offset < n && !IsWordChar(chars[size_t(offset)])) {
            // Between words: the word before, with its trailing spaces.
            while (a > 0 && !IsWordChar(chars[size_t(a - 1)])) --a;
            while (a > 0 && IsWordChar(chars[size_t(a - 1)])) --a;
        }
        b = a;
        while (b < n && IsWordChar(chars[size_t(b)])) ++b;
        while (b < n && !IsWordChar(chars[size_t(b)])) ++b;
        break;
    }
    default:
        break;
    }
    if (start) *start = a;
    if (end) *end = b;
    return Slice(s, a, b);
}

gchar* TextStringAt(AtkText* t, gint offset, AtkTextGranularity g, gint* start, gint* end) {
    return TextUnit(t, offset, g, start, end);
}

gchar* TextAt(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // The older boundary call is mapped onto the same units. Both word boundaries give the same
    // word, and every boundary not listed below falls back to the whole line.
    AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) g = ATK_TEXT_GRANULARITY_CHAR;
    if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END)
        g = ATK_TEXT_GRANULARITY_WORD;
    return TextUnit(t, offset, g, start, end);
}

// ---- where the characters are

// The cells of the characters as drawn, one per character of the text.
bool Cells(gpointer t, std::vector<RECTL>* cells) {
    // An empty list counts as failure, so callers may use the first cell without checking.
    return Alive(t) && DrawnCharacterCells(Hwnd(t), nullptr, cells) && !cells->empty();
}

void TextCharacterExtents(AtkText* t, gint offset, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    // The outputs are cleared first, so each early return below leaves an empty rectangle rather
    // than values from the caller.
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = 0;
    if (h) *h = 0;
    std::vector<RECTL> cells;
    if (offset < 0 || !Cells(t, &cells)) return;
    RECTL rc{};
    // The second case requires the offset to match the character count as well as the cell count.
    // If fewer cells than characters were drawn, an offset just past the cells is not mistaken for
    // the end of the text.
    if (size_t(offset) < cells.size()) {
        rc = cells[size_t(offset)];
    } else if (size_t(offset) == cells.size() && offset == TextCount(t)) {
        // After the last character, where the caret stands at the end.
        LONG right = cells[0].xRight;
        for (const RECTL& c : cells) right = std::max(right, c.xRight);
        // A rectangle of no width at the rightmost edge, as high as the first cell.
        rc = {right, cells[0].yBottom, right, cells[0].yTop};
    } else {
        return;
    }
    ToAtk(Hwnd(t), rc, coords, x, y, w, h);
}

void TextRangeExtents(AtkText* t, gint start, gint end, AtkCoordType coords, AtkTextRectangle* r) {
    if (!r) return;
    *r = {0, 0, 0, 0};
    std::vector<RECTL> cells;
    if (!Cells(t, &cells)) return;
    // An end that is negative or past the cells means the last one, so a caller can ask for 0 to
    // -1 to get the whole text.
    if (end < 0 || size_t(end) > cells.size()) end = gint(cells.size());
    start = std::max<gint>(start, 0);
    if (start >= end) return;
    // The union starts from the first cell in the range; starting from an empty rectangle would
    // stretch it to the window's origin.
    RECTL u = cells[size_t(start)];
    for (gint i = start + 1; i < end; ++i) {
        const RECTL& c = cells[size_t(i)];
        u = {std::min(u.xLeft, c.xLeft), std::min(u.yBottom, c.yBottom), std::max(u.xRight, c.xRight),
             std::max(u.yTop, c.yTop)};
    }
    ToAtk(Hwnd(t), u, coords, &r->x, &r->y, &r->width, &r->height);
}

gint TextOffsetAtPoint(AtkText* t, gint x, gint y, AtkCoordType coords) {
    std::vector<RECTL> cells;
    if (!Cells(t, &cells)) return -1;
    const HWND h = Hwnd(t);
    RECTL win{};
    WinQueryWindowRect(h, &win);
    // The corner is taken in the same coordinates as the point, so subtracting it leaves a
    // position within the window. This undoes what ToAtk does for the cells.
    const POINTL corner = CornerOf(h, coords);
    // In window coordinates, y up.
    const LONG wx = FromDesktop(x) - corner.x, wy = win.yTop - (FromDesktop(y) - corner.y);
    for (size_t i = 0; i < cells.size(); ++i) {
        const RECTL& c = cells[i];
        if (wx >= c.xLeft && wx < c.xRight && wy >= c.yBottom && wy < c.yTop) return gint(i);
    }
    return -1;
}

// The whole text is one run in the system font, in the colours it is drawn in.
std::string Rgb16(uint32_t argb) {
    // ATK's colours: red, green and blue of 0 to 65535.
    return std::to_string(((argb >> 16) & 0xFF) * 257) + "," + std::to_string(((argb >> 8) & 0xFF) * 257) + "," +
           std::to_string((argb & 0xFF) * 257);
}

AtkAttributeSet* TextDefaultAttributes(AtkText* t) {
    AtkAttributeSet* set = nullptr;
    if (!Alive(t)) return set;
    // Without a system font the family and size are left out, and the other attributes are still
    // reported.
    if (const Font* f = SystemFont()) {
        set = AddAttribute(set, "family-name", f->family().c_str());
        char size[32];
        std::snprintf(size, sizeof size, "%g", f->points());
        set = AddAttribute(set, "size", size);
    }
    set = AddAttribute(set, "weight", "400");
    set = AddAttribute(set, "style", "normal");
    const Role role = Self(t)->data->role;
    const look::Palette& p = look::Colors();
    // These colours are chosen by role and should be changed together with the drawing code, or a
    // client will be told colours that are not on the screen.
    const uint32_t fg = role == Role::Saying ? look::ColorOfIndex(CLR_NEUTRAL) : p.text;
    const uint32_t bg = role == Role::Saying  ? look::ColorOfIndex(CLR_BACKGROUND)
                        : role == Role::Entry ? p.field
                                              : p.face;
    // The alpha byte is dropped, and each channel is multiplied by 257 so that 255 becomes exactly
    // 65535 and 128 becomes 32896.
    set = AddAttribute(set, "fg-color", Rgb16(fg).c_str());
    set = AddAttribute(set, "bg-color", Rgb16(bg).c_str());
    return set;
}

AtkAttributeSet* TextRunAttributes(AtkText* t, gint offset, gint* start, gint* end) {
    const gint n = TextCount(t);
    // The offset just past the last character counts as inside, so the caret's place at the end,
    // or in an empty text, still has attributes.
    const bool inside = offset >= 0 && offset <= n;
    if (start) *start = inside ? 0 : -1;
    if (end) *end = inside ? n : -1;
    return inside ? TextDefaultAttributes(t) : nullptr;
}

void TextInit(gpointer iface, gpointer) {
    // Entry fields inherit this table. Labels and sayings have the same slots, but the caret and
    // selection setters refuse them by role.
    auto* i = static_cast<AtkTextIface*>(iface);
    i->get_text = TextGet;
    i->get_character_count = TextCount;
    i->get_character_at_offset = TextCharAt;
    i->get_caret_offset = TextCaret;
    i->set_caret_offset = TextSetCaret;
    i->get_n_selections = TextSelectionCount;
    i->get_selection = TextSelection;
    i->set_selection = TextSetSelection;
    i->add_selection = TextAddSelection;
    i->remove_selection = TextRemoveSelection;
    i->get_string_at_offset = TextStringAt;
    i->get_text_at_offset = TextAt;
    i->get_run_attributes = TextRunAttributes;
    i->get_default_attributes = TextDefaultAttributes;
    i->get_character_extents = TextCharacterExtents;
    i->get_range_extents = TextRangeExtents;
    i->get_offset_at_point = TextOffsetAtPoint;
}

// ---------------------------------------------------------------- AtkEditableText

// Edits go to the field as one message through its edit model, as typing
// and pasting do: its limit holds and control characters stay out.
bool Edit(gpointer t, EntryEdit::Op op, gint start, gint end, const char* text, size_t* inserted = nullptr) {
    if (!Alive(t) || Self(t)->data->role != Role::Entry || InputBlocked(Hwnd(t))) return false;
    const HWND h = Hwnd(t);
    const std::string bytes = WindowText(h);
    // Counted with the same stepping that converts the offsets below, so the count fits the
    // window's bytes even where they are not UTF-8.
    const gint count = CharOffsetOfByte(bytes, bytes.size());
    if (end < 0 || end > count) end = count;
    start = std::clamp<gint>(start, 0, count);
    EntryEdit e;
    e.op = op;
    e.start = ByteOffsetOfChar(bytes, start);
    // The end is raised to the start if it lies before it, so a reversed range becomes an empty
    // one: 5 to 2 acts as 5 to 5.
    e.end = ByteOffsetOfChar(bytes, std::max(start, end));
    if (text) e.text = text;
    const bool done = EditEntryField(h, e);
    // Read after the edit, which records in the request how many bytes of the text went in.
    if (inserted) *inserted = e.inserted;
    return done;
}

void EditableSetContents(AtkEditableText* t, const gchar* text) {
    // The range 0 to -1 spans the whole content. A null text clears the field.
    Edit(t, EntryEdit::Op::SetText, 0, -1, text ? text : "");
}

void EditableInsert(AtkEditableText* t, const gchar* text, gint length, gint* position) {
    if (!text || !position) return;
    // The length counts bytes, and the text need not end in a zero byte within it. A negative
    // length means the text runs to its zero byte.
    const std::string s = length < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(length)));
    size_t inserted = 0;
    const gint at = *position;
    // The position moves by the characters that really went in, and stays put when the edit fails.
    // Inserting "éab" at 2 when the field had room for three bytes takes in "éa", and the position
    // becomes 4.
    if (Edit(t, EntryEdit::Op::Insert, at, at, s.c_str(), &inserted))
        *position = std::max<gint>(at, 0) + CharCount(std::string_view(s).substr(0, inserted));
}

void EditableDelete(AtkEditableText* t, gint start, gint end) { Edit(t, EntryEdit::Op::Delete, start, end, nullptr); }
// Copying changes nothing in the field but passes the same checks as the edits, so it too is
// refused for a window whose input is blocked.
void EditableCopy(AtkEditableText* t, gint start, gint end) { Edit(t, EntryEdit::Op::Copy, start, end, nullptr); }
void EditableCut(AtkEditableText* t, gint start, gint end) { Edit(t, EntryEdit::Op::Cut, start, end, nullptr); }
void EditablePaste(AtkEditableText* t, gint position) { Edit(t, EntryEdit::Op::Paste, position, position, nullptr); }

void EditableInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkEditableTextIface*>(iface);
    i->set_text_contents = EditableSetContents;
    i->insert_text = EditableInsert;
    i->delete_text = EditableDelete;
    i->copy_text = EditableCopy;
    i->cut_text = EditableCut;
    i->paste_text = EditablePaste;
}

// ---------------------------------------------------------------- application

GObjectClass* g_applicationParent = nullptr;

TvApplication* App(gpointer p) { return static_cast<TvApplication*>(p); }

const gchar* ApplicationName(AtkObject* o) {
    if (o->name) return o->name;
    // Static storage keeps the returned pointer valid after the call, until the next one replaces
    // the text. Once defunct, the last name read is still given.
    static std::string name;
    if (!App(o)->defunct) name = App(o)->tree->applicationName();
    return name.c_str();
}

// Window 0 stands for the root in the tree, the counterpart of AccessibleParent, which leads from
// a window without a parent to the application object.
gint ApplicationChildCount(AtkObject* o) { return App(o)->defunct ? 0 : gint(App(o)->tree->children(0).size()); }

AtkObject* ApplicationRefChild(AtkObject* o, gint i) {
    if (App(o)->defunct || i < 0) return nullptr;
    const std::vector<HWND> kids = App(o)->tree->children(0);
    if (size_t(i) >= kids.size()) return nullptr;
    AtkObject* c = App(o)->tree->object(kids[size_t(i)]);
    return c ? ATK_OBJECT(g_object_ref(c)) : nullptr;
}

gint ApplicationIndexInParent(AtkObject*) { return -1; }
// The application object is the root of this tree, so it has no parent and no index.
AtkObject* ApplicationParent(AtkObject*) { return nullptr; }

void ApplicationClassInit(gpointer klass, gpointer) {
    g_applicationParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    AtkObjectClass* a = ATK_OBJECT_CLASS(klass);
    a->get_name = ApplicationName;
    a->get_n_children = ApplicationChildCount;
    a->ref_child = ApplicationRefChild;
    a->get_index_in_parent = ApplicationIndexInParent;
    a->get_parent = ApplicationParent;
}

// ---------------------------------------------------------------- types

GType AccessibleType() {
    static GType type = 0;
    // A type name can be registered once per process, so the result is kept. AtkComponent is added
    // at once, before any instance or subtype exists, and every subtype inherits it.
    if (!type) {
        type = g_type_register_static_simple(ATK_TYPE_OBJECT, "TvAccessible", sizeof(TvAccessibleClass),
                                             AccessibleClassInit, sizeof(TvAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
        g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    }
    return type;
}

GType SubType(const char* name, GType iface, GInterfaceInitFunc init) {
    // The subtypes add no fields, so they keep the base sizes. With no class init of their own
    // they take over the base's methods and differ only by the interface added here. Giving one of
    // them new fields means changing the sizes as well.
    GType type = g_type_register_static_simple(AccessibleType(), name, sizeof(TvAccessibleClass), nullptr,
                                               sizeof(TvAccessible), nullptr, GTypeFlags(0));
    const GInterfaceInfo info{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &info);
    return type;
}

GType WindowType() {
    static GType type = SubType("TvAccessibleWindow", ATK_TYPE_WINDOW, WindowInit);
    return type;
}
GType TextType() {
    static GType type = SubType("TvAccessibleText", ATK_TYPE_TEXT, TextInit);
    return type;
}
GType EntryType() {
    static GType type = [] {
        // Derived from the text type and not from the base, so an entry field offers both AtkText
        // and AtkEditableText. SubType can't be used because it always derives from the base.
        GType t = g_type_register_static_simple(TextType(), "TvAccessibleEntry", sizeof(TvAccessibleClass), nullptr,
                                                sizeof(TvAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo info{EditableInit, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_EDITABLE_TEXT, &info);
        return t;
    }();
    return type;
}
GType ButtonType() {
    static GType type = SubType("TvAccessibleButton", ATK_TYPE_ACTION, ActionInit);
    return type;
}

GType ApplicationType() {
    static GType type =
        g_type_register_static_simple(ATK_TYPE_OBJECT, "TvAccessibleApplication", sizeof(TvApplicationClass),
                                      ApplicationClassInit, sizeof(TvApplication), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

AtkObject* NewWindowObject(Tree& tree, HWND hwnd, Role role) {
    // A role not listed below gets the base type, with a name, a place and children but no text or
    // action. A new role that needs more has to be added here as well.
    GType type = AccessibleType();
    switch (role) {
    case Role::Frame:
    case Role::Dialog:
    case Role::Alert:
        type = WindowType();
        break;
    case Role::Saying:
    case Role::Label:
        type = TextType();
        break;
    case Role::Entry:
        type = EntryType();
        break;
    case Role::PushButton:
    case Role::CheckBox:
    case Role::RadioButton:
        type = ButtonType();
        break;
    default:
        break;
    }
    auto* o = static_cast<TvAccessible*>(g_object_new(type, nullptr));
    o->tree = &tree;
    // Until this line data is null, and nearly every method reads through it, so nothing may call
    // into the object between g_object_new and here.
    o->data = new ObjectData;
    o->data->hwnd = hwnd;
    o->data->role = role;
    // A saying has not been announced before its object exists; the text of
    // labels and fields is known from the start.
    if (role != Role::Saying) o->data->text = tree.text(hwnd);
    if (role == Role::CheckBox || role == Role::RadioButton)
        o->data->checked = SHORT1FROMMR(WinSendMsg(hwnd, BM_QUERYCHECK, 0, 0)) ? 1 : 0;
    // This needs hwnd and role to be set already, since EntryOffsets reads both. The values are
    // the baseline for later change events; for other roles the caret stays at -1. An anchor of 5
    // with the caret at 2 is stored as caret 2 and selection 2 to 5.
    int a = 0, c = 0;
    if (EntryOffsets(o, &a, &c)) {
        o->data->caret = c;
        o->data->selStart = std::min(a, c);
        o->data->selEnd = std::max(a, c);
    }
    ATK_OBJECT(o)->role = AtkRoleOf(role);
    ATK_OBJECT(o)->layer = IsTopLevel(hwnd) ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
    return ATK_OBJECT(o);
}

AtkObject* NewApplicationObject(Tree& tree) {
    auto* o = static_cast<TvApplication*>(g_object_new(ApplicationType(), nullptr));
    o->tree = &tree;
    o->defunct = false;
    ATK_OBJECT(o)->role = ATK_ROLE_APPLICATION;
    return ATK_OBJECT(o);
}

ObjectData* DataOf(AtkObject* object) {
    // The type test accepts the subtypes too. The application object fails it, as it derives
    // straight from AtkObject and has no ObjectData to return.
    if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, AccessibleType())) return nullptr;
    return Self(object)->data;
}

void MarkDefunct(AtkObject* object) {
    if (ObjectData* d = DataOf(object)) {
        // Just the flag changes. The object and its data stay until the last reference is dropped,
        // so a name handed out earlier remains readable.
        d->defunct = true;
    } else if (object && G_TYPE_CHECK_INSTANCE_TYPE(object, ApplicationType())) {
        App(object)->defunct = true;
    }
}

// The length is passed along because a string_view need not end in a zero byte.
int CharCount(std::string_view utf8) { return int(g_utf8_strlen(utf8.data(), gssize(utf8.size()))); }

int CharOffsetOfByte(std::string_view bytes, size_t byteOffset) {
    int n = 0;
    // Each step moves a whole sequence, so an offset inside a character counts that character: in
    // "aé", byte 2 lies within é and gives 2. The loop ends only if Utf8SequenceLength returns at
    // least 1 for every byte, invalid ones included.
    for (size_t i = 0; i < bytes.size() && i < byteOffset; i += Utf8SequenceLength(bytes, i)) ++n;
    return n;
}

size_t ByteOffsetOfChar(std::string_view bytes, int charOffset) {
    size_t i = 0;
    // The reverse of CharOffsetOfByte at character boundaries. A negative offset gives 0, and one
    // past the end stops at the end of the text.
    for (int n = 0; n < charOffset && i < bytes.size(); ++n) i += Utf8SequenceLength(bytes, i);
    return i;
}

bool EntryCharOffsets(HWND hwnd, int* anchor, int* caret) {
    size_t a = 0, c = 0;
    // On failure the outputs are left untouched, so callers set them beforehand or look at the
    // result first. Neither pointer may be null.
    if (!EntryFieldSelection(hwnd, &a, &c)) return false;
    const std::string bytes = WindowText(hwnd);
    *anchor = CharOffsetOfByte(bytes, a);
    *caret = CharOffsetOfByte(bytes, c);
    return true;
}

}  // namespace tv::a11y
