// The desktop backend against a real X server (Xvfb): window geometry in
// both coordinate systems, pixels on the screen, real X input from xdotool
// turned into our events, the close request of a window manager, the quit
// request from another thread and the blocking wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/x11/x11_backend.h"
#include "tests/desktop/x11_util.h"
#include "tests/desktop/xvfb.h"

namespace {

using tv::InputEvent;
using tv::ScreenRect;
using tv::SurfaceKind;
using tvtest::Shell;
using tvtest::Xvfb;
using Type = InputEvent::Type;

struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
};

// X window ids of the windows with exactly this title.
std::vector<unsigned long> WindowsNamed(const std::string& title) {
    std::vector<unsigned long> ids;
    std::istringstream in(Shell("xdotool search --name '^" + title + "$'"));
    unsigned long id;
    while (in >> id) ids.push_back(id);
    return ids;
}

Geometry GeometryOf(unsigned long id) {
    Geometry g;
    std::istringstream in(Shell("xdotool getwindowgeometry --shell " + std::to_string(id)));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        int v = std::atoi(line.c_str() + eq + 1);
        std::string k = line.substr(0, eq);
        if (k == "X") g.x = v;
        if (k == "Y") g.y = v;
        if (k == "WIDTH") g.w = v;
        if (k == "HEIGHT") g.h = v;
    }
    return g;
}

// Screen pixels (X coordinates, top-left origin) as 0xRRGGBB.
std::vector<uint32_t> Grab(int x, int y, int w, int h) {
    std::string raw = Shell("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                            std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:-");
    std::vector<uint32_t> px;
    for (size_t i = 0; i + 2 < raw.size(); i += 3)
        px.push_back(uint32_t(uint8_t(raw[i])) << 16 | uint32_t(uint8_t(raw[i + 1])) << 8 | uint8_t(raw[i + 2]));
    return px;
}

std::string Describe(const InputEvent& e) {
    std::ostringstream o;
    o << "type " << int(e.type) << " surface " << e.surface << " at " << e.x << "," << e.y << " button " << e.button
      << " time " << e.time << " kc 0x" << std::hex << e.kc << " vk 0x" << e.vk << " ch 0x" << e.ch << std::dec
      << " text '" << e.text << "'";
    return o.str();
}

class DesktopBackend : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(xvfb_.start(&why)) << why;
        std::string error;
        backend_ = tv::CreateX11Backend(&error);
        ASSERT_NE(backend_, nullptr) << error;
    }
    void TearDown() override {
        backend_.reset();
        xvfb_.stop();
    }

    // A visible main surface with a unique title, showing a flat colour.
    tv::SurfaceId Show(const ScreenRect& r, const std::string& title, uint32_t argb = tv::Argb(200, 200, 200),
                       SurfaceKind kind = SurfaceKind::Main, tv::SurfaceId owner = 0) {
        tv::SurfaceId id = backend_->createSurface(kind, r, owner, title);
        EXPECT_NE(id, 0u);
        backend_->present(id, tv::Canvas(r.w, r.h, argb));
        backend_->showSurface(id, true);
        Settle();
        return id;
    }

    // Events until `done` says so, or twenty seconds (a loaded machine).
    std::vector<InputEvent> Collect(const std::function<bool(const std::vector<InputEvent>&)>& done,
                                    uint64_t ms = 20000) {
        std::vector<InputEvent> got;
        uint64_t until = backend_->nowMs() + ms;
        InputEvent ev;
        while (!done(got) && backend_->waitEvent(ev, until)) got.push_back(ev);
        return got;
    }
    // Takes in what the server has sent so far (exposures after mapping).
    // The events until the backend has handled everything the server sent
    // it so far: desktop_helper pings one of our windows twice (see its
    // sync) while the backend waits for events, and answers.
    std::vector<InputEvent> Settle() {
        std::vector<InputEvent> got;
        std::istringstream in(Shell("xdotool search --pid " + std::to_string(getpid())));
        unsigned long window = 0;
        in >> window;
        EXPECT_NE(window, 0u) << "no window of ours to ping";
        if (!window) return got;
        std::atomic<bool> done{false};
        int status = -1;
        std::thread helper([&] {
            const std::string sync = std::string(TV_DESKTOP_HELPER) + " sync " + std::to_string(window) + " 30000";
            status = std::system(sync.c_str());
            done = true;
        });
        InputEvent ev;
        while (!done)
            if (backend_->waitEvent(ev, backend_->nowMs() + 20)) got.push_back(ev);
        helper.join();
        EXPECT_EQ(status, 0) << "the backend did not answer the sync";
        return got;
    }

    Xvfb xvfb_;
    std::unique_ptr<tv::Backend> backend_;
};

