// The profile loader on whole database files: any bytes are written as the
// profile, then the program starts on the headless backend, a setting is
// changed, the program is closed and the save prompt answered Yes.
// Checks: every run ends with exit code 0; a file that does not begin as an
// SQLite database is never changed; a file that did change holds exactly the
// record that was saved; the record the program started with is the
// defaults or a whole record, its name ended inside its field.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/display/headless/headless.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "tests/support/program_run.h"

// fontconfig keeps its configuration for the life of the process, which
// the text code never tears down: not a leak of the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string g_dir, g_profile;

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// One private folder for the whole run, with a cookie file in it; the
// program runs there, the fuzzer's own paths stay as they were given.
void SetUpOnce() {
    if (!g_profile.empty()) return;
    // In memory where there is a tmpfs: a save's fsync then costs nothing.
    char shm[] = "/dev/shm/tirvasol-profile-fuzz-XXXXXX";
    char tmp[] = "/tmp/tirvasol-profile-fuzz-XXXXXX";
    char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) std::abort();
    g_dir = dir;
    g_profile = std::string(dir) + "/profile.db";
    std::atexit([] {
        for (const char* name :
             {"profile.db", "profile.db-journal", "profile.db-wal", "profile.db-shm", "TIRVASOL.DAT"})
            unlink((g_dir + "/" + name).c_str());
        rmdir(g_dir.c_str());
    });
    setenv("USER_INI", g_profile.c_str(), 1);
    const char cookies[] = "Fuzzed profiles\r\nesuap A\r\n";
    Write(std::string(dir) + "/TIRVASOL.DAT", reinterpret_cast<const uint8_t*>(cookies), sizeof cookies - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    for (const char* side : {"-journal", "-wal", "-shm"}) unlink((g_profile + side).c_str());
    Write(g_profile, data, size);
    chmod(g_profile.c_str(), 0600);
    const std::string before(reinterpret_cast<const char*>(data), size);

    COOKIESETTINGS defaults;
    std::memset(&defaults, 0, sizeof defaults);
    SetDefaultSettings(&defaults);
    COOKIESETTINGS atStart{};
    tv::headless::Script script;
    script.at(100).call([&] {
        atStart = setCurrent;
        setCurrent.ulRefresh ^= 1;  // a change, so that the exit asks to save
    });
    script.at(200).closeRequest();
    script.at(300).answer(MBID_YES);
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(g_dir.c_str()) != 0) std::abort();
    const int rc = tv::test::RunProgram(script);
    if (fchdir(here) != 0) std::abort();
    close(here);
    if (rc != 0) std::abort();

    if (std::memcmp(&atStart, &defaults, sizeof defaults) != 0 &&
        std::memchr(atStart.szFileName, 0, sizeof atStart.szFileName) == nullptr)
        std::abort();
    const std::string after = ReadFile(g_profile).value_or("");
    const bool looksLikeSqlite = size >= 16 && std::memcmp(data, "SQLite format 3", 16) == 0;
    if (size > 0 && !looksLikeSqlite && after != before) std::abort();
    if (after != before) {
        // Only a save changes the file, and then it holds what was saved.
        BYTE stored[sizeof(COOKIESETTINGS)];
        USHORT cb = sizeof stored;
        if (!WinQueryProfileData(0, "TIRVASOL", "SETTINGS", stored, &cb) || cb != sizeof stored ||
            std::memcmp(stored, &setCurrent, sizeof stored) != 0)
            std::abort();
    }
    return 0;
}
