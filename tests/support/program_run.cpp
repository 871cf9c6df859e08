/*
 * Runs the program inside the test process and lets tests inspect its state, windows and stored
 * settings. A Workspace, where one is used, must exist before the run, since it points USER_INI
 * and the current directory at a temporary folder. RunProgram then clears the program's globals,
 * installs the script and returns when the program ends. Script steps can read the live globals
 * through Look and the query helpers, while the profile helpers open the SQLite file directly,
 * before or after a run.
 */
#include "tests/support/program_run.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cookie/cookie.h"
#include "shell/shell.h"

namespace tv::test {

void ResetProgramState() {
    std::memset(&setCurrent, 0, sizeof(setCurrent));
    std::memset(&setAtStart, 0, sizeof(setAtStart));
    std::memset(&setBeforeDlg, 0, sizeof(setBeforeDlg));
    // 0xFFFF marks that no cookie file is open. A handle left by an earlier run is closed before
    // the marker overwrites it, or it would leak.
    if (hfCookie != 0xFFFF) DosClose(hfCookie);
    hfCookie = 0xFFFF;
    ulFileSize = 0;
    ulSeqPos = 0;
    SeedRandom(1);  // the generator's state before any seeding
    fFirstShow = 0;
    hab = 0;
    hwndClient = 0;
    hwndFrame = 0;
    hwndMainFrame = 0;
}

int RunProgram(tv::headless::Script script, const tv::headless::Config& config) {
    // The globals outlive TirvasolMain, so without this a second run in the same process would
    // start with the first run's records and handles.
    ResetProgramState();
    tv::headless::Enable(config);
    tv::headless::SetScript(std::move(script));
    return TirvasolMain();
}

// profile_ is built from dir_, which works because the class declares dir_ first and members are
// initialised in that order.
Workspace::Workspace() : profile_(dir_.Path("profile.db")) {
    oldCwd_ = std::filesystem::current_path().string();
    // Copied into a string because the later setenv may invalidate the pointer. If the variable
    // was not set, oldUserIni_ stays empty and the destructor unsets it again.
    if (const char* ini = std::getenv("USER_INI")) oldUserIni_ = ini;
    std::filesystem::current_path(dir_.Dir());
    setenv("USER_INI", profile_.c_str(), 1);
}

// The folder itself goes with dir_, after the current directory has left it.
Workspace::~Workspace() {
    // The error_code overload keeps a failed directory change from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    if (oldUserIni_)
        setenv("USER_INI", oldUserIni_->c_str(), 1);
    else
        unsetenv("USER_INI");
}

void Workspace::writeCookieFile(const std::vector<std::string>& sayings, bool reversed, const std::string& name,
                                const std::string& firstLine) const {
    std::string bytes = firstLine + "\r\n";
    for (std::string s : sayings) {
        if (reversed) std::reverse(s.begin(), s.end());
        bytes += s + "\r\n";
    }
    writeFile(name, bytes);
}

void Workspace::writeFile(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::optional<Bytes> ReadProfileValue(const std::string& dbPath, const std::string& app, const std::string& key) {
    if (!FileExists(dbPath)) return std::nullopt;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    std::optional<Bytes> value;
    sqlite3_stmt* st = nullptr;
    // Preparing fails when the table does not exist; value then stays nullopt, as for a missing
    // row.
    if (sqlite3_prepare_v2(db, "SELECT value FROM profile WHERE app = ?1 AND key = ?2", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, app.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            // A zero-length blob gives a null pointer and n = 0, so value becomes an empty vector,
            // distinct from nullopt. The bytes are copied because the pointer dies with the
            // statement.
            auto p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            int n = sqlite3_column_bytes(st, 0);
            value = Bytes(p, p + n);
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is unfinalized. Finalizing a null one does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

void WriteProfileValue(const std::string& dbPath, const Bytes& value, const std::string& app, const std::string& key) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbPath);
    }
    const char* schema =
        "CREATE TABLE IF NOT EXISTS profile(app TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, "
        "PRIMARY KEY(app, key))";
    bool ok = sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO profile(app, key, value) VALUES(?1, ?2, ?3)", -1, &st,
                                  nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_text(st, 1, app.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        if (value.empty())
            sqlite3_bind_zeroblob(st, 3, 0);  // an empty blob, not NULL
        else
            sqlite3_bind_blob(st, 3, value.data(), int(value.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("cannot write the profile " + dbPath);
}

static RECTL ScreenRectOf(HWND hwnd) {
    RECTL rcl{};
    WinQueryWindowRect(hwnd, &rcl);
    POINTL aptl[2] = {{rcl.xLeft, rcl.yBottom}, {rcl.xRight, rcl.yTop}};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, aptl, 2);
    return {aptl[0].x, aptl[0].y, aptl[1].x, aptl[1].y};
}

std::function<void()> Look(Seen& seen) {
    // The lambda holds a reference, so seen must outlive the script that calls it.
    return [&seen] {
        seen.record = RecordBytes(setCurrent);
        seen.client = QueryWindowPlace().client;
    };
}

WindowPlace QueryWindowPlace() { return {ScreenRectOf(hwndMainFrame), ScreenRectOf(hwndClient)}; }

POINTL ClientTextBoxSize(const std::string& text) {
    POINTL aptl[TXTBOX_COUNT] = {};
    HPS hps = WinGetPS(hwndClient);
    GpiQueryTextBox(hps, LONG(text.size()), text.data(), TXTBOX_COUNT, aptl);
    WinReleasePS(hps);
    // Heights are differences, not the top value alone, because the box may reach below the
    // baseline: top 12 and bottom -3 give 15.
    return {aptl[TXTBOX_BOTTOMRIGHT].x - aptl[TXTBOX_BOTTOMLEFT].x, aptl[TXTBOX_TOPLEFT].y - aptl[TXTBOX_BOTTOMLEFT].y};
}

std::vector<tv::headless::TextRecord> TextsDrawnIn(HWND hwnd) {
    std::vector<tv::headless::TextRecord> out;
    for (const auto& t : tv::headless::DrawnTexts())
        if (t.hwnd == hwnd) out.push_back(t);
    return out;
}

std::vector<std::string> ClientTexts(uint64_t from) {
    std::vector<std::string> out;
    // Uses the handle hwndClient holds at the time of the call, so read the texts before
    // ResetProgramState zeroes it.
    for (const auto& t : TextsDrawnIn(hwndClient))
        if (t.time >= from) out.push_back(t.text);
    return out;
}

Bytes RecordBytes(const COOKIESETTINGS& set) {
    auto p = reinterpret_cast<const uint8_t*>(&set);
    return Bytes(p, p + sizeof(set));
}

COOKIESETTINGS RecordFromBytes(const Bytes& bytes) {
    COOKIESETTINGS set{};
    if (bytes.size() != sizeof(set)) throw std::runtime_error("a settings record is 102 bytes");
    std::memcpy(&set, bytes.data(), sizeof(set));
    return set;
}

}  // namespace tv::test
