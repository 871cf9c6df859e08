// Start-up: the defaults, the window's size and place, a stored record.
#include <cstdio>

#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

using tv::test::QueryWindowPlace;
using tv::test::WindowPlace;

class Startup : public ScenarioTest {};

// Nothing is put in the profile here, so the record read during the run must come from the
// defaults.
TEST_F(Startup, FirstStartUsesDefaultsAndSizesClientToSampleAtOrigin) {
    ws.writeCookieFile({"A saying"});
    Bytes current, atStart;
    WindowPlace place;
    POINTL box{};
    LONG border = 0;
    hl::Script script;
    // Runs inside RunProgram, while the window is up, and fills the locals captured by reference;
    // the checks on them must come after RunProgram.
    script.at(1000).call([&] {
        current = tv::test::RecordBytes(setCurrent);
        atStart = tv::test::RecordBytes(setAtStart);
        place = QueryWindowPlace();
        box = tv::test::ClientTextBoxSize(kSample);
        border = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
    });

    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(current, DefaultRecordImage());
    EXPECT_EQ(atStart, current);
    // A box left at zero would let the size checks below compare nothing with nothing.
    ASSERT_GT(box.x, 0);
    ASSERT_GT(box.y, 0);
    // The client area is exactly the sample's text box, its corner at the origin.
    EXPECT_EQ(place.client.xLeft, 0);
    EXPECT_EQ(place.client.yBottom, 0);
    EXPECT_EQ(place.client.xRight - place.client.xLeft, box.x);
    EXPECT_EQ(place.client.yTop - place.client.yBottom, box.y);
    // The frame's thin border lies just outside the screen at the left and bottom.
    EXPECT_EQ(place.frame.xLeft, -border);
    EXPECT_EQ(place.frame.yBottom, -border);
    // With a border of 1 and a box 450 wide, the client spans 0 to 450 and the frame -1 to 451.
    EXPECT_EQ(place.frame.xRight, box.x + border);
    EXPECT_EQ(place.frame.yTop, box.y + border);
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

class StoredPosition : public ScenarioTest, public ::testing::WithParamInterface<POINTL> {};

TEST_P(StoredPosition, FrameCornerGoesToStoredPlaceAndRecordIsLoaded) {
    ws.writeCookieFile({"A saying"});
    COOKIESETTINGS stored = DefaultRecord();
    stored.ptlPos = GetParam();
    // These three differ from the defaults (1, 1 and 10000), so a run that ignored the stored
    // record would fail the comparison.
    stored.fChanged = 0;
    stored.fRandom = 0;
    stored.ulRefresh = 4000;
    storeRecord(stored);

    Bytes current, atStart;
    WindowPlace place;
    POINTL box{};
    hl::Script script;
    script.at(500).call([&] {
        current = tv::test::RecordBytes(setCurrent);
        atStart = tv::test::RecordBytes(setAtStart);
        place = QueryWindowPlace();
        box = tv::test::ClientTextBoxSize(kSample);
    });
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(current, tv::test::RecordBytes(stored));
    EXPECT_EQ(atStart, current);
    // A stored place sets the frame's corner, not the client's: for {0, 0} the frame starts at 0,
    // where a first start puts it at -border.
    EXPECT_EQ(place.frame.xLeft, GetParam().x);
    EXPECT_EQ(place.frame.yBottom, GetParam().y);
    // The size is measured anew; it is never stored.
    EXPECT_EQ(place.client.xRight - place.client.xLeft, box.x);
    EXPECT_EQ(place.client.yTop - place.client.yBottom, box.y);
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Places, StoredPosition, ::testing::Values(POINTL{0, 0}, POINTL{300, 200}, POINTL{17, 523}));

TEST_F(Startup, StoredFileNameIsTheOneOpened) {
    ws.writeCookieFile({"From the default file"});
    // Both files exist, so falling back to the default name would draw the wrong saying.
    ws.writeCookieFile({"From the stored file"}, true, "other.dat");
    COOKIESETTINGS stored = DefaultRecord();
    // The shorter name ends at its own NUL; characters of the default name may remain after it.
    std::snprintf(stored.szFileName, sizeof stored.szFileName, "%s", "other.dat");
    stored.fRandom = 0;
    storeRecord(stored);

    hl::Script script;
    script.at(5000).call([] {});
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    auto texts = ClientTexts();
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) EXPECT_EQ(t, "From the stored file");
}

}  // namespace
}  // namespace scenario
