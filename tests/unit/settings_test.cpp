// The defaults of the settings record, byte for byte as they are stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"

namespace {

TEST(Settings, DefaultsAsStoredBytes) {
    COOKIESETTINGS set;
    std::memset(&set, 0, sizeof set);
    SetDefaultSettings(&set);

    std::string expected = "TIRVASOL.DAT";
    expected.append(70, '\0');
    const unsigned char tail[] = {0x01, 0x00, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00,
                                  0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x00};
    expected.append(reinterpret_cast<const char*>(tail), sizeof tail);
    ASSERT_EQ(expected.size(), 102u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&set), sizeof set), expected);
}

TEST(Settings, DefaultsLeaveThePositionAndTheRestOfTheNameAlone) {
    // The defaults write only their own fields; what zeroed storage holds
    // elsewhere is what stays.
    COOKIESETTINGS set;
    std::memset(&set, 0xEE, sizeof set);
    SetDefaultSettings(&set);
    EXPECT_STREQ(set.szFileName, "TIRVASOL.DAT");
    EXPECT_EQ(static_cast<unsigned char>(set.szFileName[13]), 0xEE);
    // Packed fields are copied out before comparing: EXPECT_EQ binds
    // references, which must not point at unaligned members.
    LONG x = set.ptlPos.x;
    ULONG refresh = set.ulRefresh;
    USHORT minutes = set.fMinutes;
    EXPECT_EQ(x, LONG(0xEEEEEEEE));
    EXPECT_EQ(refresh, 10000u);
    EXPECT_EQ(minutes, 0);
}

}  // namespace