TEST(DesktopBackendNoDisplay, FailsWithASentenceInsteadOfCrashing) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    auto backend = tv::CreateX11Backend(&error);
    EXPECT_EQ(backend, nullptr);
    EXPECT_EQ(error.rfind("cannot open a display: ", 0), 0u) << error;
}

TEST_F(DesktopBackend, ReportsTheScreenSize) {
    EXPECT_EQ(backend_->screenWidth(), Xvfb::kWidth);
    EXPECT_EQ(backend_->screenHeight(), Xvfb::kHeight);
}

// Our rectangles have their origin at the screen's lower-left corner; X's at
// the top-left. A surface one pixel off the lower-left corner must land there.
TEST_F(DesktopBackend, PlacesSurfacesInLowerLeftCoordinates) {
    struct Case {
        ScreenRect rect;
        int xTop;  // expected X position of the top-left corner
        int yTop;
    } cases[] = {
        {{0, 0, 300, 20}, 0, Xvfb::kHeight - 20},
        {{-1, -1, 302, 22}, -1, Xvfb::kHeight - 21},
        {{100, 500, 64, 40}, 100, Xvfb::kHeight - 540},
        {{1024 - 50, 768 - 30, 50, 30}, 974, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string title = "place" + std::to_string(n++);
        Show(c.rect, title);
        auto ids = WindowsNamed(title);
        ASSERT_EQ(ids.size(), 1u) << title;
        Geometry g = GeometryOf(ids[0]);
        EXPECT_EQ(g.x, c.xTop) << title;
        EXPECT_EQ(g.y, c.yTop) << title;
        EXPECT_EQ(g.w, c.rect.w) << title;
        EXPECT_EQ(g.h, c.rect.h) << title;
    }
}

// Our own moves are no news; a move made by another client arrives as a
// Moved event with the new place in our coordinates.
TEST_F(DesktopBackend, MovesMadeByOthersArriveAndOwnMovesDoNot) {
    tv::SurfaceId id = Show({100, 100, 200, 30}, "followed");
    for (int x : {150, 160, 170}) backend_->setSurfaceRect(id, {x, 120, 200, 30});
    auto own = Settle();
    for (auto& e : own) EXPECT_NE(e.type, Type::Moved) << Describe(e);
    auto ids = WindowsNamed("followed");
    ASSERT_EQ(ids.size(), 1u);
    Shell("xdotool windowmove " + std::to_string(ids[0]) + " 400 300");
    auto got = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::Moved; });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().type, Type::Moved);
    EXPECT_EQ(got.back().surface, id);
    EXPECT_EQ(got.back().x, 400);
    EXPECT_EQ(got.back().y, Xvfb::kHeight - 300 - 30);
}

// A window that covered part of a surface goes away: the Expose event names
// that part (in the surface's lower-left coordinates), and the part shows
// the last presented pixels at once.
TEST_F(DesktopBackend, ExposureNamesTheUncoveredPart) {
    tv::SurfaceId id = Show({100, 100, 300, 60}, "exposed", tv::Argb(0, 200, 0));
    auto ids = WindowsNamed("exposed");
    ASSERT_EQ(ids.size(), 1u);
    // X (100, 768 - 160) is the surface's top-left corner; cover its left 50 x 20 at the top.
    tvtest::CoverBriefly(xvfb_.display(), 100, Xvfb::kHeight - 160, 50, 20, 200);
    auto got = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::Expose; });
    ASSERT_FALSE(got.empty());
    const InputEvent& e = got.back();
    EXPECT_EQ(e.type, Type::Expose);
    EXPECT_EQ(e.surface, id);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 60 - 20);
    EXPECT_EQ(e.w, 50);
    EXPECT_EQ(e.h, 20);
    auto px = Grab(100, Xvfb::kHeight - 160, 50, 20);
    EXPECT_EQ(px.front(), 0x00C800u);
    EXPECT_EQ(px.back(), 0x00C800u);
}

// The resolution comes from Xft.dpi in the X resources, 96 without it; the
// work area and the monitors of a bare server are the whole screen.
TEST_F(DesktopBackend, ResolutionWorkAreaAndMonitorsOfTheScreen) {
    EXPECT_EQ(backend_->dpi(), 96);
    const ScreenRect screen{0, 0, Xvfb::kWidth, Xvfb::kHeight};
    EXPECT_EQ(backend_->workArea(), screen);
    ASSERT_EQ(backend_->monitors().size(), 1u);
    EXPECT_EQ(backend_->monitors()[0], screen);
    for (auto [resource, dpi] : {std::pair{"Xft.dpi: 192", 192}, {"Xft.dpi: 144.4", 144}, {"Xft.dpi: 5", 96}}) {
        Shell(std::string("sh -c \"echo '") + resource + "' | xrdb -nocpp -load\"");
        std::string error;
        auto b = tv::CreateX11Backend(&error);
        ASSERT_NE(b, nullptr) << error;
        EXPECT_EQ(b->dpi(), dpi) << resource;
    }
}

