// Message boxes: a modal top-level window with a title bar, an icon, the
// text and the buttons of its style, run by the common modal loop.
#include <cmath>
#include <cstring>

#include "platform/wm/state.h"

namespace tv::wm {
namespace {

constexpr USHORT kMsgBoxClass = 0x7F01;
constexpr int kPad = 14;
constexpr int kIcon = 32;
constexpr int kGap = 10;
constexpr int kMaxTextWidth = 420;

constexpr uint32_t kFace = Argb(236, 236, 232);
constexpr uint32_t kEdge = Argb(90, 96, 108);
constexpr uint32_t kTitleBar = Argb(74, 96, 130);
constexpr uint32_t kTitleText = Argb(255, 255, 255);
constexpr uint32_t kText = Argb(20, 20, 20);
constexpr uint32_t kButton = Argb(250, 250, 248);
constexpr uint32_t kButtonDown = Argb(210, 214, 222);
constexpr uint32_t kButtonEdge = Argb(120, 124, 132);
constexpr uint32_t kFocusEdge = Argb(40, 80, 150);

struct Button {
    USHORT id;
    const char* label;
    RECTL rc{};
};

struct Box {
    HWND hwnd = 0;
    std::string title;
    std::vector<std::string> lines;
    USHORT style = 0;
    std::vector<Button> buttons;
    int focus = 0;
    int pressed = -1;
    USHORT result = 0;
    int titleH = 0;
    int width = 0, height = 0;
    size_t record = 0;
};

std::vector<Button> ButtonsOf(USHORT style) {
    switch (style & 0x000F) {
        case MB_OKCANCEL: return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
        case MB_RETRYCANCEL: return {{MBID_RETRY, "Retry"}, {MBID_CANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE: return {{MBID_ABORT, "Abort"}, {MBID_RETRY, "Retry"}, {MBID_IGNORE, "Ignore"}};
        case MB_YESNO: return {{MBID_YES, "Yes"}, {MBID_NO, "No"}};
        case MB_YESNOCANCEL: return {{MBID_YES, "Yes"}, {MBID_NO, "No"}, {MBID_CANCEL, "Cancel"}};
        case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
        case MB_ENTER: return {{MBID_ENTER, "Enter"}};
        default: return {{MBID_OK, "OK"}};
    }
}

// The answer Esc, closing and quit requests give: Cancel, else No, else the
// only or the last button.
USHORT CancelAnswer(const Box& b) {
    for (USHORT want : {USHORT(MBID_CANCEL), USHORT(MBID_NO)})
        for (const Button& x : b.buttons)
            if (x.id == want) return want;
    for (const Button& x : b.buttons)
        if (x.id == MBID_OK || x.id == MBID_ENTER) return x.id;
    return b.buttons.back().id;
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

void DrawIcon(HPS hps, USHORT style, LONG x, LONG y) {
    USHORT icon = style & 0x00F0;
    if (icon == 0) return;
    Canvas c(kIcon, kIcon, 0);
    const double r = kIcon / 2.0;
    uint32_t fill = Argb(52, 101, 164), ink = Argb(255, 255, 255);
    const char* glyph = "?";
    if (icon == MB_ICONEXCLAMATION) {
        // A yellow warning triangle with a dark edge.
        fill = Argb(244, 196, 48);
        ink = Argb(30, 30, 30);
        glyph = "!";
        for (int py = 0; py < kIcon; ++py) {
            double half = (py + 0.5) * 0.58;  // widens downwards
            for (int px = 0; px < kIcon; ++px) {
                double d = std::fabs(px + 0.5 - r);
                if (py >= 2 && py < kIcon - 1 && d <= half) c.set(px, py, d > half - 1.6 || py >= kIcon - 3 ? Argb(120, 84, 0) : fill);
            }
        }
    } else {
        if (icon == MB_ICONHAND) fill = Argb(190, 40, 40), glyph = "X";
        if (icon == MB_ICONASTERISK) glyph = "i";
        for (int py = 0; py < kIcon; ++py)
            for (int px = 0; px < kIcon; ++px) {
                double dx = px + 0.5 - r, dy = py + 0.5 - r, d = std::sqrt(dx * dx + dy * dy);
                if (d <= r - 1) c.set(px, py, fill);
                else if (d <= r) c.blendPixel(px, py, fill, uint8_t((r - d) * 255), c.bounds());
            }
    }
    if (Font* f = SystemFont()) {
        int gw = f->measure(glyph);
        int top = icon == MB_ICONEXCLAMATION ? (kIcon - f->height()) / 2 + 4 : (kIcon - f->height()) / 2;
        f->draw(c, (kIcon - gw) / 2, top, glyph, ink, c.bounds());
        f->draw(c, (kIcon - gw) / 2 + 1, top, glyph, ink, c.bounds());  // bold
    }
    DrawImage(hps, x, y, c);
}

void Paint(Box& b) {
    HPS hps = WinBeginPaint(b.hwnd, 0, nullptr);
    Font* f = SystemFont();
    RECTL all{0, 0, b.width, b.height};
    FillRectArgb(hps, all, kFace);
    RECTL bar{0, b.height - b.titleH, b.width, b.height};
    FillRectArgb(hps, bar, kTitleBar);
    FrameRect(hps, all, 1, kEdge);
    DrawTextArgb(hps, kPad, b.height - b.titleH + (b.titleH - f->height()) / 2 + f->descent(), b.title, kTitleText);
    const int lineH = f->height();
    const int bodyTop = b.height - b.titleH - kPad;
    bool icon = (b.style & 0x00F0) != 0;
    if (icon) DrawIcon(hps, b.style, kPad, bodyTop - kIcon);
    LONG tx = kPad + (icon ? kIcon + kGap : 0);
    int textH = int(b.lines.size()) * lineH;
    int top = bodyTop - (icon && textH < kIcon ? (kIcon - textH) / 2 : 0);
    for (size_t i = 0; i < b.lines.size(); ++i) {
        RECTL lr{tx, top - LONG((i + 1) * lineH), b.width - kPad, top - LONG(i * lineH)};
        DrawTextArgb(hps, lr.xLeft, lr.yBottom + f->descent(), b.lines[i], kText);
        CurrentSession().backend->noteText(b.hwnd, b.lines[i], lr, DT_LEFT);
    }
    for (size_t i = 0; i < b.buttons.size(); ++i) {
        const Button& x = b.buttons[i];
        bool focused = int(i) == b.focus;
        FillRectArgb(hps, x.rc, int(i) == b.pressed ? kButtonDown : kButton);
        FrameRect(hps, x.rc, 1, focused ? kFocusEdge : kButtonEdge);
        if (focused) {
            RECTL in{x.rc.xLeft + 1, x.rc.yBottom + 1, x.rc.xRight - 1, x.rc.yTop - 1};
            FrameRect(hps, in, 1, kFocusEdge);
        }
        int w = f->measure(x.label);
        LONG lx = (x.rc.xLeft + x.rc.xRight - w) / 2;
        LONG base = x.rc.yBottom + (x.rc.yTop - x.rc.yBottom - lineH) / 2 + f->descent();
        DrawTextArgb(hps, lx, base, x.label, kText);
    }
    WinEndPaint(hps);
}

int ButtonAt(const Box& b, LONG x, LONG y) {
    for (size_t i = 0; i < b.buttons.size(); ++i) {
        const RECTL& r = b.buttons[i].rc;
        if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return int(i);
    }
    return -1;
}

MRESULT MsgBoxProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Box* b = static_cast<Box*>(WindowState(hwnd));
    if (!b) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const int n = int(b->buttons.size());
    switch (msg) {
        case WM_PAINT:
            Paint(*b);
            return 0;
        case WM_BUTTON1DOWN: {
            int i = ButtonAt(*b, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
            if (i >= 0) {
                b->pressed = b->focus = i;
                SetCapture(hwnd);
                WinInvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_BUTTON1UP: {
            if (b->pressed < 0) return 0;
            int i = ButtonAt(*b, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
            if (i == b->pressed) b->result = b->buttons[size_t(i)].id;
            b->pressed = -1;
            SetCapture(0);
            WinInvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_CHAR: {
            USHORT kc = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2), ch = SHORT1FROMMP(mp2);
            if (kc & KC_KEYUP) return 0;
            int focus = b->focus;
            if (kc & KC_VIRTUALKEY) {
                switch (vk) {
                    case VK_TAB:
                        focus = (kc & KC_SHIFT) ? focus + n - 1 : focus + 1;
                        break;
                    case VK_BACKTAB:
                    case VK_LEFT:
                    case VK_UP:
                        focus = focus + n - 1;
                        break;
                    case VK_RIGHT:
                    case VK_DOWN:
                        focus = focus + 1;
                        break;
                    case VK_SPACE:
                    case VK_ENTER:
                    case VK_NEWLINE:
                        b->result = b->buttons[size_t(b->focus)].id;
                        return 0;
                    case VK_ESC:
                        b->result = CancelAnswer(*b);
                        return 0;
                    default:
                        return 0;
                }
            } else if ((kc & KC_CHAR) && (ch == ' ' || ch == '\r')) {
                b->result = b->buttons[size_t(b->focus)].id;
                return 0;
            } else if ((kc & KC_CHAR) && !(kc & (KC_CTRL | KC_ALT)) && ch < 0x80) {
                // A button's initial letter presses it.
                for (const Button& x : b->buttons)
                    if ((x.label[0] | 0x20) == (ch | 0x20)) {
                        b->result = x.id;
                        return 0;
                    }
                return 0;
            }
            if (focus % n != b->focus) {
                b->focus = focus % n;
                WinInvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_CLOSE:
            b->result = CancelAnswer(*b);
            return 0;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

}  // namespace tv::wm

using namespace tv;
using namespace tv::wm;

USHORT WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle) {
    if (!SessionOpen() || !SystemFont() || !RegisterPredefinedClass(kMsgBoxClass, MsgBoxProc)) return MBID_ERROR;
    Session& s = CurrentSession();
    Font* f = SystemFont();
    Box b;
    b.style = flStyle;
    b.title = pszCaption ? pszCaption : "";
    std::string text = pszText ? pszText : "";
    b.buttons = ButtonsOf(flStyle);
    HWND owner = (hwndOwner == HWND_DESKTOP || WindowOf(hwndOwner)) ? hwndOwner : HWND_DESKTOP;
    b.record = s.backend->noteMessageBox({text, b.title, flStyle, owner});

    // Layout.
    const int lineH = f->height();
    b.lines = Wrap(f, text, kMaxTextWidth);
    int textW = 0;
    for (const std::string& l : b.lines) textW = std::max(textW, f->measure(l));
    const bool icon = (flStyle & 0x00F0) != 0;
    const int bodyW = (icon ? kIcon + kGap : 0) + textW;
    const int bodyH = std::max(icon ? kIcon : 0, int(b.lines.size()) * lineH);
    const int btnH = lineH + 12;
    int btnW = 76;
    for (const Button& x : b.buttons) btnW = std::max(btnW, f->measure(x.label) + 28);
    const int rowW = int(b.buttons.size()) * btnW + int(b.buttons.size() - 1) * kGap;
    b.titleH = lineH + 10;
    b.width = std::max({bodyW + 2 * kPad, rowW + 2 * kPad, f->measure(b.title) + 2 * kPad, 260});
    b.height = b.titleH + kPad + bodyH + kPad + btnH + kPad;
    LONG bx = (b.width - rowW) / 2;
    for (Button& x : b.buttons) {
        x.rc = {bx, kPad, bx + btnW, kPad + btnH};
        bx += btnW + kGap;
    }

    // Centred on the owner's window when it shows, else on the screen.
    RECTL area{0, 0, s.backend->screenWidth(), s.backend->screenHeight()};
    if (owner != HWND_DESKTOP && IsWindowShowing(owner)) {
        Window* top = WindowOf(TopLevelOf(owner));
        area = {top->x, top->y, top->x + top->cx, top->y + top->cy};
    }
    LONG x = (area.xLeft + area.xRight - b.width) / 2, y = (area.yBottom + area.yTop - b.height) / 2;
    x = std::max<LONG>(0, std::min<LONG>(x, s.backend->screenWidth() - b.width));
    y = std::max<LONG>(0, std::min<LONG>(y, s.backend->screenHeight() - b.height));

    HWND prevFocus = s.focus, prevActive = s.active;
    HWND hwnd = CreateTopLevelWindow(SurfaceKind::MessageBox, ClassFromNumber(kMsgBoxClass), b.title.c_str(), 0,
                                     {x, y, x + b.width, y + b.height}, owner == HWND_DESKTOP ? 0 : owner, 0, nullptr);
    if (!hwnd) return MBID_ERROR;
    b.hwnd = hwnd;
    SetWindowState(hwnd, std::shared_ptr<void>(&b, [](void*) {}));
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, hwnd);
    bool finished = RunModalLoop(hwnd, [&b] { return b.result != 0; });
    bool byDefault = !finished && b.result == 0;
    if (b.result == 0) b.result = CancelAnswer(b);
    if (SessionOpen()) CurrentSession().backend->noteMessageBoxAnswer(b.record, b.result, byDefault);
    if (WindowOf(hwnd)) {
        SetWindowState(hwnd, nullptr);
        WinDestroyWindow(hwnd);
    }
    if (WindowOf(prevActive)) WinSetActiveWindow(HWND_DESKTOP, prevActive);
    if (WindowOf(prevFocus)) WinSetFocus(HWND_DESKTOP, prevFocus);
    return b.result;
}
