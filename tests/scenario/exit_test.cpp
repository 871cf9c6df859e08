// The end of a run: the save prompt only when the record differs from the
// start, the write only after Yes, and the same end however it is asked for.
#include "tests/scenario/scenario.h"
#include "tests/support/prompts.h"

namespace scenario {
namespace {

enum class End { ScriptDone, CloseRequest, QuitSignal };

struct EndCase {
    const char* name;
    End end;
};

const std::vector<EndCase> kEnds = {
    {"ScriptDone", End::ScriptDone},       // the script's own final quit request
    {"TaskListClose", End::CloseRequest},  // the desktop asks the window to close
    {"QuitSignal", End::QuitSignal},       // as SIGTERM would
};

void AddEnd(hl::Script& script, End end) {
    switch (end) {
    case End::ScriptDone:
        break;
    case End::CloseRequest:
        script.after(100).closeRequest();
        break;
    case End::QuitSignal:
        script.after(100).quitSignal();
        break;
    }
}

void Drag(hl::Script& script, int x, int y, int dx, int dy) {
    script.after(100).press(x, y);
    script.after(50).move(x + dx, y + dy);
    script.after(50).release(x + dx, y + dy);
}

// The ends a user asks for, where the prompt can be answered.
const std::vector<EndCase> kUserEnds = {kEnds[1], kEnds[2]};

class Exit : public ScenarioTest {
protected:
    COOKIESETTINGS stored = DefaultRecord();

    void storeStartRecord() {
        ws.writeCookieFile({"A saying"});
        stored.ptlPos = {100, 100};
        stored.fChanged = 0;
        storeRecord(stored);
    }

    static void ExpectSavePrompt(const hl::MessageBoxRecord& box) {
        tv::test::ExpectSavePrompt(box);
        EXPECT_EQ(box.owner, hwndClient);
    }
};

class ExitWithoutChange : public Exit, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExitWithoutChange, NoPromptAndNoProfileCreated) {
    ws.writeCookieFile({"A saying"});
    hl::Script script;
    script.at(15000).call([] {});
    AddEnd(script, GetParam().end);
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_FALSE(tv::test::FileExists(ws.profile()));
    EXPECT_EQ(setCurrent.fChanged, 0);  // the comparison found nothing
}

TEST_P(ExitWithoutChange, MoveAwayAndBackGivesNoPromptAndLeavesProfileAlone) {
    storeStartRecord();
    auto before = ReadFile(ws.profile());
    hl::Script script;
    script.at(100);
    Drag(script, 150, 105, 200, 100);
    Drag(script, 350, 205, -200, -100);
    AddEnd(script, GetParam().end);
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_EQ(setCurrent.ptlPos.x, 100);
    EXPECT_EQ(setCurrent.ptlPos.y, 100);
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_EQ(ReadFile(ws.profile()), before);
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitWithoutChange, ::testing::ValuesIn(kEnds), CaseName());

class ExitYes : public Exit, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExitYes, AfterMoveStoresTheWholeRecordWhichTheNextStartLoads) {
    storeStartRecord();
    hl::Script script;
    script.at(100);
    Drag(script, 150, 105, 200, 100);
    AddEnd(script, GetParam().end);
    script.after(100).answer(MBID_YES);
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    ExpectSavePrompt(hl::MessageBoxes()[0]);
    EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_YES);

    COOKIESETTINGS expected = stored;
    expected.ptlPos = {300, 200};
    expected.fChanged = 1;
    auto value = storedValue();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, tv::test::RecordBytes(expected));

    // The next start loads exactly those bytes and puts the frame there.
    Bytes loaded;
    RECTL frame{};
    hl::Script next;
    next.at(100).call([&] {
        loaded = tv::test::RecordBytes(setCurrent);
        frame = tv::test::QueryWindowPlace().frame;
    });
    EXPECT_EQ(tv::test::RunProgram(next), 0);
    EXPECT_EQ(loaded, *value);
    EXPECT_EQ(frame.xLeft, 300);
    EXPECT_EQ(frame.yBottom, 200);
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