// A burst of resource changes is one screen change, read once, with the
// last resolution; resources beyond what is read are not looked at.
TEST_F(DesktopBackend, ResourceChangesAreReadOncePerBurstAndOnlyAsFarAsNeeded) {
    Show({0, 0, 100, 20}, "resources");  // a window for Settle's sync
    std::vector<std::string> burst;
    for (int dpi = 100; dpi <= 144; ++dpi) burst.push_back("Xcursor.size: 24\nXft.dpi: " + std::to_string(dpi) + "\n");
    tvtest::SetResources(xvfb_.display(), burst);
    const auto got = Settle();
    const int changes =
        int(std::count_if(got.begin(), got.end(), [](const InputEvent& e) { return e.type == Type::ScreenChanged; }));
    EXPECT_EQ(backend_->dpi(), 144);
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 2) << "each change of the burst was read";

    // Megabytes of resources: the resolution after the bound is not found.
    std::string huge(4 << 20, '!');
    for (size_t i = 80; i < huge.size(); i += 80) huge[i] = '\n';
    tvtest::SetResources(xvfb_.display(), {"Xft.dpi: 120\n" + huge + "\nXft.dpi: 192\n"});
    Settle();
    EXPECT_EQ(backend_->dpi(), 120);
}

// Without a window manager the docks' struts make the work area: a dock
// that comes, grows or goes is a screen change with the new work area.
TEST_F(DesktopBackend, DocksOfABareServerChangeTheWorkArea) {
    const ScreenRect screen{0, 0, Xvfb::kWidth, Xvfb::kHeight};
    auto screenChanged = [&] {
        auto got = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::ScreenChanged; });
        return !got.empty() && got.back().type == Type::ScreenChanged;
    };
    Show({100, 100, 200, 30}, "beside the dock");
    EXPECT_EQ(backend_->workArea(), screen);
    {
        tvtest::Dock dock(xvfb_.display(), 40);
        EXPECT_TRUE(screenChanged());
        EXPECT_EQ(backend_->workArea(), (ScreenRect{0, 40, Xvfb::kWidth, Xvfb::kHeight - 40}));
        dock.setRows(60);
        EXPECT_TRUE(screenChanged());
        EXPECT_EQ(backend_->workArea(), (ScreenRect{0, 60, Xvfb::kWidth, Xvfb::kHeight - 60}));
    }
    EXPECT_TRUE(screenChanged());
    EXPECT_EQ(backend_->workArea(), screen);
    // An override-redirect window (a menu) changes nothing.
    tvtest::CoverBriefly(xvfb_.display(), 0, 0, 50, 50, 50);
    for (auto& e : Settle()) EXPECT_NE(e.type, Type::ScreenChanged) << Describe(e);
}

TEST_F(DesktopBackend, MovesAndResizesAShownSurface) {
    tv::SurfaceId id = Show({0, 0, 200, 30}, "mover");
    backend_->setSurfaceRect(id, {300, 100, 120, 50});
    backend_->present(id, tv::Canvas(120, 50, tv::Argb(0, 0, 255)));
    Settle();
    auto ids = WindowsNamed("mover");
    ASSERT_EQ(ids.size(), 1u);
    Geometry g = GeometryOf(ids[0]);
    EXPECT_EQ(g.x, 300);
    EXPECT_EQ(g.y, Xvfb::kHeight - 150);
    EXPECT_EQ(g.w, 120);
    EXPECT_EQ(g.h, 50);
    // The new size is painted all over, not only in the old size's corner.
    auto px = Grab(300, Xvfb::kHeight - 150, 120, 50);
    ASSERT_EQ(px.size(), 120u * 50u);
    EXPECT_EQ(px.front(), 0x0000FFu);
    EXPECT_EQ(px.back(), 0x0000FFu);
}

// Rows of the canvas run top to bottom, like X's; a canvas presented before
// the window is shown is on the screen once it is.
TEST_F(DesktopBackend, PresentedPixelsReachTheScreen) {
    const int w = 40, h = 20;
    tv::SurfaceId id = backend_->createSurface(SurfaceKind::Main, {10, 10, w, h}, 0, "pixels");
    tv::Canvas c(w, h, tv::Argb(255, 0, 0));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) c.set(x, y, tv::Argb(0, 255, 0));  // top half green
    c.set(0, h - 1, tv::Argb(255, 255, 255));                          // lower-left pixel white
    backend_->present(id, c);
    backend_->showSurface(id, true);
    Settle();
    auto px = Grab(10, Xvfb::kHeight - 10 - h, w, h);
    ASSERT_EQ(px.size(), size_t(w * h));
    EXPECT_EQ(px[0], 0x00FF00u);
    EXPECT_EQ(px[size_t((h - 2) * w + 5)], 0xFF0000u);
    EXPECT_EQ(px[size_t((h - 1) * w)], 0xFFFFFFu);
}

