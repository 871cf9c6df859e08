/*
 * Scripts what a user does, builds settings records, and runs test bodies in forked children whose
 * findings come back over a pipe. In a child, Report and ReportRun write one line per fact. The
 * parent's RunChild gathers those lines still escaped, and Lines then picks them by tag and
 * unescapes them. Watchdog relies on the process's single alarm and one static message buffer, so
 * only one can be active at a time.
 */
#include "tests/faults/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace faults {

// Zeroing the whole struct first gives padding and unused bytes fixed values, since tests compare
// records byte for byte.
COOKIESETTINGS Record(const std::string& name, bool reversed, bool random, ULONG refreshMs) {
    COOKIESETTINGS set;
    std::memset(&set, 0, sizeof set);
    SetDefaultSettings(&set);
    std::memset(set.szFileName, 0, sizeof set.szFileName);
    // Copies at most size minus one bytes, so the zeroed last byte ends the string; a longer name
    // is cut without notice.
    std::strncpy(set.szFileName, name.c_str(), sizeof set.szFileName - 1);
    set.fReverse = reversed ? 1 : 0;
    set.fRandom = random ? 1 : 0;
    set.ulRefresh = refreshMs;
    return set;
}

COOKIESETTINGS StartRecord() {
    COOKIESETTINGS set = Record("TIRVASOL.DAT");
    set.ptlPos = {100, 200};
    set.fChanged = 0;
    return set;
}

// ASSERT_EQ leaves only this function, so the caller carries on after a failed open.
void Exec(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h) << ": " << sql;
    sqlite3_close(h);
}

// With the frame at (100, 200) the press is at (250, 205) and the release at (450, 305), so the
// saved position becomes (300, 300).
void MoveAndSave(hl::Script& script, POINTL frameAt) {
    int x = int(frameAt.x) + 150, y = int(frameAt.y) + 5;
    script.after(100).press(x, y);
    script.after(50).move(x + 200, y + 100);
    script.after(50).release(x + 200, y + 100);
    // 10500 ms outlasts the 10000 ms interval that Record sets by default.
    script.after(10500).closeRequest();  // a refresh in between
    script.after(100).answer(MBID_YES);
}

// ---------------------------------------------------------------- dialog

namespace {

constexpr int kClientX = 40, kClientY = 6;  // a point inside the client at the origin

}  // namespace

void OpenDialog(hl::Script& s) { s.click(kClientX, kClientY, 2).after(100); }

// The control's centre is looked up while the script is being built, so the dialog need not be
// open yet.
void Retype(hl::Script& s, USHORT id, const std::string& text) {
    POINTL p = tv::test::DialogControlCentre(id);
    s.doubleClick(int(p.x), int(p.y)).after(20);
    s.type(text).after(50);
}

void ClickControl(hl::Script& s, USHORT id) {
    POINTL p = tv::test::DialogControlCentre(id);
    s.click(int(p.x), int(p.y)).after(50);
}

// ---------------------------------------------------------------- watchdog

// An alarm rather than a thread: the tests fork, and a thread caught inside
// malloc at the fork would leave the child's allocator locked for ever.
namespace {

char g_alarmMessage[256];

// Restricted to write and _Exit: stdio or exit could block on a lock held by the code the signal
// interrupted.
void OnAlarm(int) {
    ssize_t n = ::write(2, g_alarmMessage, std::strlen(g_alarmMessage));
    (void)n;
    std::_Exit(3);
}

}  // namespace

// The message is formatted before the alarm is armed, leaving the handler nothing to build. A
// forked child does not inherit a pending alarm; RunChild's own time limit covers it.
Watchdog::Watchdog(int seconds, const std::string& what) {
    std::snprintf(g_alarmMessage, sizeof g_alarmMessage, "FAILED: %s did not end within %d s: the program hangs\n",
                  what.c_str(), seconds);
    std::signal(SIGALRM, OnAlarm);
    ::alarm(unsigned(seconds));
}

