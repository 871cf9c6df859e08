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

// Shows a modal message box and returns the id of the button that answered it. The style picks the
// buttons and the icon, the layout is computed from the font and the wrapped text, and only then
// is the frame created, made a dialog, filled with controls and run. A button press reaches the
// dialog procedure, which dismisses the dialog with that button's id; a run that ends without a
// dismissal yields the cancel answer. The backend is told of the box beforehand and of its answer
// afterwards, tied together by the record number.
struct Button {
    USHORT id;
    const char* label;
};

// The order is the order on screen, left to right, and the first button gets the focus. A style
// without a case of its own gets a lone OK, so the list is never empty, which CancelAnswer and the
// row width rely on.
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
    // The wanted ids form the outer loop so that preference beats position: Yes, No, Cancel gives
    // Cancel although No comes earlier.
    for (USHORT want : {USHORT(MBID_CANCEL), USHORT(MBID_NO)})
        for (const Button& x : buttons)
            if (x.id == want) return want;
    for (const Button& x : buttons)
        if (x.id == MBID_OK || x.id == MBID_ENTER) return x.id;
    // Reached for Abort, Retry, Ignore, which gives Ignore.
    return buttons.back().id;
}

// Breaks the text into lines at '\n' and between words to fit `maxW`.
std::vector<std::string> Wrap(Font* f, const std::string& text, int maxW) {
    std::vector<std::string> out;
    size_t start = 0;
    // The comparison includes the end of the text, so an empty text still gives one empty line and
    // "a\n" gives "a" and an empty line.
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
            // A word is never split: one wider than `maxW` gets a line to itself, so callers must
            // measure the lines rather than assume the limit holds.
            if (!line.empty() && f->measure(attempt) > maxW) {
                out.push_back(line);
                line = word;
            } else {
                // Doubled spaces give an empty word, which keeps the extra space inside a line;
                // leading spaces vanish because the line is still empty.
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

// The box is both parent and owner of the control; controls notify their owner, which is how a
// button's WM_COMMAND gets to MsgBoxProc.
HWND Child(HWND parent, PCSZ cls, const std::string& text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
           USHORT id = 0) {
    return WinCreateWindow(parent, cls, text.c_str(), style | WS_VISIBLE, SHORT(x), SHORT(y), SHORT(cx), SHORT(cy),
                           parent, HWND_TOP, id, nullptr, nullptr);
}

// A box's contents and its windows: made by the first layout, moved and
// sized by a later one (a new resolution), which may wrap the text into
// another number of lines.
struct Box {
    std::string title, text;
    std::vector<Button> buttons;
    USHORT flStyle = 0;
    HWND owner = HWND_DESKTOP;
    HWND frame = NULLHANDLE, caption = NULLHANDLE, rule = NULLHANDLE, icon = NULLHANDLE;
    std::vector<HWND> lines, pushButtons;
};

// Puts (or makes) a child at its place.
HWND Place(HWND* hwnd, HWND parent, PCSZ cls, const std::string& text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
           USHORT id = 0) {
    if (!*hwnd || !IsWindow(*hwnd))
        *hwnd = Child(parent, cls, text, style, x, y, cx, cy, id);
    else
        WinSetWindowPos(*hwnd, NULLHANDLE, SHORT(x), SHORT(y), SHORT(cx), SHORT(cy), SWP_MOVE | SWP_SIZE);
    return *hwnd;
}

// Lays the box out in the system font and scale of now: the frame's place
// and size when `frameOut` is given (before the frame exists), else the
// frame and its children.
void LayOutBox(Box& box, Font* f, RECTL* frameOut) {
    // From the bottom up: the button row, the icon and the text, a rule, the
    // caption.
    using look::Scaled;
    const int pad = Scaled(look::kBoxPad), gap = Scaled(look::kBoxGap), border = FrameBorderWidth(FS_DLGBORDER);
    const int lineH = f->height();
    const std::vector<std::string> lines = Wrap(f, box.text, Scaled(look::kBoxMaxTextWidth));
    int textW = 0;
    for (const std::string& l : lines) textW = std::max(textW, f->measure(l));
    const USHORT iconId = USHORT(kSystemIconBase | (box.flStyle & 0x00F0));
    Canvas iconPicture;
    const bool icon = SystemIcon(iconId, &iconPicture);
    const int iconW = icon ? iconPicture.width() : 0;
    const int bodyW = (icon ? iconW + gap : 0) + textW;
    const int bodyH = std::max(icon ? iconW : 0, int(lines.size()) * lineH);
    const int btnH = lineH + Scaled(look::kBoxButtonPadY);
    int btnW = Scaled(look::kBoxButtonMinWidth);
    for (const Button& x : box.buttons) btnW = std::max(btnW, f->measure(x.label) + Scaled(look::kBoxButtonPadX));
    const int rowW = int(box.buttons.size()) * btnW + int(box.buttons.size() - 1) * gap;
    const int titleGap = Scaled(look::kBoxTitleGap);
    const int innerW =
        std::max({bodyW + 2 * pad, rowW + 2 * pad, f->measure(box.title) + 2 * pad, Scaled(look::kBoxMinWidth)});
    const int yBody = pad + btnH + pad;
    const int yRule = yBody + bodyH + titleGap;
    const int yCaption = yRule + 1 + titleGap / 2;
    const int innerH = yCaption + lineH + titleGap;
    const int width = innerW + 2 * border, height = innerH + 2 * border;

    // Centred on the work area of the monitor that holds the owner (the
    // main window for a box of the desktop), wholly inside it.
    const ScreenRect placed =
        place::MessageBox(width, height, MainWindowRect(box.owner), CurrentMonitors(width, height));
    if (frameOut) {
        *frameOut = {placed.x, placed.y, placed.x + width, placed.y + height};
        return;
    }
    const HWND frame = box.frame;
    WinSetWindowPos(frame, NULLHANDLE, SHORT(placed.x), SHORT(placed.y), SHORT(width), SHORT(height),
                    SWP_MOVE | SWP_SIZE);

    const LONG b = border;
    Place(&box.caption, frame, WC_STATIC, box.title, SS_TEXT | DT_LEFT | DT_VCENTER, b + pad, b + yCaption,
          innerW - 2 * pad, lineH);
    Place(&box.rule, frame, WC_STATIC, "", SS_HALFTONEFRAME, b + pad, b + yRule, innerW - 2 * pad, 1);
    if (icon) {
        const std::string ref{char(0xFF), char(iconId & 0xFF), char(iconId >> 8)};
        Place(&box.icon, frame, WC_STATIC, ref, SS_ICON, b + pad, b + yBody + bodyH - iconW, iconW, iconW);
    }
    const LONG tx = b + pad + (icon ? iconW + gap : 0);
    const int textH = int(lines.size()) * lineH;
    const LONG top = b + yBody + bodyH - (icon && textH < iconW ? (iconW - textH) / 2 : 0);
    while (box.lines.size() > lines.size()) {
        WinDestroyWindow(box.lines.back());
        box.lines.pop_back();
    }
    box.lines.resize(lines.size(), NULLHANDLE);
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool had = box.lines[i] && IsWindow(box.lines[i]);
        Place(&box.lines[i], frame, WC_STATIC, lines[i], SS_TEXT | DT_LEFT | DT_VCENTER, tx, top - LONG(i + 1) * lineH,
              textW + 1, lineH);
        if (had && WindowText(box.lines[i]) != lines[i]) {
            WinSetWindowText(box.lines[i], lines[i].c_str());
            WinSendMsg(box.lines[i], TVM_TEXTCHANGED, 0, 0);
        }
    }
    LONG bx = b + (innerW - rowW) / 2;
    box.pushButtons.resize(box.buttons.size(), NULLHANDLE);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const ULONG style = BS_PUSHBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        Place(&box.pushButtons[i], frame, WC_BUTTON, box.buttons[i].label, style, bx, b + pad, btnW, btnH,
              box.buttons[i].id);
        bx += btnW + gap;
    }
}

}  // namespace
}  // namespace tv

