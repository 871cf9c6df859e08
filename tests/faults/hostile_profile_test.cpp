// Profiles made to harm: schema logic that would run inside the program's
// save (triggers, views, endless queries), and files that are not the user's
// own (another user's, or writable by others). The program starts with its
// defaults, says why in one sentence on stderr, takes the user's Yes without
// hanging, and leaves every byte of the file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/faults/harness.h"
#include "tests/support/prompts.h"

namespace faults {
namespace {

constexpr const char kSchema[] =
    "CREATE TABLE profile(app TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, PRIMARY KEY(app, key))";

// A query that never ends.
#define ENDLESS "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0"

struct HostileCase {
    const char* name;
    bool stored;      // the profile table holds the start record
    const char* sql;  // what else the file holds; run after the table is made
    bool needsRoot;   // the case makes files of another user
    // Further setting up; returns false to skip. Runs after the SQL.
    bool (*setUp)(const tv::test::Workspace& ws);
    const char* message;              // part of the one sentence on stderr
    const char* file = "profile.db";  // the file that must stay as it was
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

constexpr const char kMoreThanTheTable[] = "holds more than the profile table";

bool Nothing(const tv::test::Workspace&) { return true; }

const HostileCase kCases[] = {
    {"TriggerEmptiesTheTableOnInsert", false, "CREATE TRIGGER t AFTER INSERT ON profile BEGIN DELETE FROM profile; END",
     false, Nothing, kMoreThanTheTable},
    {"TriggerEmptiesTheTableOnUpdate", true, "CREATE TRIGGER t AFTER UPDATE ON profile BEGIN DELETE FROM profile; END",
     false, Nothing, kMoreThanTheTable},
    {"TriggerThrowsTheSaveAway", true, "CREATE TRIGGER t BEFORE UPDATE ON profile BEGIN SELECT RAISE(IGNORE); END",
     false, Nothing, kMoreThanTheTable},
    {"TriggerRewritesTheValueAndAddsRows", true,
     "CREATE TRIGGER t AFTER UPDATE ON profile BEGIN UPDATE profile SET value = x'01'; "
     "INSERT INTO profile VALUES('X', 'Y', x'02'); END",
     false, Nothing, kMoreThanTheTable},
    {"TriggerThatNeverEnds", true,
     "CREATE TRIGGER t AFTER UPDATE ON profile BEGIN SELECT count(*) FROM (" ENDLESS "); END", false, Nothing,
     kMoreThanTheTable},
    {"ViewThatNeverEnds", false,
     "DROP TABLE profile; CREATE VIEW profile AS SELECT 'TIRVASOL' AS app, 'SETTINGS' AS key, x AS value "
     "FROM (" ENDLESS ")",
     false, Nothing, kMoreThanTheTable},
    {"AnotherTableBeside", true, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine')", false, Nothing,
     kMoreThanTheTable},
    {"GroupMayWrite", true, "", false,
     [](const tv::test::Workspace& ws) { return chmod(ws.profile().c_str(), 0660) == 0; }, "others may write it"},
    {"OthersMayWrite", true, "", false,
     [](const tv::test::Workspace& ws) { return chmod(ws.profile().c_str(), 0602) == 0; }, "others may write it"},
    {"AnotherUsersProfile", true, "", true,
     [](const tv::test::Workspace& ws) { return chown(ws.profile().c_str(), kUserId, kGroupId) == 0; },
     "belongs to another user"},
    // The profile's name is a link to another user's empty file.
    {"LinkToAnotherUsersEmptyFile", false, "", true,
     [](const tv::test::Workspace& ws) {
         const std::string theirs = ws.path("theirs");
         if (unlink(ws.profile().c_str()) != 0) return false;
         ws.writeFile("theirs", "");
         return chown(theirs.c_str(), kUserId, kGroupId) == 0 && symlink(theirs.c_str(), ws.profile().c_str()) == 0;
     },
     "belongs to another user", "theirs"},
};

class HostileProfile : public ::testing::TestWithParam<HostileCase> {
protected:
    tv::test::Workspace ws;
    Watchdog watchdog{90, "a run of the program"};
};

TEST_P(HostileProfile, StartsWithDefaultsAndLeavesTheFileAsItWas) {
    const HostileCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nenivid si rorre oT\r\n");
    Exec(ws.profile(), kSchema);
    if (c.stored) tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(StartRecord()));
    if (*c.sql) Exec(ws.profile(), c.sql);
    chmod(ws.profile().c_str(), 0600);
    ASSERT_TRUE(c.setUp(ws));
    const std::string real = ws.path(c.file);
    const std::string before = ReadFile(real).value_or("");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);

    ChildOutcome out = RunChild(
        [](int fd) {
            dup2(fd, 2);  // the program's sentences become report lines
            tv::test::Seen seen;
            hl::Script script;
            script.at(100).call(tv::test::Look(seen));
            MoveAndSave(script, {0, 0});
            const int rc = tv::test::RunProgram(script);
            Report(fd, std::string("start ") +
                           (seen.record == tv::test::RecordBytes(Record("TIRVASOL.DAT")) ? "defaults" : "other"));
            ReportRun(fd);
            return rc;
        },
        60000);
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out: the program hangs" : "");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(Lines(out, "start"), std::vector<std::string>{"defaults"});
    const auto boxes = Lines(out, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], tv::test::kSavePromptReport + "6|answered");
    EXPECT_GE(Lines(out, "text").size(), 2u) << "the window stopped refreshing";

    std::vector<std::string> said;
    for (const std::string& line : out.lines)
        if (line.rfind("tirvasol: ", 0) == 0 && line.find("profile") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << "one sentence on stderr, not " << said.size();
    EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(ws.profile()), std::string::npos) << said[0];

    EXPECT_EQ(ReadFile(real).value_or(""), before) << "the profile was changed";
    struct stat after {};
    ASSERT_EQ(stat(real.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(after.st_uid, st.st_uid);
    EXPECT_EQ(after.st_mode, st.st_mode);
    for (const char* side : {"-journal", "-wal"}) EXPECT_FALSE(tv::test::FileExists(real + side)) << side;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileProfile, ::testing::ValuesIn(kCases), CaseName());

// A link to the user's own profile (a profile kept with other configuration
// files, say) is followed: the record is read from and saved into the file it
// names, and the link stays a link.
TEST(ProfileLink, LinkToTheUsersOwnProfileIsFollowed) {
    tv::test::Workspace ws;
    Watchdog watchdog{90, "a run of the program"};
    ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nenivid si rorre oT\r\n");
    const std::string real = ws.path("kept-elsewhere.db");
    tv::test::WriteProfileValue(real, tv::test::RecordBytes(StartRecord()));
    chmod(real.c_str(), 0600);
    ASSERT_EQ(symlink(real.c_str(), ws.profile().c_str()), 0);

    tv::test::Seen seen;
    hl::Script script;
    script.at(100).call(tv::test::Look(seen));
    MoveAndSave(script, StartRecord().ptlPos);
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(seen.record, tv::test::RecordBytes(StartRecord()));
    struct stat st {};
    ASSERT_EQ(lstat(ws.profile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    auto value = tv::test::ReadProfileValue(real);
    ASSERT_TRUE(value.has_value());
    COOKIESETTINGS saved = tv::test::RecordFromBytes(*value);
    EXPECT_EQ(LONG(saved.ptlPos.x), 300);
    EXPECT_EQ(LONG(saved.ptlPos.y), 300);
}

}  // namespace
}  // namespace faults