Watchdog::~Watchdog() {
    ::alarm(0);
    // Restored only after the alarm is cancelled, as a SIGALRM under the default action would kill
    // the process without the message.
    std::signal(SIGALRM, SIG_DFL);
}

// ---------------------------------------------------------------- children

namespace {

// Escapes the backslash too, so that Unescape can reverse it: "a|b" becomes "a\x7Cb". The unsigned
// char keeps high bytes to two hex digits.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '\\' || c == '|' || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs four characters from i on; a shorter tail such as "\x4" is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// A pipe may accept only part of a line, so the loop goes on from off; an error other than EINTR
// drops the rest silently.
void Report(int fd, const std::string& line) {
    std::string l = line + "\n";
    size_t off = 0;
    while (off < l.size()) {
        ssize_t n = ::write(fd, l.data() + off, l.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += size_t(n);
    }
}

void ReportRun(int fd) {
    for (const auto& t : ClientTexts()) Report(fd, "text " + Escape(t));
    for (const auto& b : hl::MessageBoxes())
        Report(fd, "box " + Escape(b.text) + "|" + Escape(b.title) + "|" + std::to_string(b.result) + "|" +
                       (b.answeredByDefault ? "default" : "answered"));
}

std::vector<std::string> Lines(const ChildOutcome& outcome, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& l : outcome.lines)
        if (l.compare(0, tag.size() + 1, tag + " ") == 0) out.push_back(Unescape(l.substr(tag.size() + 1)));
    return out;
}

ChildOutcome RunChild(const std::function<int(int reportFd)>& body, int timeoutMs,
                      const std::function<void(pid_t, const std::string&)>& onLine) {
    ChildOutcome outcome;
    int fds[2];
    // Close-on-exec keeps a program started by the body from holding the write end open and
    // delaying end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    pid_t pid = tv::test::StartChild([&] {
        ::close(fds[0]);
        return body(fds[1]);
    });
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return outcome;
    }
    ::close(fds[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string pending;
    bool open = true;
    while (open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // On a poll timeout the loop returns to the deadline check, which does the killing.
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only when every write end is closed, hence the parent closing its copy
        // before the loop. Text after the last newline is discarded.
        if (n <= 0) {
            open = false;
            break;
        }
        pending.append(buf, size_t(n));
        // One read may bring several lines or part of one; an unfinished piece waits in pending.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            outcome.lines.push_back(line);
            if (onLine) onLine(pid, line);
        }
    }
    ::close(fds[0]);

    // The pipe closes when the child ends; wait for it within what is left.
    int status = 0;
    for (;;) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return outcome;
        }
        // A child can close its pipe and still run on, so the deadline applies here too; timedOut
        // ensures a single kill.
        if (std::chrono::steady_clock::now() > deadline && !outcome.timedOut) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // After a timeout kill, exited stays false, code stays -1 and signal is SIGKILL.
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

bool BecomeOrdinaryUser() {
    if (::geteuid() != 0) return true;
    // Groups and gid must change before setuid, which gives up the right to change them. The
    // switch cannot be undone, so call this only in a child.
    if (::setgroups(0, nullptr) != 0) return false;
    if (::setgid(kGroupId) != 0) return false;
    if (::setuid(kUserId) != 0) return false;
    return ::geteuid() == kUserId;
}

std::string IntegrityCheck(const std::string& dbPath) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // Without the CREATE flag a missing file yields "cannot open" instead of a new, empty
    // database.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        result.clear();
        // Called once per result row; several problems are joined with "; ".
        auto cb = [](void* out, int n, char** values, char**) {
            auto* s = static_cast<std::string*>(out);
            if (!s->empty()) *s += "; ";
            if (n > 0) *s += values[0] ? values[0] : "NULL";
            return 0;
        };
        char* err = nullptr;
        if (sqlite3_exec(db, "PRAGMA integrity_check", cb, &result, &err) != SQLITE_OK) {
            result = std::string("error: ") + (err ? err : "?");
            sqlite3_free(err);
        }
    }
    // Also needed after a failed open, which usually still allocates a handle; closing null does
    // nothing.
    sqlite3_close(db);
    return result;
}

}  // namespace faults
