// The user profile on real files: round trips, where the file lives, files
// that are not profiles, locks held by other processes, crashes mid-write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/profile_fixture.h"

using namespace tvtest;

namespace {

// SQLite keeps the text of a CREATE TABLE statement, so the tests compare this string with
// sqlite_master character by character. It also builds fixture files that must count as real
// profiles.
const char* const kSchema =
    "CREATE TABLE profile(app TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY(app, key))";

// A stored record that a read would find.
const std::string kStored = "INSERT INTO profile VALUES('TIRVASOL', 'SETTINGS', zeroblob(102))";

// The mask leaves the nine read, write and execute bits and drops set-id and sticky bits.
fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// ---------------------------------------------------------------- round trips

TEST_F(ProfileTest, StoredRecordReadsBackWhole) {
    // Two different records, so the read after the second write cannot pass by returning the first
    // value.
    const std::string first = Record(1, 1), second = Record(2, 7);
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", first));
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 102), first);

    // A second write replaces the value; the table keeps one row and the schema.
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", second));
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 102), second);
    EXPECT_EQ(Sql(profile_, "SELECT count(*) FROM profile"), "1");
    EXPECT_EQ(Sql(profile_, "SELECT sql FROM sqlite_master WHERE name = 'profile'"), kSchema);
    // A BLOB column converts nothing, so the storage class shows how the value was bound: a blob
    // and not text.
    EXPECT_EQ(Sql(profile_, "SELECT typeof(value) FROM profile"), "blob");
    // SQLite removes its rollback journal on commit; one left behind would mean a transaction that
    // never finished.
    EXPECT_FALSE(fs::exists(profile_.string() + "-journal"));
}

TEST_F(ProfileTest, EntriesAreKeptApartByApplicationAndKey) {
    // Names full of SQL syntax are only data.
    const std::string odd = "x'); DROP TABLE profile; --";
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", "a"));
    ASSERT_TRUE(Put("TIRVASOL", odd, "b"));
    ASSERT_TRUE(Put(odd, "SETTINGS", "c"));
    // Differs from the first entry in letter case alone and must still become a row of its own.
    ASSERT_TRUE(Put("tirvasol", "SETTINGS", "d"));

    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), "a");
    EXPECT_EQ(Get("TIRVASOL", odd), "b");
    EXPECT_EQ(Get(odd, "SETTINGS"), "c");
    EXPECT_EQ(Get("tirvasol", "SETTINGS"), "d");
    EXPECT_EQ(Get("TIRVASOL", "OTHER"), std::nullopt);
    // Four rows also show that the odd name neither dropped the table nor overwrote another entry.
    EXPECT_EQ(Sql(profile_, "SELECT count(*) FROM profile"), "4");
}

TEST_F(ProfileTest, QueryReadsOnlyAValueThatFitsTheBuffer) {
    // The rows sit around the limit: a value as long as the room is read, one byte more is
    // refused, and an empty value is found with length 0. With no room at all even one byte does
    // not fit.
    struct Case {
        size_t stored;
        USHORT room;
        bool found;  // with all `stored` bytes
    } cases[] = {{102, 102, true}, {10, 102, true},    {0, 102, true},  {103, 102, false},
                 {102, 50, false}, {4096, 103, false}, {102, 0, false}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + ", room " + std::to_string(c.room));
        std::string value(c.stored, '\0');
        // Neighbouring bytes differ (1, 8, 15, ...), so a shifted or repeated copy would not
        // compare equal.
        for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 7 + 1);
        ASSERT_TRUE(Put("APP", "KEY", value));

        // Sixteen extra bytes beyond the announced room catch a write past its end.
        std::string buf(c.room + 16, '\xEE');
        // Goes in as the room and comes back as the length of the value, or unchanged when the
        // query fails.
        USHORT cb = c.room;
        EXPECT_EQ(WinQueryProfileData(0, "APP", "KEY", buf.data(), &cb), c.found ? TRUE : FALSE);
        if (c.found) {
            EXPECT_EQ(cb, c.stored);
            EXPECT_EQ(buf.substr(0, c.stored), value);
            // Only the value's own bytes may be written: with 10 stored and room for 102, the
            // remaining 108 bytes still hold the filler.
            EXPECT_EQ(buf.substr(c.stored), std::string(c.room + 16 - c.stored, '\xEE'));
        } else {
            EXPECT_EQ(cb, c.room);
            EXPECT_EQ(buf, std::string(c.room + 16, '\xEE')) << "a value that does not fit was read";
        }
    }
}

