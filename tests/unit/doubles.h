// Records of the window-system calls the cookie source makes.
#pragma once

#include <string>
#include <vector>

#include "platform/api.h"
#include "tests/support/files.h"

namespace doubles {

struct Drawn {
    HPS hps = 0;
    std::string text;
    SHORT cch = 0;
    RECTL rect{};
    LONG fore = 0;
    LONG back = 0;
    USHORT flags = 0;
};
struct Filled {
    HPS hps = 0;
    RECTL rect{};
    LONG color = 0;
};
struct Box {
    HWND parent = 0;
    HWND owner = 0;
    std::string text;
    std::string title;
    USHORT id = 0;
    USHORT style = 0;
};

extern std::vector<Drawn> drawn;
extern std::vector<Filled> filled;
extern std::vector<LONG> backMixes;
extern std::vector<Box> boxes;
// The client rectangle WinQueryWindowRect reports.
extern RECTL clientRect;

void Clear();

}  // namespace doubles
