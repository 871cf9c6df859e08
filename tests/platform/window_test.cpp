// Window geometry, frames, system values, signals and the choice of backend.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "platform/window/observer.h"
#include "platform/window/window.h"

using namespace tvtest;
using tv::headless::Script;

// Present in sanitizer builds: the video library keeps a little memory when
// its start fails, which is no fault of ours.
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

// Checks the window layer on the headless backend: geometry between client, frame and desktop,
// creation order, how signals end a run, and how a backend is picked. The window and signal tests
// share a fixture and compare API results with the surfaces and messages the backend records. The
// backend tests use no fixture, because they turn the headless choice off and let WinInitialize()
// decide from the environment.
class WindowTest : public HeadlessTest {};

TEST_F(WindowTest, FrameRectanglesAndMappedPoints) {
    Start();  // client 200 x 60 at (100, 100), frame border 1
    RECTL r{0, 0, 200, 60};
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, FALSE));
    EXPECT_EQ(r.xLeft, -1);
    EXPECT_EQ(r.yBottom, -1);
    EXPECT_EQ(r.xRight, 201);
    EXPECT_EQ(r.yTop, 61);
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, TRUE));
    EXPECT_EQ(r.xLeft, 0);
    EXPECT_EQ(r.yTop, 60);

    EXPECT_EQ(WinQueryWindow(client, QW_PARENT, FALSE), frame);
    EXPECT_EQ(WinQueryWindow(frame, QW_PARENT, FALSE), HWND_DESKTOP);
    RECTL fr;
    ASSERT_TRUE(WinQueryWindowRect(frame, &fr));
    EXPECT_EQ(fr.xRight, 202);
    EXPECT_EQ(fr.yTop, 62);

    POINTL p[2] = {{0, 0}, {200, 60}};
    ASSERT_TRUE(WinMapWindowPoints(client, HWND_DESKTOP, p, 2));
    EXPECT_EQ(p[0].x, 100);
    EXPECT_EQ(p[0].y, 100);
    EXPECT_EQ(p[1].x, 300);
    EXPECT_EQ(p[1].y, 160);
    ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, frame, p, 1));
    EXPECT_EQ(p[0].x, 1);
    EXPECT_EQ(p[0].y, 1);

    // Negative 16-bit positions put the frame partly off the screen.
    WinSetWindowPos(frame, 0, -1, -1, 0, 0, SWP_MOVE);
    POINTL origin{0, 0};
    WinMapWindowPoints(client, HWND_DESKTOP, &origin, 1);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(tv::headless::Surfaces()[0].rect.x, -1);

    // A size below the border's own (a 16-bit size that wrapped round, say)
    // leaves the frame its two borders and the client nothing.
    for (SHORT side : {SHORT(0), SHORT(1), SHORT(-3000)}) {
        WinSetWindowPos(frame, 0, 0, 0, side, side, SWP_SIZE);
        ASSERT_TRUE(WinQueryWindowRect(frame, &fr));
        EXPECT_EQ(fr.xRight, 2) << side;
        EXPECT_EQ(fr.yTop, 2) << side;
        EXPECT_EQ(tv::headless::Surfaces()[0].rect.w, 2) << side;
        RECTL cr;
        ASSERT_TRUE(WinQueryWindowRect(client, &cr));
        EXPECT_EQ(cr.xRight, 0) << side;
    }
}

TEST_F(WindowTest, SystemValues) {
    tv::headless::Enable({800, 600});
    Start();
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 600);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER), 1);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER), 1);
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME), 1);
}

TEST_F(WindowTest, ClientIsKnownBeforeItsCreateMessage) {
    static HWND seenInCreate;
    static HWND* clientVar;
    seenInCreate = 0;
    clientVar = &client;
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(
        hab, "Early",
        [](HWND h, USHORT m, MPARAM a, MPARAM b) -> MRESULT {
            if (m == WM_CREATE) {
                seenInCreate = *clientVar;
                EXPECT_EQ(seenInCreate, h);
                EXPECT_NE(WinQueryWindow(h, QW_PARENT, FALSE), HWND_DESKTOP);
            }
            return WinDefWindowProc(h, m, a, b);
        },
        0, 0);
    ULONG flags = FCF_BORDER | FCF_TASKLIST | FCF_ICON;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Early", nullptr, 0, 0, 257, &client);
    EXPECT_NE(seenInCreate, 0u);
    EXPECT_EQ(seenInCreate, client);
    auto s = tv::headless::Surfaces();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, tv::SurfaceKind::Main);
    EXPECT_TRUE(s[0].visible);
    // The program icon went to the task list: 64 x 64, partly transparent.
    ASSERT_EQ(s[0].icon.width(), 64);
    ASSERT_EQ(s[0].icon.height(), 64);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) (s[0].icon.at(x, y) >> 24) == 255 ? ++opaque : ++clear;
    EXPECT_GT(opaque, 100);
    EXPECT_GT(clear, 100);
    EXPECT_FALSE(WinRegisterClass(hab, nullptr, TestProc, 0, 0));
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "NoSuchClass", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr), 0u);
}