// Bytes this process has read from files so far.
uint64_t BytesRead() {
    // The file consists of name and number pairs, and the name keeps its colon when read this way.
    // rchar counts what read calls return, page cache included, so a cached file does not hide a
    // read.
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    // Zero means the counter was not found; the caller asserts against it before relying on a
    // difference.
    return 0;
}

TEST_F(ProfileTest, HugeValueIsNeitherReadNorInTheWayOfASave) {
    constexpr uint64_t kHuge = 96u << 20;
    // Written by SQL directly, since the length argument used for a query is a USHORT and could
    // not describe 96 MiB.
    ASSERT_EQ(Sql(profile_, std::string(kSchema) + "; INSERT INTO profile VALUES('TIRVASOL', 'SETTINGS', zeroblob(" +
                                std::to_string(kHuge) + "))"),
              "");
    ASSERT_GT(fs::file_size(profile_), kHuge);
    const uint64_t before = BytesRead();
    ASSERT_GT(before, 0u) << "no /proc/self/io";
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 103), std::nullopt);
    // A sixteenth is 6 MiB, ample for the database pages a lookup needs and far below the value
    // itself.
    EXPECT_LT(BytesRead() - before, kHuge / 16) << "the value was read";

    // The oversized value must not block the entry: a save replaces it like any other.
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(6, 6)));
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 102), Record(6, 6));
}

// ---------------------------------------------------------------- where the file lives

TEST_F(ProfileTest, MissingFolderIsCreatedOnlyByAWrite) {
    UseProfile(dir_ / "a" / "b" / "profile.db");
    std::string buf(102, '\0');
    USHORT cb = 102;
    // Called directly, with a buffer of the usual size, so the only reason to fail is the missing
    // file.
    EXPECT_FALSE(WinQueryProfileData(0, "TIRVASOL", "SETTINGS", buf.data(), &cb));
    EXPECT_FALSE(fs::exists(dir_ / "a")) << "a query created something";

    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(3, 3)));
    // Each folder that had to be made is open to its owner alone, the intermediate one included,
    // and the file gets owner read and write only.
    EXPECT_EQ(Mode(dir_ / "a"), fs::perms::owner_all);
    EXPECT_EQ(Mode(dir_ / "a" / "b"), fs::perms::owner_all);
    EXPECT_EQ(Mode(profile_), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(3, 3));
}

