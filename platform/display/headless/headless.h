// Test access to the headless display backend: a virtual clock, a script of
// user actions that runs while the program waits for input, and records of
// what was drawn and shown. Tests include this header, and the backend list
// (display/backends.cpp) that creates the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/display/backend.h"
#include "platform/graphics/canvas.h"

namespace tv::headless {

struct Config {
    Config(int width = 1024, int height = 768) : screenWidth(width), screenHeight(height) {}
    int screenWidth;
    int screenHeight;
    int dpi = 96;                       // the screen's resolution, in dots per inch
    std::string themeName;              // the desktop's theme (high contrast: a name with "HighContrast")
    ScreenRect workArea;                // w == 0: the whole screen
    std::vector<ScreenRect> monitors;   // empty: the screen
    std::vector<ScreenRect> workAreas;  // one per monitor (docks on one of them); empty: workArea
    // The desktop alone places the windows and never says where (as a
    // Wayland compositor does with xdg toplevels); the surfaces stay where
    // the program puts them, so that tests can still find them.
    bool desktopPlacesWindows = false;
    int desktopScale120 = 120;  // what desktopScale120() tells
};

// The next WinInitialize uses the headless backend with this configuration;
// all records below are cleared then. Disable() returns to the default choice.
void Enable(const Config& config = {});
void Disable();
bool Enabled();

// Virtual milliseconds since WinInitialize.
uint64_t Now();
// Moves the virtual clock on, as if the program had been busy that long
// (a slow handler); timers that fall due meanwhile tick once, not per period.
void AdvanceClock(uint64_t ms);

// A script of user actions. Each step has a virtual time; while the program
// waits for input the clock jumps to the next step or the next timer deadline,
// whichever comes first. Positions are screen coordinates (lower-left origin).
class Script {
public:
    Script& at(uint64_t ms);     // following steps at this absolute time
    Script& after(uint64_t ms);  // following steps this long after the previous step
    Script& press(int x, int y, int button = 1);
    Script& release(int x, int y, int button = 1);
    Script& move(int x, int y);
    Script& click(int x, int y, int button = 1);         // press and release
    Script& doubleClick(int x, int y);                   // two clicks at once
    Script& keyDown(USHORT vk, USHORT kcModifiers = 0);  // KC_SHIFT/KC_CTRL/KC_ALT
    Script& keyUp(USHORT vk, USHORT kcModifiers = 0);
    Script& key(USHORT vk, USHORT kcModifiers = 0);  // down and up
    Script& type(std::string_view text);             // character keys and text input
    Script& answer(USHORT mbid);  // presses that button in the topmost message box, by typing its initial letter
    Script& closeRequest();       // the desktop asks the main window to close
    // The desktop takes the keyboard focus to another program (false), or
    // gives it back to the program's topmost window (true).
    Script& desktopFocus(bool ours);
    // The desktop (a window manager) moves the main window: (x, y) its new
    // lower-left corner.
    Script& desktopMove(int x, int y);
    // The window manager puts the main window elsewhere as it first shows it.
    Script& desktopMapPlace(int x, int y);
    // The desktop (a tiling window manager, a compositor's minimum size)
    // gives the main window another place and size.
    Script& desktopPlace(int x, int y, int w, int h);
    // Part of the main window, (x, y, w, h) in its own coordinates, was
    // covered and is uncovered again.
    Script& expose(int x, int y, int w, int h);
    // The screen changes to `config` (size, monitors, work area).
    Script& screenChange(const Config& config);
    // The desktop's resolution changes to `dpi` dots per inch.
    Script& resolutionChange(int dpi);
    Script& quitSignal();                    // as SIGTERM would
    Script& call(std::function<void()> fn);  // runs inside the program's wait

    struct Step {
        uint64_t time = 0;
        InputEvent event;
        std::function<void()> fn;  // set for call()
        USHORT answer = 0;         // set for answer(): the button's id
    };
    std::vector<Step> steps;

private:
    uint64_t cursor_ = 0;
};

// True while a quit request (from a signal) waits to reach the program.
bool QuitPending();

// The desktop clipboard's text as a paste reads it (empty after Enable),
// and the primary selection's (the middle button pastes it).
void SetClipboardText(std::string text);
void SetPrimaryText(std::string text);
// Every read of a selection fails (no owner answers) while set.
void SetSelectionReadsFail(bool fail);
// What the program last put on the clipboard.
std::string CopiedText();
// The primary selection now: the last text set above or selected in a field.
std::string PrimaryText();

// Installs the script for the next run. When it is used up and the program
// waits with nothing due, a quit request ends the run; a message box still
// waiting then gets its default answer (No, or OK) and the fact is recorded.
void SetScript(Script script);

struct MessageBoxRecord {
    std::string text;
    std::string title;
    USHORT style = 0;
    HWND owner = 0;
    USHORT result = 0;
    bool answeredByDefault = false;
};
const std::vector<MessageBoxRecord>& MessageBoxes();

// Every WinDrawText call, in order.
struct TextRecord {
    HWND hwnd = 0;     // window of the presentation space
    std::string text;  // the bytes drawn (up to the count or the NUL)
    RECTL rect{};      // rectangle passed, window coordinates
    USHORT flags = 0;
    uint64_t time = 0;  // virtual time
};
const std::vector<TextRecord>& DrawnTexts();
void ClearDrawnTexts();

struct SurfaceInfo {
    SurfaceId id = 0;
    SurfaceKind kind = SurfaceKind::Main;
    ScreenRect rect;
    bool visible = false;
    std::string title;
    Canvas icon;  // as given to the task list (empty when none)
};
std::vector<SurfaceInfo> Surfaces();  // live surfaces, in creation order

// The last presented pixels of a surface, and a composite of the whole screen.
const Canvas* SurfacePixels(SurfaceId id);
Canvas ScreenShot();
bool SaveScreenShot(const std::string& pngPath);

// The backend itself, for the backend list.
std::unique_ptr<Backend> CreateBackend();

// What the records below are made of. The session feeds them, while the
// headless backend runs, from the window layer's observers: every
// WinDrawText call, each message box and its answer (boxes nest: an answer
// is the latest open box's), and each modal loop that begins (after the
// script, each one is asked to end).
void RecordText(HWND hwnd, std::string_view text, const RECTL& rcl, USHORT flags);
void RecordMessageBox(std::string text, std::string title, USHORT style, HWND owner);
void RecordMessageBoxAnswer(USHORT result, bool byDefault);
void RecordModalLoop();

// Number of waits for input that ended without an event (timer deadlines) and
// with one; lets tests see that idling costs nothing but the ticks.
struct WaitCounts {
    uint64_t timeouts = 0;
    uint64_t events = 0;
};
WaitCounts Waits();

}  // namespace tv::headless