class SignalTest : public HeadlessTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, SignalEndsTheRunAsTheTaskListDoes) {
    Script s;
    // The signal may take effect asynchronously, so this step waits up to about 5 seconds of real
    // time for the quit to become pending; script time stays at 10 meanwhile, which the check of
    // the WM_CLOSE time relies on.
    s.at(10).call([] {
        kill(getpid(), GetParam());
        for (int i = 0; i < 5000 && !tv::headless::QuitPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    s.at(1000000).call([] { ADD_FAILURE() << "the signal did not end the run"; });
    Start(s);
    Run();
    auto closes = Messages(WM_CLOSE);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].time, 10u);
    WinTerminate(hab);
    hab = 0;
    // The process's signal mask is as before.
    sigset_t now;
    // A null new set makes this call only read the calling thread's mask; SIG_BLOCK then has no
    // effect.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(BackendChoice, EnvironmentSelectsTheHeadlessBackend) {
    tv::headless::Disable();
    setenv("TIRVASOL_BACKEND", "headless", 1);
    HAB hab = WinInitialize(0);
    ASSERT_NE(tv::CurrentBackend(), nullptr);
    EXPECT_STREQ(tv::CurrentBackend()->name(), "headless");
    WinTerminate(hab);
    unsetenv("TIRVASOL_BACKEND");
    EXPECT_EQ(tv::CurrentBackend(), nullptr);
}

TEST(BackendChoice, UnknownBackendNameIsOneClearSentenceAndExitOne) {
    tv::headless::Disable();
    EXPECT_EXIT(
        {
            setenv("TIRVASOL_BACKEND", "nonesuch", 1);
            if (__lsan_disable) __lsan_disable();
            WinInitialize(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^tirvasol: cannot open a display: there is no display backend named \"nonesuch\"");
}

TEST(BackendChoice, NoDisplayIsOneClearSentenceAndExitOne) {
    tv::headless::Disable();
    unsetenv("TIRVASOL_BACKEND");
    // The child gets an X display number at which no server is expected and no WAYLAND_DISPLAY, so
    // a desktop session running the tests is not picked up.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":9999", 1);
            unsetenv("WAYLAND_DISPLAY");
            if (__lsan_disable) __lsan_disable();
            WinInitialize(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "^tirvasol: cannot open a display");
}

}  // namespace

namespace {

// A watcher of the tests' own beside the headless records (and any other):
// each hears every call, a key it takes goes nowhere, and once removed it
// hears nothing more.
struct CountingObserver : tv::WindowObserver {
    std::vector<std::string> drawn;
    bool takeKeys = false;
    int keys = 0;
    void drawTextCalled(HWND, std::string_view text, const RECTL&, USHORT) override { drawn.emplace_back(text); }
    bool keyEvent(const tv::InputEvent&) override {
        ++keys;
        return takeKeys;
    }
};

TEST_F(WindowTest, WatchersAreAListBesideTheHeadlessRecords) {
    Start();
    CountingObserver a, b;
    tv::AddWindowObserver(&a);
    tv::AddWindowObserver(&b);
    tv::AddWindowObserver(&a);  // once only
    auto draw = [this](const char* text) {
        HPS hps = WinGetPS(client);
        RECTL r{0, 0, 200, 60};
        WinDrawText(hps, -1, text, &r, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER);
        WinReleasePS(hps);
    };
    draw("one");
    tv::RemoveWindowObserver(&a);
    draw("two");
    EXPECT_EQ(a.drawn, std::vector<std::string>{"one"});
    EXPECT_EQ(b.drawn, (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> recorded;
    for (const auto& t : tv::headless::DrawnTexts()) recorded.push_back(t.text);
    EXPECT_EQ(recorded, (std::vector<std::string>{"one", "two"}));

    // Watchers are asked in the order they came: a key that the first one
    // (b, now) takes goes neither to a later one nor to the window.
    tv::AddWindowObserver(&a);
    b.takeKeys = true;
    Script s;
    s.at(10).key(VK_F2);
    tv::headless::SetScript(s);
    Run();
    EXPECT_EQ(b.keys, 2);  // press and release
    EXPECT_EQ(a.keys, 0);
    EXPECT_TRUE(Messages(WM_CHAR).empty());
    tv::RemoveWindowObserver(&a);
    tv::RemoveWindowObserver(&b);
}

}  // namespace
