// The program on two monitors side by side (3840 x 1080, the seam at x =
// 1920), on the headless backend: where the main window, the settings dialog
// and a message box go, and how a change of the monitors that keeps the
// screen's size is followed.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

using tv::ScreenRect;

constexpr ScreenRect kLeft{0, 0, 1920, 1080}, kRight{1920, 0, 1920, 1080};

hl::Config TwoMonitors() {
    hl::Config c(3840, 1080);
    c.monitors = {kLeft, kRight};
    return c;
}

bool Within(const RECTL& r, const ScreenRect& a) {
    return r.xLeft >= a.x && r.yBottom >= a.y && r.xRight <= a.x + a.w && r.yTop <= a.y + a.h;
}

RECTL SurfaceOf(tv::SurfaceKind kind) {
    for (const auto& s : hl::Surfaces())
        if (s.kind == kind && s.visible) return {s.rect.x, s.rect.y, s.rect.x + s.rect.w, s.rect.y + s.rect.h};
    return {};
}

class TwoMonitorsTest : public ScenarioTest {
protected:
    void store(POINTL at) {
        COOKIESETTINGS r = DefaultRecord();
        r.ptlPos = at;
        r.fChanged = 0;
        storeRecord(r);
    }
};

// The dialog opens on the monitor that holds the main window, at the
// template's place from that monitor's lower-left corner (above a panel
// where it has one), wholly inside its work area.
TEST_F(TwoMonitorsTest, TheDialogOpensOnTheMainWindowsMonitor) {
    struct Case {
        const char* name;
        POINTL mainAt;
        std::vector<ScreenRect> works;  // per monitor; empty: none
        ScreenRect expect;              // the work area it must lie in
    } cases[] = {
        {"Left", {300, 300}, {}, kLeft},
        {"Right", {2500, 500}, {}, kRight},
        {"StraddlingMostlyRight", {1800, 500}, {}, kRight},
        {"RightWithABottomPanel", {2500, 500}, {kLeft, {1920, 300, 1920, 780}}, {1920, 300, 1920, 780}},
    };
    for (const Case& c : cases) {
        ws.writeCookieFile({"A saying"});
        store(c.mainAt);
        RECTL dlg{}, main{};
        hl::Script s;
        s.at(1000).call([&] { main = tv::test::QueryWindowPlace().frame; });
        s.after(10).call([&] { WinPostMsg(hwndClient, WM_BUTTON2DOWN, 0, 0); });
        std::string listed;
        s.after(200).call([&] {
            dlg = SurfaceOf(tv::SurfaceKind::Dialog);
            for (const auto& x : hl::Surfaces())
                if (x.kind == tv::SurfaceKind::Dialog) listed = x.title;
        });
        s.after(20).key(VK_ESC);
        hl::Config config = TwoMonitors();
        config.workAreas = c.works;
        EXPECT_EQ(tv::test::RunProgram(s, config), 0) << c.name;
        ASSERT_GT(dlg.xRight, dlg.xLeft) << c.name;
        EXPECT_EQ(listed, "Tirvasol - Fortune Cookie Thrower") << "the name window lists show";
        EXPECT_TRUE(Within(dlg, c.expect)) << c.name << ": " << dlg.xLeft << "," << dlg.yBottom;
        // (32, 32) dialog units from the work area's corner: a few dozen pixels.
        EXPECT_GT(dlg.xLeft, c.expect.x) << c.name;
        EXPECT_LT(dlg.xLeft, c.expect.x + 200) << c.name;
        EXPECT_GT(dlg.yBottom, c.expect.y) << c.name;
        EXPECT_LT(dlg.yBottom, c.expect.y + 200) << c.name;
    }
}

