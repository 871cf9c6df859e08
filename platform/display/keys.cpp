// The key translator shared by the backends (see keys.h).
#include "platform/display/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tv {

// The switch handles keysyms one by one and the F1 to F12 range is computed after it. A result of
// 0 means no virtual key, which translate() relies on to try the base keysym and then to treat the
// key as a character.
USHORT VirtualKeyOf(unsigned long k, bool shift) {
    switch (k) {
    case XKB_KEY_BackSpace:
        return VK_BACKSPACE;
    case XKB_KEY_Tab:
        return shift ? VK_BACKTAB : VK_TAB;
    // This keysym already stands for Tab with Shift, so the shift argument is not consulted.
    case XKB_KEY_ISO_Left_Tab:
        return VK_BACKTAB;
    case XKB_KEY_Return:
        return VK_NEWLINE;
    case XKB_KEY_KP_Enter:
        return VK_ENTER;
    case XKB_KEY_Escape:
        return VK_ESC;
    case XKB_KEY_space:
        return VK_SPACE;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
        return VK_PAGEUP;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
        return VK_PAGEDOWN;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return VK_END;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return VK_HOME;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return VK_LEFT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return VK_UP;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return VK_RIGHT;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return VK_DOWN;
    case XKB_KEY_Print:
        return VK_PRINTSCRN;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
        return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return VK_DELETE;
    case XKB_KEY_Scroll_Lock:
        return VK_SCRLLOCK;
    case XKB_KEY_Num_Lock:
        return VK_NUMLOCK;
    case XKB_KEY_Caps_Lock:
        return VK_CAPSLOCK;
    case XKB_KEY_Pause:
        return VK_PAUSE;
    case XKB_KEY_Break:
        return VK_BREAK;
    case XKB_KEY_Sys_Req:
        return VK_SYSRQ;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return VK_CTRL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L:
        return VK_ALT;
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch:
        return VK_ALTGRAF;
    default:
        break;
    }
    // The function keysyms are consecutive, so the offset carries over: XKB_KEY_F5 is 4 past F1
    // and gives VK_F1 + 4.
    if (k >= XKB_KEY_F1 && k <= XKB_KEY_F12) return USHORT(VK_F1 + (k - XKB_KEY_F1));
    return 0;
}

// Xlib's IsModifierKey: Shift to Hyper, the ISO locks and level shifts,
// Mode_switch and Num_Lock.
bool IsModifierKeysym(unsigned long k) {
    return (k >= XKB_KEY_Shift_L && k <= XKB_KEY_Hyper_R) || (k >= XKB_KEY_ISO_Lock && k <= XKB_KEY_ISO_Level5_Lock) ||
           k == XKB_KEY_Mode_switch || k == XKB_KEY_Num_Lock;
}

bool IsPrintable(const std::string& text) {
    if (text.empty()) return false;
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they
    // would compare below 0x20 and reject accented text.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

void KeyTranslator::translate(const KeyStroke& k, std::deque<InputEvent>& out) {
    const unsigned slot = k.code & 0xFF;
    const bool up = k.up;
    USHORT kc = 0;
    if (k.shift) kc |= KC_SHIFT;
    if (k.ctrl) kc |= KC_CTRL;
    if (k.alt) kc |= KC_ALT;
    if (up) kc |= KC_KEYUP;
    if (!up && (keyDown_[slot] || k.repeat)) kc |= KC_PREVDOWN;

    if (k.base == XKB_KEY_Menu) {
        // The context-menu key acts like a press of button 2.
        if (!up && !keyDown_[slot]) {
            InputEvent c;
            c.type = InputEvent::Type::ContextMenu;
            c.surface = k.surface;
            out.push_back(c);
        }
        // The held mark keeps a repeating key from asking for the menu again before its release.
        keyDown_[slot] = !up;
        return;
    }

    USHORT vk = VirtualKeyOf(k.sym, k.shift);
    if (!vk) vk = VirtualKeyOf(k.base, k.shift);
    USHORT ch = 0;
    bool sendText = false;
    if (vk) {
        kc |= KC_VIRTUALKEY;
        // Space is the one virtual key that also types, so its press yields a Key event and then a
        // Text event.
        sendText = !up && vk == VK_SPACE && IsPrintable(k.text) && !k.ctrl && !k.alt;
    } else if (!IsModifierKeysym(k.sym)) {
        bool charKey;
        if (up) {
            // A release follows the choice stored at its press, so both carry KC_CHAR or neither
            // does, even if Ctrl was let go in between.
            charKey = charPress_[slot];
        } else {
            charKey = k.ctrl || k.alt || !IsPrintable(k.text);
            charPress_[slot] = charKey;
        }
        if (charKey) {
            uint32_t c = k.symChar;
            // With Ctrl held the character may be a control code: for Ctrl+A a symChar of 1 gives
            // way to a baseChar of 0x61, 'a'. Characters from 0x10000 up do not fit the 16-bit ch
            // and go without KC_CHAR.
            if (c < 0x20) c = k.baseChar;
            if (c >= 0x20 && c < 0x10000) {
                kc |= KC_CHAR;
                ch = USHORT(c);
            }
        } else {
            sendText = !up;
        }
    }
    // Shift down then up sets the flag; with A pressed in between, lastKeycode_ holds A's slot and
    // the flag stays off.
    if (up && IsModifierKeysym(k.sym) && lastKeycode_ == slot) kc |= KC_LONEKEY;
    // This must read keyDown_ before the next line updates it, or no press would count as new.
    if (!up && !keyDown_[slot]) lastKeycode_ = slot;
    keyDown_[slot] = !up;

    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.surface = k.surface;
    e.kc = kc;
    e.vk = vk;
    e.ch = ch;
    e.keysym = k.sym ? k.sym : k.base;
    e.scancode = k.code;
    if (!up) e.text = k.text;
    e.x = k.x;
    e.y = k.y;
    out.push_back(e);
    if (sendText) {
        InputEvent t;
        t.type = InputEvent::Type::Text;
        t.surface = k.surface;
        t.text = k.text;
        out.push_back(t);
    }
}

}  // namespace tv
