// Cookie file names that cannot be opened, shared by the tests that give
// them to the program at start and in the settings dialog.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace tv::test {

// Cookie file names the program must refuse without reading or blocking,
// each made in the workspace: `make` returns the name to give the program.
struct BadName {
    const char* name;
    std::string (*make)(const Workspace& ws);
    bool replacesCookieFile;  // makes TIRVASOL.DAT itself the bad file
};

inline void PrintTo(const BadName& c, std::ostream* os) { *os << c.name; }

inline const std::vector<BadName>& BadNames() {
    static const std::vector<BadName> names = {
        {"Directory",
         [](const Workspace& ws) {
             mkdir(ws.path("cookies.d").c_str(), 0755);
             return std::string("cookies.d");
         },
         false},
        // Opening a FIFO without a writer would wait for ever.
        {"Fifo",
         [](const Workspace& ws) {
             mkfifo(ws.path("fifo").c_str(), 0644);
             return std::string("fifo");
         },
         false},
        {"DevZero", [](const Workspace&) { return std::string("/dev/zero"); }, false},
        {"DevUrandom", [](const Workspace&) { return std::string("/dev/urandom"); }, false},
        {"DanglingLink",
         [](const Workspace& ws) {
             symlink(ws.path("gone.dat").c_str(), ws.path("link.dat").c_str());
             return std::string("link.dat");
         },
         false},
        // Regular files on pseudo file systems: views of the kernel's state,
        // whose reads may block or never end.
        {"ProcFile", [](const Workspace&) { return std::string("/proc/self/status"); }, false},
        {"LinkToProcFile",
         [](const Workspace& ws) {
             symlink("/proc/version", ws.path("TIRVASOL.DAT").c_str());
             return std::string("TIRVASOL.DAT");
         },
         true},
        {"SysFile", [](const Workspace&) { return std::string("/sys/kernel/uevent_seqnum"); }, false},
        {"LinkToFifo",
         [](const Workspace& ws) {
             mkfifo(ws.path("fifo2").c_str(), 0644);
             symlink(ws.path("fifo2").c_str(), ws.path("TIRVASOL.DAT").c_str());
             return std::string("TIRVASOL.DAT");
         },
         true},
    };
    return names;
}

}  // namespace tv::test