TEST_F(ProfileTest, DefaultLocationFollowsTheEnvironment) {
    // A null pointer stands for a variable that is not set and "" for one set to nothing. Both
    // must lead to the next choice in line: USER_INI, then an absolute XDG_CONFIG_HOME, then
    // .config under HOME.
    struct Case {
        const char* name;
        const char* userIni;  // relative to the test folder unless empty
        const char* xdg;      // absolute within the test folder when it starts with '/'
        const char* expected;
    } cases[] = {
        {"xdg", nullptr, "/xdg", "xdg/tirvasol/profile.db"},
        {"empty USER_INI", "", "/xdg", "xdg/tirvasol/profile.db"},
        {"xdg unset", nullptr, nullptr, "home/.config/tirvasol/profile.db"},
        {"xdg relative", nullptr, "relative", "home/.config/tirvasol/profile.db"},
        {"xdg empty", nullptr, "", "home/.config/tirvasol/profile.db"},
        {"USER_INI wins", "mine.ini", "/xdg", "mine.ini"},
    };
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    // An empty folder of its own, so that a relative path taken at face value would leave
    // something visible here.
    fs::current_path(dir_ / "cwd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ini = c.userIni ? (*c.userIni ? (dir_ / c.userIni).string() : "") : "";
        // Joined as strings on purpose: the path operator / would discard dir_ when the right side
        // starts with a slash.
        std::string xdg = c.xdg ? (c.xdg[0] == '/' ? dir_.string() + c.xdg : c.xdg) : "";
        // Named objects, so that the three settings last through the calls below and not just for
        // this statement.
        EnvVar iniVar("USER_INI", c.userIni ? ini.c_str() : nullptr);
        EnvVar xdgVar("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
        EnvVar homeVar("HOME", (dir_ / "home").c_str());

        // The case name is the stored value, which tells this pass's file from one written by
        // another case.
        ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", c.name));
        EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), c.name);
        // Opens the expected path without going through the profile code, so the location is
        // checked independently of Get.
        EXPECT_EQ(Sql(dir_ / c.expected, "SELECT value FROM profile"), c.name);
        EXPECT_TRUE(fs::is_empty(dir_ / "cwd")) << "a relative XDG_CONFIG_HOME was used";
        // Three cases expect the same file under home; what one leaves must be gone before the
        // next runs. Names that do not exist are simply passed over.
        for (const char* top : {"xdg", "home", "mine.ini"}) fs::remove_all(dir_ / top);
    }
    fs::current_path(cwd);
}

// ---------------------------------------------------------------- files that are not profiles

// Builds a fixture file at `path`.
using Maker = std::function<void(const fs::path&)>;

Maker Bytes(std::string bytes) {
    // Captured by value, because the maker is called from the table long after this parameter has
    // gone.
    return [bytes](const fs::path& p) { WriteFile(p, bytes); };
}
Maker Database(std::string sql) {
    // Sql gives an empty string when the statements succeed and return no rows. A failed ASSERT
    // leaves only this lambda, so the calling test checks the file again.
    return [sql](const fs::path& p) { ASSERT_EQ(Sql(p, sql), "") << sql; };
}

