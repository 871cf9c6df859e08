// The dialog manager: builds a dialog from its binary template, runs it
// modally and gives it keyboard movement between its controls.
//
// Keys the dialog itself takes, before the focused control sees them:
//   Tab / Shift+Tab   next / previous tab stop, in template order
//   arrow keys        previous / next tab stop within the focused control's
//                     group (Left and Right stay with an entry field); a
//                     radio button reached this way is selected
//   Enter             presses the focused push button, otherwise the
//                     default one (BS_DEFAULT, else the first push button
//                     that starts a group)
//   Esc               presses the cancel button (id DID_CANCEL, else the
//                     push button labelled "Cancel"; a message box names its own)
//   a letter          in a message box: presses the push button whose label
//                     starts with it (Y and N on a Yes/No prompt)
// A press sends the button's usual WM_COMMAND, so the dialog procedure still
// decides what happens. A close request from the desktop is taken as Esc.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/controls/controls.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/dlgtemplate.h"
#include "platform/window/window.h"

namespace tv {
namespace {

struct DialogState {
    PFNWP dlgProc = nullptr;
    PFNWP frameProc = nullptr;
    HWND owner = NULLHANDLE;
    bool dismissed = false;
    USHORT result = 0;
    HWND lastFocus = NULLHANDLE;  // the control that had the focus last
    dialog::DialogOptions options;
};

// A dialog's state lives with its frame window and goes with it. Frames of
// dialogs are told apart by their procedure.
MRESULT DialogFrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

DialogState* StateOf(HWND hwnd) {
    if (!IsWindow(hwnd) || WindowProc(hwnd) != DialogFrameProc) return nullptr;
    return static_cast<DialogState*>(WindowState(hwnd));
}

bool IsDescendant(HWND hwnd, HWND ancestor) {
    for (HWND h = hwnd; h && h != HWND_DESKTOP; h = WindowParent(h))
        if (h == ancestor) return true;
    return false;
}

// Every window of the dialog below the frame, in template (creation) order.
void CollectDescendants(HWND hwnd, std::vector<HWND>& out) {
    for (HWND c : WindowChildren(hwnd)) {
        out.push_back(c);
        CollectDescendants(c, out);
    }
}

bool IsTabStop(HWND hwnd) {
    const ULONG style = WindowStyle(hwnd);
    return (style & WS_TABSTOP) && !(style & WS_DISABLED) && IsWindowShowing(hwnd);
}

std::vector<HWND> TabStops(HWND hwndDlg) {
    std::vector<HWND> all, stops;
    CollectDescendants(hwndDlg, all);
    for (HWND h : all)
        if (IsTabStop(h)) stops.push_back(h);
    return stops;
}

// The tab stops among the siblings of `hwnd` that share its group.
std::vector<HWND> GroupTabStops(HWND hwnd) {
    std::vector<HWND> out;
    for (HWND h : ControlGroup(hwnd))
        if (h == hwnd || IsTabStop(h)) out.push_back(h);
    return out;
}

bool IsPushButton(HWND hwnd) {
    return WindowClassNumber(hwnd) == WC_BUTTON_NUM && (WindowStyle(hwnd) & 0x000F) == BS_PUSHBUTTON;
}

bool IsRadioButton(HWND hwnd) {
    if (WindowClassNumber(hwnd) != WC_BUTTON_NUM) return false;
    const ULONG kind = WindowStyle(hwnd) & 0x000F;
    return kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON;
}

HWND DefaultButton(HWND hwndDlg) {
    std::vector<HWND> all;
    CollectDescendants(hwndDlg, all);
    for (HWND h : all)
        if (IsPushButton(h) && (WindowStyle(h) & BS_DEFAULT)) return h;
    for (HWND h : all)
        if (IsPushButton(h) && (WindowStyle(h) & WS_GROUP)) return h;
    return NULLHANDLE;
}

HWND CancelButton(HWND hwndDlg) {
    std::vector<HWND> all;
    CollectDescendants(hwndDlg, all);
    if (DialogState* st = StateOf(hwndDlg); st && st->options.cancelId)
        for (HWND h : all)
            if (IsPushButton(h) && WindowId(h) == st->options.cancelId) return h;
    for (HWND h : all)
        if (IsPushButton(h) && WindowId(h) == DID_CANCEL) return h;
    for (HWND h : all)
        if (IsPushButton(h) && WindowText(h) == "Cancel") return h;
    return NULLHANDLE;
}

void Press(HWND hwndButton) {
    if (hwndButton && !(WindowStyle(hwndButton) & WS_DISABLED)) WinSendMsg(hwndButton, BM_CLICK, 0, 0);
}

void MoveFocus(HWND target) {
    if (target) WinSetFocus(HWND_DESKTOP, target);
}

// The push button whose label starts with the letter `ch`, or NULLHANDLE.
HWND ButtonByInitial(HWND hwndDlg, USHORT ch) {
    if (ch >= 0x80 || !std::isalnum(ch)) return NULLHANDLE;
    std::vector<HWND> all;
    CollectDescendants(hwndDlg, all);
    for (HWND h : all) {
        const std::string text = WindowText(h);
        if (IsPushButton(h) && !text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == std::tolower(ch))
            return h;
    }
    return NULLHANDLE;
}

// The dialog's own keys; true when the key was taken.
bool DialogKey(HWND hwndDlg, const QMSG& q) {
    const USHORT fs = SHORT1FROMMP(q.mp1);
    DialogState* st = StateOf(hwndDlg);
    if (st && !st->options.copyText.empty() && IsCopyKey(q.mp1, q.mp2)) {
        CopyToClipboard(st->options.copyText);
        return true;
    }
    if ((fs & KC_KEYUP) || (fs & (KC_ALT | KC_CTRL))) return false;
    if (st && st->options.pressByInitial && (fs & KC_CHAR) && !(fs & KC_VIRTUALKEY)) {
        Press(ButtonByInitial(hwndDlg, SHORT1FROMMP(q.mp2)));
        return true;
    }
    if (!(fs & KC_VIRTUALKEY)) return false;
    const USHORT vk = SHORT2FROMMP(q.mp2);
    HWND focus = FocusWindow();
    if (!IsDescendant(focus, hwndDlg) || focus == hwndDlg) focus = NULLHANDLE;

    switch (vk) {
    case VK_TAB:
    case VK_BACKTAB: {
        const std::vector<HWND> stops = TabStops(hwndDlg);
        if (stops.empty()) return true;
        const bool back = vk == VK_BACKTAB || (fs & KC_SHIFT);
        auto it = std::find(stops.begin(), stops.end(), focus);
        size_t i;
        if (it == stops.end()) {
            i = back ? stops.size() - 1 : 0;
        } else {
            const size_t at = size_t(it - stops.begin());
            i = back ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
        }
        MoveFocus(stops[i]);
        return true;
    }
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        if (!focus) return false;
        const bool entry = WindowClassNumber(focus) == WC_ENTRYFIELD_NUM;
        if (entry && (vk == VK_LEFT || vk == VK_RIGHT)) return false;
        const std::vector<HWND> group = GroupTabStops(focus);
        if (group.size() < 2) return true;
        const size_t at = size_t(std::find(group.begin(), group.end(), focus) - group.begin());
        const bool back = vk == VK_LEFT || vk == VK_UP;
        const HWND next = group[back ? (at + group.size() - 1) % group.size() : (at + 1) % group.size()];
        MoveFocus(next);
        if (IsRadioButton(next)) Press(next);
        return true;
    }
    case VK_ENTER:
    case VK_NEWLINE:
        Press(focus && IsPushButton(focus) ? focus : DefaultButton(hwndDlg));
        return true;
    case VK_ESC:
        Press(CancelButton(hwndDlg));
        return true;
    default:
        return false;
    }
}

// Window procedure of a dialog frame: the dialog procedure sees every
// message except the frame's painting and a close request from the desktop.
MRESULT DialogFrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    DialogState* st = StateOf(hwnd);
    if (!st) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_PAINT:
        controls::PaintFrameWindow(hwnd);
        return 0;
    case WM_CLOSE:
        Press(CancelButton(hwnd));
        return 0;
    case WM_SETFOCUS:
        // The frame itself holds no focus: hand it on to the last control.
        if (SHORT1FROMMP(mp2) && FocusWindow() == hwnd) {
            HWND target = st->lastFocus && IsWindow(st->lastFocus) ? st->lastFocus : NULLHANDLE;
            if (!target) {
                const std::vector<HWND> stops = TabStops(hwnd);
                if (!stops.empty()) target = stops.front();
            }
            if (target) WinPostMsg(hwnd, TVM_RESTOREFOCUS, MPFROMLONG(target), 0);
        }
        return st->dlgProc(hwnd, msg, mp1, mp2);
    case TVM_LOOKCHANGED:
        if (SHORT1FROMMP(mp1) && st->options.layOut) st->options.layOut(hwnd);
        return 0;
    case TVM_RESTOREFOCUS:
        if (FocusWindow() == hwnd && IsWindow(HWND(mp1)) && IsDescendant(HWND(mp1), hwnd))
            WinSetFocus(HWND_DESKTOP, HWND(mp1));
        return 0;
    case WM_DESTROY: {
        PFNWP dlgProc = st->dlgProc;
        PFNWP frameProc = st->frameProc;
        const MRESULT r = dlgProc(hwnd, msg, mp1, mp2);
        if (frameProc) frameProc(hwnd, msg, mp1, mp2);
        return r;
    }
    default:
        return st->dlgProc(hwnd, msg, mp1, mp2);
    }
}

