// Shared pieces of the fault tests: records to store, the texts a run drew,
// a watchdog that turns a hang into a failure, and child processes that run
// the program (or anything else) with a report pipe and a time limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "tests/support/cases.h"
#include "tests/support/child.h"
#include "tests/support/program_run.h"

namespace faults {

namespace hl = tv::headless;
using tv::test::Bytes;

inline constexpr const char kOpenError[] = "Sorry, Error opening Cookie file.";
inline constexpr const char kOutOfCookies[] = " Me so soree, out of cookies at this time.";
inline constexpr const char kOutOfCookiesRev[] = "Me so soree, out of cookies at this time. ";

// A record as the program stores it: the defaults with the given name,
// storage, access mode and interval.
COOKIESETTINGS Record(const std::string& name, bool reversed = true, bool random = true, ULONG refreshMs = 10000);
// The record stored before a run of the profile tests: the frame at (100, 200).
COOKIESETTINGS StartRecord();

// Runs SQL on a database file, as another program changing the profile would.
void Exec(const std::string& db, const std::string& sql);

// Drags the window by (200, 100) from a point inside the client, whose lower
// left corner is near `frameAt`, then closes it and answers Yes to the prompt.
void MoveAndSave(hl::Script& script, POINTL frameAt);

using tv::test::CaseName;
using tv::test::ClientTexts;

// Ends the whole test process with a message when it is still alive after
// `seconds`; a hang then fails its test at once instead of at the CTest limit.
class Watchdog {
public:
    Watchdog(int seconds, const std::string& what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

// Driving the settings dialog as a user does, with the main window at its
// first-start place (client at the screen's origin).
// A button-2 click on the client opens the dialog; steps follow 100 ms later.
void OpenDialog(hl::Script& s);
// Replaces a field's text (a double click selects all of it) or clicks a button.
void Retype(hl::Script& s, USHORT id, const std::string& text);
void ClickControl(hl::Script& s, USHORT id);

// The outcome of a child process.
struct ChildOutcome {
    bool exited = false;             // ended by exit/_exit
    int code = -1;                   // its exit code
    int signal = 0;                  // the signal that ended it
    bool timedOut = false;           // killed by RunChild after the time limit
    std::vector<std::string> lines;  // what it wrote to its report pipe
};

// Forks; the child runs body(reportFd) and exits with its result. The parent
// collects the report lines (calling onLine for each as it arrives, with the
// child's pid) until the child ends, and kills it after `timeoutMs`.
ChildOutcome RunChild(const std::function<int(int reportFd)>& body, int timeoutMs,
                      const std::function<void(pid_t, const std::string&)>& onLine = {});

// Writes one line to a report pipe (a newline is added).
void Report(int fd, const std::string& line);
// Reports the client texts and message boxes of the last run as lines
// "text <bytes>" and "box <text>|<title>|<result>|<default>"; bytes that
// could break a line are escaped as \xNN.
void ReportRun(int fd);
// The unescaped rest of every line that starts with `tag` and a space.
std::vector<std::string> Lines(const ChildOutcome& outcome, const std::string& tag);

// In a child process: gives up root for an ordinary user, so that file
// permissions apply as they do for a user. True when the process is not root
// or the switch worked.
bool BecomeOrdinaryUser();
// The uid/gid BecomeOrdinaryUser switches to.
inline constexpr uid_t kUserId = 65534;
inline constexpr gid_t kGroupId = 65534;

// Byte-for-byte content of a file ("" when missing) and the result of
// PRAGMA integrity_check on a database ("ok" when sound).
std::string IntegrityCheck(const std::string& dbPath);

}  // namespace faults
