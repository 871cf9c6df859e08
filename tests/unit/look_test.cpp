// The look's scale factor: a whole factor from twice the base resolution.
#include <gtest/gtest.h>

#include "platform/look/look.h"

namespace {

TEST(Look, ScaleIsAWholeFactorFromTwiceTheBaseResolution) {
    const struct {
        int dpi;
        int scale;
    } cases[] = {{96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {250, 2}, {288, 3}, {48, 1}, {0, 1}};
    for (const auto& c : cases) {
        tv::look::SetScaleFromDpi(c.dpi);
        EXPECT_EQ(tv::look::Scale(), c.scale) << c.dpi << " dpi";
        EXPECT_EQ(tv::look::Scaled(tv::look::kDlgBorderWidth), 3 * c.scale) << c.dpi << " dpi";
    }
    tv::look::SetScaleFromDpi(96);
}

}  // namespace
