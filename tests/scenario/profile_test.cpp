// A profile that cannot be used: the program starts with its defaults, keeps
// running, and never damages what is in the file.
#include <sqlite3.h>

#include <cstring>

#include "cookie/cookie.h"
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
    auto before = ReadFile(ws.profile());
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
    EXPECT_EQ(ReadFile(ws.profile()), before);
    // The timer went on between the move and the close.
    EXPECT_GE(tv::test::TextsDrawnIn(hwndClient).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableProfile,
                         ::testing::Values(UnusableCase{"NotADatabase",
                                                        [](const tv::test::Workspace& ws) {
                                                            std::string junk;
                                                            for (int i = 0; i < 300; ++i)
                                                                junk += "these are somebody's notes, not a profile\n";
                                                            ws.writeFile("profile.db", junk);
                                                        }},
                                           UnusableCase{
                                               "TruncatedDatabase",
                                               [](const tv::test::Workspace& ws) {
                                                   tv::test::WriteProfileValue(ws.profile(), DefaultRecordImage());
                                                   auto bytes = ReadFile(ws.profile());
                                                   ws.writeFile("profile.db", bytes->substr(0, 100));  // header only
                                               }},
                                           UnusableCase{"OtherSchema",
                                                        [](const tv::test::Workspace& ws) {
                                                            ExecSql(
                                                                ws.profile(),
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
    auto before = ReadFile(ws.profile());

    Seen seen;
    hl::Script script;
    script.at(100).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(seen.record, DefaultRecordImage());
    EXPECT_EQ(seen.client.xLeft, 0);
    EXPECT_EQ(seen.client.yBottom, 0);
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_EQ(ReadFile(ws.profile()), before);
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

// The stored name field as it is stored: the bytes after the name's NUL and
// the field's last byte (81) stay in the record as loaded, and a later save
// writes them back; every use of the name stops at its NUL or, without one,
// at the field's last byte.
struct StoredNameCase {
    const char* name;
    Bytes (*record)();
    std::string fileName;  // the file the name stands for
};

// "TIRVASOL.DAT", its NUL, the rest of an earlier longer name, byte 81 'Z'.
Bytes NameWithLeftovers() {
    COOKIESETTINGS set = DefaultRecord();
    const std::string field = std::string("TIRVASOL.DAT", 13) + "/an/earlier/and/much/longer/name/of/a/cookie/file.dat";
    std::memset(set.szFileName, '~', sizeof set.szFileName);
    std::memcpy(set.szFileName, field.data(), field.size());
    set.szFileName[81] = 'Z';
    set.ptlPos = {257, 257};
    set.fChanged = 0;
    return tv::test::RecordBytes(set);
}

// No zero byte anywhere: a name of 82 'n's and every other field 0x01 bytes
// (the position's low 16 bits are 257, 257).
Bytes NoZeroByteAnywhere() {
    Bytes b(102, 0x01);
    std::fill(b.begin(), b.begin() + 82, 'n');
    return b;
}

void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.name; }

class StoredName : public ScenarioTest, public ::testing::WithParamInterface<StoredNameCase> {};

TEST_P(StoredName, LoadedAsStoredAndSavedBackWithTheMove) {
    const StoredNameCase& c = GetParam();
    const Bytes stored = c.record();
    tv::test::WriteProfileValue(ws.profile(), stored);
    ws.writeCookieFile({"From the named file"}, true, c.fileName);
    const auto fileBefore = ReadFile(ws.profile());

    // A run that changes nothing: the record holds the stored bytes, the
    // named file is read, and the profile is left as it was.
    Bytes loaded;
    HFILE hf = 0xFFFF;
    tv::test::WindowPlace place;
    hl::Script quiet;
    quiet.at(100).call([&] {
        loaded = tv::test::RecordBytes(setCurrent);
        hf = hfCookie;
        place = tv::test::QueryWindowPlace();
    });
    EXPECT_EQ(tv::test::RunProgram(quiet), 0);
    EXPECT_EQ(loaded, stored);
    EXPECT_NE(hf, 0xFFFF) << "the named file was not opened";
    EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes()[0].text;
    EXPECT_EQ(ReadFile(ws.profile()), fileBefore);
    ASSERT_EQ(place.client.xLeft, 258);
    ASSERT_EQ(place.client.yBottom, 258);

    // The dialog shows the name, then a keyboard move and Yes at the end:
    // the record saved is the stored one with the new place and fChanged 1.
    std::string shown;
    hl::Script save;
    save.at(100).press(300, 262, 2).after(100).call([&] {
        CHAR buf[128] = "";
        HWND dlg = WinQueryWindow(WinQueryFocus(HWND_DESKTOP, FALSE), QW_PARENT, FALSE);
        WinQueryDlgItemText(dlg, 258, sizeof buf, buf);
        shown = buf;
    });
    save.after(100).key(VK_ESC);
    save.after(100).keyUp(VK_F7, KC_ALT).after(50).key(VK_RIGHT).after(50).key(VK_ENTER);
    save.after(100).closeRequest().after(100).answer(MBID_YES);
    EXPECT_EQ(tv::test::RunProgram(save), 0);
    EXPECT_TRUE(shown == c.fileName || shown == c.fileName.substr(0, 80)) << shown;  // within the field's limit
    auto value = storedValue();
    ASSERT_TRUE(value.has_value());
    Bytes want = stored;
    COOKIESETTINGS moved = tv::test::RecordFromBytes(stored);
    moved.ptlPos.x = SHORT(moved.ptlPos.x) + 8;  // the frame was placed at the low 16 bits
    moved.ptlPos.y = SHORT(moved.ptlPos.y);
    moved.fChanged = 1;
    EXPECT_EQ(*value, tv::test::RecordBytes(moved));
    EXPECT_TRUE(std::equal(value->begin(), value->begin() + 82, stored.begin())) << "the name field changed";
}

INSTANTIATE_TEST_SUITE_P(Fields, StoredName,
                         ::testing::Values(StoredNameCase{"NulThenLeftovers", NameWithLeftovers, "TIRVASOL.DAT"},
                                           StoredNameCase{"NoZeroByteAnywhere", NoZeroByteAnywhere,
                                                          std::string(81, 'n')}),
                         CaseName());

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
