// A profile the program cannot use as it wants: without the table, locked by
// another process, in a read-only folder, on a full disk. The program keeps
// running, ends with exit code 0, and the file keeps every byte it had.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "tests/faults/harness.h"
#include "tests/support/prompts.h"

namespace faults {
namespace {

using tv::test::Look;
using tv::test::Seen;

class ProfileFault : public ::testing::Test {
protected:
    tv::test::Workspace ws;
    Watchdog watchdog{90, "a run of the program"};

    void SetUp() override { ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nenivid si rorre oT\r\n"); }
    void store(const COOKIESETTINGS& set) { tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(set)); }

    // After the run: the prompt was asked and answered Yes, the window kept
    // refreshing, the profile holds exactly `before`.
    void expectSaveRefusedAndFileKept(const std::string& path, const std::string& before) {
        ASSERT_EQ(hl::MessageBoxes().size(), 1u);
        tv::test::ExpectSavePrompt(hl::MessageBoxes()[0]);
        EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_YES);
        EXPECT_GE(ClientTexts().size(), 2u);
        EXPECT_EQ(ReadFile(path).value_or(""), before) << "the profile was changed";
        EXPECT_EQ(IntegrityCheck(path), "ok");
    }
};

TEST_F(ProfileFault, DatabaseWithoutTheTableIsNeitherUsedNorChanged) {
    Exec(ws.profile(),
         "CREATE TABLE notes(day TEXT, line TEXT);"
         "INSERT INTO notes VALUES('monday', 'somebody else''s database');");
    const std::string before = ReadFile(ws.profile()).value_or("");

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script, {-1, -1});
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    COOKIESETTINGS defaults = Record("TIRVASOL.DAT");
    EXPECT_EQ(seen.record, tv::test::RecordBytes(defaults));
    EXPECT_EQ(seen.client.xLeft, 0);
    EXPECT_EQ(seen.client.yBottom, 0);
    expectSaveRefusedAndFileKept(ws.profile(), before);
}

// Damaged files found by the profile fuzzer: an index page that lost its
// entries, so that a write goes in but no load finds it again; an
// auto-vacuum database whose header and pointer map disagree, which the
// commit itself rearranges. The program starts with its defaults and, after
// Yes, writes nothing rather than a record it could never read.
class DamagedProfile : public ProfileFault, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedProfile, IsNotWrittenTo) {
    ws.writeFile("profile.db", ReadFile(std::string(TV_PROFILE_SEEDS) + "/" + GetParam()).value_or(""));
    ASSERT_EQ(chmod(ws.profile().c_str(), 0600), 0);
    const std::string before = ReadFile(ws.profile()).value_or("");
    ASSERT_GT(before.size(), 0u);

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script, {-1, -1});
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(seen.record, tv::test::RecordBytes(Record("TIRVASOL.DAT")));
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_YES);
    EXPECT_TRUE(ReadFile(ws.profile()).value_or("") == before) << "a record went into a file that cannot give it back";
    for (const char* side : {"-journal", "-wal"}) EXPECT_FALSE(tv::test::FileExists(ws.profile() + side)) << side;
}

INSTANTIATE_TEST_SUITE_P(Fuzzed, DamagedProfile, ::testing::Values("damaged-index.db", "damaged-autovacuum.db"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string n = p.param;
                             return n.substr(8, n.find('.') - 8);  // after "damaged-"
                         });

// A tool may have switched the database to write-ahead logging; it stays a
// profile the program reads and writes.
TEST_F(ProfileFault, WriteAheadLogProfileFromAToolIsReadAndWritten) {
    const COOKIESETTINGS stored = StartRecord();
    Exec(ws.profile(), "PRAGMA journal_mode=WAL");
    store(stored);

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script, stored.ptlPos);
    ASSERT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_EQ(seen.record, tv::test::RecordBytes(stored));

    auto value = tv::test::ReadProfileValue(ws.profile());
    ASSERT_TRUE(value.has_value());
    COOKIESETTINGS saved = tv::test::RecordFromBytes(*value);
    EXPECT_EQ(LONG(saved.ptlPos.x), 300);
    EXPECT_EQ(LONG(saved.ptlPos.y), 300);
    EXPECT_EQ(IntegrityCheck(ws.profile()), "ok");
}

// Stored intervals that make no sense as a refresh rate: 0 and 1 ms (below
// the shortest period the timer allows), and weeks (0x80000000 ms is where a
// signed count would turn negative). The program still answers the user
// between ticks, and the record keeps the stored value beside the user's change.
class StoredInterval : public ProfileFault, public ::testing::WithParamInterface<ULONG> {};