TEST_F(ProfileTest, FileThatIsNotAProfileIsNeverChanged) {
    // From plain text to databases that differ from a profile by one extra object. Extra objects
    // matter even beside a correct table: the trigger, for one, would delete the record that a
    // save had just inserted.
    struct Case {
        const char* name;
        // Makers whose bytes include NUL pass an explicit length, since a plain string literal
        // would end at the first one.
        Maker make;
    } cases[] = {
        {"text", Bytes("[TIRVASOL]\nSETTINGS=1\n")},
        {"short binary", Bytes(std::string("\x00\x01\x02\xFF", 4))},
        {"cut SQLite magic", Bytes("SQLite format 3")},
        {"magic and garbage", Bytes(std::string("SQLite format 3\0", 16) + std::string(2000, '\x5A'))},
        {"other tables", Database("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('keep me')")},
        {"other profile schema",
         Database("CREATE TABLE profile(name TEXT, data BLOB); INSERT INTO profile VALUES('TIRVASOL', x'01')")},
        {"profile without a key", Database("CREATE TABLE profile(app TEXT, key TEXT, value BLOB)")},
        {"profile is a view", Database("CREATE VIEW profile AS SELECT 'TIRVASOL' AS app, 'SETTINGS' AS key, "
                                       "x'01' AS value WHERE 0")},
        // The profile table with a record, and more beside it.
        {"and another table", Database(std::string(kSchema) + "; " + kStored + "; CREATE TABLE notes(t TEXT)")},
        {"and a trigger", Database(std::string(kSchema) + "; " + kStored +
                                   "; CREATE TRIGGER t AFTER INSERT ON profile BEGIN DELETE FROM profile; END")},
        {"and an index", Database(std::string(kSchema) + "; " + kStored + "; CREATE INDEX i ON profile(value)")},
        {"of another definition", Database("CREATE TABLE profile(app TEXT NOT NULL, key TEXT NOT NULL, value BLOB "
                                           "NOT NULL CHECK(length(value) < 200), PRIMARY KEY(app, key)); " +
                                           std::string(kStored))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each maker starts without a file; otherwise the SQL ones would add to the previous
        // case's database.
        fs::remove(profile_);
        c.make(profile_);
        // The full content is kept, because a refused file must stay identical byte for byte, not
        // merely keep its rows.
        const std::string before = ReadFile(profile_).value_or("");
        // An empty file would count as a new profile and be accepted, so a maker that produced
        // nothing must stop the test.
        ASSERT_FALSE(before.empty());

        EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
        EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
        EXPECT_EQ(ReadFile(profile_).value_or(""), before) << "file changed";
        EXPECT_FALSE(fs::exists(profile_.string() + "-journal"));
    }
}

// The sentence that refuses a file names it on one line, its odd bytes
// escaped as the cookie file's messages escape them.
TEST_F(ProfileTest, RefusedFileIsNamedOnOneLine) {
    // The name holds a newline, a tab, a quote and a backslash, each of which could break or blur
    // a one-line message.
    UseProfile(dir_ / "odd\nname\t\"q\\.db");
    WriteFile(profile_, "[TIRVASOL]\nSETTINGS=1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
    const std::string said = testing::internal::GetCapturedStderr();
    // The full text is compared: control bytes become \x0A and \x09, the quote and the backslash
    // each gain a backslash, and the only real newline ends the sentence.
    EXPECT_EQ(said, "tirvasol: not using " + dir_.string() +
                        "/odd\\x0Aname\\x09\\\"q\\\\.db as the profile: it is not a profile database; "
                        "nothing is read from it or written to it\n");
}

// The same table written another way, as a tool or a person may type it.
TEST_F(ProfileTest, ProfileTableSpelledAnotherWayIsUsed) {
    // Letter case, spacing and line breaks differ from kSchema while columns, constraints and key
    // stay the same, so this must be recognised as the profile table.
    ASSERT_EQ(Sql(profile_,
                  "create table if not exists Profile (\n  app text not null,\n  key  TEXT NOT NULL ,"
                  "\tvalue blob not null, primary key ( app , key ) ); " +
                      kStored),
              "");
    // The 102 zero bytes come from kStored, which shows that the existing table is read and not
    // set up anew.
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::string(102, '\0'));
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(5, 5)));
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(5, 5));
}

TEST_F(ProfileTest, EmptyDatabaseGetsTheTable) {
    struct Case {
        const char* name;
        Maker make;
    } cases[] = {
        {"zero-byte file", Bytes("")},
        {"database without objects", Database("PRAGMA user_version = 7; VACUUM")},
        {"table dropped", Database("CREATE TABLE t(a); DROP TABLE t")},
    };
    // A query on such a file finds nothing and gives no error; the save then creates the table in
    // it with exactly the usual definition.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(profile_);
        c.make(profile_);
        EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
        ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(4, 4)));
        EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(4, 4));
        EXPECT_EQ(Sql(profile_, "SELECT sql FROM sqlite_master WHERE name = 'profile'"), kSchema);
    }
}

TEST_F(ProfileTest, SpecialFilesAreRefusedWithoutWaiting) {
    // A FIFO with no writer would block an ordinary open forever.
    alarm(30);
    ASSERT_EQ(mkfifo(profile_.c_str(), 0600), 0);
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
    EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    // Still a FIFO: the write did not put a regular file in its place.
    EXPECT_TRUE(fs::is_fifo(profile_));

    fs::remove(profile_);
    fs::create_directory(profile_);
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
    EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    EXPECT_TRUE(fs::is_empty(profile_));

    // Reading this device ends at once, just like the zero-byte file that is accepted as a new
    // profile, so it has to be refused by its file type.
    UseProfile("/dev/null");
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
    EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A file where a folder should be.
    WriteFile(dir_ / "plain", "x");
    UseProfile(dir_ / "plain" / "profile.db");
    EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    EXPECT_EQ(ReadFile(dir_ / "plain"), "x");
    // Cancels the timer, which would otherwise strike in a later test of the same process.
    alarm(0);
}