// The outline drawn while a window is tracked: only the rectangle's edge,
// in the colour of the presented canvas's edge, and the keyboard focus stays
// where it was (the arrow keys and Enter of a keyboard move must arrive).
TEST_F(DesktopBackend, OutlineShowsOnlyItsEdgesAndLeavesTheFocus) {
    Show({200, 200, 300, 100}, "under", tv::Argb(0, 0, 200));
    auto mainIds = WindowsNamed("under");
    ASSERT_EQ(mainIds.size(), 1u);
    Shell("xdotool mousemove 250 500");  // the pointer off the rectangle's edges
    Settle();
    const std::string focusBefore = Shell("xdotool getwindowfocus");
    ASSERT_EQ(focusBefore, std::to_string(mainIds[0]) + "\n");

    const int w = 300, h = 100;
    backend_->showOutline({150, 150, w, h}, tv::Argb(255, 255, 0), 1);
    Settle();
    EXPECT_EQ(tvtest::MappedOverrideRedirect(xvfb_.display()), 4);
    EXPECT_EQ(Shell("xdotool getwindowfocus"), focusBefore);

    // At X (150, 768 - 250): yellow edges; inside, the main window and the root.
    const int x0 = 150, y0 = Xvfb::kHeight - 250;
    auto px = Grab(x0, y0, w, h);
    ASSERT_EQ(px.size(), size_t(w * h));
    auto at = [&](int x, int y) { return px[size_t(y * w + x)]; };
    for (auto [x, y] : {std::pair{0, 0},
                        {w - 1, 0},
                        {0, h - 1},
                        {w - 1, h - 1},
                        {w / 2, 0},
                        {0, h / 2},
                        {w - 1, h / 2},
                        {w / 2, h - 1}})
        EXPECT_EQ(at(x, y), 0xFFFF00u) << x << "," << y;
    EXPECT_EQ(at(w - 2, 1), 0x0000C8u);  // overlaps the main window
    EXPECT_EQ(at(10, 10), 0x000000u);    // root

    // The outline follows the rectangle; removed, it leaves nothing behind.
    backend_->showOutline({400, 300, w, h}, tv::Argb(255, 255, 0), 1);
    Settle();
    auto moved = Grab(400, Xvfb::kHeight - 400, w, 1);
    EXPECT_EQ(moved, std::vector<uint32_t>(size_t(w), 0xFFFF00u));
    backend_->hideOutline();
    Settle();
    EXPECT_EQ(Grab(400, Xvfb::kHeight - 400, w, 1), std::vector<uint32_t>(size_t(w), 0u));
    EXPECT_EQ(tvtest::MappedOverrideRedirect(xvfb_.display()), 0);
    EXPECT_EQ(Shell("xdotool getwindowfocus"), focusBefore);
}

TEST_F(DesktopBackend, DialogsAreTransientForTheirOwnerAndStayOffTheTaskList) {
    tv::SurfaceId main = Show({0, 0, 200, 30}, "owner");
    Show({100, 100, 150, 80}, "modal", tv::Argb(200, 200, 200), SurfaceKind::Dialog, main);
    auto owner = WindowsNamed("owner");
    auto modal = WindowsNamed("modal");
    ASSERT_EQ(owner.size(), 1u);
    ASSERT_EQ(modal.size(), 1u);
    std::string props = Shell("xprop -id " + std::to_string(modal[0]));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", owner[0]);
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + std::string(hex)), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    std::string mainProps = Shell("xprop -id " + std::to_string(owner[0]));
    EXPECT_EQ(mainProps.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << mainProps;
}

TEST_F(DesktopBackend, IconReachesTheWindowManagerHints) {
    tv::SurfaceId main = Show({0, 0, 200, 30}, "iconic");
    tv::Canvas icon(32, 32, tv::Argb(255, 255, 0));
    icon.set(0, 0, tv::Argb(0, 0, 0, 0));
    backend_->setIcon(main, icon);
    Settle();
    auto ids = WindowsNamed("iconic");
    ASSERT_EQ(ids.size(), 1u);
    std::string props = Shell("xprop -id " + std::to_string(ids[0]) + " -f _NET_WM_ICON 32c _NET_WM_ICON");
    // Width, height, then ARGB pixels: the transparent corner, then yellow.
    EXPECT_NE(props.find("= 32, 32, 0, 4294967040"), std::string::npos) << props.substr(0, 200);
}

