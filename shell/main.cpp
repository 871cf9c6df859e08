// The program's entry. It takes no arguments; --help and --version answer
// without opening a display, anything else is ignored (with a note on stderr,
// so that a name given in the hope of opening it does not vanish unseen).
#include <cstdio>
#include <cstring>

#include "shell/shell.h"

#ifndef TIRVASOL_VERSION
#define TIRVASOL_VERSION "unknown"
#endif

namespace {

const char kUsage[] = "usage: tirvasol [--help | --version]\n";

const char kHelp[] =
    "\n"
    "Shows one saying at a time from the cookie file TIRVASOL.DAT in the current\n"
    "folder, centred in a small window without a title bar, and a new one at every\n"
    "refresh. Drag the window with the left mouse button to move it (or Alt+F7,\n"
    "the arrow keys and Enter); a right click or a double click opens the settings:\n"
    "the cookie file, its storage, random or sequential reading and the interval.\n"
    "The dialog's Close button ends the program.\n"
    "\n"
    "Settings are kept in $USER_INI when set, otherwise in\n"
    "$XDG_CONFIG_HOME/tirvasol/profile.db (~/.config/tirvasol/profile.db).\n"
    "A graphical session is needed (DISPLAY).\n"
    "\n"
    "Other arguments are ignored. Exit codes: 0 normal end, 1 no display or no font.\n"
    "See tirvasol(1) and tirvasol-cookie(1).\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("tirvasol " TIRVASOL_VERSION
                   "\n"
                   "Copyright (c) 2026 The Tirvasol developers\n"
                   "Released under the MIT licence: free to use, change and pass on, without warranty.\n",
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1) {
        std::fprintf(stderr, "tirvasol: takes no arguments, ignoring %d (see tirvasol --help)\n", argc - 1);
    }
    return TirvasolMain();
}
