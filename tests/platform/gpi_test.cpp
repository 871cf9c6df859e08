// Painting and drawing, checked in the pixels the headless backend was given.
#include <cstring>

#include "fixture.h"

using namespace tvtest;
using tv::headless::Script;

namespace {

// The tests paint a 200 x 60 client window and then read the result back pixel by pixel. Each one
// calls Start to create the window. Tests that paint on WM_PAINT then install a handler, which is
// called while Run dispatches messages; others draw directly or from a timed script step.
// Expectations on pixels come after Run has returned, and InkBox and ClientPixel turn the surface
// into client coordinates with y growing upwards. The four colours are what the scans tell apart:
// white for erased, yellow for overpainted text background, red and blue for fills.
constexpr uint32_t kWhite = tv::Argb(255, 255, 255);
constexpr uint32_t kRed = tv::Argb(255, 0, 0);
constexpr uint32_t kBlue = tv::Argb(0, 0, 255);
constexpr uint32_t kYellow = tv::Argb(255, 255, 0);

class GpiTest : public HeadlessTest {
protected:
    // Client area 200 x 60 inside a 1-pixel frame border: the frame's canvas
    // is 202 x 62 and the client's (x, y) is canvas pixel (1 + x, 60 - y).
    uint32_t ClientPixel(int x, int y) const {
        // Canvas rows count from the top and client rows from the bottom, so client (0, 0) is
        // canvas (1, 60) and client (199, 59) is canvas (200, 1).
        const tv::Canvas* c = tv::headless::SurfacePixels(MainSurface());
        // Without a surface every pixel reads 0, which InkBox counts as ink because it is neither
        // white nor yellow.
        return c ? c->at(1 + x, 60 - y) : 0;
    }
    // Bounding box (client coordinates, inclusive) of pixels that are not
    // white or yellow, i.e. ink.
    RECTL InkBox() const {
        // Starts inside out, so that the first ink pixel sets all four sides. With no ink it stays
        // that way, and callers detect this by xRight being -1 or xLeft exceeding xRight.
        RECTL b{1000, 1000, -1, -1};
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) {
                uint32_t p = ClientPixel(x, y);
                if (p == kWhite || p == kYellow) continue;
                b = {std::min<LONG>(b.xLeft, x), std::min<LONG>(b.yBottom, y), std::max<LONG>(b.xRight, x),
                     std::max<LONG>(b.yTop, y)};
            }
        return b;
    }
};

TEST_F(GpiTest, PaintIsClippedToTheInvalidAreaAndValidatesIt) {
    uint32_t fill = kRed;
    std::vector<RECTL> painted;
    Script s;
    // The step runs after the first paint, so the colour change shows only in what is repainted
    // afterwards.
    s.at(10).call([&] {
        fill = kBlue;
        // Right and top edges are exclusive: columns 0 to 49 become invalid and column 50 does
        // not.
        RECTL part{0, 0, 50, 60};
        WinInvalidateRect(client, &part, FALSE);
    });
    Start(s);
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        RECTL rc;
        HPS hps = WinBeginPaint(h, 0, &rc);
        painted.push_back(rc);
        // Fills the whole client on both paints. Only clipping by the paint's presentation space
        // can keep columns 50 to 199 red the second time.
        RECTL all{0, 0, 200, 60};
        WinFillRect(hps, &all, fill == kRed ? CLR_RED : CLR_BLUE);
        WinEndPaint(hps);
        return 0;
    };
    Run();
    // More than two entries would mean that a paint left its area invalid and WM_PAINT came again.
    ASSERT_EQ(painted.size(), 2u);  // once when shown, once for the part
    EXPECT_EQ(painted[0].xRight, 200);
    EXPECT_EQ(painted[1].xLeft, 0);
    EXPECT_EQ(painted[1].xRight, 50);
    EXPECT_EQ(ClientPixel(0, 0), kBlue);
    // Columns 49 and 50 lie on either side of the clip edge, so an error of one pixel shows here.
    EXPECT_EQ(ClientPixel(49, 59), kBlue);
    EXPECT_EQ(ClientPixel(50, 0), kRed);
    EXPECT_EQ(ClientPixel(199, 59), kRed);
    // The frame's own border surrounds the client.
    const tv::Canvas* c = tv::headless::SurfacePixels(MainSurface());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width(), 202);
    EXPECT_EQ(c->height(), 62);
    // Opposite corners of the 202 x 62 canvas, both part of the border and outside the client.
    EXPECT_NE(c->at(0, 0), kWhite);
    EXPECT_NE(c->at(201, 61), kWhite);
}