// A window manager's close button sends WM_DELETE_WINDOW.
TEST_F(DesktopBackend, DeleteWindowBecomesACloseRequest) {
    tv::SurfaceId id = Show({0, 0, 200, 30}, "closable");
    auto ids = WindowsNamed("closable");
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(tvtest::SendDeleteWindow(xvfb_.display(), ids[0]));
    auto got = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::CloseRequest; });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().type, Type::CloseRequest);
    EXPECT_EQ(got.back().surface, id);
}

// Pings are answered once each, to the root; the pongs that other clients
// send there (or a ping about the root itself) are never answered, so two
// programs watching the root do not keep answering each other.
TEST_F(DesktopBackend, PingsAreAnsweredOnceAndPongsNever) {
    Show({0, 0, 200, 30}, "pinged");
    auto ids = WindowsNamed("pinged");
    ASSERT_EQ(ids.size(), 1u);
    tvtest::PingWatcher wm(xvfb_.display());
    const unsigned long win = ids[0], root = wm.root();
    wm.ping(win, 1000, win);
    wm.ping(win, 1000, win);         // the same ping again
    wm.ping(win, 2000, root, true);  // another client's pong on the root
    wm.ping(win, 3000, root);        // a ping about the root
    wm.ping(win, 4000, win);         // the last: once it is answered, all before it were
    // The backend answers as it takes in events; pings give it no event of
    // its own to return, so it is run in short turns.
    for (uint64_t until = backend_->nowMs() + 30000; wm.seen(4000) < 1 && backend_->nowMs() < until;)
        Collect([](const auto&) { return false; }, 50);
    EXPECT_EQ(wm.seen(4000), 1);
    EXPECT_EQ(wm.seen(1000), 1);
    EXPECT_EQ(wm.seen(2000), 1) << "a pong was answered";
    EXPECT_EQ(wm.seen(3000), 0) << "a ping about the root was answered";
}

// What an owner answers is taken only when it is text of the types asked
// for, plain or incremental, and up to its first NUL; anything else leaves
// the field as it was (the read fails).
TEST_F(DesktopBackend, OnlyTextIsReadFromTheClipboard) {
    using std::string_literals::operator""s;
    struct Case {
        const char* what;
        const char* type;
        int format;
        std::vector<std::string> pieces;
        std::optional<std::string> read;
    } cases[] = {
        {"plain text", "UTF8_STRING", 8, {"name.dat"}, "name.dat"},
        {"text with a NUL", "UTF8_STRING", 8, {"name\0garbage"s}, "name"},
        {"incremental text", "UTF8_STRING", 8, {"name", ".dat"}, "name.dat"},
        {"Latin-1", "STRING", 8, {"caf\xe9"}, "caf\xc3\xa9"},
        {"an INTEGER of 8 bits", "INTEGER", 8, {"\xff\xfe\0\1garbage"s}, std::nullopt},
        {"text of 32 bits", "UTF8_STRING", 32, {"12345678"}, std::nullopt},
        {"incremental pieces of 32 bits", "UTF8_STRING", 32, {"12345678", "abcdefgh"}, std::nullopt},
        {"incremental INTEGER", "INTEGER", 8, {"name", ".dat"}, std::nullopt},
    };
    for (const Case& c : cases) {
        tvtest::ClipboardOwner owner(xvfb_.display(), c.type, c.format, c.pieces);
        std::string got = "kept";
        const bool read = backend_->readSelection(tv::Selection::Clipboard, 80, &got);
        EXPECT_EQ(read ? std::optional<std::string>(got) : std::nullopt, c.read) << c.what;
    }
}

