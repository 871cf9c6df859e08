// Message boxes: a dialog made of the ordinary controls (a static text for
// the caption and for each line of the text, a static icon, one push button
// per answer) and run by the dialog manager, so that it looks and works like
// every other dialog. Keys: those of dialogs, and a button's initial letter
// presses it. Esc, closing and a quit give the box's cancel answer.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/dialog/dialog.h"
#include "platform/look/look.h"
#include "platform/window/observer.h"
#include "platform/window/window.h"

namespace tv {
namespace {

struct Button {
    USHORT id;
    const char* label;
};

std::vector<Button> ButtonsOf(USHORT style) {
    switch (style & 0x000F) {
    case MB_OKCANCEL:
        return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_RETRYCANCEL:
        return {{MBID_RETRY, "Retry"}, {MBID_CANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{MBID_ABORT, "Abort"}, {MBID_RETRY, "Retry"}, {MBID_IGNORE, "Ignore"}};
    case MB_YESNO:
        return {{MBID_YES, "Yes"}, {MBID_NO, "No"}};
    case MB_YESNOCANCEL:
        return {{MBID_YES, "Yes"}, {MBID_NO, "No"}, {MBID_CANCEL, "Cancel"}};
    case MB_CANCEL:
        return {{MBID_CANCEL, "Cancel"}};
    case MB_ENTER:
        return {{MBID_ENTER, "Enter"}};
    default:
        return {{MBID_OK, "OK"}};
    }
}

// The answer Esc, closing and quit requests give: Cancel, else No, else OK
// or Enter, else the last button.
USHORT CancelAnswer(const std::vector<Button>& buttons) {
    for (USHORT want : {USHORT(MBID_CANCEL), USHORT(MBID_NO)})
        for (const Button& x : buttons)
            if (x.id == want) return want;
    for (const Button& x : buttons)
        if (x.id == MBID_OK || x.id == MBID_ENTER) return x.id;
    return buttons.back().id;
}

// Breaks the text into lines at '\n' and between words to fit `maxW`.
std::vector<std::string> Wrap(Font* f, const std::string& text, int maxW) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            size_t j = para.find(' ', i);
            std::string word = para.substr(i, j == std::string::npos ? std::string::npos : j - i);
            std::string attempt = line.empty() ? word : line + " " + word;
            if (!line.empty() && f->measure(attempt) > maxW) {
                out.push_back(line);
                line = word;
            } else {
                line = attempt;
            }
            if (j == std::string::npos) break;
            i = j + 1;
        }
        out.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// The box's dialog procedure: a button press is the answer.
MRESULT MsgBoxProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND Child(HWND parent, PCSZ cls, const std::string& text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
           USHORT id = 0) {
    return WinCreateWindow(parent, cls, text.c_str(), style | WS_VISIBLE, SHORT(x), SHORT(y), SHORT(cx), SHORT(cy),
                           parent, HWND_TOP, id, nullptr, nullptr);
}

}  // namespace
}  // namespace tv

using namespace tv;

