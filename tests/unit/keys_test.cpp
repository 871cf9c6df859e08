// The key translator both desktop backends use: runs of presses and
// releases as a backend reads them, and the events they must give.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/display/keys.h"

namespace {

using tv::InputEvent;
using tv::KeyStroke;
using Type = InputEvent::Type;

// Key codes as X and xkbcommon number them.
constexpr unsigned kShiftL = 50, kCtrlL = 37, kAltL = 64, kAltGr = 108, kMenu = 135, kTab = 23, kSpace = 65, kF7 = 73,
                   kA = 38, kC = 54, kE = 26, kKp4 = 83;

// The modifier state a stroke carries, which is the state before that key acts: Shift's own press
// has shift false and its release has it true. The fields are filled by position as shift, ctrl,
// alt.
struct Mods {
    bool shift = false, ctrl = false, alt = false;
};

// Builds one stroke. A base of 0 means the first level has the same symbol as sym, and ch becomes
// the character of both levels, so a case where the two characters differ has to change the stroke
// afterwards.
KeyStroke Stroke(unsigned code, bool up, unsigned long sym, const char* text = "", Mods m = {}, uint32_t ch = 0,
                 unsigned long base = 0) {
    KeyStroke k;
    k.code = code;
    k.up = up;
    k.sym = sym;
    k.base = base ? base : sym;
    k.symChar = ch;
    k.baseChar = ch;
    // A release carries no text, whatever the caller passed.
    k.text = up ? "" : text;
    k.shift = m.shift;
    k.ctrl = m.ctrl;
    k.alt = m.alt;
    // Fixed values that the tests look for again in the events: surface 7 on each event of the
    // runs, and the pointer at 10, 20.
    k.surface = 7;
    k.x = 10;
    k.y = 20;
    return k;
}
KeyStroke Down(unsigned code, unsigned long sym, const char* text = "", Mods m = {}, uint32_t ch = 0,
               unsigned long base = 0) {
    return Stroke(code, false, sym, text, m, ch, base);
}
KeyStroke Up(unsigned code, unsigned long sym, Mods m = {}, uint32_t ch = 0, unsigned long base = 0) {
    return Stroke(code, true, sym, "", m, ch, base);
}

// What an event must be: its type, and for keys the flags, virtual key,
// character; the text of a Text event or of a key press.
struct Want {
    Type type;
    USHORT kc = 0, vk = 0, ch = 0;
    std::string text;
};
// A wanted key event, where an argument left out must be zero or empty in the event too. K(UP)
// therefore also demands that the release has no virtual key, character or text.
Want K(USHORT kc, USHORT vk = 0, USHORT ch = 0, std::string text = "") { return {Type::Key, kc, vk, ch, text}; }
Want T(std::string text) { return {Type::Text, 0, 0, 0, text}; }
const Want kMenuOpens{Type::ContextMenu, 0, 0, 0, ""};

// Words an event for a failure message. Only a key event shows its flags and codes, and a long
// text is cut to the buffer, which affects the message but not the comparison.
std::string Describe(const InputEvent& e) {
    if (e.type == Type::Text) return "Text '" + e.text + "'";
    if (e.type == Type::ContextMenu) return "ContextMenu";
    char buf[96];
    snprintf(buf, sizeof buf, "Key kc=%#x vk=%#x ch=%#x text='%s'", e.kc, e.vk, e.ch, e.text.c_str());
    return buf;
}
// Goes through an event so that the wanted and the actual side print in the same format.
std::string Describe(const Want& w) {
    InputEvent e;
    e.type = w.type;
    e.kc = w.kc;
    e.vk = w.vk;
    e.ch = w.ch;
    e.text = w.text;
    return Describe(e);
}

// The translator has to remember presses. C released after Ctrl went arrives with ctrl false, yet
// its release still has KC_CHAR, while the release of a plainly typed A has not; the two strokes
// differ only in key and letter, so the press decides. A typed letter gives its Key event first
// and its Text event second.
TEST(KeyTranslator, RunsOfKeysGiveTheirEvents) {
    const Mods shift{true, false, false}, ctrl{false, true, false}, alt{false, false, true};
    constexpr USHORT VKEY = KC_VIRTUALKEY, UP = KC_KEYUP;
    const struct {
        const char* name;
        std::vector<KeyStroke> keys;
        // The events of the whole run in one list, not grouped by stroke: a stroke may give none,
        // one or two. Pressing and releasing A makes three from two strokes.
        std::vector<Want> want;
    } cases[] = {
        {"a typed letter comes once, as text, and its key carries no character",
         {Down(kA, XKB_KEY_a, "a", {}, 'a'), Up(kA, XKB_KEY_a, {}, 'a')},
         {K(0, 0, 0, "a"), T("a"), K(UP)}},
        {"a shifted letter is text too, the shift only a flag",
         {Down(kShiftL, XKB_KEY_Shift_L), Down(kA, XKB_KEY_A, "A", shift, 'A', XKB_KEY_a),
          Up(kA, XKB_KEY_A, shift, 'A', XKB_KEY_a), Up(kShiftL, XKB_KEY_Shift_L, shift)},
         {K(VKEY, VK_SHIFT), K(KC_SHIFT, 0, 0, "A"), T("A"), K(KC_SHIFT | UP), K(KC_SHIFT | VKEY | UP, VK_SHIFT)}},
        {"Ctrl+C is a character key without text, its release too after Ctrl went",
         {Down(kCtrlL, XKB_KEY_Control_L), Down(kC, XKB_KEY_c, "\x03", ctrl, 'c'), Up(kCtrlL, XKB_KEY_Control_L, ctrl),
          Up(kC, XKB_KEY_c, {}, 'c')},
         {K(VKEY, VK_CTRL), K(KC_CTRL | KC_CHAR, 0, 'c', "\x03"), K(KC_CTRL | VKEY | UP, VK_CTRL),
          K(KC_CHAR | UP, 0, 'c')}},
        {"Alt with a letter is a character key with Alt",
         {Down(kAltL, XKB_KEY_Alt_L), Down(kE, XKB_KEY_e, "e", alt, 'e')},
         {K(VKEY, VK_ALT), K(KC_ALT | KC_CHAR, 0, 'e', "e")}},
        {"a symbol without a character at its level takes its first level's",
         {[] {
             // Down would give both levels the same character. Here symChar stays 0 and only
             // baseChar is set, so the expected 'c' can come from the first level alone.
             KeyStroke k = Down(kC, XKB_KEY_dead_cedilla, "", {false, true, false}, 0, XKB_KEY_c);
             k.baseChar = 'c';
             return k;
         }()},
         {K(KC_CTRL | KC_CHAR, 0, 'c')}},
        {"a modifier pressed and released alone is a lone key; after another key it is not",
         {Down(kShiftL, XKB_KEY_Shift_L), Up(kShiftL, XKB_KEY_Shift_L, shift), Down(kCtrlL, XKB_KEY_Control_L),
          Down(kA, XKB_KEY_a, "\x01", ctrl, 'a'), Up(kA, XKB_KEY_a, ctrl, 'a'), Up(kCtrlL, XKB_KEY_Control_L, ctrl)},
         {K(VKEY, VK_SHIFT), K(KC_SHIFT | VKEY | UP | KC_LONEKEY, VK_SHIFT), K(VKEY, VK_CTRL),
          K(KC_CTRL | KC_CHAR, 0, 'a', "\x01"), K(KC_CTRL | KC_CHAR | UP, 0, 'a'), K(KC_CTRL | VKEY | UP, VK_CTRL)}},
        {"AltGr is a virtual key, and what it types is text",
         {Down(kAltGr, XKB_KEY_ISO_Level3_Shift), Down(kE, XKB_KEY_EuroSign, "\xE2\x82\xAC", {}, 0x20AC, XKB_KEY_e),
          Up(kAltGr, XKB_KEY_ISO_Level3_Shift)},
         {K(VKEY, VK_ALTGRAF), K(0, 0, 0, "\xE2\x82\xAC"), T("\xE2\x82\xAC"), K(VKEY | UP | 0, VK_ALTGRAF)}},
        {"Tab with Shift, and the left tab symbol, are Backtab",
         {Down(kTab, XKB_KEY_Tab, "\t", shift), Down(kTab, XKB_KEY_ISO_Left_Tab, "\t", shift, 0, XKB_KEY_Tab)},
         {K(KC_SHIFT | VKEY, VK_BACKTAB, 0, "\t"), K(KC_SHIFT | VKEY | KC_PREVDOWN, VK_BACKTAB, 0, "\t")}},
        {"Space is a virtual key that also types a space, but not with Ctrl",
         {Down(kSpace, XKB_KEY_space, " ", {}, ' '), Up(kSpace, XKB_KEY_space),
          Down(kSpace, XKB_KEY_space, " ", ctrl, ' ')},
         {K(VKEY, VK_SPACE, 0, " "), T(" "), K(VKEY | UP, VK_SPACE), K(KC_CTRL | VKEY, VK_SPACE, 0, " ")}},
        {"Alt+F7 and its release keep Alt and the virtual key",
         {Down(kAltL, XKB_KEY_Alt_L), Down(kF7, XKB_KEY_F7, "", alt), Up(kF7, XKB_KEY_F7, alt)},
         {K(VKEY, VK_ALT), K(KC_ALT | VKEY, VK_F7), K(KC_ALT | VKEY | UP, VK_F7)}},
        {"a keypad key without Num Lock is its arrow", {Down(kKp4, XKB_KEY_KP_Left)}, {K(VKEY, VK_LEFT)}},
        {"a key held down repeats with the previous-down flag, the backend's repeats too",
         {Down(kA, XKB_KEY_a, "a", {}, 'a'), Down(kA, XKB_KEY_a, "a", {}, 'a'), Up(kA, XKB_KEY_a, {}, 'a'),
          [] {
              // This press follows a release, so the key no longer counts as held and KC_PREVDOWN
              // can come only from the repeat flag. The second press in this run has no such flag
              // and gets KC_PREVDOWN from the held state.
              KeyStroke k = Down(kA, XKB_KEY_a, "a", {}, 'a');
              k.repeat = true;
              return k;
          }()},
         {K(0, 0, 0, "a"), T("a"), K(KC_PREVDOWN, 0, 0, "a"), T("a"), K(UP), K(KC_PREVDOWN, 0, 0, "a"), T("a")}},
        {"the context-menu key opens the menu once per press and gives no key",
         {Down(kMenu, XKB_KEY_Menu), Down(kMenu, XKB_KEY_Menu), Up(kMenu, XKB_KEY_Menu), Down(kMenu, XKB_KEY_Menu)},
         {kMenuOpens, kMenuOpens}},
        {"a key without symbol or text gives a key event and nothing else", {Down(kA, 0), Up(kA, 0)}, {K(0), K(UP)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each row, since keys left down at the end of one run would
        // otherwise count as held in the next.
        tv::KeyTranslator t;
        std::deque<InputEvent> out;
        for (const auto& k : c.keys) t.translate(k, out);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(out.size(), c.want.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const InputEvent& e = out[i];
            const Want& w = c.want[i];
            // The text of a context-menu event is left out of the comparison, but its flags,
            // virtual key and character must still be zero.
            const bool same = e.type == w.type && e.kc == w.kc && e.vk == w.vk && e.ch == w.ch &&
                              (w.type == Type::ContextMenu || e.text == w.text);
            EXPECT_TRUE(same) << "event " << i << ": " << Describe(e) << ", wanted " << Describe(w);
            EXPECT_EQ(e.surface, 7u);
        }
    }
}

// The first stroke has Ctrl and gives a key event only; the second types a letter and gives a key
// and a text, which makes three events. The key events are out[0] and out[1].
TEST(KeyTranslator, KeyEventsCarryTheSymbolCodeAndPointer) {
    tv::KeyTranslator t;
    std::deque<InputEvent> out;
    // The symbol is 0 and only the first level has one, so the event has to fall back to
    // XKB_KEY_c.
    t.translate(Down(kC, 0, "", {false, true, false}, 0, XKB_KEY_c), out);
    t.translate(Down(kA + 256, XKB_KEY_a, "a", {}, 'a'), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].keysym, XKB_KEY_c);  // the first level's where the key has no other
    EXPECT_EQ(out[0].scancode, kC);
    EXPECT_EQ((out[0].x), 10);
    EXPECT_EQ((out[0].y), 20);
    EXPECT_EQ(out[1].keysym, XKB_KEY_a);
    EXPECT_EQ(out[1].scancode, kA + 256);  // the whole code, though keys are told apart by its low byte
}

// Each of the four presses gives a Key and then a Text event, so the keys stand at the even
// places: E at 0, A at 2, A again at 4, E's low byte again at 6. No release is ever sent, so only
// releaseAll can clear the flag for the last two.
TEST(KeyTranslator, HeldStateFollowsTheKeyboard) {
    // A key taken by a compose sequence counts as held; once the keyboard
    // went elsewhere no key does.
    tv::KeyTranslator t;
    std::deque<InputEvent> out;
    // Marks the key as held without giving an event, so the first real press of E already reports
    // KC_PREVDOWN.
    t.noteHeld(kE);
    t.translate(Down(kE, XKB_KEY_e, "e", {}, 'e'), out);
    t.translate(Down(kA, XKB_KEY_a, "a", {}, 'a'), out);
    t.releaseAll();
    t.translate(Down(kA, XKB_KEY_a, "a", {}, 'a'), out);
    // Code 282 has the low byte 26, the same as E, so this press would count as a repeat if
    // releaseAll had left E held.
    t.translate(Down(kE + 256, XKB_KEY_e, "e", {}, 'e'), out);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(out[0].kc & KC_PREVDOWN);
    EXPECT_FALSE(out[2].kc & KC_PREVDOWN);
    EXPECT_FALSE(out[4].kc & KC_PREVDOWN);
    EXPECT_FALSE(out[6].kc & KC_PREVDOWN);
}

// The virtual key and the modifier property are independent: Caps Lock has both, Super is a
// modifier with a virtual key of 0, meaning none, and F13 has neither. Keypad keys share the
// virtual key of their plain counterparts, except that KP_Enter gives VK_ENTER and Return gives
// VK_NEWLINE. Right Alt counts as AltGr, not as Alt.
TEST(KeyTranslator, VirtualKeysAndModifiersOfKeysyms) {
    const struct {
        unsigned long sym;
        USHORT vk;
        bool modifier;
    } cases[] = {
        {XKB_KEY_BackSpace, VK_BACKSPACE, false},
        {XKB_KEY_Return, VK_NEWLINE, false},
        {XKB_KEY_KP_Enter, VK_ENTER, false},
        {XKB_KEY_Escape, VK_ESC, false},
        {XKB_KEY_Prior, VK_PAGEUP, false},
        {XKB_KEY_KP_Next, VK_PAGEDOWN, false},
        {XKB_KEY_Home, VK_HOME, false},
        {XKB_KEY_KP_End, VK_END, false},
        {XKB_KEY_Delete, VK_DELETE, false},
        {XKB_KEY_KP_Insert, VK_INSERT, false},
        {XKB_KEY_Print, VK_PRINTSCRN, false},
        {XKB_KEY_Pause, VK_PAUSE, false},
        {XKB_KEY_Break, VK_BREAK, false},
        {XKB_KEY_Sys_Req, VK_SYSRQ, false},
        {XKB_KEY_Scroll_Lock, VK_SCRLLOCK, false},
        {XKB_KEY_F1, VK_F1, false},
        {XKB_KEY_F12, VK_F12, false},
        {XKB_KEY_F13, 0, false},
        {XKB_KEY_Caps_Lock, VK_CAPSLOCK, true},
        {XKB_KEY_Num_Lock, VK_NUMLOCK, true},
        {XKB_KEY_Shift_R, VK_SHIFT, true},
        {XKB_KEY_Control_R, VK_CTRL, true},
        {XKB_KEY_Meta_L, VK_ALT, true},
        {XKB_KEY_Alt_R, VK_ALTGRAF, true},
        {XKB_KEY_Mode_switch, VK_ALTGRAF, true},
        {XKB_KEY_Super_L, 0, true},
        {XKB_KEY_ISO_Next_Group, 0, true},
        {XKB_KEY_a, 0, false},
        {XKB_KEY_dead_acute, 0, false},
        {XKB_KEY_Menu, 0, false},
    };
    for (const auto& c : cases) {
        // The table is checked with the second argument false; Tab, whose result depends on it, is
        // checked both ways after the loop. A failure prints the keysym in hex.
        EXPECT_EQ(tv::VirtualKeyOf(c.sym, false), c.vk) << std::hex << c.sym;
        EXPECT_EQ(tv::IsModifierKeysym(c.sym), c.modifier) << std::hex << c.sym;
    }
    EXPECT_EQ(tv::VirtualKeyOf(XKB_KEY_Tab, false), VK_TAB);
    EXPECT_EQ(tv::VirtualKeyOf(XKB_KEY_Tab, true), VK_BACKTAB);
}

}  // namespace