TEST_F(DesktopBackend, MouseButtonsDoubleClicksAndDragsOutsideTheWindow) {
    tv::SurfaceId id = Show({100, 100, 300, 40}, "mouse");
    // X (150, 768 - 120) is our (150, 767 - 648) = (150, 119).
    const int xTop = 150, yTop = Xvfb::kHeight - 120;
    Shell("xdotool mousemove " + std::to_string(xTop) + " " + std::to_string(yTop));
    Settle();

    struct Case {
        const char* xbutton;
        int button;
    } buttons[] = {{"1", 1}, {"3", 2}, {"2", 3}};
    for (const Case& c : buttons) {
        Shell(std::string("xdotool click ") + c.xbutton);
        auto got = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::ButtonUp; });
        std::vector<InputEvent> presses;
        for (auto& e : got)
            if (e.type == Type::ButtonDown || e.type == Type::ButtonUp) presses.push_back(e);
        ASSERT_EQ(presses.size(), 2u) << "X button " << c.xbutton;
        EXPECT_EQ(presses[0].type, Type::ButtonDown);
        EXPECT_EQ(presses[0].button, c.button);
        EXPECT_NE(presses[0].time, 0u);  // the server's time of the press
        EXPECT_EQ(presses[0].surface, id);
        EXPECT_EQ(presses[0].x, 150);
        EXPECT_EQ(presses[0].y, 119);
        EXPECT_EQ(presses[1].button, c.button);
        Shell("sleep 0.6");  // no double click with the next button
    }

    Shell("xdotool click --repeat 2 --delay 80 1");
    auto dbl = Collect([](const auto& v) {
        int ups = 0;
        for (auto& e : v) ups += e.type == Type::ButtonUp;
        return ups == 2;
    });
    // Each press comes with its time, by which the window layer tells a
    // double click: the second 80 ms or a little more after the first.
    std::vector<uint64_t> times;
    for (auto& e : dbl)
        if (e.type == Type::ButtonDown) times.push_back(e.time);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 80u);
    EXPECT_LT(times[1] - times[0], 2000u);
    Shell("sleep 0.6");

    // While button 1 is held the pointer leaves the window; positions keep
    // following it instead of sticking to the window's edge.
    Shell("xdotool mousedown 1 mousemove 600 300");
    auto drag = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::Motion && v.back().x == 600; });
    ASSERT_FALSE(drag.empty());
    EXPECT_EQ(drag.back().type, Type::Motion) << Describe(drag.back());
    EXPECT_EQ(drag.back().x, 600);
    EXPECT_EQ(drag.back().y, Xvfb::kHeight - 1 - 300);
    Shell("xdotool mouseup 1");
    auto up = Collect([](const auto& v) { return !v.empty() && v.back().type == Type::ButtonUp; });
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.back().x, 600);
    EXPECT_EQ(up.back().y, Xvfb::kHeight - 1 - 300);

    POINTL p = backend_->pointerPos();
    EXPECT_EQ(p.x, 600);
    EXPECT_EQ(p.y, Xvfb::kHeight - 1 - 300);
    backend_->setPointerPos(10, 20);
    std::string where = Shell("xdotool getmouselocation --shell");
    EXPECT_NE(where.find("X=10\nY=" + std::to_string(Xvfb::kHeight - 1 - 20) + "\n"), std::string::npos) << where;
}

class DesktopKeys : public DesktopBackend {
protected:
    void SetUp() override {
        DesktopBackend::SetUp();
        if (HasFatalFailure()) return;
        id_ = Show({100, 100, 300, 40}, "keys");
        // Focus follows the pointer without a window manager; put it there too.
        Shell("xdotool mousemove 150 650");
        Settle();
    }
    // Presses and releases "Mod1+Mod2+Key" as a person does: modifiers
    // down, the key down and up, modifiers up (xdotool's own "key a+b"
    // lets go of the modifiers first). Returns the events that followed.
    std::vector<InputEvent> Press(const std::string& keys) {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(keys);
        while (std::getline(in, part, '+')) parts.push_back(part);
        std::string cmd = "xdotool";
        for (const auto& p : parts) cmd += " keydown " + p;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) cmd += " keyup " + *it;
        Shell(cmd);
        return Settle();
    }
    tv::SurfaceId id_ = 0;
};

// Alt+F7 is the keyboard's way to start moving the window: its release must
// arrive with Alt, key-up and virtual-key flags.
TEST_F(DesktopKeys, AltF7ReleaseCarriesAltKeyUpAndVirtualKey) {
    // (Ctrl+Alt+F7 switches virtual terminals in X itself and never reaches a client.)
    for (const char* keys : {"Alt_L+F7", "Alt_L+Shift_L+F7", "Shift_L+Alt_L+F7"}) {
        auto got = Press(keys);
        int releases = 0, presses = 0;
        for (auto& e : got) {
            if (e.type != Type::Key || e.vk != VK_F7) continue;
            EXPECT_TRUE(e.kc & KC_ALT) << keys << ": " << Describe(e);
            EXPECT_TRUE(e.kc & KC_VIRTUALKEY) << keys << ": " << Describe(e);
            EXPECT_FALSE(e.kc & KC_CHAR) << keys << ": " << Describe(e);
            ((e.kc & KC_KEYUP) ? releases : presses)++;
            EXPECT_EQ(e.surface, id_);
        }
        EXPECT_EQ(presses, 1) << keys;
        EXPECT_EQ(releases, 1) << keys;
    }
    auto plain = Press("F7");
    for (auto& e : plain) {
        if (e.type == Type::Key && e.vk == VK_F7) {
            EXPECT_FALSE(e.kc & KC_ALT) << Describe(e);
        }
    }
}