SHORT ClampShort(long v) { return SHORT(std::clamp<long>(v, -32768, 32767)); }

// Dialog units to pixels: an edge at `units` lies at units * cell / div.
long Du(long units, long cell, long div) { return units * cell / div; }

// Where a dialog's frame stands on the screen and its items in their
// parents, in pixels of the system font `font` (the template's units are a
// quarter of its average character wide and an eighth of its line tall).
struct DialogLayout {
    struct Box {
        long x = 0, y = 0, cx = 0, cy = 0;
    };
    Box frame;               // on the screen
    std::vector<Box> items;  // in their parents, by template index (item 0: the frame)
};

DialogLayout LayOutDialog(const DialogTemplate& tpl, const Font& font, HWND hwndParent, HWND hwndOwner) {
    const long cw = std::max(1, font.averageCharWidth());
    const long ch = std::max(1, font.height());

    // The template's size is the frame's, its border included, and the
    // children's positions are relative to the frame's lower-left corner;
    // the frame keeps its border by clipping its children to the inside.
    const DialogItem& fi = tpl.items[0];
    const long w = Du(fi.cx, cw, 4);
    const long h = Du(fi.cy, ch, 8);

    // The frame stands where the template puts it: a dialog of the desktop
    // at its position in dialog units from the lower-left corner of the
    // work area of the monitor that holds the main window (or the owner's),
    // one of a window at that position from the window's corner; kept
    // within that work area either way. One larger than that keeps its lower
    // left corner (the buttons) in sight. The dialog is a window of its own
    // on the desktop either way.
    POINTL at{LONG(Du(fi.x, cw, 4)), LONG(Du(fi.y, ch, 8))};
    const bool onDesktop = !hwndParent || hwndParent == HWND_DESKTOP || !IsWindow(hwndParent);
    ScreenRect anchor = MainWindowRect(hwndOwner);
    if (!onDesktop) {
        POINTL corner{0, 0};
        WinMapWindowPoints(hwndParent, HWND_DESKTOP, &corner, 1);
        anchor = {int(corner.x), int(corner.y), 1, 1};
    }
    const std::vector<place::Monitor> mons = CurrentMonitors(int(w), int(h));
    if (!onDesktop) {
        const ScreenRect wa = mons[place::MonitorOf(mons, anchor)].work;
        at.x = LONG(std::clamp<long long>(1LL * at.x + anchor.x - wa.x, INT_MIN / 2, INT_MAX / 2));
        at.y = LONG(std::clamp<long long>(1LL * at.y + anchor.y - wa.y, INT_MIN / 2, INT_MAX / 2));
    }
    const ScreenRect placed = place::Dialog(int(at.x), int(at.y), int(w), int(h), anchor, mons);
    DialogLayout out;
    out.frame = {placed.x, placed.y, w, h};
    out.items.resize(tpl.items.size());
    for (size_t i = 1; i < tpl.items.size(); ++i) {
        const DialogItem& it = tpl.items[i];
        const long px = Du(it.x, cw, 4), py = Du(it.y, ch, 8);
        const long pw = Du(long(it.x) + it.cx, cw, 4) - px, ph = Du(long(it.y) + it.cy, ch, 8) - py;
        out.items[i] = {px, py, pw, ph};
    }
    return out;
}

