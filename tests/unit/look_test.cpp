// The look's scale factor (dpi / 96, not only whole) and the contrast a
// desktop theme's name asks for.
#include <gtest/gtest.h>

#include "platform/look/look.h"

namespace {

TEST(Look, SizesFollowTheResolutionAndLinesTheRoundedFactor) {
    const struct {
        int dpi;
        int lines;     // Scale(): the width of a line
        int checkBox;  // Scaled(13)
        int icon;      // Scaled(32)
    } cases[] = {{96, 1, 13, 32},  {120, 1, 16, 40}, {144, 2, 20, 48}, {168, 2, 23, 56},
                 {192, 2, 26, 64}, {288, 3, 39, 96}, {48, 1, 13, 32},  {0, 1, 13, 32}};
    for (const auto& c : cases) {
        tv::look::SetScaleFromDpi(c.dpi);
        EXPECT_EQ(tv::look::Scale(), c.lines) << c.dpi << " dpi";
        EXPECT_EQ(tv::look::Scaled(tv::look::kCheckBox), c.checkBox) << c.dpi << " dpi";
        EXPECT_EQ(tv::look::Scaled(tv::look::kBoxIcon), c.icon) << c.dpi << " dpi";
    }
    tv::look::SetScaleFromDpi(96);
}

TEST(Look, HighContrastComesFromTheThemesName) {
    using tv::look::Contrast;
    const struct {
        const char* theme;
        Contrast contrast;
    } cases[] = {
        {"", Contrast::Normal},
        {"Adwaita", Contrast::Normal},
        {"Adwaita:dark", Contrast::Normal},  // dark is not high contrast
        {"highcontrast", Contrast::Normal},  // theme names are matched as GTK matches them
        {"HighContrast", Contrast::BlackOnWhite},
        {"HighContrastInverse", Contrast::WhiteOnBlack},
        {"HighContrast:dark", Contrast::WhiteOnBlack},
        {"Mint-HighContrast", Contrast::BlackOnWhite},
    };
    for (const auto& c : cases) EXPECT_EQ(tv::look::ContrastOfTheme(c.theme), c.contrast) << c.theme;
    // The palettes: every edge and mark at 7:1 or more means one colour for
    // all of them, the text's, on a plain face.
    for (Contrast hc : {Contrast::BlackOnWhite, Contrast::WhiteOnBlack}) {
        tv::look::SetContrast(hc);
        const tv::look::Palette& p = tv::look::Colors();
        for (uint32_t edge : {p.border, p.highlight, p.shadow, p.darkShadow, p.fieldEdge, p.selection})
            EXPECT_EQ(edge, p.text);
        EXPECT_EQ(p.face, p.field);
        EXPECT_NE(p.face, p.text);
        EXPECT_EQ(tv::look::ColorOfIndex(CLR_BACKGROUND), p.face);
        EXPECT_EQ(tv::look::ColorOfIndex(CLR_NEUTRAL), p.text);
        // The icons: pictures in the text's colour, marks in the face's.
        const tv::look::IconColors& i = tv::look::Icons();
        for (uint32_t picture : {i.info, i.stop, i.warningEdge, i.warningMark}) EXPECT_EQ(picture, p.text);
        for (uint32_t ground : {i.mark, i.warning}) EXPECT_EQ(ground, p.face);
    }
    tv::look::SetContrast(Contrast::Normal);
}

}  // namespace