USHORT WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle) {
    Font* f = SystemFont();
    Backend* backend = CurrentBackend();
    if (!f || !backend) return MBID_ERROR;
    const std::string title = pszCaption ? pszCaption : "";
    const std::string text = pszText ? pszText : "";
    const std::vector<Button> buttons = ButtonsOf(flStyle);
    const HWND owner = (hwndOwner == HWND_DESKTOP || IsWindow(hwndOwner)) ? hwndOwner : HWND_DESKTOP;
    const MessageBoxNote note{text, title, flStyle, owner};
    NotifyObserver([&](WindowObserver& o) { o.messageBoxShown(note); });

    // Layout, from the bottom up: the button row, the icon and the text, a
    // rule, the caption.
    using look::Scaled;
    const int pad = Scaled(look::kBoxPad), gap = Scaled(look::kBoxGap), border = FrameBorderWidth(FS_DLGBORDER);
    const int lineH = f->height();
    const std::vector<std::string> lines = Wrap(f, text, Scaled(look::kBoxMaxTextWidth));
    int textW = 0;
    for (const std::string& l : lines) textW = std::max(textW, f->measure(l));
    const USHORT iconId = USHORT(kSystemIconBase | (flStyle & 0x00F0));
    Canvas iconPicture;
    const bool icon = SystemIcon(iconId, &iconPicture);
    const int iconW = icon ? iconPicture.width() : 0;
    const int bodyW = (icon ? iconW + gap : 0) + textW;
    const int bodyH = std::max(icon ? iconW : 0, int(lines.size()) * lineH);
    const int btnH = lineH + Scaled(look::kBoxButtonPadY);
    int btnW = Scaled(look::kBoxButtonMinWidth);
    for (const Button& x : buttons) btnW = std::max(btnW, f->measure(x.label) + Scaled(look::kBoxButtonPadX));
    const int rowW = int(buttons.size()) * btnW + int(buttons.size() - 1) * gap;
    const int titleGap = Scaled(look::kBoxTitleGap);
    const int innerW =
        std::max({bodyW + 2 * pad, rowW + 2 * pad, f->measure(title) + 2 * pad, Scaled(look::kBoxMinWidth)});
    const int yBody = pad + btnH + pad;
    const int yRule = yBody + bodyH + titleGap;
    const int yCaption = yRule + 1 + titleGap / 2;
    const int innerH = yCaption + lineH + titleGap;
    const int width = innerW + 2 * border, height = innerH + 2 * border;

    // Centred on the work area of the monitor that holds the owner (the
    // main window for a box of the desktop), wholly inside it.
    const ScreenRect placed = place::MessageBox(width, height, MainWindowRect(owner), CurrentMonitors(width, height));
    const LONG x = placed.x, y = placed.y;

    const HWND prevFocus = FocusWindow(), prevActive = ActiveWindow();
    const HWND box = CreateTopLevelWindow(SurfaceKind::MessageBox, WC_FRAME, title.c_str(), FS_DLGBORDER | WS_SAVEBITS,
                                          {x, y, x + width, y + height}, owner == HWND_DESKTOP ? 0 : owner, 0, nullptr);
    if (!box) {
        // No box after all: its note gets no answer (0) of its own.
        NotifyObserver([](WindowObserver& o) { o.messageBoxAnswered(0, false); });
        return MBID_ERROR;
    }
    dialog::AttachDialog(box, MsgBoxProc, owner == HWND_DESKTOP ? 0 : owner,
                         {CancelAnswer(buttons), /*pressByInitial=*/true, /*copyText=*/text});

    const LONG b = border;
    Child(box, WC_STATIC, title, SS_TEXT | DT_LEFT | DT_VCENTER, b + pad, b + yCaption, innerW - 2 * pad, lineH);
    Child(box, WC_STATIC, "", SS_HALFTONEFRAME, b + pad, b + yRule, innerW - 2 * pad, 1);
    if (icon) {
        const std::string ref{char(0xFF), char(iconId & 0xFF), char(iconId >> 8)};
        Child(box, WC_STATIC, ref, SS_ICON, b + pad, b + yBody + bodyH - iconW, iconW, iconW);
    }
    const LONG tx = b + pad + (icon ? iconW + gap : 0);
    const int textH = int(lines.size()) * lineH;
    const LONG top = b + yBody + bodyH - (icon && textH < iconW ? (iconW - textH) / 2 : 0);
    for (size_t i = 0; i < lines.size(); ++i)
        Child(box, WC_STATIC, lines[i], SS_TEXT | DT_LEFT | DT_VCENTER, tx, top - LONG(i + 1) * lineH, textW + 1,
              lineH);
    LONG bx = b + (innerW - rowW) / 2;
    HWND first = NULLHANDLE;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const ULONG style = BS_PUSHBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        const HWND button = Child(box, WC_BUTTON, buttons[i].label, style, bx, b + pad, btnW, btnH, buttons[i].id);
        if (!first) first = button;
        bx += btnW + gap;
    }
    if (first) WinSetFocus(HWND_DESKTOP, first);

    bool answered = false;
    USHORT result = dialog::RunDialog(box, &answered);
    if (!answered) result = CancelAnswer(buttons);
    NotifyObserver([&](WindowObserver& o) { o.messageBoxAnswered(result, !answered); });
    if (IsWindow(prevActive)) WinSetActiveWindow(HWND_DESKTOP, prevActive);
    if (IsWindow(prevFocus)) WinSetFocus(HWND_DESKTOP, prevFocus);
    return result;
}
