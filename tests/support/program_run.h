// Running the real program in-process on the headless backend: module state
// back to its start values, a temporary working folder with a cookie file and
// a profile, and direct access to the stored profile record.
//
// A test target links the program with tirvasol_link_program(target) and
// then links tv_test_support.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "settings/settings.h"
#include "tests/support/files.h"

namespace tv::test {

using Bytes = std::vector<uint8_t>;

// Puts every module-level variable of the program back to the value it has
// when the process starts: records zero, no cookie file open (an open one is
// closed), sizes and positions 0, generator state 1, flags and handles 0.
void ResetProgramState();

// Resets the program state, enables the headless backend with `config`,
// installs `script` and runs the program's whole start-up, loop and
// teardown. Returns the program's exit code.
int RunProgram(tv::headless::Script script, const tv::headless::Config& config = {});

// A fresh temporary folder that becomes the current directory, with USER_INI
// naming `profile.db` in it. The destructor restores both and removes it.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& dir() const { return dir_.Dir(); }
    std::string path(const std::string& name) const { return dir_.Path(name); }
    const std::string& profile() const { return profile_; }

    // Writes a cookie file: the first line, then each saying, every line
    // ended by CR LF; with `reversed` each saying is stored reversed.
    void writeCookieFile(const std::vector<std::string>& sayings, bool reversed = true,
                         const std::string& name = "TIRVASOL.DAT", const std::string& firstLine = "Test cookies") const;
    void writeFile(const std::string& name, const std::string& bytes) const;

private:
    TempDir dir_;
    std::string profile_;
    std::string oldCwd_;
    std::optional<std::string> oldUserIni_;
};

bool FileExists(const std::string& path);

// The value stored under app/key in a profile database, read with SQLite;
// nothing when the file, the table or the entry is missing.
std::optional<Bytes> ReadProfileValue(const std::string& dbPath, const std::string& app = "TIRVASOL",
                                      const std::string& key = "SETTINGS");
// Stores a value in a profile database (created with the profile schema when
// missing), as another program writing the profile would.
void WriteProfileValue(const std::string& dbPath, const Bytes& value, const std::string& app = "TIRVASOL",
                       const std::string& key = "SETTINGS");

// Where the program's frame and client lie on the screen (lower-left
// origin), and the size of a text in the client's default font. Both are
// asked while the program runs, from a Script::call step.
struct WindowPlace {
    RECTL frame{};
    RECTL client{};
};
WindowPlace QueryWindowPlace();
POINTL ClientTextBoxSize(const std::string& text);

// The settings dialog while the program runs: the top-level window of the
// focus when that is not the main frame; NULLHANDLE when none is open.
HWND SettingsDialog();
// The screen centre of a settings dialog control, taken once from a run of
// the program that opens the dialog with a button-2 click on a client at the
// screen's origin; a failure of the test when there is no such control.
POINTL DialogControlCentre(USHORT id);

// The texts drawn into one window, in order.
std::vector<tv::headless::TextRecord> TextsDrawnIn(HWND hwnd);
// The texts the last run drew in the program's client window, in order;
// with `from`, only those drawn at or after that virtual time.
std::vector<std::string> ClientTexts(uint64_t from = 0);

Bytes RecordBytes(const COOKIESETTINGS& set);
COOKIESETTINGS RecordFromBytes(const Bytes& bytes);  // the bytes must be 102 long

// What the program had in setCurrent and where its client was, at a moment;
// Look(seen) is a Script::call step that takes it.
struct Seen {
    Bytes record;
    RECTL client{};
};
std::function<void()> Look(Seen& seen);

}  // namespace tv::test
