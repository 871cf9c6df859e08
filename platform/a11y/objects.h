// The ATK objects: one GObject class per kind of window (a base class with
// AtkComponent, and subclasses with AtkWindow, AtkText or AtkAction), and the
// application object at the root. Everything they report is asked of the
// window layer when assistive technology asks, through the Tree.
#pragma once

#include <atk/atk.h>

#include <string>

#include "platform/a11y/tree.h"

namespace tv::a11y {

// What an object remembers between events, to tell what changed.
struct ObjectData {
    HWND hwnd = 0;
    Role role = Role::Hidden;
    bool defunct = false;
    std::string name;  // backing store of the last get_name
    std::string text;  // the text last announced (labels, sayings, entries)
    int caret = -1;    // entry fields: caret and selection last announced
    int selStart = 0;
    int selEnd = 0;
    int checked = -1;  // check boxes and radio buttons
};

// A new object for a window (one reference, the caller's).
AtkObject* NewWindowObject(Tree& tree, HWND hwnd, Role role);
// The application object.
AtkObject* NewApplicationObject(Tree& tree);
// The data of a window object; nullptr for other objects.
ObjectData* DataOf(AtkObject* object);
// Marks an object whose window is gone: it answers as defunct from now on.
void MarkDefunct(AtkObject* object);

// Character offsets in a UTF-8 text and the byte offsets of the window's own
// text (valid UTF-8 sequences and single code page 437 bytes alike count as one).
int CharCount(std::string_view utf8);
int CharOffsetOfByte(std::string_view bytes, size_t byteOffset);
size_t ByteOffsetOfChar(std::string_view bytes, int charOffset);
// An entry field's selection anchor and caret as character offsets; false
// for any other window.
bool EntryCharOffsets(HWND hwnd, int* anchor, int* caret);

}  // namespace tv::a11y
