// The settings record as stored: loading a stored value and the comparisons
// that decide whether the record changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings/persist.h"
#include "tests/support/records.h"

namespace {

using tv::test::Defaults;
using tv::test::RecordString;

// A stored record in its exact byte layout: little-endian fields, no gaps.
std::vector<unsigned char> StoredRecord() {
    // The fields fill 102 bytes: 82 for the name, 2 each for the three flags and fChanged, 4 each
    // for ulRefresh, x and y. The zero fill also supplies the NUL after the name and the high
    // bytes that are not set below.
    std::vector<unsigned char> v(102, 0);
    // Copies the eleven characters only; the terminator at index 11 is the zero already there.
    std::memcpy(v.data(), "COOKIES.TXT", 11);
    v[82] = 0x00;                                            // fReverse 0
    v[84] = 0x01;                                            // fRandom 1
    // Low byte first: 0x60 + 0xEA * 256 = 96 + 59904 = 60000.
    v[86] = 0x60, v[87] = 0xEA;                              // ulRefresh 60000
    v[90] = 0x01;                                            // fMinutes 1
    v[92] = 0x2C, v[93] = 0x01;                              // x 300
    // 0xFFFFFFF6 in two's complement is -10, so all four bytes have to be set.
    v[96] = 0xF6, v[97] = 0xFF, v[98] = 0xFF, v[99] = 0xFF;  // y -10
    v[100] = 0x00;                                           // fChanged 0
    return v;
}

// Fields of the packed record are read through unary + : a copy, never a
// misaligned reference.
TEST(SettingsRecordLoad, WholeRecordIsTakenAsStored) {
    const std::vector<unsigned char> stored = StoredRecord();
    COOKIESETTINGS set = Defaults();
    ASSERT_TRUE(LoadSettingsRecord(stored.data(), stored.size(), &set));
    EXPECT_STREQ(set.szFileName, "COOKIES.TXT");
    EXPECT_EQ(+set.fReverse, 0);
    EXPECT_EQ(+set.fRandom, 1);
    EXPECT_EQ(+set.ulRefresh, 60000u);
    EXPECT_EQ(+set.fMinutes, 1);
    EXPECT_EQ(+set.ptlPos.x, 300);
    EXPECT_EQ(+set.ptlPos.y, -10);
    EXPECT_EQ(+set.fChanged, 0);
    // Comparing the whole image as well catches a field that reads correctly while bytes elsewhere
    // were altered or dropped.
    EXPECT_EQ(RecordString(set), std::string(stored.begin(), stored.end()));
}

TEST(SettingsRecordLoad, NameWithoutTerminatorIsKeptAndEndsBeforeTheFieldsLastByte) {
    std::vector<unsigned char> stored = StoredRecord();
    // All 82 bytes become 'N', so no NUL is left inside the field, and the next byte already
    // belongs to fReverse.
    std::memset(stored.data(), 'N', 82);
    COOKIESETTINGS set = Defaults();
    ASSERT_TRUE(LoadSettingsRecord(stored.data(), stored.size(), &set));
    EXPECT_EQ(RecordString(set), std::string(stored.begin(), stored.end())) << "the field's last byte too";
    CHAR szName[82];
    // The buffer starts without any zero byte, so the terminator found below must have been
    // written by QueryFileName: 81 characters plus the NUL fill it exactly.
    std::memset(szName, 'x', sizeof szName);
    QueryFileName(&set, szName);
    EXPECT_EQ(std::string(szName), std::string(81, 'N'));
}

TEST(SettingsRecordLoad, FileNameStopsAtTheNulWhateverFollows) {
    std::vector<unsigned char> stored = StoredRecord();
    std::memset(stored.data() + 12, 'o', 70);  // after "COOKIES.TXT" and its NUL
    // Index 81 is the field's last byte. Giving it a value of its own shows up a load that forces
    // a terminator there.
    stored[81] = 'Z';
    COOKIESETTINGS set = Defaults();
    ASSERT_TRUE(LoadSettingsRecord(stored.data(), stored.size(), &set));
    EXPECT_EQ(RecordString(set), std::string(stored.begin(), stored.end()));
    CHAR szName[82];
    QueryFileName(&set, szName);
    EXPECT_STREQ(szName, "COOKIES.TXT");
}

TEST(SettingsRecordLoad, ValueOfAnotherLengthKeepsTheDefaults) {
    // A filler that is not zero, so that even a partial copy into the record would show.
    std::vector<unsigned char> big(4096, 0x41);
    // 101 and 103 sit on either side of the one accepted length, 102. A longer value is refused
    // too, not cut to size.
    for (size_t cb : {0u, 1u, 101u, 103u, 4096u}) {
        SCOPED_TRACE(cb);
        COOKIESETTINGS set = Defaults();
        EXPECT_FALSE(LoadSettingsRecord(big.data(), cb, &set));
        EXPECT_EQ(RecordString(set), RecordString(Defaults()));
    }
}

// The window position counts at exit but not after the dialog; the name, the flags and ulRefresh
// count in both. The "high bits" rows change only bits above the low sixteen, which a comparison
// narrowed to 16 bits would miss.
TEST(SettingsComparison, FieldsThatCountAndFieldsThatDoNot) {
    struct Case {
        const char* name;
        // Applied to a fresh copy of the defaults, so each row differs from them by its own edit
        // alone. The name edits rely on a default name of twelve characters with its NUL at index
        // 12.
        std::function<void(COOKIESETTINGS&)> change;
        bool atExit;
        bool afterDialog;
    } cases[] = {
        {"nothing", [](COOKIESETTINGS&) {}, false, false},
        {"only fChanged", [](COOKIESETTINGS& s) { s.fChanged = 0; }, false, false},
        {"bytes after the NUL", [](COOKIESETTINGS& s) { std::memcpy(s.szFileName + 13, "OLD.NAME", 8); }, false, false},
        {"name letter case", [](COOKIESETTINGS& s) { s.szFileName[0] = 't'; }, true, true},
        {"name shorter", [](COOKIESETTINGS& s) { s.szFileName[11] = '\0'; }, true, true},
        {"name longer", [](COOKIESETTINGS& s) { std::strcat(s.szFileName, "X"); }, true, true},
        {"name filling the field", [](COOKIESETTINGS& s) { std::memset(s.szFileName, 'A', 82); }, true, true},
        {"fReverse", [](COOKIESETTINGS& s) { s.fReverse = 0; }, true, true},
        {"fRandom", [](COOKIESETTINGS& s) { s.fRandom = 0; }, true, true},
        {"fMinutes", [](COOKIESETTINGS& s) { s.fMinutes = 1; }, true, true},
        {"ulRefresh", [](COOKIESETTINGS& s) { s.ulRefresh = 10001; }, true, true},
        {"ulRefresh high bits", [](COOKIESETTINGS& s) { s.ulRefresh += 0x10000u; }, true, true},
        {"x", [](COOKIESETTINGS& s) { s.ptlPos.x = 1; }, true, false},
        {"y", [](COOKIESETTINGS& s) { s.ptlPos.y = -1; }, true, false},
        {"y high bits", [](COOKIESETTINGS& s) { s.ptlPos.y = 0x10000; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const COOKIESETTINGS base = Defaults();
        COOKIESETTINGS changed = base;
        c.change(changed);
        // Each comparison runs in both directions, because the answer must not depend on which
        // record comes first.
        EXPECT_EQ(SettingsDifferAtExit(&changed, &base) != 0, c.atExit);
        EXPECT_EQ(SettingsDifferAtExit(&base, &changed) != 0, c.atExit);
        EXPECT_EQ(SettingsDifferAfterDialog(&changed, &base) != 0, c.afterDialog);
        EXPECT_EQ(SettingsDifferAfterDialog(&base, &changed) != 0, c.afterDialog);
    }
}

TEST(SettingsComparison, NamesFillingTheWholeFieldEndBeforeItsLastByte) {
    COOKIESETTINGS a = Defaults(), b = Defaults();
    std::memset(a.szFileName, 'A', 82);
    std::memset(b.szFileName, 'A', 82);
    // A comparison that ran on past the 82 bytes would meet this difference and wrongly report
    // another name.
    b.fReverse = 0;  // what follows the field is not part of the name
    EXPECT_FALSE(SettingsNameDiffers(&a, &b));
    b.szFileName[81] = 'B';  // nor is the field's last byte
    EXPECT_FALSE(SettingsNameDiffers(&a, &b));
    b.szFileName[81] = '\0';  // the same 81 characters with a NUL
    EXPECT_FALSE(SettingsNameDiffers(&a, &b));
    // Index 80 holds the 81st character, the last one that counts, so here the names do differ.
    b.szFileName[80] = 'B';
    EXPECT_TRUE(SettingsNameDiffers(&a, &b));
}

}  // namespace
