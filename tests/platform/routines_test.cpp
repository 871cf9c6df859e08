// The load at window creation and the save prompt at exit, on a real profile
// file and a framed window of the headless backend.
#include <cstring>

#include "platform/display/headless/headless.h"
#include "settings/persist.h"
#include "shell/shell.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/prompts.h"
#include "tests/support/records.h"

using namespace tvtest;

namespace {

// Leaves each message to the default procedure, so what the tests see comes from the load and save
// routines and not from the client.
MRESULT PlainClient(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

using tv::test::Defaults;
using tv::test::RecordString;

// The program's anchor block and a frame with a client, as at window creation,
// with setCurrent holding the defaults.
class PersistRoutinesTest : public ProfileTest {
protected:
    // Both records are globals that the tests change, so each test must begin with them equal; a
    // difference between them is what brings up the save prompt.
    void SetUp() override {
        ProfileTest::SetUp();
        setCurrent = Defaults();
        setAtStart = Defaults();
    }
    void TearDown() override {
        // Tests that end their session themselves set hab to 0, so it is not terminated twice. The
        // session must end before its backend is disabled.
        if (hab) WinTerminate(hab);
        hab = 0;
        tv::headless::Disable();
        ProfileTest::TearDown();
    }
    void Start(tv::headless::Script script = {}) {
        // WinInitialize chooses the backend, so the headless one and its script must be in place
        // before it is called.
        tv::headless::Enable();
        tv::headless::SetScript(std::move(script));
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        // A failed ASSERT here leaves only Start, not the test that called it.
        ASSERT_TRUE(WinRegisterClass(hab, "PersistClient", PlainClient, 0, 0));
        ULONG flags = FCF_BORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "PersistClient", nullptr, 0, 0, 0, &client);
        ASSERT_NE(frame, 0u);
        // A place that none of the stored positions below name, so a load that fails to move the
        // frame is noticed.
        WinSetWindowPos(frame, NULLHANDLE, 123, 45, 300, 40, SWP_MOVE | SWP_SIZE);
    }
    // Maps the frame's own origin to the desktop, which gives its position on the screen.
    POINTL FramePos() const {
        POINTL ptl = {0, 0};
        WinMapWindowPoints(frame, HWND_DESKTOP, &ptl, 1);
        return ptl;
    }

    HWND frame = 0;
    HWND client = 0;
};

TEST_F(PersistRoutinesTest, StoredRecordIsLoadedAndTheFrameMoved) {
    // For example, 0x10000 + 50 is 65586, whose low 16 bits are 50, while -3 stays -3 when cut to
    // 16 bits and read as signed.
    struct Case {
        LONG x, y;
        LONG frameX, frameY;  // the low 16 bits, as signed window coordinates
    } cases[] = {{300, 200, 300, 200}, {0, 0, 0, 0}, {0x10000 + 50, -3, 50, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        COOKIESETTINGS stored = Defaults();
        std::strcpy(stored.szFileName, "OTHER.DAT");
        stored.fRandom = 0;
        stored.ulRefresh = 120000;
        stored.fMinutes = 1;
        stored.ptlPos = {c.x, c.y};
        stored.fChanged = 0;
        ASSERT_TRUE(Put(PROFILE_APP, PROFILE_KEY, RecordString(stored)));

        Start();
        // Without this the record loaded in the previous pass would still be here, and a load that
        // did nothing could go unnoticed.
        setCurrent = Defaults();
        EXPECT_TRUE(LoadSettings(frame));
        // The whole record is compared, so the position is kept in setCurrent as stored, 65586
        // included; only the frame's placement is cut to 16 bits.
        EXPECT_EQ(RecordString(setCurrent), RecordString(stored));
        POINTL pos = FramePos();
        EXPECT_EQ(pos.x, c.frameX);
        EXPECT_EQ(pos.y, c.frameY);
        WinTerminate(hab);
        hab = 0;
    }
}

TEST_F(PersistRoutinesTest, NoWholeRecordKeepsTheDefaultsAndThePlace) {
    Start();
    const POINTL before = FramePos();

    // No profile at all: nothing is created either.
    EXPECT_FALSE(LoadSettings(frame));
    EXPECT_FALSE(fs::exists(profile_));

    for (size_t cb : {0u, 1u, 101u, 103u, 4096u}) {
        SCOPED_TRACE(cb);
        std::string value(cb, '\0');
        // The bytes run from 0x30 to 0x6F and repeat, so none is zero and a partly copied value
        // would show up in setCurrent.
        for (size_t i = 0; i < cb; ++i) value[i] = static_cast<char>(0x30 + i % 64);
        ASSERT_TRUE(Put(PROFILE_APP, PROFILE_KEY, value));
        EXPECT_FALSE(LoadSettings(frame));
        EXPECT_EQ(RecordString(setCurrent), RecordString(Defaults()));
        EXPECT_EQ(FramePos().x, before.x);
        EXPECT_EQ(FramePos().y, before.y);
        EXPECT_EQ(Get(PROFILE_APP, PROFILE_KEY), value) << "the stored value was changed";
    }
}

TEST_F(PersistRoutinesTest, UnchangedRecordIsNeitherOfferedNorWritten) {
    Start();
    // The two records differ in this flag and in the bytes behind the file name's end. Neither
    // counts as a change, and the flag is cleared by the call.
    setCurrent.fChanged = 1;
    setAtStart.fChanged = 0;
    std::memcpy(setCurrent.szFileName + 13, "junk", 4);  // after the NUL
    SaveSettingsAtExit(client);
    EXPECT_TRUE(tv::headless::MessageBoxes().empty());
    EXPECT_EQ(+setCurrent.fChanged, 0);
    EXPECT_FALSE(fs::exists(profile_));
}

TEST_F(PersistRoutinesTest, ChangedRecordIsWrittenOnlyOnYes) {
    struct Case {
        const char* name;
        // False leaves the prompt without an answer, so the row's answer is not used; the outcome
        // must equal that of No.
        bool scripted;
        USHORT answer;
        bool written;
    } cases[] = {{"yes", true, MBID_YES, true}, {"no", true, MBID_NO, false}, {"box left open", false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous pass wrote, since a missing file is the proof that nothing was
        // saved.
        fs::remove(profile_);
        setCurrent = Defaults();
        setAtStart = Defaults();
        setCurrent.ptlPos.x = 8;  // moved
        tv::headless::Script script;
        if (c.scripted) script.after(100).answer(c.answer);
        Start(script);

        SaveSettingsAtExit(client);
        const auto& boxes = tv::headless::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        tv::test::ExpectSavePrompt(boxes[0]);
        EXPECT_EQ(boxes[0].title, "TIRVASOL");
        EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(boxes[0].owner, client);
        // The flag is set whatever the answer was, even when nothing is written. The unary plus
        // hands EXPECT_EQ an int copy instead of a reference to the field.
        EXPECT_EQ(+setCurrent.fChanged, 1);
        if (c.written)
            EXPECT_EQ(Get(PROFILE_APP, PROFILE_KEY), RecordString(setCurrent));
        else
            EXPECT_FALSE(fs::exists(profile_));
        WinTerminate(hab);
        hab = 0;
    }
}

TEST_F(PersistRoutinesTest, YesReplacesAnEarlierRecord) {
    COOKIESETTINGS earlier = Defaults();
    earlier.ulRefresh = 5000;
    ASSERT_TRUE(Put(PROFILE_APP, PROFILE_KEY, RecordString(earlier)));
    // setAtStart still holds the defaults from SetUp, so this one field makes the record count as
    // changed.
    setCurrent.fReverse = 0;
    setCurrent.fChanged = 0;  // stored as it is
    Start(tv::headless::Script().after(100).answer(MBID_YES));
    SaveSettingsAtExit(client);
    EXPECT_EQ(Get(PROFILE_APP, PROFILE_KEY), RecordString(setCurrent));
    // One row means that the new record took the place of the earlier one and was not added beside
    // it.
    EXPECT_EQ(Sql(profile_, "SELECT count(*) FROM profile"), "1");
}

}  // namespace