// ---------------------------------------------------------------- other processes

// A child process that holds a lock on the profile until told to let go.
class LockHolder {
public:
    // Runs `begin` in the child and returns once the child has reported the outcome. With holdMs
    // below zero the lock lasts until Release; otherwise the child lets go by itself after that
    // many milliseconds.
    LockHolder(const fs::path& path, const char* begin, int holdMs = -1) {
        // One pipe carries the child's report to the parent; the other carries no data and signals
        // by being closed.
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = tv::test::StartChild([&] {
            close(ready[0]);
            // The child must drop its own copy of the write end, or its read below would never see
            // the end of the pipe.
            close(release[1]);
            // Opened after the fork: SQLite connections must not be carried into a child, and file
            // locks belong to the process that takes them.
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            char ok = sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) return 2;
            if (holdMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            } else {
                char c;
                // Returns 0 once the parent closes its end; a signal that interrupts the read only
                // starts it again.
                while (read(release[0], &c, 1) < 0 && errno == EINTR) {}
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return 0;
        });
        // With the parent's copy closed, a child that dies before reporting ends the read below
        // and does not leave it waiting.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 'n';
        // Blocks until the child has answered, so the lock is in place before the test goes on. A
        // missing answer counts as not locked.
        locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~LockHolder() { Release(); }
    bool locked() const { return locked_; }
    // The order matters: closing the pipe is what lets the child finish, so waiting first would
    // never return. Once the wait is over the lock is gone. Resetting both members makes a second
    // call, such as the destructor's, do nothing.
    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // -1 in either of these means there is nothing to wait for or to close.
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST_F(ProfileTest, ExclusiveLockMakesBothCallsFailCleanly) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    const std::string before = ReadFile(profile_).value_or("");
    {
        // The inner block ends the holder's life, and its destructor waits for the child, so the
        // checks after it run on an unlocked file.
        LockHolder holder(profile_, "BEGIN EXCLUSIVE");
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), std::nullopt);
        EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(2, 2)));
    }
    EXPECT_EQ(ReadFile(profile_).value_or(""), before);
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(1, 1));
    // The same save that failed under the lock succeeds now, so the failure left nothing behind
    // that blocks later calls.
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(2, 2)));
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(2, 2));
}

TEST_F(ProfileTest, PendingWriterStillLetsReadersIn) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    // BEGIN IMMEDIATE reserves the right to write: others may still read, but a second writer is
    // turned away.
    LockHolder holder(profile_, "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(1, 1));
    EXPECT_FALSE(Put("TIRVASOL", "SETTINGS", Record(2, 2)));
    holder.Release();
    // The refused write must not appear later, once the lock is free.
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(1, 1));
}

TEST_F(ProfileTest, WriteWaitsForAShortLock) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    // Held for 200 ms, so the save succeeds only if it keeps trying for longer than that.
    LockHolder holder(profile_, "BEGIN EXCLUSIVE", 200);
    ASSERT_TRUE(holder.locked());
    EXPECT_TRUE(Put("TIRVASOL", "SETTINGS", Record(2, 2)));
    holder.Release();
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS"), Record(2, 2));
}