TEST_P(StoredInterval, ProgramStaysResponsiveAndKeepsTheValue) {
    COOKIESETTINGS stored = StartRecord();
    stored.ulRefresh = GetParam();
    store(stored);

    hl::Script script;
    script.at(2000);
    MoveAndSave(script, stored.ptlPos);
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    const uint64_t end = hl::Now();
    EXPECT_LT(end, 60000u) << "the run went on long after the close";
    auto texts = tv::test::TextsDrawnIn(hwndClient);
    ASSERT_FALSE(texts.empty());
    // No more than one show per 50 ms, the shortest period, plus the paints.
    EXPECT_LE(texts.size(), end / 50 + 5);
    if (GetParam() >= 1000000) {
        EXPECT_LE(texts.size(), 3u) << "ticks of a timer of weeks";
    }

    auto value = tv::test::ReadProfileValue(ws.profile());
    ASSERT_TRUE(value.has_value());
    COOKIESETTINGS saved = tv::test::RecordFromBytes(*value);
    EXPECT_EQ(ULONG(saved.ulRefresh), GetParam());
    EXPECT_EQ(LONG(saved.ptlPos.x), 300) << "the drag between the ticks was lost";
    EXPECT_EQ(LONG(saved.ptlPos.y), 300);
}

INSTANTIATE_TEST_SUITE_P(Intervals, StoredInterval, ::testing::Values(0u, 1u, 0xFFFFFFFFu, 0x80000000u));

// ---------------------------------------------------------------- locked by another process

struct LockCase {
    const char* name;
    const char* begin;       // how the other process starts its transaction
    bool readersGetThrough;  // whether the program still loads the stored record
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// Another process that holds a write transaction with an uncommitted change
// from construction until destruction, then rolls it back.
class OtherWriter {
public:
    OtherWriter(const std::string& db, const char* begin) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = tv::test::StartChild([&] {
            ::close(ready[0]);
            ::close(release[1]);
            sqlite3* h = nullptr;
            bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
                      sqlite3_exec(h, begin, nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_exec(h, "UPDATE profile SET value = x'00'", nullptr, nullptr, nullptr) == SQLITE_OK;
            char c = ok ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            char buf;
            while (::read(release[0], &buf, 1) > 0) {}
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(h);
            return 0;
        });
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 'n';
        locked_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~OtherWriter() { finish(); }
    void finish() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

class LockedProfile : public ProfileFault, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockedProfile, RunGoesOnAndTheOtherWritersWorkIsKept) {
    const COOKIESETTINGS stored = StartRecord();
    store(stored);
    const std::string before = ReadFile(ws.profile()).value_or("");

    OtherWriter other(ws.profile(), GetParam().begin);
    ASSERT_TRUE(other.locked());
    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script, GetParam().readersGetThrough ? stored.ptlPos : POINTL{-1, -1});
    int rc = tv::test::RunProgram(script);
    other.finish();

    EXPECT_EQ(rc, 0);
    if (GetParam().readersGetThrough) {
        EXPECT_EQ(seen.record, tv::test::RecordBytes(stored));
    } else {
        EXPECT_EQ(seen.record, tv::test::RecordBytes(Record("TIRVASOL.DAT")));
    }
    expectSaveRefusedAndFileKept(ws.profile(), before);
    EXPECT_EQ(tv::test::ReadProfileValue(ws.profile()), tv::test::RecordBytes(stored));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedProfile,
                         ::testing::Values(LockCase{"WriteTransaction", "BEGIN IMMEDIATE", true},
                                           LockCase{"ExclusiveTransaction", "BEGIN EXCLUSIVE", false}),
                         CaseName());

// ---------------------------------------------------------------- read-only folder, full disk

// Runs the program in a child process prepared by `limit` (which returns a
// reason to skip, or ""): it moves the window and saves, and reports what it
// drew and showed and the record it had at 100 ms.
ChildOutcome RunLimited(const std::function<std::string()>& limit, POINTL frameAt) {
    return RunChild(
        [&](int fd) {
            std::string skip = limit();
            if (!skip.empty()) {
                Report(fd, "skip " + skip);
                return 0;
            }
            Seen seen;
            hl::Script script;
            script.at(100).call(Look(seen));
            MoveAndSave(script, frameAt);
            int rc = tv::test::RunProgram(script);
            ReportRun(fd);
            Report(fd, "record " + Hex(seen.record));
            return rc;
        },
        60000);
}

void ExpectChildSavedNothing(const ChildOutcome& out) {
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out" : "");
    EXPECT_EQ(out.code, 0);
    auto boxes = Lines(out, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], tv::test::kSavePromptReport + "6|answered");
    EXPECT_GE(Lines(out, "text").size(), 2u) << "the window stopped refreshing";
}