// Two invalidations before one paint: the paint covers both, each edge of
// the union coming from either part (the first's top, the second's, ...).
TEST_F(GpiTest, OnePaintCoversTheUnionOfTwoInvalidations) {
    struct Case {
        const char* name;
        RECTL a, b;
    } cases[] = {
        {"SecondHigherAndRighter", {10, 5, 40, 20}, {60, 30, 120, 50}},
        {"FirstHigherAndRighter", {60, 30, 120, 50}, {10, 5, 40, 20}},
        {"Nested", {0, 0, 200, 60}, {50, 10, 60, 20}},
    };
    for (const Case& c : cases) {
        std::vector<RECTL> painted;
        Script s;
        s.at(10).call([&] {
            WinInvalidateRect(client, &c.a, FALSE);
            WinInvalidateRect(client, &c.b, FALSE);
        });
        Start(s);
        CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (m != WM_PAINT) return std::nullopt;
            RECTL rc;
            HPS hps = WinBeginPaint(h, 0, &rc);
            painted.push_back(rc);
            WinEndPaint(hps);
            return 0;
        };
        Run();
        WinTerminate(hab);
        hab = 0;
        ASSERT_EQ(painted.size(), 2u) << c.name;  // once when shown, once for both parts
        const RECTL& p = painted[1];
        EXPECT_EQ(p.xLeft, std::min(c.a.xLeft, c.b.xLeft)) << c.name;
        EXPECT_EQ(p.yBottom, std::min(c.a.yBottom, c.b.yBottom)) << c.name;
        EXPECT_EQ(p.xRight, std::max(c.a.xRight, c.b.xRight)) << c.name;
        EXPECT_EQ(p.yTop, std::max(c.a.yTop, c.b.yTop)) << c.name;
    }
}

TEST_F(GpiTest, TextBoxOfTheSystemFont) {
    Start();
    HPS hps = WinGetPS(client);
    POINTL one[TXTBOX_COUNT], two[TXTBOX_COUNT], cut[TXTBOX_COUNT];
    ASSERT_TRUE(GpiQueryTextBox(hps, 1, "X", TXTBOX_COUNT, one));
    ASSERT_TRUE(GpiQueryTextBox(hps, 2, "XX", TXTBOX_COUNT, two));
    // A count of 1 on a longer string must measure only its first character.
    ASSERT_TRUE(GpiQueryTextBox(hps, 1, "XX", TXTBOX_COUNT, cut));
    WinReleasePS(hps);
    EXPECT_EQ(one[TXTBOX_BOTTOMLEFT].x, 0);
    EXPECT_EQ(one[TXTBOX_TOPLEFT].x, 0);
    // The box is relative to the baseline at y 0: its top lies above, its bottom at or below.
    EXPECT_GT(one[TXTBOX_TOPLEFT].y, 0);
    EXPECT_LE(one[TXTBOX_BOTTOMLEFT].y, 0);
    EXPECT_EQ(one[TXTBOX_TOPRIGHT].y, one[TXTBOX_TOPLEFT].y);
    EXPECT_EQ(one[TXTBOX_BOTTOMRIGHT].y, one[TXTBOX_BOTTOMLEFT].y);
    EXPECT_GT(one[TXTBOX_BOTTOMRIGHT].x, 0);
    // The concatenation point is where a following string would start, one advance to the right on
    // the baseline.
    EXPECT_EQ(one[TXTBOX_CONCAT].x, one[TXTBOX_BOTTOMRIGHT].x);
    EXPECT_EQ(one[TXTBOX_CONCAT].y, 0);
    EXPECT_EQ(two[TXTBOX_BOTTOMRIGHT].x, 2 * one[TXTBOX_BOTTOMRIGHT].x);
    EXPECT_EQ(cut[TXTBOX_BOTTOMRIGHT].x, one[TXTBOX_BOTTOMRIGHT].x);
    EXPECT_FALSE(GpiQueryTextBox(0xBAD, 1, "X", TXTBOX_COUNT, one));
}

