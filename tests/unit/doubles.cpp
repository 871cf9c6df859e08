#include "doubles.h"

namespace doubles {

std::vector<Drawn> drawn;
std::vector<Filled> filled;
std::vector<LONG> backMixes;
std::vector<Box> boxes;
RECTL clientRect{0, 0, 480, 24};

void Clear() {
    drawn.clear();
    filled.clear();
    backMixes.clear();
    boxes.clear();
}

}  // namespace doubles

BOOL WinQueryWindowRect(HWND, RECTL* prclDest) {
    *prclDest = doubles::clientRect;
    return TRUE;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
    doubles::filled.push_back({hps, *prcl, lColor});
    return TRUE;
}

BOOL GpiSetBackMix(HPS, LONG lMixMode) {
    doubles::backMixes.push_back(lMixMode);
    return TRUE;
}

SHORT WinDrawText(HPS hps, SHORT cchText, const CHAR* pchText, RECTL* prcl, LONG clrFore, LONG clrBack, USHORT rgfCmd) {
    // Reading up to the NUL is what the real call does; ASan reports it if
    // the text has none inside its buffer.
    std::string text = cchText < 0 ? std::string(pchText) : std::string(pchText, size_t(cchText));
    doubles::drawn.push_back({hps, text, cchText, *prcl, clrFore, clrBack, rgfCmd});
    return SHORT(text.size());
}

USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT idWindow, USHORT flStyle) {
    doubles::boxes.push_back({hwndParent, hwndOwner, pszText, pszCaption, idWindow, flStyle});
    return MBID_OK;
}
