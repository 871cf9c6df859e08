// The window layer's session on the display: its backend and font from
// opening to closing (the message queue, which lives as long, is in
// queue.cpp). WinInitialize (platform/platform_session.cpp) opens it and
// registers the built-in classes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "platform/display/display.h"
#include "platform/graphics/textcodec.h"
#include "platform/look/system_font.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

Session* g_session = nullptr;

// What the system font is made for: the display's resolution, and the work
// area less the main window's border, which a window of one line of it must
// fit in.
struct FontTarget {
    int dpi = 0;
    look::FontFit fit;
};

// The font must fit the largest monitor, not the work area: the bound is for
// fonts too large for any screen, and a dock's absurd struts (which placing
// ignores) must not make the font tiny.
FontTarget TargetOf(const Backend& b) {
    ScreenRect room{0, 0, 0, 0};
    for (const ScreenRect& m : b.monitors())
        if (int64_t(m.w) * m.h > int64_t(room.w) * room.h) room = m;
    if (room.w <= 0 || room.h <= 0) room = b.workArea();
    const int border = 2 * FrameBorderWidth(FS_BORDER);
    return {b.dpi(), {std::max(1, room.w - border), std::max(1, room.h - border)}};
}

// Taken once as the display opens, so that the font thread and the first use
// ask for the same font.
FontTarget g_fontTarget;

}  // namespace

Session& CurrentSession() { return *g_session; }
bool SessionOpen() { return g_session != nullptr; }

void OpenSession() {
    if (SessionOpen()) return;
    BlockQuitSignals();
    g_session = new Session;
    // The system font is made on a thread of its own while the display opens
    // and the first window is made. Fontconfig reads its configuration and
    // caches first, meanwhile the display opens (which usually takes less
    // time) and gives its resolution; the font is then made at that one, so
    // that it is the only font made. With a fresh record of the last start's
    // font, fontconfig is not read at all: the font is made from the record. Without a display no font is made. The
    // thread starts after the quit signals are blocked, so it never takes one.
    std::promise<FontTarget> display;
    try {
        g_session->fontMaker = std::thread([target = display.get_future()]() mutable {
            look::PrepareSystemFont();
            if (const FontTarget at = target.get(); at.dpi > 0) look::SystemFont(at.dpi, at.fit, nullptr);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the font is made at its first use.
    }
    std::string error;
    g_session->backend = OpenBackend(&error);
    if (g_session->backend) look::SetScaleFromDpi(g_session->backend->dpi());
    g_fontTarget = g_session->backend ? TargetOf(*g_session->backend) : FontTarget{};
    display.set_value(g_fontTarget);
    if (!g_session->backend) {
        if (g_session->fontMaker.joinable()) g_session->fontMaker.join();
        if (error.rfind("cannot open a display", 0) == 0)
            std::fprintf(stderr, "tirvasol: %s\n", error.c_str());
        else
            std::fprintf(stderr, "tirvasol: cannot open a display: %s\n",
                         error.empty() ? "no display backend is available." : error.c_str());
        std::exit(1);
    }
    look::SetContrast(look::ContrastOfTheme(g_session->backend->themeName()));
    g_session->desktopFocus = !g_session->backend->tellsFocus();
    StartSignalThread();
}

Font* SessionFont() {
    Session& s = CurrentSession();
    if (s.font) return s.font;
    if (s.fontMaker.joinable()) s.fontMaker.join();
    std::string error;
    s.font = look::SystemFont(g_fontTarget.dpi, g_fontTarget.fit, &error);
    if (const std::string notice = look::TakeFontNotice(); !notice.empty())
        std::fprintf(stderr, "tirvasol: %s\n", notice.c_str());
    if (!s.font) {
        std::fprintf(stderr, "tirvasol: %s\n", error.empty() ? "no usable font was found." : error.c_str());
        StopSignalThread();
        std::exit(1);
    }
    return s.font;
}

bool CloseSession() {
    if (!SessionOpen()) return false;
    // Whatever the program left behind goes now, top-level windows last-first.
    while (!g_session->zOrder.empty()) {
        HWND h = g_session->zOrder.back();
        if (!WinDestroyWindow(h)) g_session->zOrder.pop_back();
    }
    StopSignalThread();
    if (g_session->fontMaker.joinable()) g_session->fontMaker.join();
    // The message loop has ended: the record of the font may be written.
    look::KeepSystemFontHint();
    // Everything of the session goes at once, the backend last.
    std::unique_ptr<Backend> backend = std::move(g_session->backend);
    delete g_session;
    g_session = nullptr;
    return true;
}

}  // namespace tv::win

namespace tv {
using namespace win;

void win::FollowDesktopLook() {
    Session& s = CurrentSession();
    const look::Contrast c = look::ContrastOfTheme(s.backend->themeName());
    if (c == look::CurrentContrast()) return;
    look::SetContrast(c);
    TellLookChanged(false);
}

void win::FollowResolution(int dpi) {
    Session& s = CurrentSession();
    if (dpi <= 0 || dpi == g_fontTarget.dpi) return;
    const Font* before = SessionFont();
    FontTarget target = TargetOf(*s.backend);
    target.dpi = dpi;
    std::string error;
    Font* font = look::SystemFont(target.dpi, target.fit, &error);
    if (const std::string notice = look::TakeFontNotice(); !notice.empty())
        std::fprintf(stderr, "tirvasol: %s\n", notice.c_str());
    if (!font) {
        std::fprintf(stderr, "tirvasol: %s The text stays as it was drawn at %d dpi.\n",
                     error.empty() ? "No usable font was found at the new resolution." : error.c_str(),
                     g_fontTarget.dpi);
        return;
    }
    g_fontTarget = target;
    s.font = font;
    look::SetScaleFromDpi(dpi);
    RescaleWindows(*before, *font);
}

Backend* CurrentBackend() { return SessionOpen() ? CurrentSession().backend.get() : nullptr; }

Font* SystemFont() { return SessionOpen() ? SessionFont() : nullptr; }

uint64_t NowMs() { return SessionOpen() ? CurrentSession().backend->nowMs() : 0; }

bool DesktopPlacesWindows() { return SessionOpen() && CurrentSession().backend->desktopPlacesWindows(); }

int DesktopScale120() {
    const int s = SessionOpen() ? CurrentSession().backend->desktopScale120() : 120;
    return s > 0 ? s : 120;
}

bool ClipboardText(Selection which, size_t maxBytes, std::string* out) {
    return SessionOpen() && CurrentSession().backend->readSelection(which, maxBytes, out);
}

void OfferPrimarySelection(std::string_view bytes) {
    if (SessionOpen()) CurrentSession().backend->setPrimaryText(TextToUtf8(bytes));
}

void CopyToClipboard(std::string_view bytes) {
    if (SessionOpen()) CurrentSession().backend->setClipboardText(TextToUtf8(bytes));
}

}  // namespace tv