// Builds the dialog from its template without showing it and sends
// WM_INITDLG. NULLHANDLE and a sentence in `error` when it cannot be built.
HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, USHORT idDlg, PVOID pCreateParams,
                std::string* error) {
    const BYTE* data = nullptr;
    ULONG cb = 0;
    if (!DosGetResource2(hmod, RT_DIALOG, idDlg, &data, &cb) || !data) {
        *error = "the program has no dialog template " + std::to_string(idDlg);
        return NULLHANDLE;
    }
    auto tpl = std::make_shared<DialogTemplate>();
    if (!ParseDialogTemplate(data, cb, tpl.get(), error)) return NULLHANDLE;
    Font* font = SystemFont();
    if (!font) {
        *error = "no system font";
        return NULLHANDLE;
    }
    const DialogItem& fi = tpl->items[0];
    const DialogLayout layout = LayOutDialog(*tpl, *font, hwndParent, hwndOwner);
    const USHORT frameClass = fi.className.empty() ? fi.classNumber : 0;
    PCSZ frameClassName = fi.className.empty() ? ClassFromNumber(frameClass) : fi.className.c_str();
    const DialogLayout::Box& fb = layout.frame;
    const RECTL screen{LONG(fb.x), LONG(fb.y), LONG(fb.x + fb.cx), LONG(fb.y + fb.cy)};
    const HWND hwndDlg = CreateTopLevelWindow(SurfaceKind::Dialog, frameClassName, fi.text.c_str(),
                                              fi.flStyle & ~WS_VISIBLE, screen, hwndOwner, fi.id, nullptr);
    if (!hwndDlg) {
        *error = "its frame window could not be created";
        return NULLHANDLE;
    }
    dialog::AttachDialog(hwndDlg, pfnDlgProc, hwndOwner);
    // Window lists show a dialog without a frame text by its title: the
    // first line of text it shows.
    for (size_t i = 1; i < tpl->items.size() && fi.text.empty(); ++i)
        if (tpl->items[i].className.empty() && tpl->items[i].classNumber == WC_STATIC_NUM &&
            (tpl->items[i].flStyle & 0x0F) == SS_TEXT && !tpl->items[i].text.empty()) {
            SetListName(hwndDlg, tpl->items[i].text);
            break;
        }

    // Children in template order, so that later items lie above earlier ones.
    auto made = std::make_shared<std::vector<HWND>>(tpl->items.size(), NULLHANDLE);
    (*made)[0] = hwndDlg;
    for (size_t i = 1; i < tpl->items.size(); ++i) {
        const DialogItem& it = tpl->items[i];
        const HWND parent = it.parent >= 0 ? (*made)[size_t(it.parent)] : hwndDlg;
        const DialogLayout::Box& r = layout.items[i];
        PCSZ cls = it.className.empty() ? ClassFromNumber(it.classNumber) : it.className.c_str();
        (*made)[i] = WinCreateWindow(parent, cls, it.text.c_str(), it.flStyle, ClampShort(r.x), ClampShort(r.y),
                                     ClampShort(r.cx), ClampShort(r.cy), hwndDlg, HWND_TOP, it.id, nullptr, nullptr);
        if (!(*made)[i]) {
            WinDestroyWindow(hwndDlg);
            *error = "item " + std::to_string(i) + " could not be created (unknown class?)";
            return NULLHANDLE;
        }
    }
    // At a new resolution: the same layout in the new font, the frame at the
    // place the template gives it then.
    StateOf(hwndDlg)->options.layOut = [tpl, made, hwndParent, hwndOwner](HWND) {
        const Font* f = SystemFont();
        if (!f) return;
        const DialogLayout again = LayOutDialog(*tpl, *f, hwndParent, hwndOwner);
        for (size_t i = 0; i < made->size(); ++i) {
            const DialogLayout::Box& r = i == 0 ? again.frame : again.items[i];
            if (IsWindow((*made)[i]))
                WinSetWindowPos((*made)[i], NULLHANDLE, ClampShort(r.x), ClampShort(r.y), ClampShort(r.cx),
                                ClampShort(r.cy), SWP_MOVE | SWP_SIZE);
        }
    };

    const std::vector<HWND> stops = TabStops(hwndDlg);
    const HWND first = stops.empty() ? NULLHANDLE : stops.front();
    const MRESULT r = WinSendMsg(hwndDlg, WM_INITDLG, MPFROMLONG(first), MPFROMLONG(ULONG(uintptr_t(pCreateParams))));
    if (!IsWindow(hwndDlg)) {
        *error = "the dialog was destroyed while it was set up";
        return NULLHANDLE;
    }
    if (!SHORT1FROMMR(r) && first) WinSetFocus(HWND_DESKTOP, first);
    return hwndDlg;
}