TEST_F(ProfileTest, TwoWritersAtOnceLeaveOneWholeRecord) {
    constexpr unsigned kWrites = 150;
    // A starting record whose first byte is 9, which neither writer uses, so the last check can
    // tell whether any of their writes arrived.
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(9, 0)));
    std::vector<pid_t> writers;
    for (unsigned w = 1; w <= 2; ++w) {
        pid_t pid = tv::test::StartChild([&] {
            unsigned ok = 0;
            for (unsigned i = 1; i <= kWrites; ++i) ok += Put("TIRVASOL", "SETTINGS", Record(w, i)) ? 1 : 0;
            return ok > 0 ? 0 : 1;  // the busy wait should let most writes through
        });
        writers.push_back(pid);
    }
    // Meanwhile every successful read sees one whole record.
    unsigned reads = 0, bad = 0;
    for (bool running = true; running;) {
        // Room for 200 bytes is more than a record takes, so one with stray bytes at its end would
        // be returned and judged, not skipped as too long.
        if (auto v = Get("TIRVASOL", "SETTINGS", 200)) {
            ++reads;
            if (!IsRecord(*v)) ++bad;
        }
        running = false;
        // The loop goes on while at least one writer is found alive; the flag is cleared first and
        // set again for each that still runs.
        for (pid_t& pid : writers)
            if (pid > 0) {
                int status = 0;
                // WNOHANG returns 0 at once for a running child, which keeps the reads going. A
                // finished one is marked -1 so that it is not waited for twice.
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed or crashed";
                    pid = -1;
                } else {
                    running = true;
                }
            }
    }
    // Without a single successful read, a count of zero bad ones would prove nothing.
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(bad, 0u);
    auto last = Get("TIRVASOL", "SETTINGS", 200);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(IsRecord(*last));
    EXPECT_NE(static_cast<unsigned char>((*last)[0]), 9u) << "no write landed";
    EXPECT_EQ(Sql(profile_, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sql(profile_, "SELECT count(*) FROM profile"), "1");
}

TEST_F(ProfileTest, WriterKilledAtAnyMomentNeverLeavesAHalfRecord) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 0)));
    std::mt19937 rng(12345);
    // Delays of up to 20 ms spread the kills over different points of the endless write loop
    // below.
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (unsigned round = 1; round <= 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pid = tv::test::StartChild([&] {
            for (unsigned i = 1;; ++i) Put("TIRVASOL", "SETTINGS", Record(round, i));
            return 0;
        });
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        // SIGKILL cannot be caught, so neither SQLite nor the profile code gets a chance to tidy
        // up.
        kill(pid, SIGKILL);
        // Waits until the process is really gone, and with it its file locks, before the file is
        // read.
        waitpid(pid, nullptr, 0);

        auto v = Get("TIRVASOL", "SETTINGS", 200);
        // A record was stored before the first round, so whatever moment the kill hits, either the
        // old or a new one must be there.
        ASSERT_TRUE(v.has_value()) << "the stored record was lost";
        EXPECT_TRUE(IsRecord(*v));
        ASSERT_EQ(Sql(profile_, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(ProfileTest, InterruptedWriteIsRolledBackOnTheNextRead) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    // A writer that dies with a large transaction half on disk leaves a hot
    // journal, which read-only connections cannot get past on their own.
    int rc = InChild([&] {
        sqlite3* db = nullptr;
        sqlite3_open(profile_.c_str(), &db);
        // A cache of two pages cannot hold about 1 MB of new rows, so SQLite writes changed pages
        // to the database before any commit. The kill then leaves the file altered, with the
        // journal as the only way back.
        sqlite3_exec(db,
                     "PRAGMA cache_size = 2; BEGIN IMMEDIATE; "
                     "UPDATE profile SET value = x'00'; "
                     "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
                     "INSERT INTO profile SELECT 'FILL', i, randomblob(500) FROM c",
                     nullptr, nullptr, nullptr);
        kill(getpid(), SIGKILL);
        return 0;
    });
    // InChild reports death by a signal as 128 plus its number, 137 here, so this confirms the
    // child got as far as the kill.
    ASSERT_EQ(rc, 128 + SIGKILL);
    // Makes sure the situation under test exists; without a journal the read below would have
    // nothing to undo.
    ASSERT_TRUE(fs::exists(profile_.string() + "-journal"));

    // The old record, not the x'00' of the unfinished UPDATE: the read had to roll the journal
    // back first.
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 200), Record(1, 1));
    EXPECT_FALSE(fs::exists(profile_.string() + "-journal"));
    // The 2000 filler rows went with the rollback.
    EXPECT_EQ(Sql(profile_, "SELECT count(*) FROM profile"), "1");
    EXPECT_EQ(Sql(profile_, "PRAGMA integrity_check"), "ok");
}

