// Installation from this build tree into temporary folders: the files land
// where the desktop looks for them, and the desktop entry points at the
// final location (not at the staging folder of DESTDIR).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReadFile;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::TempDir;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The value of `key=` in the desktop entry, empty when missing.
std::string EntryValue(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

bool Executable(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

void ExpectInstalled(const fs::path& root, const fs::path& prefix) {
    const fs::path at = root / prefix.relative_path();
    EXPECT_TRUE(Executable(at / "bin/tirvasol"));
    EXPECT_TRUE(Executable(at / "bin/tirvasol-cookie"));
    EXPECT_EQ(ReadFile(at / "share/tirvasol/TIRVASOL.DAT"), ReadFile(TV_SHIPPED_DAT));
    EXPECT_EQ(ReadFile(at / "share/icons/hicolor/64x64/apps/tirvasol.png"), ReadFile(TV_ICON_PNG));

    const fs::path desktop = at / "share/applications/tirvasol.desktop";
    const std::string entry = ReadFile(desktop);
    ASSERT_FALSE(entry.empty()) << desktop;
    EXPECT_EQ(EntryValue(entry, "Path"), (prefix / "share/tirvasol").string());
    EXPECT_EQ(EntryValue(entry, "Exec"), (prefix / "bin/tirvasol").string());
    EXPECT_EQ(EntryValue(entry, "Icon"), "tirvasol");
    EXPECT_EQ(entry.find('@'), std::string::npos) << "unfilled placeholder in\n" << entry;

    const RunResult validate =
        RunTool({"/bin/sh", "-c", "command -v desktop-file-validate >/dev/null || exit 99; "
                                  "desktop-file-validate " + Quote(desktop.string())});
    if (validate.code == 99) {
        ADD_FAILURE() << "desktop-file-validate is not installed (tools/install-deps.sh installs it)";
    } else {
        EXPECT_EQ(validate.code, 0) << validate.out << validate.err;
    }

    // The installed tool accepts the installed data file.
    const RunResult check = RunTool({(at / "bin/tirvasol-cookie").string(), "check",
                                     (at / "share/tirvasol/TIRVASOL.DAT").string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST(Install, IntoAPrefix) {
    TempDir dir;
    const fs::path prefix = dir / "usr";
    const RunResult r = RunTool({TV_CMAKE, "--install", TV_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ExpectInstalled("/", prefix);
}

TEST(Install, StagedWithDestdir) {
    TempDir dir;
    const fs::path stage = dir / "stage";
    const RunResult r = RunTool({"/bin/sh", "-c", "DESTDIR=" + Quote(stage.string()) + " " + Quote(TV_CMAKE) +
                                                      " --install " + Quote(TV_BUILD_DIR) + " --prefix /opt/tirvasol"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ExpectInstalled(stage, "/opt/tirvasol");
}

}  // namespace
