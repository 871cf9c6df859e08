// The cookie source on the real platform and its headless display: what a
// user sees in the window and in the open error box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cookie/cookie.h"
#include "platform/display/headless/headless.h"
#include "settings/settings.h"
#include "tests/support/files.h"

namespace {

// The text comes from whatever hfCookie and ulFileSize hold at the moment of the paint, so a test
// has to set these globals before it calls RunWindow.
MRESULT PaintingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        ShowCookie(hwnd, hps, hfCookie, ulFileSize, 1);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class OnPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        tv::headless::Enable();
        // 0xFFFF marks that no file is open: TearDown closes the handle just when it differs, and
        // the second test paints with this value.
        hfCookie = 0xFFFF;
        ulFileSize = 0;
        ulSeqPos = 0;
        // With all settings zero a test sets just the ones it is about, such as fReverse.
        std::memset(&setCurrent, 0, sizeof setCurrent);
    }
    void TearDown() override {
        if (hfCookie != 0xFFFF) DosClose(hfCookie);
        hfCookie = 0xFFFF;
        if (hab != 0) WinTerminate(hab);
        tv::headless::Disable();
    }

    // A visible framed client of cx by cy that shows a saying at each paint;
    // runs until the script is used up.
    void RunWindow(int cx, int cy) {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "CookieTest", PaintingProc, 0, 0));
        ULONG flags = FCF_BORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "CookieTest", nullptr, 0, 0, 0, &client);
        ASSERT_NE(client, 0u);
        // The border takes one pixel on each side, so a client of 300 by 40 needs a frame of 302
        // by 42.
        WinSetWindowPos(frame, 0, 100, 100, SHORT(cx + 2), SHORT(cy + 2), SWP_MOVE | SWP_SIZE);
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
    }

    TempDir dir_;
    HAB hab = 0;
    HWND frame = 0;
    HWND client = 0;
};

TEST_F(OnPlatform, SayingIsDrawnCentredInTheClient) {
    // The saying is stored backwards below, so reading it reversed must give "Hello World!".
    setCurrent.fReverse = 1;
    std::string path = dir_.Write("c.dat", "HEAD\r\n" + std::string("!dlroW olleH") + "\r\n");
    OpenCookieFile(&hfCookie, path.c_str(), &ulFileSize);
    ASSERT_NE(hfCookie, 0xFFFF);
    RunWindow(300, 40);

    const auto& texts = tv::headless::DrawnTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().hwnd, client);
    EXPECT_EQ(texts.back().text, "Hello World!");
    EXPECT_EQ(texts.back().flags, DT_CENTER | DT_VCENTER);
    EXPECT_EQ(texts.back().rect.xRight - texts.back().rect.xLeft, 300);

    // The ink of the text sits around the middle of the client.
    tv::SurfaceId id = 0;
    for (const auto& s : tv::headless::Surfaces())
        if (s.kind == tv::SurfaceKind::Main) id = s.id;
    const tv::Canvas* px = tv::headless::SurfacePixels(id);
    ASSERT_NE(px, nullptr);
    // This pixel lies inside the border, in a corner that the centred text does not reach.
    uint32_t background = px->at(3, 3);
    double sx = 0, sy = 0;
    int ink = 0;
    // The outermost pixels are left out because the border drawn there would count as ink.
    for (int y = 1; y < px->height() - 1; ++y)
        for (int x = 1; x < px->width() - 1; ++x)
            if (px->at(x, y) != background) {
                sx += x;
                sy += y;
                ++ink;
            }
    // Enough ink proves that text was drawn and keeps the divisions below from dividing by zero.
    ASSERT_GT(ink, 20);
    // On a canvas 302 wide the middle is 151, so the mean may lie between 121 and 181.
    EXPECT_NEAR(sx / ink, px->width() / 2.0, 30);
    EXPECT_NEAR(sy / ink, px->height() / 2.0, 6);
}

TEST_F(OnPlatform, WithoutAFileTheOutOfCookiesTextIsShown) {
    ASSERT_EQ(hfCookie, 0xFFFF);
    RunWindow(300, 40);
    ASSERT_FALSE(tv::headless::DrawnTexts().empty());
    EXPECT_EQ(tv::headless::DrawnTexts().back().text, " Me so soree, out of cookies at this time.");
}

}  // namespace
