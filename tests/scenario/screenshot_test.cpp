// What a user sees: the saying drawn readable and centred in the window. The
// screenshot is kept in the build folder for a look.
#include "tests/scenario/scenario.h"

#ifndef TV_SCREENSHOT_DIR
#define TV_SCREENSHOT_DIR "."
#endif

namespace scenario {
namespace {

class Screen : public ScenarioTest {};

TEST_F(Screen, SayingIsDrawnCentredInTheWindow) {
    ws.writeCookieFile({"A kind word is a small cookie that never crumbles."});
    COOKIESETTINGS stored = DefaultRecord();
    stored.fRandom = 0;
    stored.ptlPos = {40, 40};
    storeRecord(stored);

    tv::Canvas pixels;
    std::string saveError;
    hl::Script script;
    script.at(500).call([&] {
        for (const auto& s : hl::Surfaces())
            if (s.kind == tv::SurfaceKind::Main && hl::SurfacePixels(s.id)) pixels = *hl::SurfacePixels(s.id);
        if (!hl::SaveScreenShot(TV_SCREENSHOT_DIR "/main-headless.png")) saveError = "screenshot not saved";
    });
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_EQ(saveError, "");
    ASSERT_GT(pixels.width(), 10);
    ASSERT_GT(pixels.height(), 4);

    // Dark pixels inside the border belong to the text.
    const int border = 1;
    int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1;
    for (int y = border; y < pixels.height() - border; ++y)
        for (int x = border; x < pixels.width() - border; ++x) {
            uint32_t p = pixels.at(x, y);
            int luma = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
            if (luma < 3 * 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, left) << "no text drawn";
    // Centred across within a few pixels, and clear of the edges up and down.
    int inkCentre2 = left + right;
    EXPECT_NEAR(inkCentre2, pixels.width() - 1, 6);
    EXPECT_GT(top, border);
    EXPECT_LT(bottom, pixels.height() - 1 - border);
    // A saying of 50 characters takes a good part of the 75-character width.
    EXPECT_GT(right - left, pixels.width() / 2);
}

}  // namespace
}  // namespace scenario