TEST_F(DesktopKeys, NamedKeysMapToVirtualKeys) {
    struct Case {
        const char* keysym;
        USHORT vk;
        USHORT kc;  // modifier flags expected on the press
    } cases[] = {
        {"Left", VK_LEFT, 0},
        {"Right", VK_RIGHT, 0},
        {"Up", VK_UP, 0},
        {"Down", VK_DOWN, 0},
        {"Home", VK_HOME, 0},
        {"End", VK_END, 0},
        {"Return", VK_NEWLINE, 0},
        {"KP_Enter", VK_ENTER, 0},
        {"Escape", VK_ESC, 0},
        {"Tab", VK_TAB, 0},
        {"Shift_L+Tab", VK_BACKTAB, KC_SHIFT},
        {"BackSpace", VK_BACKSPACE, 0},
        {"Delete", VK_DELETE, 0},
        {"Insert", VK_INSERT, 0},
        {"F1", VK_F1, 0},
        {"F12", VK_F12, 0},
        {"space", VK_SPACE, 0},
        {"Control_L+Right", VK_RIGHT, KC_CTRL},
    };
    for (const Case& c : cases) {
        auto got = Press(c.keysym);
        const InputEvent* press = nullptr;
        const InputEvent* release = nullptr;
        for (auto& e : got) {
            if (e.type != Type::Key || e.vk != c.vk) continue;
            (e.kc & KC_KEYUP ? release : press) = &e;
        }
        ASSERT_NE(press, nullptr) << c.keysym;
        ASSERT_NE(release, nullptr) << c.keysym;
        EXPECT_EQ(press->kc & (KC_VIRTUALKEY | KC_SHIFT | KC_CTRL | KC_ALT | KC_KEYUP), KC_VIRTUALKEY | c.kc)
            << c.keysym << ": " << Describe(*press);
        EXPECT_FALSE(press->kc & KC_CHAR) << c.keysym;
    }
}

// Typed characters come once, as text, whatever the shift state; only keys
// held with Ctrl or Alt come as character keys.
TEST_F(DesktopKeys, TypedTextArrivesOnceAndShortcutsAsCharacterKeys) {
    Shell("xdotool type --delay 20 'aB3!x y'");
    auto got = Settle();
    std::string text;
    int charKeys = 0;
    for (auto& e : got) {
        if (e.type == Type::Text) text += e.text;
        if (e.type == Type::Key && (e.kc & KC_CHAR)) ++charKeys;
    }
    EXPECT_EQ(text, "aB3!x y");
    EXPECT_EQ(charKeys, 0);

    auto ctrl = Press("Control_L+c");
    auto alt = Press("Alt_L+x");
    ctrl.insert(ctrl.end(), alt.begin(), alt.end());
    std::vector<std::pair<USHORT, USHORT>> shortcuts;  // (character, flags) of presses
    std::string ctrlText;
    for (auto& e : ctrl) {
        if (e.type == Type::Text) ctrlText += e.text;
        if (e.type == Type::Key && (e.kc & KC_CHAR) && !(e.kc & KC_KEYUP))
            shortcuts.push_back({e.ch, USHORT(e.kc & (KC_CTRL | KC_ALT))});
    }
    EXPECT_EQ(ctrlText, "");
    EXPECT_EQ(shortcuts, (std::vector<std::pair<USHORT, USHORT>>{{'c', KC_CTRL}, {'x', KC_ALT}}));
}

TEST_F(DesktopBackend, WaitSleepsUntilTheDeadlineWithoutEvents) {
    Show({0, 0, 100, 20}, "idle");
    uint64_t start = backend_->nowMs();
    InputEvent ev;
    EXPECT_FALSE(backend_->waitEvent(ev, start + 300));
    EXPECT_GE(backend_->nowMs(), start + 300);
    // A deadline already passed returns at once.
    EXPECT_FALSE(backend_->waitEvent(ev, start));
}