// A drag along one axis changes one coordinate of the place: the end still
// asks, and Yes stores the new place with the other coordinate as it was.
TEST_P(ExitYes, AfterADragAlongOneAxisStoresTheNewPlace) {
    const struct {
        const char* name;
        int dx, dy;
    } drags[] = {{"vertical", 0, 70}, {"horizontal", 90, 0}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        storeStartRecord();
        hl::Script script;
        script.at(100);
        Drag(script, 150, 105, d.dx, d.dy);
        AddEnd(script, GetParam().end);
        script.after(100).answer(MBID_YES);
        EXPECT_EQ(tv::test::RunProgram(script), 0);
        ASSERT_EQ(hl::MessageBoxes().size(), 1u);
        ExpectSavePrompt(hl::MessageBoxes()[0]);
        COOKIESETTINGS expected = stored;
        expected.ptlPos = {100 + d.dx, 100 + d.dy};
        expected.fChanged = 1;
        auto value = storedValue();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, tv::test::RecordBytes(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitYes, ::testing::ValuesIn(kUserEnds), CaseName());

class ExitNo : public Exit, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExitNo, AfterMoveStoresNothing) {
    storeStartRecord();
    auto before = ReadFile(ws.profile());
    hl::Script script;
    script.at(100);
    Drag(script, 150, 105, 200, 100);
    AddEnd(script, GetParam().end);
    if (GetParam().end != End::ScriptDone) script.after(100).answer(MBID_NO);  // else answered by default
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    ExpectSavePrompt(hl::MessageBoxes()[0]);
    EXPECT_EQ(hl::MessageBoxes()[0].answeredByDefault, GetParam().end == End::ScriptDone);
    EXPECT_EQ(ReadFile(ws.profile()), before);
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitNo, ::testing::ValuesIn(kEnds), CaseName());

TEST_F(Exit, NoWithoutAProfileCreatesNoFile) {
    ws.writeCookieFile({"A saying"});
    hl::Script script;
    script.at(100);
    Drag(script, 150, 5, 200, 100);
    script.after(100).closeRequest();
    script.after(100).answer(MBID_NO);
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_FALSE(tv::test::FileExists(ws.profile()));
}

TEST_F(Exit, QuitWhileTheOpenErrorBoxIsUpEndsTheUsualWay) {
    // No cookie file: the box comes up inside the window's creation. A signal
    // asks the process to end now: the box takes its answer by itself.
    hl::Script script;
    script.at(0).quitSignal();
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_EQ(hl::MessageBoxes()[0].text, "Sorry, Error opening Cookie file.");
    EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_OK);
    EXPECT_TRUE(hl::MessageBoxes()[0].answeredByDefault);
    EXPECT_FALSE(tv::test::FileExists(ws.profile()));
}

TEST_F(Exit, CloseWhileTheOpenErrorBoxIsUpWaitsForItsAnswer) {
    // The close queues the program's quit while the box comes up inside the
    // window's creation; the box stays until answered, then the program ends.
    size_t boxesDuring = 0;
    USHORT resultDuring = 0xFFFF;
    bool ranOn = false;
    hl::Script script;
    script.at(0).closeRequest();
    script.at(5000).call([&] {
        boxesDuring = hl::MessageBoxes().size();
        if (boxesDuring) resultDuring = hl::MessageBoxes()[0].result;
    });
    script.at(6000).key(VK_ENTER);
    script.at(60000).call([&] { ranOn = true; });
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_EQ(boxesDuring, 1u);
    EXPECT_EQ(resultDuring, 0) << "the box had ended unanswered";
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_EQ(hl::MessageBoxes()[0].result, MBID_OK);
    EXPECT_FALSE(hl::MessageBoxes()[0].answeredByDefault);
    EXPECT_FALSE(ranOn);
    EXPECT_FALSE(tv::test::FileExists(ws.profile()));
}

}  // namespace
}  // namespace scenario