using namespace tv;

USHORT WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle) {
    Font* f = SystemFont();
    Backend* backend = CurrentBackend();
    if (!f || !backend) return MBID_ERROR;
    auto spec = std::make_shared<Box>();
    Box& box = *spec;
    box.title = pszCaption ? pszCaption : "";
    box.text = pszText ? pszText : "";
    box.buttons = ButtonsOf(flStyle);
    box.flStyle = flStyle;
    box.owner = (hwndOwner == HWND_DESKTOP || IsWindow(hwndOwner)) ? hwndOwner : HWND_DESKTOP;
    const HWND owner = box.owner;
    const MessageBoxNote note{box.text, box.title, flStyle, owner};
    NotifyObserver([&](WindowObserver& o) { o.messageBoxShown(note); });

    RECTL at{};
    LayOutBox(box, f, &at);
    const HWND prevFocus = FocusWindow(), prevActive = ActiveWindow();
    box.frame = CreateTopLevelWindow(SurfaceKind::MessageBox, WC_FRAME, box.title.c_str(), FS_DLGBORDER | WS_SAVEBITS,
                                     at, owner == HWND_DESKTOP ? 0 : owner, 0, nullptr);
    if (!box.frame) {
        // No box after all: its note gets no answer (0) of its own.
        NotifyObserver([](WindowObserver& o) { o.messageBoxAnswered(0, false); });
        return MBID_ERROR;
    }
    const std::vector<Button> buttons = box.buttons;
    dialog::DialogOptions options{CancelAnswer(buttons), /*pressByInitial=*/true, /*copyText=*/box.text, {}};
    options.layOut = [spec](HWND) {
        if (Font* now = SystemFont()) LayOutBox(*spec, now, nullptr);
    };
    dialog::AttachDialog(box.frame, MsgBoxProc, owner == HWND_DESKTOP ? 0 : owner, options);
    LayOutBox(box, f, nullptr);
    if (!box.pushButtons.empty() && box.pushButtons.front()) WinSetFocus(HWND_DESKTOP, box.pushButtons.front());

    const HWND frame = box.frame;
    bool answered = false;
    USHORT result = dialog::RunDialog(frame, &answered);
    if (!answered) result = CancelAnswer(buttons);
    NotifyObserver([&](WindowObserver& o) { o.messageBoxAnswered(result, !answered); });
    if (IsWindow(prevActive)) WinSetActiveWindow(HWND_DESKTOP, prevActive);
    if (IsWindow(prevFocus)) WinSetFocus(HWND_DESKTOP, prevFocus);
    return result;
}
