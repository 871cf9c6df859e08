// Saving under fire: the program killed at random moments while it saves
// over and over, and two copies of the program saving at the same moment.
// The profile always holds one whole record that some run wrote, and SQLite
// finds the database sound.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "tests/faults/harness.h"

namespace faults {
namespace {

// Records that differ in every field, so that bytes of two of them mixed
// together match none.
std::vector<COOKIESETTINGS> Records(int salt) {
    std::vector<COOKIESETTINGS> r;
    COOKIESETTINGS a = Record("TIRVASOL.DAT", true, true, 10000);
    a.ptlPos = {100 + salt, 100};
    COOKIESETTINGS b =
        Record("a/rather/long/folder/name/holding/the/cookie/file/of/this/run.dat", false, false, 120000);
    b.fMinutes = 1;
    b.ptlPos = {400, 300 + salt};
    COOKIESETTINGS c = Record("x.dat", true, false, 5000 + ULONG(salt));
    c.ptlPos = {-5, 700};
    for (COOKIESETTINGS* s : {&a, &b, &c}) {
        s->fChanged = 1;
        r.push_back(*s);
    }
    return r;
}

int IndexOf(const std::vector<COOKIESETTINGS>& records, const Bytes& value) {
    for (size_t i = 0; i < records.size(); ++i)
        if (tv::test::RecordBytes(records[i]) == value) return int(i);
    return -1;
}

// One run of the program: it records what it loaded at start, sets the
// record `next` picks (as the dialog would) and answers Yes to the save
// prompt. `before` runs inside the program just before the change.
int RunAndSave(const std::function<COOKIESETTINGS(const Bytes& loaded)>& next, Bytes* loaded,
               const std::function<void()>& before = {}) {
    hl::Script script;
    // A loaded record may name a file that is missing: its open error box
    // waits for OK (an answer no other box takes).
    script.at(50).answer(MBID_OK);
    script.at(100).call([&] {
        *loaded = tv::test::RecordBytes(setCurrent);
        if (before) before();
        setCurrent = next(*loaded);
    });
    script.after(100).closeRequest();
    script.after(100).answer(MBID_YES);
    return tv::test::RunProgram(script);
}

// The record after the loaded one, round the three.
std::function<COOKIESETTINGS(const Bytes&)> Following(const std::vector<COOKIESETTINGS>& records) {
    return [&records](const Bytes& loaded) { return records[size_t(IndexOf(records, loaded) + 1) % records.size()]; };
}

class SaveRace : public ::testing::Test {
protected:
    tv::test::Workspace ws;
    Watchdog watchdog{150, "the save race"};
    void SetUp() override { ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nsgnivas ynaM\r\n"); }
};

TEST_F(SaveRace, KilledWhileSavingNeverLeavesAHalfRecord) {
    const auto records = Records(0);
    const Bytes defaults = tv::test::RecordBytes(Record("TIRVASOL.DAT"));
    std::mt19937 gen(12345);
    int kills = 0, midWrite = 0, saves = 0;

    // A child that saves over and over, reporting each save (or a bad start) on `out`.
    auto startSaver = [&](int out, int in, bool stored) {
        return tv::test::StartChild([&, out, in, stored] {
            ::close(in);
            // Any stderr lines of the profile would only slow the loop down.
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            for (;;) {
                Bytes loaded;
                RunAndSave(Following(records), &loaded);
                // A start must find one whole record, or none before the first save.
                if (IndexOf(records, loaded) < 0 && !(loaded == defaults && !stored)) {
                    Report(out, "bad " + Hex(loaded));
                    return 7;
                }
                Report(out, "saved");
            }
        });
    };

    // How long a child takes to its first save on this machine now (a start
    // costs more under the sanitizers and on a loaded machine): the kills
    // are spread over a window a few times that long, so that some land
    // before, some inside and some after a write.
    int firstSaveUs = 0;
    {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = startSaver(fds[1], fds[0], tv::test::ReadProfileValue(ws.profile()).has_value());
        ASSERT_GT(pid, 0);
        ::close(fds[1]);
        std::string got;
        char buf[256];
        pollfd pfd{fds[0], POLLIN, 0};
        while (got.find("saved") == std::string::npos && got.find("bad ") == std::string::npos &&
               ::poll(&pfd, 1, 30000) > 0) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        firstSaveUs =
            int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ::close(fds[0]);
        ASSERT_NE(got.find("saved"), std::string::npos) << "no first save within 30 s: " << got;
    }
    RecordProperty("first_save_us", firstSaveUs);

    // Until several kills have landed in the middle of a write, within bounds.
    for (; kills < 300 && (midWrite < 5 || kills < 40); ++kills) {
        const bool stored = tv::test::ReadProfileValue(ws.profile()).has_value();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = startSaver(fds[1], fds[0], stored);
        ASSERT_GE(pid, 0);
        ::close(fds[1]);
        // Mostly within twice the time to a first save (40 ms at least);
        // every fourth child gets five times that (200 ms at least), so that
        // several saves also finish.
        const int maxUs = kills % 4 == 3 ? std::max(200000, 5 * firstSaveUs) : std::max(40000, 2 * firstSaveUs);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxUs)(gen)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        ::close(fds[0]);
        ASSERT_EQ(got.find("bad "), std::string::npos) << "a start found: " << got.substr(got.find("bad "));
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
        for (size_t p = 0; (p = got.find("saved", p)) != std::string::npos; ++p) ++saves;

        // A journal left behind: the kill came in the middle of a write.
        if (tv::test::FileExists(ws.profile() + "-journal")) ++midWrite;
        // What the next reader finds (rolling back an unfinished write).
        if (saves == 0 && !tv::test::FileExists(ws.profile())) continue;  // killed before the first save
        ASSERT_EQ(IntegrityCheck(ws.profile()), "ok") << "after kill " << kills;
        auto value = tv::test::ReadProfileValue(ws.profile());
        if (saves > 0 || value) {
            ASSERT_TRUE(value.has_value()) << "the record vanished after kill " << kills;
            ASSERT_EQ(value->size(), 102u);
            ASSERT_GE(IndexOf(records, *value), 0) << "a mixed record after kill " << kills << ": " << Hex(*value);
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("kills_mid_write", midWrite);
    RecordProperty("saves", saves);
    EXPECT_GT(saves, 0) << "no save ever finished: the kills came too soon to test anything";
    EXPECT_GT(midWrite, 0) << "no kill landed inside a write in " << kills << " kills";

    // The program itself starts on the last state and saves again.
    Bytes loaded;
    ASSERT_EQ(RunAndSave(Following(records), &loaded), 0);
    EXPECT_GE(IndexOf(records, loaded), 0);
    auto value = tv::test::ReadProfileValue(ws.profile());
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(IndexOf(records, *value), (IndexOf(records, loaded) + 1) % 3);
}

// ---------------------------------------------------------------- two copies

// What copy `id` (0 or 1) saves in round `r`: two records apart in every field.
COOKIESETTINGS CopyRecord(int id, int r) { return Records(r)[size_t(id)]; }

// A child running copy `id` of the program for `rounds` runs; before each
// save it waits at a barrier with the other copy.
class Copy {
public:
    Copy(int id, int rounds, const std::string& errPath) {
        int up[2], down[2];
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) return;
        pid_ = tv::test::StartChild([&] {
            ::close(up[0]);
            ::close(down[1]);
            std::freopen(errPath.c_str(), "w", stderr);
            for (int r = 0; r < rounds; ++r) {
                Bytes loaded;
                bool released = true;
                int rc = RunAndSave([&](const Bytes&) { return CopyRecord(id, r); }, &loaded,
                                    [&] {
                                        Report(up[1], "ready");
                                        pollfd p{down[0], POLLIN, 0};
                                        char c = 0;
                                        released = ::poll(&p, 1, 20000) == 1 && ::read(down[0], &c, 1) == 1;
                                    });
                if (!released) return 8;
                Report(up[1], "loaded " + Hex(loaded));
                Report(up[1], "saved " + std::to_string(rc));
            }
            return 0;
        });
        ::close(up[1]);
        ::close(down[0]);
        up_ = up[0];
        down_ = down[1];
    }
    ~Copy() {
        if (up_ >= 0) ::close(up_);
        if (down_ >= 0) ::close(down_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The next line from the copy; "" when it ended or stayed silent 20 s.
    std::string line() {
        for (;;) {
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{up_, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) return "";
            char b[512];
            ssize_t n = ::read(up_, b, sizeof b);
            if (n <= 0) return "";
            buf_.append(b, size_t(n));
        }
    }
    void release() { (void)!::write(down_, "g", 1); }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int up_ = -1, down_ = -1;
    std::string buf_;
};

TEST_F(SaveRace, TwoCopiesSavingAtOnceLeaveOneWholeRecord) {
    constexpr int kRounds = 12;
    Copy a(0, kRounds, ws.path("a.err")), b(1, kRounds, ws.path("b.err"));
    std::vector<Bytes> lastRound;
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        ASSERT_EQ(a.line(), "ready");
        ASSERT_EQ(b.line(), "ready");
        a.release();
        b.release();
        std::vector<Bytes> thisRound;
        for (Copy* c : {&a, &b}) {
            std::string loaded = c->line();
            ASSERT_EQ(loaded.compare(0, 7, "loaded "), 0) << loaded;
            Bytes value = FromHex(loaded.substr(7));
            // Each start found what one of the copies saved in the round before.
            if (r > 0) {
                EXPECT_NE(std::find(lastRound.begin(), lastRound.end(), value), lastRound.end()) << Hex(value);
            }
            ASSERT_EQ(c->line(), "saved 0");
            thisRound.push_back(tv::test::RecordBytes(CopyRecord(c == &a ? 0 : 1, r)));
        }
        auto stored = tv::test::ReadProfileValue(ws.profile());
        ASSERT_TRUE(stored.has_value());
        EXPECT_NE(std::find(thisRound.begin(), thisRound.end(), *stored), thisRound.end())
            << "neither copy's record: " << Hex(*stored);
        EXPECT_EQ(IntegrityCheck(ws.profile()), "ok");
        lastRound = thisRound;
    }
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    // Neither copy was refused: both waited their turn. Their stderr holds
    // nothing but the notice that copy b's cookie file (a name only) is missing.
    for (const char* err : {"a.err", "b.err"}) {
        std::istringstream lines(ReadFile(ws.path(err)).value_or(""));
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("tirvasol: cannot open cookie file ", 0), 0u) << err << ": " << line;
    }
}

}  // namespace
}  // namespace faults