// The open error of a window across the seam is centred on the work area of
// the monitor that holds most of it, wholly there; with a bottom panel the
// box stays off it.
TEST(MessageBoxPlace, CentredOnTheOwnersMonitorOffThePanel) {
    struct Case {
        const char* name;
        hl::Config config;
        POINTL mainAt;
        ScreenRect expect;
    } cases[] = {
        {"AcrossTheSeam", TwoMonitors(), {1600, 500}, kLeft},
        {"OnTheRight", TwoMonitors(), {3000, 900}, kRight},
        {"OneMonitorWithAPanel",
         [] {
             hl::Config c;
             c.workArea = {0, 40, 1024, 728};
             return c;
         }(),
         {-1, -1},
         {0, 40, 1024, 728}},
    };
    for (const Case& c : cases) {
        // No cookie file: the first show opens the error box.
        tv::test::Workspace fresh;
        COOKIESETTINGS r = DefaultRecord();
        r.ptlPos = c.mainAt;
        r.fChanged = 0;
        tv::test::WriteProfileValue(fresh.profile(), tv::test::RecordBytes(r));
        RECTL box{};
        hl::Script s;
        s.at(1000).call([&] { box = SurfaceOf(tv::SurfaceKind::MessageBox); });
        s.after(20).answer(MBID_OK);
        EXPECT_EQ(tv::test::RunProgram(s, c.config), 0) << c.name;
        ASSERT_GT(box.xRight, box.xLeft) << c.name;
        EXPECT_TRUE(Within(box, c.expect)) << c.name << ": " << box.xLeft << "," << box.yBottom;
        EXPECT_NEAR((box.xLeft + box.xRight) / 2.0, c.expect.x + c.expect.w / 2.0, 1.0) << c.name;
        EXPECT_NEAR((box.yBottom + box.yTop) / 2.0, c.expect.y + c.expect.h / 2.0, 1.0) << c.name;
    }
}

// A change of the monitors that keeps the screen's size: a window left
// outside every monitor goes onto the nearest one, the other monitor being
// farther away; one still shown stays. The record changes only on Yes.
TEST_F(TwoMonitorsTest, AMonitorChangeBringsTheWindowOntoTheNearestMonitor) {
    struct Case {
        const char* name;
        std::vector<ScreenRect> after;
        ScreenRect expect;  // the monitor it must lie on; w == 0: stays
    } cases[] = {
        // The left monitor shrinks to its left half: the window at x 1000
        // is 40 px from it and 385 px from the right one.
        {"LeftMonitorShrinks", {{0, 0, 960, 1080}, kRight}, {0, 0, 960, 1080}},
        // Only the right one is left.
        {"LeftMonitorRemoved", {kRight}, kRight},
        {"RightMonitorRemoved", {kLeft}, {}},
    };
    for (const Case& c : cases) {
        ws.writeCookieFile({"A saying"});
        store({1000, 300});
        RECTL frame{};
        hl::Script s;
        hl::Config changed = TwoMonitors();
        changed.monitors = c.after;
        s.at(1000).screenChange(changed);
        s.after(100).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        s.after(20).closeRequest();
        if (c.expect.w) s.after(100).answer(MBID_NO);  // the window is elsewhere now: the end asks
        EXPECT_EQ(tv::test::RunProgram(s, TwoMonitors()), 0) << c.name;
        if (c.expect.w) {
            EXPECT_TRUE(Within(frame, c.expect)) << c.name << ": " << frame.xLeft << "," << frame.yBottom;
        } else {
            EXPECT_EQ(frame.xLeft, 1000) << c.name;
            EXPECT_EQ(frame.yBottom, 300) << c.name;
        }
        EXPECT_EQ(hl::MessageBoxes().size(), c.expect.w ? 1u : 0u) << c.name;
        auto v = storedValue();
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(tv::test::RecordFromBytes(*v).ptlPos.x, 1000) << c.name;
    }
}