TEST_F(GpiTest, CentredTextSitsInTheMiddleOnItsPaintedBackground) {
    // The middle is x (20 + 180) / 2 = 100 and y (10 + 50) / 2 = 30, the values expected below.
    RECTL rcl{20, 10, 180, 50};
    POINTL box[TXTBOX_COUNT];
    SHORT drawn = 0;
    Start();
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        HPS hps = WinBeginPaint(h, 0, nullptr);
        // Makes the client white first, so that remaining colours belong to the text.
        GpiErase(hps);
        GpiQueryTextBox(hps, 3, "HHH", TXTBOX_COUNT, box);
        // Has to precede the drawing, since the yellow background is painted only in this mix
        // mode.
        GpiSetBackMix(hps, BM_OVERPAINT);
        drawn = WinDrawText(hps, -1, "HHH", &rcl, CLR_NEUTRAL, CLR_YELLOW, DT_CENTER | DT_VCENTER);
        WinEndPaint(hps);
        return 0;
    };
    Run();
    EXPECT_EQ(drawn, 3);
    const int w = box[TXTBOX_BOTTOMRIGHT].x, h = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
    // The overpainted background is the text box, centred in the rectangle.
    int yl = 0, yr = 0, yb = 0, yt = 0;
    bool any = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (ClientPixel(x, y) == kYellow) {
                // The first yellow pixel seeds all four bounds; starting from 0 would pull the
                // minimums down to the client's corner.
                if (!any) yl = yr = x, yb = yt = y;
                any = true;
                yl = std::min(yl, x), yr = std::max(yr, x), yb = std::min(yb, y), yt = std::max(yt, y);
            }
    ASSERT_TRUE(any);
    EXPECT_EQ(yr - yl + 1, w);
    EXPECT_EQ(yt - yb + 1, h);
    // The bounds are inclusive, so the right edge is yr + 1: columns 88 to 111 give (88 + 111 + 1)
    // / 2 = 100. The tolerance allows for rounding when the spare space is odd.
    EXPECT_NEAR((yl + yr + 1) / 2.0, 100.0, 1.0);
    EXPECT_NEAR((yb + yt + 1) / 2.0, 30.0, 1.0);
    // The ink lies inside that box.
    RECTL ink = InkBox();
    EXPECT_GE(ink.xLeft, yl);
    EXPECT_LE(ink.xRight, yr);
    EXPECT_GE(ink.yBottom, yb);
    EXPECT_LE(ink.yTop, yt);
}

// The box GpiQueryTextBox gives and the one WinDrawText centres and
// overpaints are the same, and every pixel of ink lies inside it: glyphs
// that reach left and right of their advance, accents, descenders, other
// scripts from fallback fonts.
class GpiTextBox : public GpiTest, public testing::WithParamInterface<const char*> {};

TEST_P(GpiTextBox, InkLiesInsideTheBoxThatMeasuringGives) {
    const char* text = GetParam();
    // Counts bytes, not characters: the three Japanese characters below make 9.
    const LONG len = LONG(std::strlen(text));
    RECTL rcl{0, 0, 200, 60};
    POINTL box[TXTBOX_COUNT];
    // Goes in as the rectangle to centre within and comes back as the text's own box.
    RECTL extent = rcl;
    Start();
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        HPS hps = WinBeginPaint(h, 0, nullptr);
        GpiErase(hps);
        GpiQueryTextBox(hps, len, text, TXTBOX_COUNT, box);
        // The same alignment flags as the real drawing below, so the reported position can be
        // compared with the ink as well as the size.
        WinDrawText(hps, SHORT(len), text, &extent, CLR_NEUTRAL, CLR_YELLOW, DT_CENTER | DT_VCENTER | DT_QUERYEXTENT);
        GpiSetBackMix(hps, BM_OVERPAINT);
        WinDrawText(hps, SHORT(len), text, &rcl, CLR_NEUTRAL, CLR_YELLOW, DT_CENTER | DT_VCENTER);
        WinEndPaint(hps);
        return 0;
    };
    Run();
    const LONG w = box[TXTBOX_BOTTOMRIGHT].x - box[TXTBOX_BOTTOMLEFT].x;
    const LONG h = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
    EXPECT_EQ(extent.xRight - extent.xLeft, w);
    EXPECT_EQ(extent.yTop - extent.yBottom, h);
    // The ink, inside the query's extent, which is what was overpainted.
    const RECTL ink = InkBox();
    ASSERT_LE(ink.xLeft, ink.xRight) << "nothing drawn";
    EXPECT_GE(ink.xLeft, extent.xLeft);
    // The ink's right and top are the last inked pixels while the extent's are exclusive, hence
    // less-than here and greater-or-equal on the other sides.
    EXPECT_LT(ink.xRight, extent.xRight);
    EXPECT_GE(ink.yBottom, extent.yBottom);
    EXPECT_LT(ink.yTop, extent.yTop);
}

