// A profile that cannot be used: the program starts with its defaults, keeps
// running, and never damages what is in the file.
#include <sqlite3.h>

#include <cstring>

#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

using tv::test::Look;
using tv::test::Seen;

// Moves the window, asks to close and answers Yes to the save prompt.
void MoveAndSave(hl::Script& script) {
    script.after(100).press(150, 5);
    script.after(50).move(350, 105);
    script.after(50).release(350, 105);
    script.after(15000).closeRequest();  // a tick in between: the program keeps running
    script.after(100).answer(MBID_YES);
}

void ExecSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct UnusableCase {
    const char* name;
    void (*make)(const tv::test::Workspace& ws);
};

class UnusableProfile : public ScenarioTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableProfile, DefaultsAtStartAndFileUntouchedBySave) {
    ws.writeCookieFile({"A saying"});
    GetParam().make(ws);
    auto before = tv::test::ReadFile(ws.profile());
    ASSERT_TRUE(before.has_value());

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script);
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(seen.record, DefaultRecordImage());
    EXPECT_EQ(seen.client.xLeft, 0);
    EXPECT_EQ(seen.client.yBottom, 0);
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);  // the prompt, answered Yes
    EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_YES);
    EXPECT_EQ(tv::test::ReadFile(ws.profile()), before);
    // The timer went on between the move and the close.
    EXPECT_GE(tv::test::TextsDrawnIn(hwndClient).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableProfile,
    ::testing::Values(
        UnusableCase{"NotADatabase",
                     [](const tv::test::Workspace& ws) {
                         std::string junk;
                         for (int i = 0; i < 300; ++i) junk += "these are somebody's notes, not a profile\n";
                         ws.writeFile("profile.db", junk);
                     }},
        UnusableCase{"TruncatedDatabase",
                     [](const tv::test::Workspace& ws) {
                         tv::test::WriteProfileValue(ws.profile(), DefaultRecordImage());
                         auto bytes = tv::test::ReadFile(ws.profile());
                         ws.writeFile("profile.db", bytes->substr(0, 100));  // header only
                     }},
        UnusableCase{"OtherSchema",
                     [](const tv::test::Workspace& ws) {
                         ExecSql(ws.profile(),
                                 "CREATE TABLE profile(name TEXT, data TEXT);"
                                 "INSERT INTO profile VALUES('TIRVASOL', 'SETTINGS');");
                     }}),
    CaseName());

class Profile : public ScenarioTest {};

class WrongLength : public ScenarioTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WrongLength, StoredValueIsIgnoredAndKept) {
    ws.writeCookieFile({"A saying"});
    Bytes value(GetParam(), 0x41);  // 'A's: a name without NUL, flags of 0x4141
    tv::test::WriteProfileValue(ws.profile(), value);
    auto before = tv::test::ReadFile(ws.profile());

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(seen.record, DefaultRecordImage());
    EXPECT_EQ(seen.client.xLeft, 0);
    EXPECT_EQ(seen.client.yBottom, 0);
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_EQ(tv::test::ReadFile(ws.profile()), before);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WrongLength, ::testing::Values(0, 1, 101, 103, 4096));

TEST_F(Profile, StoredNameWithoutNulEndsAtTheFieldsLastByte) {
    // 82 name bytes without a terminator: the name is taken as the first 81,
    // never as whatever follows the field.
    COOKIESETTINGS stored = DefaultRecord();
    std::memset(stored.szFileName, 'n', sizeof stored.szFileName);
    stored.fRandom = 0;
    storeRecord(stored);
    ws.writeCookieFile({"Cut at the field"}, true, std::string(81, 'n'));

    hl::Script script;
    script.at(100).call([] {});
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_TRUE(hl::MessageBoxes().empty());
    auto texts = ClientTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Cut at the field");
}

TEST_F(Profile, LockedProfileKeepsDefaultsAndLosesNothing) {
    ws.writeCookieFile({"A saying"});
    COOKIESETTINGS stored = DefaultRecord();
    stored.ptlPos = {300, 200};
    stored.fChanged = 0;
    storeRecord(stored);

    // Another program holds the database locked for the whole run.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(ws.profile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    MoveAndSave(script);
    int rc = tv::test::RunProgram(script);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen.record, DefaultRecordImage());
    EXPECT_EQ(storedValue(), tv::test::RecordBytes(stored));
    ExecSql(ws.profile(), "PRAGMA integrity_check");
}

}  // namespace
}  // namespace scenario