// A place whose client area is partly outside every monitor at start moves
// just far enough that the client lies wholly on the nearest monitor; only
// the border stays outside. The bare first place is kept.
TEST(StartPlace, TheClientAreaComesJustOntoTheNearestMonitor) {
    struct Case {
        const char* name;
        hl::Config config;
        POINTL stored;
        bool first;       // no record: the first start
        LONG clientLeft;  // where the client's left edge must be; INT_MIN: right edge at `clientRight`
        LONG clientRight;
    } cases[] = {
        {"SavedOnALargerScreen", hl::Config(640, 480), {290, 100}, false, INT32_MIN, 640},
        {"PastTheLeftEdge", hl::Config(640, 480), {-30, 100}, false, 0, INT32_MIN},
        {"AcrossTheSeam", TwoMonitors(), {1700, 100}, false, 1920, INT32_MIN},
        {"FirstStartKeepsItsBorderOff", hl::Config(640, 480), {0, 0}, true, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        if (!c.first) {
            COOKIESETTINGS r = DefaultRecord();
            r.ptlPos = c.stored;
            r.fChanged = 0;
            tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(r));
        }
        tv::test::WindowPlace place{};
        hl::Script s;
        s.at(500).call([&] { place = tv::test::QueryWindowPlace(); });
        EXPECT_EQ(tv::test::RunProgram(s, c.config), 0) << c.name;
        if (c.clientLeft != INT32_MIN) {
            EXPECT_EQ(place.client.xLeft, c.clientLeft) << c.name;
        }
        if (c.clientRight != INT32_MIN) {
            EXPECT_EQ(place.client.xRight, c.clientRight) << c.name;
        }
        EXPECT_EQ(place.frame.yBottom, c.first ? -1 : c.stored.y) << c.name;
        EXPECT_TRUE(hl::MessageBoxes().empty()) << c.name;
    }
}

// A size the desktop gives (a compositor's minimum size, a tiling layout):
// the frame and client take it (the client is told), and the paint that
// follows fills the whole client and centres the saying in it.
TEST(DesktopSize, TheGivenSizeIsTakenAndPaintedWhole) {
    RECTL frame{};
    {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        hl::Script s;
        s.at(500).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        ASSERT_EQ(tv::test::RunProgram(s), 0);
    }
    const int fw = frame.xRight - frame.xLeft, fh = frame.yTop - frame.yBottom;
    ASSERT_GT(fw, 200);
    struct Case {
        const char* name;
        int dw, dh;  // added to the frame's own size
    } cases[] = {{"Taller", 0, 29}, {"WiderAndTaller", 300, 100}, {"Narrower", -200, 0}};
    for (const Case& c : cases) {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        tv::test::WindowPlace after{};
        std::vector<tv::headless::TextRecord> texts;
        int pixelsW = 0, pixelsH = 0;
        hl::Script s;
        s.at(600).desktopPlace(frame.xLeft, frame.yBottom, fw + c.dw, fh + c.dh);
        s.after(100).call([&] {
            after = tv::test::QueryWindowPlace();
            texts = tv::test::TextsDrawnIn(hwndClient);
            for (const auto& x : hl::Surfaces())
                if (x.kind == tv::SurfaceKind::Main)
                    if (const tv::Canvas* px = hl::SurfacePixels(x.id)) {
                        pixelsW = px->width();
                        pixelsH = px->height();
                    }
        });
        s.after(20).closeRequest();
        EXPECT_EQ(tv::test::RunProgram(s), 0) << c.name;
        EXPECT_EQ(after.frame.xRight - after.frame.xLeft, fw + c.dw) << c.name;
        EXPECT_EQ(after.frame.yTop - after.frame.yBottom, fh + c.dh) << c.name;
        const LONG cw = after.client.xRight - after.client.xLeft, ch = after.client.yTop - after.client.yBottom;
        EXPECT_EQ(cw, fw + c.dw - 2) << c.name;  // inside the 1-pixel border
        EXPECT_EQ(ch, fh + c.dh - 2) << c.name;
        EXPECT_EQ(pixelsW, fw + c.dw) << c.name;
        EXPECT_EQ(pixelsH, fh + c.dh) << c.name;
        ASSERT_FALSE(texts.empty()) << c.name;
        // The saying drawn last is centred in the whole new client.
        EXPECT_EQ(texts.back().rect.xLeft, 0) << c.name;
        EXPECT_EQ(texts.back().rect.yBottom, 0) << c.name;
        EXPECT_EQ(texts.back().rect.xRight, cw) << c.name;
        EXPECT_EQ(texts.back().rect.yTop, ch) << c.name;
        EXPECT_TRUE(hl::MessageBoxes().empty()) << c.name;  // a size is no change of the user's
    }
}

}  // namespace
}  // namespace scenario