// A further source of events (the accessibility bridge's main context) is
// watched by the same blocking wait: its descriptor wakes it, its own
// timeout ends it, and a removed source is asked nothing.
TEST_F(DesktopBackend, WaitSourcesShareTheOneBlockingWait) {
    struct PipeSource : tv::WaitSource {
        int fd = -1;
        int timeoutMs = -1;
        int dispatched = 0;
        bool sawReady = false;
        void prepare(std::vector<pollfd>& fds, int& t) override {
            fds.push_back({fd, POLLIN, 0});
            if (timeoutMs >= 0) t = timeoutMs;
        }
        void dispatch(const std::vector<pollfd>& fds) override {
            ++dispatched;
            if (fds.size() == 1 && (fds[0].revents & POLLIN)) {
                char c;
                sawReady = read(fd, &c, 1) == 1;
            }
        }
    };
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    PipeSource src;
    src.fd = p[0];
    backend_->addWaitSource(&src);
    InputEvent ev;
    uint64_t start = backend_->nowMs();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(write(p[1], "x", 1), 1);
    });
    bool got = backend_->waitEvent(ev, UINT64_MAX);
    writer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(ev.type, Type::None) << Describe(ev);
    EXPECT_TRUE(src.sawReady);
    EXPECT_GE(backend_->nowMs() - start, 140u);

    src.timeoutMs = 200;
    start = backend_->nowMs();
    ASSERT_TRUE(backend_->waitEvent(ev, start + 5000));
    EXPECT_EQ(ev.type, Type::None);
    EXPECT_GE(backend_->nowMs() - start, 190u);
    EXPECT_LT(backend_->nowMs() - start, 2000u);

    backend_->removeWaitSource(&src);
    const int before = src.dispatched;
    EXPECT_FALSE(backend_->waitEvent(ev, backend_->nowMs() + 300));
    EXPECT_EQ(src.dispatched, before);
    close(p[0]);
    close(p[1]);
}

// An event that reaches the connection just as the wait begins is handled
// at once. Flushing the requests before the wait also takes in what has come,
// from the socket into Xlib's queue, where the wait's poll no longer sees it:
// such an event waited for the next deadline (here: for ever). A source's
// preparation is the last step before the wait, so it has another client
// send a close request, delivered by the time it returns.
TEST_F(DesktopBackend, AnEventArrivingAsTheWaitBeginsIsHandledAtOnce) {
    tv::SurfaceId id = Show({100, 100, 200, 30}, "arrival");
    auto ids = WindowsNamed("arrival");
    ASSERT_EQ(ids.size(), 1u);
    struct Sender : tv::WaitSource {
        std::string display;
        unsigned long window = 0;
        bool sent = false;
        void prepare(std::vector<pollfd>&, int&) override {
            if (!sent) sent = tvtest::SendDeleteWindow(display, window);
        }
        void dispatch(const std::vector<pollfd>&) override {}
    } sender;
    sender.display = xvfb_.display();
    sender.window = ids[0];
    backend_->addWaitSource(&sender);
    InputEvent ev;
    ASSERT_TRUE(backend_->waitEvent(ev, UINT64_MAX));
    backend_->removeWaitSource(&sender);
    EXPECT_TRUE(sender.sent);
    EXPECT_EQ(ev.type, Type::CloseRequest) << Describe(ev);
    EXPECT_EQ(ev.surface, id);
}

TEST_F(DesktopBackend, QuitRequestFromAnotherThreadWakesTheWait) {
    Show({0, 0, 100, 20}, "quitter");
    std::thread signaller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        backend_->requestQuit();
    });
    InputEvent ev;
    bool got = backend_->waitEvent(ev, UINT64_MAX);
    signaller.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(ev.type, Type::Quit);
    // One request, one Quit.
    EXPECT_FALSE(backend_->waitEvent(ev, backend_->nowMs() + 100));
}

// An event sent to a window that has just been destroyed is answered with
// BadWindow; such races with other clients must not end the program
// (Xlib's default handler would).
TEST_F(DesktopBackend, AWakeUpSentToAWindowJustDestroyedIsHarmless) {
    tv::SurfaceId id = Show({0, 0, 100, 20}, "survivor");
    tvtest::SendEventToMissingWindow(xvfb_.display());
    // Still alive, and the display still works.
    backend_->setSurfaceRect(id, {10, 10, 100, 20});
    Settle();
    auto ids = WindowsNamed("survivor");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(GeometryOf(ids[0]).x, 10);
    // The last such answer may only be read when the connection closes.
    backend_.reset();
    tvtest::SendEventToMissingWindow(xvfb_.display());
}

// When the X server goes away (the session ends) the program cannot go on;
// it must end with a sentence instead of aborting in static destructors.
TEST_F(DesktopBackend, LosingTheDisplayEndsTheProcessWithASentence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Show({0, 0, 100, 20}, "doomed");
    EXPECT_EXIT(
        {
            kill(xvfb_.pid(), SIGKILL);
            InputEvent ev;
            for (int i = 0; i < 50; ++i) backend_->waitEvent(ev, backend_->nowMs() + 100);
            std::exit(0);  // not reached when the loss is noticed
        },
        ::testing::ExitedWithCode(1), "the connection to the display was lost");
}

}  // namespace
