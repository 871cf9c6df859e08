// tirvasol-cookie pick: one saying chosen by the program's own cookie code
// (position choice, read window, extraction), printed instead of drawn. Only
// the pure part of the cookie source is linked, so the tool starts without a
// display, a font or a profile.
#include <cstdio>
#include <ctime>
#include <string>

#include "cookie/cookie.h"
#include "tools/cookie_tool.h"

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

    HFILE hf = 0xFFFF;
    ULONG size = 0;
    if (OpenCookie(name.c_str(), &hf, &size) != NO_ERROR)
        throw ToolError{kExitIo, path + ": cannot open (" + DosDescribeOpenFailure() + ")"};
    // As at the program's start: seeded with the time, first show resets the
    // sequential position.
    SeedRandom(USHORT(std::time(nullptr) & 0xFFFF));
    CHAR saying[82];
    PickCookie(hf, size, 1, sequential ? 0 : 1, reversed ? 1 : 0, saying);
    DosClose(hf);
    std::string text = std::string(saying + 1) + "\n";
    Output out("", {});
    out.write(text);
    out.commit();
    return kExitOk;
}

}  // namespace cookietool
