// tirvasol-cookie pick: one saying chosen by the program's own cookie code
// (position choice, read window, extraction), printed instead of drawn.
//
// The cookie module is linked in as it is; the few window-system calls that
// a show makes are answered here by console stand-ins that keep the drawn
// text, so the tool starts without a display, a font or a profile.
#include <cstdio>
#include <ctime>
#include <string>

#include "cookie/cookie.h"
#include "settings/settings.h"
#include "tools/cookie_tool.h"

// The live settings record that a show reads (access mode and storage).
COOKIESETTINGS setCurrent;

namespace {

std::string drawnText;
bool textDrawn = false;
bool openFailed = false;

}  // namespace

USHORT WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ, USHORT, USHORT) {
    // The program's only box during a show is the open error.
    openFailed = true;
    std::fprintf(stderr, "tirvasol-cookie: %s\n", pszText);
    return MBID_OK;
}

BOOL WinQueryWindowRect(HWND, RECTL* prclDest) {
    *prclDest = RECTL{0, 0, 640, 24};
    return TRUE;
}

BOOL WinFillRect(HPS, const RECTL*, LONG) { return TRUE; }

BOOL GpiSetBackMix(HPS, LONG) { return TRUE; }

SHORT WinDrawText(HPS, SHORT cchText, const CHAR* pchText, RECTL*, LONG, LONG, USHORT) {
    drawnText = cchText < 0 ? std::string(pchText) : std::string(pchText, std::size_t(cchText));
    textDrawn = true;
    return SHORT(drawnText.size());
}

namespace cookietool {

int PickSaying(const std::string& path, bool sequential, bool reversed) {
    // Opened once here for a clear message about what is wrong with the file
    // (the program's own open only knows that it failed). The program's
    // reads seek, so a pipe will not do.
    {
        Input probe(path);
        if (!probe.regular())
            throw ToolError{kExitIo, probe.path() + ": is a pipe or terminal; pick needs a file it can seek in"};
    }
    // Standard input that is a file is opened again by its name.
    const std::string name = path == "-" ? "/dev/stdin" : path;

    setCurrent.fRandom = sequential ? 0 : 1;
    setCurrent.fReverse = reversed ? 1 : 0;
    OpenCookieFile(&hfCookie, name.c_str(), &ulFileSize);
    if (openFailed || hfCookie == 0xFFFF) throw ToolError{kExitIo, path + ": cannot open"};
    // As at the program's start: seeded with the time, first show resets the
    // sequential position.
    SeedRandom(USHORT(std::time(nullptr) & 0xFFFF));
    ShowCookie(1, 1, hfCookie, ulFileSize, 1);
    DosClose(hfCookie);
    hfCookie = 0xFFFF;
    if (!textDrawn) throw ToolError{kExitIo, path + ": nothing was chosen"};
    drawnText.push_back('\n');
    Output out("", {});
    out.write(drawnText);
    out.commit();
    return kExitOk;
}

}  // namespace cookietool
