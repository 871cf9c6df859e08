// Reading the screen properties that other programs publish, and the
// placement rule on what they give: hostile values that other programs may set
// (a desktop number past the list, coordinates near 2^31, struts as wide as
// the screen or wider) give a usable area or none, never a place where
// nothing shows the window.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "platform/display/x11/screen_parse.h"
#include "platform/window/placement.h"

namespace {

using tv::ScreenRect;
using namespace tv::x11;
namespace place = tv::place;

constexpr int kW = 1024, kH = 768;

TEST(WorkAreaProperty, IsReadForTheCurrentDesktopAndClippedToTheScreen) {
    struct Case {
        const char* name;
        std::vector<long> desk, area;
        std::optional<ScreenRect> want;
    } cases[] = {
        {"BottomPanel", {}, {0, 0, 1024, 728}, ScreenRect{0, 40, 1024, 728}},
        {"SecondDesktop", {1}, {0, 0, 1024, 768, 60, 0, 964, 768}, ScreenRect{60, 0, 964, 768}},
        {"DesktopPastTheList", {long(0xFFFFFFFF)}, {0, 0, 1024, 700}, std::nullopt},
        {"DesktopNegativeInALong", {-1}, {0, 0, 1024, 700}, std::nullopt},
        {"TooShort", {}, {0, 0, 1024}, std::nullopt},
        {"HugeY", {}, {0, 2147483000, 1024, 2000}, std::nullopt},
        {"HugeX", {}, {2147483000, 0, 2000, 700}, std::nullopt},
        {"NegativeCorner", {}, {-100, -100, 100, 100}, std::nullopt},
        {"OffTheScreen", {}, {5000, 5000, 1, 1}, std::nullopt},
        {"Empty", {}, {0, 0, 0, 700}, std::nullopt},
        {"LargerThanTheScreen", {}, {0, 0, 5000, 5000}, ScreenRect{0, 0, 1024, 768}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseWorkArea(c.desk, c.area, kW, kH), c.want) << c.name;
}

TEST(Struts, AreBoundedByTheScreenAndCutOnlyTheMonitorTheyLieOn) {
    const ScreenRect left{0, 0, 1024, 768}, right{1024, 0, 1024, 768};
    struct Case {
        const char* name;
        std::vector<long> partial, plain;
        ScreenRect leftWork, rightWork, screenLess;
    } cases[] = {
        // A 40-row bottom panel along the right monitor only.
        {"BottomOnTheRight",
         {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1024, 2047},
         {},
         left,
         {1024, 40, 1024, 728},
         {0, 40, 2048, 728}},
        {"PlainBottomOnBoth", {}, {0, 0, 0, 40}, {0, 40, 1024, 728}, {1024, 40, 1024, 728}, {0, 40, 2048, 728}},
        // Widths past the screen, or the whole screen: nothing would be left,
        // so the monitor stays whole.
        {"Huge", {}, {0, 0, 0, 0x7FFFFFFF}, left, right, {0, 767, 2048, 1}},
        {"AsTallAsTheScreen", {}, {0, 0, 0, 768}, left, right, {0, 767, 2048, 1}},
        {"NegativeInALong", {}, {-1, 0, 0, 0}, left, right, {2047, 0, 1, 768}},
    };
    for (const Case& c : cases) {
        std::optional<Strut> s = ParseStrut(c.partial, c.plain, 2048, kH);
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(MonitorLessStruts(left, {*s}, 2048, kH), c.leftWork) << c.name;
        EXPECT_EQ(MonitorLessStruts(right, {*s}, 2048, kH), c.rightWork) << c.name;
        EXPECT_EQ(ScreenLessStruts({*s}, 2048, kH), c.screenLess) << c.name;
    }
    EXPECT_FALSE(ParseStrut({1, 2, 3}, {1, 2}, kW, kH).has_value());
}

TEST(MonitorsProperty, LeavesOutTheServersOwnMonitorUnderOnesTheUserSet) {
    // xrandr --setmonitor on no output: the server keeps the output's own
    // monitor over the whole screen.
    const std::vector<std::array<int, 5>> two{{0, 0, 1920, 1080, 0}, {1920, 0, 1920, 1080, 0}, {0, 0, 3840, 1080, 1}};
    EXPECT_EQ(ParseMonitors(two, 3840, 1080), (std::vector<ScreenRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));
    const std::vector<std::array<int, 5>> outputs{{0, 0, 1920, 1080, 1}, {1920, 280, 1280, 800, 1}};
    EXPECT_EQ(ParseMonitors(outputs, 3200, 1080),
              (std::vector<ScreenRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 800}}));  // lower-left origin
    const std::vector<std::array<int, 5>> hostile{
        {INT_MAX, 0, 10, 10, 0}, {-5000, -5000, 100, 100, 0}, {0, 0, 0, 5, 0}};
    EXPECT_TRUE(ParseMonitors(hostile, kW, kH).empty());
}

// The first place (client at the work area's corner, border just outside)
// on work areas that make no sense: the monitor serves instead, and the
// window shows.
TEST(Placement, AbsurdWorkAreasGiveWayToTheMonitor) {
    const ScreenRect screen{0, 0, kW, kH}, first{-1, -1, 535, 23};
    struct Case {
        const char* name;
        ScreenRect work;
        ScreenRect want;
    } cases[] = {
        {"BottomPanel", {0, 40, 1024, 728}, {-1, 39, 535, 23}},
        {"OffTheMonitor", {5000, 5000, 1, 1}, first},
        {"OneRowLeft", {0, 767, 1024, 1}, first},
        {"NarrowerThanTheWindow", {1023, 0, 1, 768}, first},
        {"NegativeCorner", {-100, -100, 100, 100}, first},
    };
    for (const Case& c : cases) {
        const auto mons = place::MonitorsOf(screen, {}, c.work, {}, first.w, first.h);
        EXPECT_EQ(place::MainWindow(first, 1, mons, true), c.want) << c.name;
        const ScreenRect lost = place::MainWindow({-3000, 200, 535, 23}, 1, mons, false);
        EXPECT_GE(lost.x, 0) << c.name;
        EXPECT_LE(lost.x + lost.w, kW) << c.name;
        EXPECT_GE(lost.y, 0) << c.name;
        EXPECT_LE(lost.y + lost.h, kH) << c.name;
    }
    // Near the ends of the range: no overflow, and the window comes on.
    const auto mons = place::MonitorsOf(screen, {}, screen);
    const ScreenRect far = place::MainWindow({INT_MAX - 10, INT_MIN + 10, 535, 23}, 1, mons, true);
    EXPECT_EQ(far.x, kW - 535);
    EXPECT_EQ(far.y, 0);
}

}  // namespace
