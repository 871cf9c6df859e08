// The built-in control classes (frame, static, button, entry field, one file
// each) and the editing model behind the entry field, kept apart from drawing
// so that it can be tested on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/graphics/canvas.h"

namespace tv {

// Sent to a control after its window text was set from outside, so that it
// takes the new text (an entry field cuts it to its limit) and redraws.
constexpr USHORT TVM_TEXTCHANGED = 0x0F01;
// Posted to a dialog frame to give the focus back to one of its controls.
constexpr USHORT TVM_RESTOREFOCUS = 0x0F02;
// Sent to an entry field by EditEntryField (which holds the edit meanwhile).
constexpr USHORT TVM_EDITTEXT = 0x0F03;

// An edit of an entry field's text from outside the keyboard (assistive
// technology). Offsets are byte offsets of the window text.
struct EntryEdit {
    enum class Op { Insert, Delete, SetText, Copy, Cut, Paste };
    Op op = Op::Insert;
    size_t start = 0;  // Insert and Paste: where; the others: the range
    size_t end = 0;
    std::string text;     // Insert and SetText
    size_t inserted = 0;  // out: the bytes Insert, SetText and Paste inserted
};

// Registers the built-in classes with the window layer (WinInitialize).
void RegisterControlClasses();

// A text that is a resource reference (0xFF, then a 16-bit id): true and the
// id. Static icons are given their icon this way.
bool DialogTextResourceId(const std::string& text, USHORT* id);

// Resource ids at and above this stand for the system icons of message
// boxes: kSystemIconBase | MB_ICONQUESTION and so on.
constexpr USHORT kSystemIconBase = 0xFF00;
// The picture of a system icon; false when `id` names none.
bool SystemIcon(USHORT id, Canvas* out);

namespace controls {
MRESULT FrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT StaticProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT ButtonProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EntryProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Paints a frame window: background and the border of its style.
void PaintFrameWindow(HWND hwnd);
}  // namespace controls

// An entry field's selection anchor and caret (byte offsets); false for
// any other window.
bool EntryFieldSelection(HWND hwnd, size_t* anchor, size_t* caret);

// Edits an entry field's text as typing and pasting do, through its edit
// model, so that the field's limit holds; false for another window, a
// disabled field or a paste that found nothing to read.
bool EditEntryField(HWND hwnd, EntryEdit& edit);

// The siblings of `hwnd` in its group: from the group's first window (the
// nearest WS_GROUP at or before it) up to the next group's, itself included.
std::vector<HWND> ControlGroup(HWND hwnd);

// The text of a one-line entry field with its caret and selection. Positions
// are byte offsets that never split a UTF-8 sequence. The text never holds
// more than `limit` bytes: typing that would pass it is refused, a paste is
// cut to fit.
class EditModel {
public:
    static constexpr size_t kDefaultLimit = 32;

    explicit EditModel(size_t limit = kDefaultLimit) : limit_(limit) {}

    const std::string& text() const { return text_; }
    size_t limit() const { return limit_; }
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    size_t selStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    size_t selEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::string selectedText() const { return text_.substr(selStart(), selEnd() - selStart()); }
    // Set by every edit of the text; cleared by takeChanged().
    bool takeChanged();

    // A new limit cuts a longer text.
    void setLimit(size_t limit);
    // Replaces the text (cut to the limit); caret at the end, no selection.
    void setText(std::string_view text);

    // One typed character (its UTF-8 bytes); replaces the selection. Refused
    // (false, nothing changed) when it would pass the limit or is a control byte.
    bool typeChar(std::string_view ch);
    // Pasted text: up to its first line break, control bytes dropped, cut to
    // the room left after the selection is removed. Returns the bytes inserted.
    size_t paste(std::string_view text);

    void backspace();
    void del();
    void left(bool extend);
    void right(bool extend);
    void home(bool extend);
    void end(bool extend);
    void selectAll();
    // Anchor and caret, clamped to the text and to sequence boundaries.
    void setSelection(size_t anchor, size_t caret);

private:
    void eraseSelection();
    size_t prevBoundary(size_t pos) const;
    size_t nextBoundary(size_t pos) const;
    size_t clampPos(size_t pos) const;
    void moveTo(size_t pos, bool extend);

    std::string text_;
    size_t limit_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    bool changed_ = false;
};

}  // namespace tv