// ---------------------------------------------------------------- reading ahead

// A read started ahead serves the one query it was started for, once.
TEST_F(ProfileTest, ReadAheadServesItsQueryOnce) {
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    // Application, key and size match the query below exactly, which is what lets that query take
    // this result.
    ASSERT_TRUE(WinPrefetchProfileData(0, "TIRVASOL", "SETTINGS", 102));
    std::string buf(102, '\0');
    USHORT cb = 102;
    ASSERT_TRUE(WinQueryProfileData(0, "TIRVASOL", "SETTINGS", buf.data(), &cb));
    EXPECT_EQ(buf, Record(1, 1));
    EXPECT_EQ(cb, 102);
    // Changed behind the profile code's back. The next query returns the new byte only if it reads
    // the file again.
    EXPECT_EQ(Sql(profile_, "UPDATE profile SET value = x'01'"), "");
    EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 102), "\x01") << "the read ahead served a second query";
}

// Any other query, or one after a write, reads the file as it is now.
TEST_F(ProfileTest, ReadAheadDoesNotServeAnotherQuery) {
    struct Case {
        const char* name;
        // Runs between the read ahead and the final check, and its result is compared with
        // `expected`. For "other room" the 102-byte record does not fit 101, so a value there
        // would have come from the read ahead.
        std::function<std::optional<std::string>()> after;  // what comes after the read ahead
        std::optional<std::string> expected;
    } cases[] = {
        {"other key", [] { return Get("TIRVASOL", "OTHER", 102); }, std::nullopt},
        {"other room", [] { return Get("TIRVASOL", "SETTINGS", 101); }, std::nullopt},
        {"a write first",
         [] {
             Put("TIRVASOL", "SETTINGS", Record(2, 2));
             return Get("TIRVASOL", "SETTINGS", 102);
         },
         Record(2, 2)},
        {"another profile file",
         [this] {
             UseProfile(dir_ / "other.db");
             Put("TIRVASOL", "SETTINGS", Record(3, 3));
             const auto got = Get("TIRVASOL", "SETTINGS", 102);
             // Back to the first file, because the UPDATE and the last query of the loop work on
             // it.
             UseProfile(dir_ / "profile.db");
             return got;
         },
         Record(3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the record, which the previous case left as a single byte.
        ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
        ASSERT_TRUE(WinPrefetchProfileData(0, "TIRVASOL", "SETTINGS", 102));
        EXPECT_EQ(c.after(), c.expected);
        // Nothing of the read ahead is left for a later query either.
        EXPECT_EQ(Sql(profile_, "UPDATE profile SET value = x'02'"), "");
        // This query matches the read ahead in name and size, so a result still waiting would show
        // up here as the old record.
        EXPECT_EQ(Get("TIRVASOL", "SETTINGS", 102), "\x02");
    }
}

// What a read ahead has to say is said once, when its query takes it, in
// the words the query's own read uses.
TEST_F(ProfileTest, ReadAheadSaysWhatTheQueryWouldSay) {
    struct Case {
        const char* name;
        Maker make;
        const char* said;
    } cases[] = {
        {"not a profile", Bytes("[TIRVASOL]\nSETTINGS=1\n"), "as the profile: it is not a profile database"},
        {"another schema", Database("CREATE TABLE notes(t TEXT)"), "as the profile: it holds more than the profile"},
        {"damaged", Bytes(std::string("SQLite format 3\0", 16) + std::string(2000, '\x5A')),
         "cannot read settings from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case its own file: a refusal is said once per file and run.
        UseProfile(dir_ / (std::string(c.name) + ".db"));
        c.make(profile_);
        testing::internal::CaptureStderr();
        // The plain query runs first, and its message becomes the model for the one given after a
        // read ahead.
        const auto direct = Get("TIRVASOL", "SETTINGS", 102);
        const std::string directSaid = testing::internal::GetCapturedStderr();
        UseProfile(dir_ / (std::string(c.name) + " ahead.db"));
        c.make(profile_);
        // Capturing starts before the read ahead, so anything it printed on its own would also
        // count towards the single line allowed.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(WinPrefetchProfileData(0, "TIRVASOL", "SETTINGS", 102));
        const auto ahead = Get("TIRVASOL", "SETTINGS", 102);
        const std::string aheadSaid = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ahead, std::nullopt);
        EXPECT_EQ(direct, std::nullopt);
        EXPECT_NE(aheadSaid.find(c.said), std::string::npos) << aheadSaid;
        EXPECT_EQ(std::count(aheadSaid.begin(), aheadSaid.end(), '\n'), 1) << aheadSaid;
        std::string expected = directSaid;
        const std::string name = std::string(c.name) + ".db", aheadName = std::string(c.name) + " ahead.db";
        // The two runs differ only in the file's name, so after swapping it the messages must be
        // equal in every character.
        expected.replace(expected.find(name), name.size(), aheadName);
        EXPECT_EQ(aheadSaid, expected);
    }
}

// ---------------------------------------------------------------- permissions

// Runs fn where the test folder's permissions bind: as an unprivileged user
// when the tests run as root. -1 when that is impossible.
int WithoutPrivileges(const std::function<int()>& fn) {
    // A process cannot take its privileges back after setuid, so they are dropped in a child.
    return InChild([&] {
        // The group goes first, since after setuid the process may no longer change it. 99 tells
        // the caller that the switch was refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        return fn();
    });
}

TEST_F(ProfileTest, ReadOnlyFolderFailsCleanly) {
    const fs::path ro = dir_ / "ro";
    fs::create_directory(ro);
    UseProfile(ro / "profile.db");
    ASSERT_TRUE(Put("TIRVASOL", "SETTINGS", Record(1, 1)));
    const std::string before = ReadFile(profile_).value_or("");
    // The file stays the user's and writable; only the folder (where the
    // journal goes) is not.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (geteuid() == 0) {
        // The child runs as user 65534 in this case and must own the file, so that a failed write
        // can only come from the folder.
        ASSERT_EQ(chown(profile_.c_str(), 65534, 65534), 0);
    }
    // Readable and searchable but not writable, and set only now because the first save had to
    // create files in there.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);

    // Expectations that fail inside a child would not reach this process, so each finding is one
    // bit of the exit code: 1, 2 and 4, at most 7 together.
    int rc = WithoutPrivileges([&] {
        int result = 0;
        if (Get("TIRVASOL", "SETTINGS") != Record(1, 1)) result |= 1;
        if (Put("TIRVASOL", "SETTINGS", Record(2, 2))) result |= 2;
        // A new profile in the same folder cannot be made either.
        EnvVar other("USER_INI", (ro / "new.db").c_str());
        if (Put("TIRVASOL", "SETTINGS", Record(3, 3))) result |= 4;
        return result;
    });
    // Comes before the bit checks, because 99 has bits 1 and 2 set and would read as two failures.
    if (rc == 99) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(rc & 1, 0) << "the stored record could not be read";
    EXPECT_EQ(rc & 2, 0) << "write reported success";
    EXPECT_EQ(rc & 4, 0) << "write of a new file reported success";
    // The three bits stay below 8, so anything higher, such as 128 plus a signal number, came from
    // a child that did not finish normally.
    EXPECT_LT(rc, 8) << "child crashed";
    EXPECT_EQ(ReadFile(profile_).value_or(""), before);
    EXPECT_FALSE(fs::exists(ro / "new.db"));
    EXPECT_FALSE(fs::exists(profile_.string() + "-journal"));
}

}  // namespace