// Shows the dialog, runs it until dismissed, destroys it; the result, and in
// `dismissed` whether WinDismissDlg ended it.
USHORT ProcessDialog(HWND hwndDlg, bool* dismissed = nullptr) {
    if (dismissed) *dismissed = false;
    DialogState* st = StateOf(hwndDlg);
    if (!st) return DID_ERROR;
    const HWND owner = st->owner;
    HWND focus = FocusWindow();
    if (IsDescendant(focus, hwndDlg) && focus != hwndDlg) st->lastFocus = focus;

    WinShowWindow(hwndDlg, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, hwndDlg);
    // Activation may have put the focus on the frame: back to the control.
    if (st->lastFocus && FocusWindow() != st->lastFocus) WinSetFocus(HWND_DESKTOP, st->lastFocus);

    RunModalLoop(
        hwndDlg,
        [hwndDlg] {
            DialogState* s = StateOf(hwndDlg);
            return !s || s->dismissed;
        },
        [hwndDlg](QMSG& q) {
            DialogState* s = StateOf(hwndDlg);
            if (!s) return false;
            const HWND f = FocusWindow();
            if (f != hwndDlg && IsDescendant(f, hwndDlg)) s->lastFocus = f;
            if (q.msg == WM_CHAR && IsDescendant(q.hwnd, hwndDlg)) return DialogKey(hwndDlg, q);
            return false;
        });

    st = StateOf(hwndDlg);
    if (dismissed) *dismissed = st && st->dismissed;
    // Ended without WinDismissDlg (a quit signal): 0, as a cancel.
    const USHORT result = st && st->dismissed ? st->result : 0;
    if (IsWindow(hwndDlg)) WinDestroyWindow(hwndDlg);
    if (owner && IsWindow(owner)) WinSetActiveWindow(HWND_DESKTOP, TopLevelOf(owner));
    return result;
}

}  // namespace