INSTANTIATE_TEST_SUITE_P(Texts, GpiTextBox,
                         testing::Values("HHH", "gjpqy \xC3\x81\xC3\x89\xC3\x8D Wig", "jfff", " spaced ",
                                         "\xE4\xB8\x83\xE8\xBB\xA2\xE3\x81\xB3",                // 七転び
                                         "\xD8\xA7\xD9\x84\xD8\xB5\xD8\xA8\xD8\xB1 \xD8\xAC",   // الصبر ج
                                         "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF"));  // दुनि

TEST_F(GpiTest, TextIsClippedToItsRectangleAndToThePaintArea) {
    Start();
    // Centred text wider than these 60 columns would spill on both sides, so both edges are
    // tested.
    RECTL rcl{30, 0, 90, 60};
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        HPS hps = WinBeginPaint(h, 0, nullptr);
        GpiErase(hps);
        WinDrawText(hps, -1, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", &rcl, CLR_NEUTRAL, CLR_BACKGROUND,
                    DT_CENTER | DT_VCENTER);
        RECTL low{0, 0, 200, 20};
        WinDrawText(hps, -1, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", &low, CLR_NEUTRAL, CLR_BACKGROUND, DT_LEFT | DT_TOP);
        WinEndPaint(hps);
        return 0;
    };
    Script s;
    Run();
    RECTL ink = InkBox();
    // Without this the loop below would pass on an empty window.
    ASSERT_GE(ink.xRight, 0) << "nothing was drawn";
    // The first text stays within x 30..89; the second one is limited to
    // y 0..19 and may span the width.
    for (int y = 20; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 30 || x >= 90) {
                EXPECT_EQ(ClientPixel(x, y), kWhite) << x << "," << y;
            }
}

TEST_F(GpiTest, DrawnTextsAreRecordedUpToTheCountOrTheNul) {
    Start();
    HPS hps = WinGetPS(client);
    RECTL rcl{0, 0, 200, 60};
    // Seven characters with a NUL after the third, so the count of 7 below must still stop at 3.
    const char text[] = "abc\0def";
    EXPECT_EQ(WinDrawText(hps, -1, text, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER), 3);
    EXPECT_EQ(WinDrawText(hps, 2, text, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_LEFT), 2);
    EXPECT_EQ(WinDrawText(hps, 7, text, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_LEFT), 3);
    WinReleasePS(hps);
    const auto& t = tv::headless::DrawnTexts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "abc");
    EXPECT_EQ(t[0].hwnd, client);
    EXPECT_EQ(t[0].flags, DT_CENTER);
    EXPECT_EQ(t[0].rect.xRight, 200);
    EXPECT_EQ(t[1].text, "ab");
    EXPECT_EQ(t[2].text, "abc");
}

TEST_F(GpiTest, FarOutRectanglesAreClippedWithoutOverflow) {
    Script s;
    // Captures this rather than the handle, because client is assigned only later, in Start.
    s.at(10).call([this] {
        HPS hps = WinGetPS(client);
        // The width, INT32_MAX - INT32_MIN = 4294967295, does not fit in 32 bits, so a plain
        // subtraction would overflow.
        RECTL huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        EXPECT_TRUE(WinFillRect(hps, &huge, CLR_RED));
        GpiSetBackMix(hps, BM_OVERPAINT);
        WinDrawText(hps, -1, "far", &huge, CLR_NEUTRAL, CLR_RED, DT_CENTER | DT_VCENTER);
        WinReleasePS(hps);
        // Mapping adds the client's screen position, about 100 each way, which would carry x past
        // INT32_MAX.
        POINTL p{INT32_MAX, INT32_MIN};
        EXPECT_TRUE(WinMapWindowPoints(client, HWND_DESKTOP, &p, 1));
    });
    Start(s);
    Run();
    // The text box is centred on the clamped rectangle's middle, near the
    // client's origin; the rest of the client is the fill.
    EXPECT_EQ(ClientPixel(150, 40), kRed);
    EXPECT_EQ(ClientPixel(199, 59), kRed);
}

}  // namespace
