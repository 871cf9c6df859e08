// The XSETTINGS property as a settings manager writes it, in both byte
// orders, and the records it must refuse without reading past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/display/x11/xsettings.h"

namespace {

using tv::x11::ParseXSettings;

// Builds a property: the byte order, the serial, then each setting.
class Property {
public:
    explicit Property(bool msb = false) : msb_(msb) {
        bytes_.push_back(char(msb ? 1 : 0));
        bytes_.append(3, '\0');
        u32(7);  // serial
        u32(0);  // count, filled in by count()
    }
    Property& integer(const std::string& name, int32_t v) {
        head(0, name);
        u32(uint32_t(v));
        ++n_;
        return *this;
    }
    Property& string(const std::string& name, const std::string& v) {
        head(1, name);
        u32(uint32_t(v.size()));
        bytes_ += v;
        pad();
        ++n_;
        return *this;
    }
    Property& color(const std::string& name) {
        head(2, name);
        bytes_.append(8, '\x7f');
        ++n_;
        return *this;
    }
    // The record with its count (or another one, to lie about it).
    std::string bytes(int count = -1) const {
        std::string b = bytes_;
        const uint32_t c = count < 0 ? n_ : uint32_t(count);
        for (int i = 0; i < 4; ++i) b[size_t(8 + i)] = char(msb_ ? (c >> (8 * (3 - i))) : (c >> (8 * i)));
        return b;
    }

private:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(char(msb_ ? (v >> (8 * (3 - i))) : (v >> (8 * i))));
    }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(char(msb_ ? (v >> (8 * (1 - i))) : (v >> (8 * i))));
    }
    void pad() { bytes_.append((4 - bytes_.size() % 4) % 4, '\0'); }
    void head(uint8_t type, const std::string& name) {
        bytes_.push_back(char(type));
        bytes_.push_back('\0');
        u16(uint16_t(name.size()));
        bytes_ += name;
        pad();
        u32(3);  // last change serial
    }
    bool msb_;
    std::string bytes_;
    uint32_t n_ = 0;
};

TEST(XSettings, ReadsTheResolutionAndTheThemeAmongOtherSettingsInBothByteOrders) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        Property p(msb);
        p.string("Net/IconThemeName", "Adwaita")
            .color("Gtk/ColorScheme")
            .integer("Xft/Antialias", 1)
            .integer("Xft/DPI", 144 * 1024)
            .string("Net/ThemeName", "HighContrast")
            .integer("Net/CursorBlink", 1);
        const auto s = ParseXSettings(p.bytes());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->dpi, 144);
        EXPECT_EQ(s->themeName, "HighContrast");
    }
}

TEST(XSettings, FractionalResolutionsRoundAndImpossibleOnesAreDropped) {
    const struct {
        int32_t raw;
        std::optional<int> dpi;
    } cases[] = {
        {96 * 1024, 96},   {int32_t(120.6 * 1024), 121}, {192 * 1024, 192},          {-1, std::nullopt},
        {0, std::nullopt}, {47 * 1024, std::nullopt},    {961 * 1024, std::nullopt},
    };
    for (const auto& c : cases) {
        Property p;
        p.integer("Xft/DPI", c.raw);
        const auto s = ParseXSettings(p.bytes());
        ASSERT_TRUE(s) << c.raw;
        EXPECT_EQ(s->dpi, c.dpi) << c.raw;
    }
    // Neither set: nothing told.
    const auto none = ParseXSettings(Property().integer("Xft/Hinting", 1).bytes());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->dpi);
    EXPECT_EQ(none->themeName, "");
}

TEST(XSettings, RecordsThatDoNotHoldTogetherAreRefusedWhole) {
    Property good;
    good.integer("Xft/DPI", 120 * 1024).string("Net/ThemeName", "Adwaita");
    const std::string whole = good.bytes();
    ASSERT_TRUE(ParseXSettings(whole));
    // Every cut of a valid record, at every byte, is refused.
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(ParseXSettings(whole.substr(0, n))) << n;
    // A count larger than what follows.
    EXPECT_FALSE(ParseXSettings(good.bytes(3)));
    EXPECT_FALSE(ParseXSettings(good.bytes(0x7FFFFFFF)));
    // A byte order mark that is neither.
    std::string order = whole;
    order[0] = 2;
    EXPECT_FALSE(ParseXSettings(order));
    // An unknown type: what follows cannot be measured.
    std::string type = whole;
    type[12] = 5;
    EXPECT_FALSE(ParseXSettings(type));
    // A string whose length runs past the end.
    Property longString;
    longString.string("Net/ThemeName", "HighContrast");
    std::string lying = longString.bytes();
    const size_t lenAt = 12 + 4 + 16 + 4;  // header, type and name length, the padded name, the serial
    lying[lenAt] = char(0xF0);
    lying[lenAt + 3] = char(0x7F);
    EXPECT_FALSE(ParseXSettings(lying));
    // A name length past the end.
    std::string name = whole;
    name[14] = char(0xFF);
    name[15] = char(0xFF);
    EXPECT_FALSE(ParseXSettings(name));
}

}  // namespace
