// Keys to our input events, for every backend that reads a keyboard through
// keysyms (X11's, and xkbcommon's, which have the same values). A backend
// looks up what it alone can know (the key's symbols with and without the
// modifiers, their characters, the text the press types, the modifiers) and
// the translator makes the events of backend.h from it: every press and
// release one Key event (with a virtual key where the key has one); the
// characters typed without Ctrl or Alt once, as Text; a character key
// pressed with Ctrl or Alt a Key event with KC_CHAR and no Text; the
// context-menu key a ContextMenu event.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/display/backend.h"

namespace tv {

// One press or release as the backend read it.
struct KeyStroke {
    unsigned code = 0;  // the key's hardware code (its low 8 bits tell keys apart)
    bool up = false;
    bool repeat = false;     // a press the backend repeats for a held key
    unsigned long sym = 0;   // the keysym with the modifiers in effect (0: none)
    unsigned long base = 0;  // the keysym of the key's first level
    uint32_t symChar = 0;    // the characters of the two (0: none)
    uint32_t baseChar = 0;
    bool shift = false, ctrl = false, alt = false;
    std::string text;  // what the press types (UTF-8), "" for nothing
    SurfaceId surface = 0;
    int x = 0, y = 0;  // the pointer, in screen coordinates
};

// The virtual key of a keysym, 0 for none (Tab with Shift is Backtab).
USHORT VirtualKeyOf(unsigned long keysym, bool shift);
// Whether a keysym is a modifier (Shift, Ctrl, Alt, AltGr, the locks).
bool IsModifierKeysym(unsigned long keysym);
// Whether text is something to type: not empty and no control character.
bool IsPrintable(const std::string& text);

// The keys held and the last key pressed, which flags of later keys depend on.
class KeyTranslator {
public:
    // Appends the events of one press or release to `out`.
    void translate(const KeyStroke& k, std::deque<InputEvent>& out);
    // A press taken by something else (a compose sequence): its release
    // still counts as the release of a held key.
    void noteHeld(unsigned code) { keyDown_[code & 0xFF] = true; }
    // The keyboard went elsewhere: no key counts as held.
    void releaseAll() { keyDown_.reset(); }

private:
    std::bitset<256> keyDown_;    // for KC_PREVDOWN
    std::bitset<256> charPress_;  // presses that were sent with KC_CHAR
    unsigned lastKeycode_ = 0;    // for KC_LONEKEY
};

}  // namespace tv
