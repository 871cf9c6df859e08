// The entry field's editing model: text, caret, selection and limit.
#include "platform/controls/controls.h"
#include "platform/graphics/textcodec.h"

namespace tv {

// Reading the flag also resets it, so a second call with no edit between returns false. Caret and
// selection moves never set it.
bool EditModel::takeChanged() {
    const bool c = changed_;
    changed_ = false;
    return c;
}

size_t EditModel::nextBoundary(size_t pos) const {
    if (pos >= text_.size()) return text_.size();
    return pos + Utf8SequenceLength(text_, pos);
}

// Yields the start of the sequence before `pos`, or 0 when `pos` is 0. In "aé" (1 + 2 bytes) with
// `pos` 3, `p` goes 0, 1, 3 and `prev` ends at 1.
size_t EditModel::prevBoundary(size_t pos) const {
    // Walk from the start: sequences are found left to right.
    size_t p = 0, prev = 0;
    while (p < pos && p < text_.size()) {
        prev = p;
        p += Utf8SequenceLength(text_, p);
    }
    return prev;
}

// Rounds down to the last boundary not past `pos`; anything beyond the text gives its size. In
// "aé", 2 falls inside the second character and becomes 1.
size_t EditModel::clampPos(size_t pos) const {
    size_t p = 0;
    while (p < text_.size()) {
        const size_t n = p + Utf8SequenceLength(text_, p);
        if (n > pos) break;
        p = n;
    }
    return p;
}

void EditModel::setLimit(size_t limit) {
    limit_ = limit;
    if (text_.size() > limit_) {
        text_.resize(limit_);
        text_.resize(clampPos(limit_));
        changed_ = true;
    }
    // Shortening may leave either offset past the end, where selectedText() would make substr
    // throw.
    caret_ = clampPos(caret_);
    anchor_ = clampPos(anchor_);
}

void EditModel::setText(std::string_view text) {
    text_.assign(text.substr(0, limit_));
    text_.resize(clampPos(text_.size()));
    caret_ = anchor_ = text_.size();
    // Set even if the text is the same, so a caller loading a window text calls takeChanged()
    // afterwards.
    changed_ = true;
}

void EditModel::eraseSelection() {
    if (!hasSelection()) return;
    const size_t a = selStart();
    text_.erase(a, selEnd() - a);
    caret_ = anchor_ = a;
    changed_ = true;
}

bool EditModel::typeChar(std::string_view ch) {
    if (ch.empty()) return false;
    const unsigned char c0 = static_cast<unsigned char>(ch[0]);
    if (c0 < 0x20 || c0 == 0x7F) return false;
    // Tested before the selection is erased, so a refusal leaves it intact. With limit 5, "hello"
    // and two bytes selected, one more byte fits: 5 - 2 + 1 = 4.
    if (text_.size() - (selEnd() - selStart()) + ch.size() > limit_) return false;
    eraseSelection();
    text_.insert(caret_, ch);
    caret_ = anchor_ = caret_ + ch.size();
    changed_ = true;
    return true;
}

size_t EditModel::paste(std::string_view text) {
    std::string clean;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u == '\r' || u == '\n') break;
        if (u < 0x20 || u == 0x7F) continue;
        clean.push_back(c);
    }
    // Unsigned subtraction: it relies on the text never being longer than the limit, or `room`
    // would wrap to a huge value.
    const size_t room = limit_ - (text_.size() - (selEnd() - selStart()));
    if (clean.size() > room) {
        // Cut at a sequence boundary so no character is split.
        size_t p = 0;
        while (p < clean.size()) {
            const size_t n = p + Utf8SequenceLength(clean, p);
            if (n > room) break;
            p = n;
        }
        clean.resize(p);
    }
    // With a selection, a paste that cleans to nothing still deletes it and returns 0.
    if (clean.empty() && !hasSelection()) return 0;
    eraseSelection();
    text_.insert(caret_, clean);
    caret_ = anchor_ = caret_ + clean.size();
    changed_ = true;
    return clean.size();
}

void EditModel::backspace() {
    if (hasSelection()) return eraseSelection();
    if (caret_ == 0) return;
    const size_t p = prevBoundary(caret_);
    text_.erase(p, caret_ - p);
    caret_ = anchor_ = p;
    changed_ = true;
}

void EditModel::del() {
    if (hasSelection()) return eraseSelection();
    if (caret_ >= text_.size()) return;
    text_.erase(caret_, nextBoundary(caret_) - caret_);
    changed_ = true;
}

// Extending leaves the anchor where it was, so the selection grows or shrinks from there.
void EditModel::moveTo(size_t pos, bool extend) {
    caret_ = pos;
    if (!extend) anchor_ = pos;
}

void EditModel::left(bool extend) {
    // Without Shift a selection collapses to its start.
    if (!extend && hasSelection()) return moveTo(selStart(), false);
    moveTo(caret_ == 0 ? 0 : prevBoundary(caret_), extend);
}

void EditModel::right(bool extend) {
    if (!extend && hasSelection()) return moveTo(selEnd(), false);
    moveTo(nextBoundary(caret_), extend);
}

void EditModel::home(bool extend) { moveTo(0, extend); }
void EditModel::end(bool extend) { moveTo(text_.size(), extend); }

void EditModel::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

// The order is kept: an anchor after the caret is a valid backward selection.
void EditModel::setSelection(size_t anchor, size_t caret) {
    anchor_ = clampPos(anchor);
    caret_ = clampPos(caret);
}

}  // namespace tv
