// The entry field control class (WC_ENTRYFIELD): one line of editable text
// on the edit model (editmodel.cpp), with a caret, a selection, the mouse and
// the clipboard.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/controls/controls.h"
#include "platform/controls/paint.h"
#include "platform/graphics/textcodec.h"
#include "platform/window/observer.h"

namespace tv::controls {
namespace {

constexpr size_t kMaxLimit = 0x7FFF;
// The edit TVM_EDITTEXT carries, while EditEntryField sends it.
EntryEdit* g_edit = nullptr;

struct EntryState {
    EditModel model;
    std::string synced;   // the window text as last seen, to notice outside changes
    std::string pending;  // bytes of a UTF-8 character still arriving
    LONG scroll = 0;      // pixels of text scrolled out at the left
    bool selecting = false;
    int depth = 0;  // messages of this field being handled, nested
    // The selection last offered as the primary selection (none: empty).
    size_t offeredStart = 0, offeredEnd = 0;
    std::string offered;
};

// Selected text becomes the primary selection, as on X: offered again when
// the selection changes, and left with its owner when it is cleared (until
// another program takes it). Only the state a message leaves counts, so a
// click into an unfocused field (whose focus selects all for a moment) or a
// middle click takes nothing from another program.
void OfferSelection(EntryState& st) {
    const EditModel& m = st.model;
    if (!m.hasSelection()) {
        st.offered.clear();
        return;
    }
    std::string text = m.selectedText();
    if (text == st.offered && m.selStart() == st.offeredStart && m.selEnd() == st.offeredEnd) return;
    st.offeredStart = m.selStart();
    st.offeredEnd = m.selEnd();
    st.offered = std::move(text);
    OfferPrimarySelection(st.offered);
}

LONG Inner(HWND hwnd) { return (WindowStyle(hwnd) & ES_MARGIN) ? look::kFieldMargin : 1; }

// Writes the model's text back as the window text.
void Publish(HWND hwnd, EntryState& st) {
    if (st.synced != st.model.text()) {
        st.synced = st.model.text();
        WinSetWindowText(hwnd, st.synced.c_str());
    }
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Takes a text set from outside (WinSetWindowText, WinSetDlgItemText).
void Sync(HWND hwnd, EntryState& st) {
    const std::string now = WindowText(hwnd);
    if (now == st.synced) return;
    st.model.setText(now);
    st.model.takeChanged();
    st.scroll = 0;
    st.synced.clear();
    Publish(hwnd, st);
}

// Keeps the caret inside the visible part of the field.
void ScrollToCaret(HWND hwnd, EntryState& st) {
    if (!(WindowStyle(hwnd) & ES_AUTOSCROLL)) {
        st.scroll = 0;
        return;
    }
    const RECTL rc = ClientRect(hwnd);
    const LONG width = std::max<LONG>(1, rc.xRight - rc.xLeft - 2 * Inner(hwnd) - 1);
    const std::string& t = st.model.text();
    const LONG cx = TextWidth(std::string_view(t).substr(0, st.model.caret()));
    const LONG total = TextWidth(t);
    if (cx - st.scroll > width) st.scroll = cx - width;
    if (cx < st.scroll) st.scroll = cx;
    st.scroll = std::clamp<LONG>(st.scroll, 0, std::max<LONG>(0, total - width));
}

// The text position nearest to x (window coordinates).
size_t PosFromX(HWND hwnd, const EntryState& st, LONG x) {
    const std::string& t = st.model.text();
    const LONG rel = x - Inner(hwnd) + st.scroll;
    size_t best = 0, p = 0;
    LONG prevW = 0;
    while (p < t.size()) {
        const size_t n = p + Utf8SequenceLength(t, p);
        const LONG w = TextWidth(std::string_view(t).substr(0, n));
        if (rel < (prevW + w) / 2) break;
        best = n;
        prevW = w;
        p = n;
    }
    return best;
}

void PaintEntry(HWND hwnd, HPS hps, EntryState& st) {
    const RECTL rc = ClientRect(hwnd);
    const LONG m = Inner(hwnd);
    const bool focus = HasFocus(hwnd);
    FillRectArgb(hps, rc, look::Colors().field);
    const std::string& t = st.model.text();
    const LONG fh = FontHeight();
    const LONG x0 = rc.xLeft + m - st.scroll;
    const LONG ty = rc.yBottom + (rc.yTop - rc.yBottom - fh) / 2;
    const RECTL line = Rect(x0, ty, x0 + TextWidth(t) + 2, ty + fh);
    Text(hps, t, line, DT_LEFT | DT_BOTTOM);
    if (focus && st.model.hasSelection()) {
        const size_t a = st.model.selStart(), b = st.model.selEnd();
        const LONG xa = x0 + TextWidth(std::string_view(t).substr(0, a));
        const LONG xb = x0 + TextWidth(std::string_view(t).substr(0, b));
        FillRectArgb(hps, Rect(xa, ty, xb, ty + fh), look::Colors().selection);
        Text(hps, t.substr(a, b - a), Rect(xa, ty, xb + 2, ty + fh), DT_LEFT | DT_BOTTOM, look::Colors().selectedText);
    }
    // The margin is painted last, so scrolled text never shows outside it.
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xLeft + m, rc.yTop), look::Colors().field);
    FillRectArgb(hps, Rect(rc.xRight - m, rc.yBottom, rc.xRight, rc.yTop), look::Colors().field);
    if (WindowStyle(hwnd) & ES_MARGIN) {
        // Sunken, and seen against the face on every side.
        Edge(hps, rc, look::Colors().darkShadow, look::Colors().fieldEdge);
    }
    if (focus) {
        const LONG cx = x0 + TextWidth(std::string_view(t).substr(0, st.model.caret()));
        if (cx >= rc.xLeft + m - 1 && cx <= rc.xRight - m)
            FillRectArgb(hps, Rect(cx, ty, cx + 1, ty + fh), look::Colors().text);
    }
}

// Collects the bytes of one typed character: UTF-8 lead bytes wait for their
// continuation bytes, anything else is a character of its own.
void TypeByte(EntryState& st, unsigned char c) {
    auto flush = [&] {
        for (char b : st.pending) st.model.typeChar(std::string(1, b));
        st.pending.clear();
    };
    if (!st.pending.empty()) {
        if ((c & 0xC0) == 0x80) {
            st.pending.push_back(char(c));
            if (Utf8SequenceLength(st.pending, 0) == st.pending.size()) {
                st.model.typeChar(st.pending);
                st.pending.clear();
            } else if (st.pending.size() >= 4) {
                flush();
            }
            return;
        }
        flush();
    }
    if (c >= 0xC2 && c <= 0xF4) {
        st.pending.push_back(char(c));
        return;
    }
    st.model.typeChar(std::string(1, char(c)));
}

bool EntryKey(EntryState& st, USHORT fs, USHORT ch, USHORT vk) {
    if (fs & KC_KEYUP) return false;
    const bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    EditModel& m = st.model;
    // The first bytes up to the field's limit, whatever the clipboard holds;
    // a read that fails changes nothing.
    auto paste = [&m] {
        std::string text;
        if (ClipboardText(Selection::Clipboard, m.limit(), &text)) m.paste(text);
    };
    auto copy = [&m] {
        if (m.hasSelection()) CopyToClipboard(m.selectedText());
    };
    if (fs & KC_VIRTUALKEY) {
        switch (vk) {
        case VK_BACKSPACE:
            m.backspace();
            return true;
        case VK_DELETE:
            m.del();
            return true;
        case VK_HOME:
            m.home(shift);
            return true;
        case VK_END:
            m.end(shift);
            return true;
        case VK_LEFT:
            m.left(shift);
            return true;
        case VK_RIGHT:
            m.right(shift);
            return true;
        case VK_INSERT:
            if (shift)
                paste();
            else if (ctrl)
                copy();
            return shift || ctrl;
        default:
            break;
        }
    }
    if (!(fs & KC_CHAR) || alt) return false;
    if (ctrl || ch < 0x20) {
        const USHORT c = USHORT(ch | 0x20);
        if (ch == 0x16 || (ctrl && c == 'v')) {
            paste();
            return true;
        }
        if (ch == 0x03 || (ctrl && c == 'c')) {
            copy();
            return true;
        }
        if (ch == 0x01 || (ctrl && c == 'a')) {
            m.selectAll();
            return true;
        }
        return false;
    }
    if (ch < 0x100) {
        TypeByte(st, static_cast<unsigned char>(ch));
        return true;
    }
    // A character given as a code point: its UTF-8 bytes.
    std::string u;
    AppendUtf8(u, ch);
    m.typeChar(u);
    return true;
}

MRESULT EntryMessage(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<EntryState*>(WindowState(hwnd));
    if (msg == WM_CREATE) {
        auto state = std::make_shared<EntryState>();
        state->model.setText(WindowText(hwnd));
        state->model.takeChanged();
        state->synced = WindowText(hwnd);
        SetWindowState(hwnd, state);
        if (WindowStyle(hwnd) & ES_MARGIN) {
            // The margin lies around the given rectangle, so the text keeps its room.
            RECTL rc{};
            WindowRect(hwnd, &rc);
            const LONG d = look::kFieldMargin - 1;
            WinSetWindowPos(hwnd, NULLHANDLE, SHORT(rc.xLeft - d), SHORT(rc.yBottom - d),
                            SHORT(rc.xRight - rc.xLeft + 2 * d), SHORT(rc.yTop - rc.yBottom + 2 * d),
                            SWP_MOVE | SWP_SIZE);
        }
        Publish(hwnd, *state);
        return 0;
    }
    if (!st) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg != WM_DESTROY) Sync(hwnd, *st);
    switch (msg) {
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        PaintEntry(hwnd, hps, *st);
        WinEndPaint(hps);
        return 0;
    }
    case EM_SETTEXTLIMIT:
        st->model.setLimit(std::min<size_t>(SHORT1FROMMP(mp1), kMaxLimit));
        ScrollToCaret(hwnd, *st);
        Publish(hwnd, *st);
        return MRFROMSHORT(TRUE);
    case EM_QUERYCHANGED:
        return MRFROMSHORT(st->model.takeChanged() ? TRUE : FALSE);
    case EM_QUERYSEL:
        return MRFROMLONG(MPFROM2SHORT(st->model.selStart(), st->model.selEnd()));
    case EM_SETSEL:
        st->model.setSelection(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case TVM_TEXTCHANGED:
        return 0;  // Sync above has taken it
    case TVM_LOOKCHANGED:
        // Text widths changed with the font: the caret kept in sight.
        ScrollToCaret(hwnd, *st);
        return 0;
    case TVM_EDITTEXT: {
        EntryEdit* e = std::exchange(g_edit, nullptr);
        if (!e || (WindowStyle(hwnd) & WS_DISABLED)) return MRFROMSHORT(FALSE);
        EditModel& m = st->model;
        switch (e->op) {
        case EntryEdit::Op::Insert:
            m.setSelection(e->start, e->start);
            e->inserted = m.paste(e->text);
            break;
        case EntryEdit::Op::Paste: {
            std::string text;
            if (!ClipboardText(Selection::Clipboard, m.limit(), &text)) return MRFROMSHORT(FALSE);
            m.setSelection(e->start, e->start);
            e->inserted = m.paste(text);
            break;
        }
        case EntryEdit::Op::SetText:
            m.selectAll();
            m.del();
            e->inserted = m.paste(e->text);
            break;
        case EntryEdit::Op::Copy: {
            // Copying leaves the caret and the selection where they were.
            const size_t a = m.anchor(), c = m.caret();
            m.setSelection(e->start, e->end);
            if (m.hasSelection()) CopyToClipboard(m.selectedText());
            m.setSelection(a, c);
            break;
        }
        case EntryEdit::Op::Cut:
        case EntryEdit::Op::Delete:
            m.setSelection(e->start, e->end);
            if (e->op == EntryEdit::Op::Cut && m.hasSelection()) CopyToClipboard(m.selectedText());
            if (m.hasSelection()) m.del();
            break;
        }
        ScrollToCaret(hwnd, *st);
        Publish(hwnd, *st);
        return MRFROMSHORT(TRUE);
    }
    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2)) st->model.selectAll();
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_BUTTON1DOWN: {
        if (WindowStyle(hwnd) & WS_DISABLED) return MRFROMSHORT(TRUE);
        WinSetFocus(HWND_DESKTOP, hwnd);
        const size_t p = PosFromX(hwnd, *st, SHORT(SHORT1FROMMP(mp1)));
        st->model.setSelection(p, p);
        st->selecting = true;
        SetCapture(hwnd);
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    }
    case WM_BUTTON3DOWN: {
        // The middle button pastes the primary selection where it is pressed.
        if (WindowStyle(hwnd) & WS_DISABLED) return MRFROMSHORT(TRUE);
        WinSetFocus(HWND_DESKTOP, hwnd);
        std::string text;
        if (ClipboardText(Selection::Primary, st->model.limit(), &text)) {
            const size_t p = PosFromX(hwnd, *st, SHORT(SHORT1FROMMP(mp1)));
            st->model.setSelection(p, p);
            st->model.paste(text);
        }
        ScrollToCaret(hwnd, *st);
        Publish(hwnd, *st);
        return MRFROMSHORT(TRUE);
    }
    case WM_BUTTON1DBLCLK:
        WinSetFocus(HWND_DESKTOP, hwnd);
        st->model.selectAll();
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case WM_MOUSEMOVE:
        if (st->selecting) {
            st->model.setSelection(st->model.anchor(), PosFromX(hwnd, *st, SHORT(SHORT1FROMMP(mp1))));
            ScrollToCaret(hwnd, *st);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return MRFROMSHORT(TRUE);
    case WM_BUTTON1UP:
        if (st->selecting) {
            st->selecting = false;
            if (CaptureWindow() == hwnd) SetCapture(NULLHANDLE);
        }
        return MRFROMSHORT(TRUE);
    case WM_CHAR:
        if (EntryKey(*st, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2))) {
            ScrollToCaret(hwnd, *st);
            Publish(hwnd, *st);
            return MRFROMSHORT(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

// A watcher learns of every message that may have moved the caret or the
// selection; it compares them with what it knew itself.
MRESULT EntryProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<EntryState*>(WindowState(hwnd));
    if (st) ++st->depth;
    const MRESULT r = EntryMessage(hwnd, msg, mp1, mp2);
    // A field destroyed meanwhile has no state any more (handles are not reused).
    if (st && WindowState(hwnd) == st && --st->depth == 0) OfferSelection(*st);
    switch (msg) {
    case WM_CHAR:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_MOUSEMOVE:
    case WM_SETFOCUS:
    case EM_SETSEL:
    case EM_SETTEXTLIMIT:
    case TVM_EDITTEXT:
        NotifyObserver([&](WindowObserver& o) { o.controlChanged(hwnd); });
        break;
    default:
        break;
    }
    return r;
}

}  // namespace tv::controls

namespace tv {

bool EditEntryField(HWND hwnd, EntryEdit& edit) {
    if (WindowClassNumber(hwnd) != WC_ENTRYFIELD_NUM) return false;
    controls::g_edit = &edit;
    const bool done = SHORT1FROMMR(WinSendMsg(hwnd, TVM_EDITTEXT, 0, 0)) != 0;
    controls::g_edit = nullptr;
    return done;
}

bool EntryFieldSelection(HWND hwnd, size_t* anchor, size_t* caret) {
    if (WindowClassNumber(hwnd) != WC_ENTRYFIELD_NUM) return false;
    const auto* st = static_cast<const controls::EntryState*>(WindowState(hwnd));
    if (!st) return false;
    if (anchor) *anchor = st->model.anchor();
    if (caret) *caret = st->model.caret();
    return true;
}

}  // namespace tv