namespace dialog {

void AttachDialog(HWND hwndDlg, PFNWP dlgProc, HWND owner, const DialogOptions& options) {
    auto state = std::make_shared<DialogState>();
    state->dlgProc = dlgProc ? dlgProc : WinDefDlgProc;
    state->owner = owner;
    state->options = options;
    SetWindowState(hwndDlg, state);
    state->frameProc = SetWindowProc(hwndDlg, DialogFrameProc);
}

USHORT RunDialog(HWND hwndDlg, bool* dismissed) { return ProcessDialog(hwndDlg, dismissed); }

HWND DefaultPushButton(HWND hwndDlg) { return DefaultButton(hwndDlg); }

}  // namespace dialog
}  // namespace tv

using tv::StateOf;

USHORT WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, USHORT idDlg, PVOID pCreateParams) {
    std::string error;
    const HWND hwndDlg = tv::LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, &error);
    if (!hwndDlg) {
        std::fprintf(stderr, "tirvasol: cannot show dialog %u: %s\n", unsigned(idDlg), error.c_str());
        return DID_ERROR;
    }
    return tv::ProcessDialog(hwndDlg);
}

BOOL WinDismissDlg(HWND hwndDlg, USHORT usResult) {
    tv::DialogState* st = StateOf(hwndDlg);
    if (!st) return FALSE;
    st->dismissed = true;
    st->result = usResult;
    WinShowWindow(hwndDlg, FALSE);
    return TRUE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, USHORT idItem, USHORT msg, MPARAM mp1, MPARAM mp2) {
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    return item ? WinSendMsg(item, msg, mp1, mp2) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, USHORT idItem, PCSZ pszText) {
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    if (!item) return FALSE;
    const BOOL ok = WinSetWindowText(item, pszText ? pszText : "");
    WinSendMsg(item, tv::TVM_TEXTCHANGED, 0, 0);
    return ok;
}

USHORT WinQueryDlgItemText(HWND hwndDlg, USHORT idItem, SHORT cchBufferMax, CHAR* pchBuffer) {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    pchBuffer[0] = '\0';
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    return item ? USHORT(WinQueryWindowText(item, cchBufferMax, pchBuffer)) : 0;
}

MRESULT WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2) {
    tv::DialogState* st = StateOf(hwndDlg);
    switch (msg) {
    case WM_INITDLG:
        return MRFROMSHORT(FALSE);
    case WM_COMMAND:
        if (st) WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    case WM_CLOSE:
        if (st) WinDismissDlg(hwndDlg, DID_CANCEL);
        return 0;
    default:
        if (st && st->frameProc) return st->frameProc(hwndDlg, msg, mp1, mp2);
        return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}