TEST_F(ProfileFault, ReadOnlyFolderKeepsTheFileAndCreatesNothing) {
    // The profile lives in its own folder that the user may not write to.
    const std::string cfg = ws.path("cfg");
    ASSERT_EQ(mkdir(cfg.c_str(), 0755), 0);
    const std::string db = cfg + "/profile.db";
    const COOKIESETTINGS stored = StartRecord();
    tv::test::WriteProfileValue(db, tv::test::RecordBytes(stored));
    const std::string before = ReadFile(db).value_or("");
    ASSERT_EQ(chmod(ws.dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(db.c_str(), 0644), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(cfg.c_str(), kUserId, kGroupId), 0);
        ASSERT_EQ(chown(db.c_str(), kUserId, kGroupId), 0);
    }
    ASSERT_EQ(chmod(cfg.c_str(), 0555), 0);

    struct Case {
        const char* name;
        std::string ini;
        bool loads;
    };
    for (const Case& c : {Case{"existing profile", db, true}, Case{"new profile", cfg + "/sub/profile.db", false}}) {
        SCOPED_TRACE(c.name);
        setenv("USER_INI", c.ini.c_str(), 1);
        ChildOutcome out =
            RunLimited([] { return BecomeOrdinaryUser() ? std::string() : std::string("cannot give up root"); },
                       c.loads ? stored.ptlPos : POINTL{-1, -1});
        if (!Lines(out, "skip").empty()) GTEST_SKIP() << Lines(out, "skip")[0];
        ExpectChildSavedNothing(out);
        ASSERT_EQ(Lines(out, "record").size(), 1u);
        EXPECT_EQ(Lines(out, "record")[0], Hex(tv::test::RecordBytes(c.loads ? stored : Record("TIRVASOL.DAT"))));
        EXPECT_EQ(ReadFile(db).value_or(""), before);
        EXPECT_FALSE(tv::test::FileExists(cfg + "/sub"));
        EXPECT_FALSE(tv::test::FileExists(db + "-journal"));
    }
    setenv("USER_INI", ws.profile().c_str(), 1);
    chmod(cfg.c_str(), 0755);
    EXPECT_EQ(IntegrityCheck(db), "ok");
}

// No write may grow any file past 1 KiB: the journal the save needs cannot
// be written, as on a full disk.
std::string FillDisk() {
    struct rlimit lim {
        1024, 1024
    };
    std::signal(SIGXFSZ, SIG_IGN);
    return setrlimit(RLIMIT_FSIZE, &lim) == 0 ? std::string() : std::string("cannot limit file sizes");
}

TEST_F(ProfileFault, FullDiskKeepsTheStoredRecord) {
    const COOKIESETTINGS stored = StartRecord();
    store(stored);
    const std::string before = ReadFile(ws.profile()).value_or("");

    ChildOutcome out = RunLimited(FillDisk, stored.ptlPos);
    if (!Lines(out, "skip").empty()) GTEST_SKIP() << Lines(out, "skip")[0];
    ExpectChildSavedNothing(out);
    EXPECT_EQ(Lines(out, "record"), std::vector<std::string>{Hex(tv::test::RecordBytes(stored))});
    EXPECT_EQ(ReadFile(ws.profile()).value_or(""), before);
    EXPECT_EQ(IntegrityCheck(ws.profile()), "ok");
    EXPECT_EQ(tv::test::ReadProfileValue(ws.profile()), tv::test::RecordBytes(stored));
}

// A first save that fails for lack of room must not leave a file that keeps
// later saves out once there is room again.
TEST_F(ProfileFault, FirstSaveOnFullDiskDoesNotBlockTheNextOne) {
    ChildOutcome out = RunLimited(FillDisk, {-1, -1});
    if (!Lines(out, "skip").empty()) GTEST_SKIP() << Lines(out, "skip")[0];
    ExpectChildSavedNothing(out);

    Seen seen;
    hl::Script again;
    again.at(100).call(Look(seen));
    MoveAndSave(again, {-1, -1});
    ASSERT_EQ(tv::test::RunProgram(again), 0);
    auto value = tv::test::ReadProfileValue(ws.profile());
    ASSERT_TRUE(value.has_value()) << "the save after the full disk was lost";
    COOKIESETTINGS saved = tv::test::RecordFromBytes(*value);
    EXPECT_EQ(LONG(saved.ptlPos.x), 199);
    EXPECT_EQ(LONG(saved.ptlPos.y), 99);
    EXPECT_EQ(IntegrityCheck(ws.profile()), "ok");
}

}  // namespace
}  // namespace faults
