// The program's command line: --help and --version answer and end without a
// display; every other argument is ignored: the program starts as without
// arguments, after one note on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run.h"

namespace {

using tooltest::RunResult;
using tooltest::RunTool;

// Without a display the program proper cannot start: an answer with exit 0
// and nothing on stderr shows that no display was opened.
class ProgramArgs : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("TIRVASOL_BACKEND");
    }
    static RunResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TV_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv, "", 10000);
    }
};

TEST_F(ProgramArgs, HelpPrintsUsageAndEndsWithoutDisplay) {
    const RunResult r = Run({"--help"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: tirvasol [--help | --version]\n", 0), 0u) << r.out;
    for (const char* topic : {"TIRVASOL.DAT", "USER_INI", "XDG_CONFIG_HOME", "tirvasol(1)"})
        EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
}

// The copyright line of the LICENSE file.
std::string LicenceCopyright() {
    const std::string text = ReadFile(std::string(TV_SOURCE_DIR) + "/LICENSE").value_or("");
    const std::size_t at = text.find("Copyright (c) ");
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(ProgramArgs, VersionPrintsTheProjectVersionAndTheLicence) {
    const std::string copyright = LicenceCopyright();
    ASSERT_EQ(copyright, "Copyright (c) 2026 The Tirvasol developers");
    const struct {
        const char* program;
        const char* name;
    } cases[] = {{TV_PROGRAM, "tirvasol"}, {TV_COOKIE_TOOL, "tirvasol-cookie"}};
    for (const auto& c : cases) {
        const RunResult r = RunTool({c.program, "--version"}, "", 10000);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The first line alone is the name and the version, for scripts.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), std::string(c.name) + " " + TV_VERSION + "\n") << r.out;
        EXPECT_NE(r.out.find("\n" + copyright + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("MIT licence"), std::string::npos) << r.out;
    }
}

TEST_F(ProgramArgs, OtherArgumentsAreIgnoredWithANote) {
    // Without a display the program proper ends with 1 and names the missing
    // display: that shows it went on to start exactly as without arguments.
    const struct {
        std::vector<std::string> args;
        const char* note;
    } cases[] = {
        {{"-h"}, "tirvasol: takes no arguments, ignoring 1 (see tirvasol --help)\n"},
        {{"--verbose"}, "tirvasol: takes no arguments, ignoring 1 (see tirvasol --help)\n"},
        {{"TIRVASOL.DAT"}, "tirvasol: takes no arguments, ignoring 1 (see tirvasol --help)\n"},
        {{""}, "tirvasol: takes no arguments, ignoring 1 (see tirvasol --help)\n"},
        {{"--help", "--version"}, "tirvasol: takes no arguments, ignoring 2 (see tirvasol --help)\n"},
        {{"--version", "x"}, "tirvasol: takes no arguments, ignoring 2 (see tirvasol --help)\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.code, 1) << c.note;
        EXPECT_EQ(r.out, "") << c.note;
        EXPECT_EQ(r.err.rfind(c.note, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("cannot open a display"), std::string::npos) << r.err;
    }
}

TEST_F(ProgramArgs, WithoutArgumentsTheProgramStartsAndNeedsADisplay) {
    // The counterpart of the cases above: no argument goes on to the
    // window system, which names the missing display.
    const RunResult r = Run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open a display"), std::string::npos) << r.err;
}

// Every place that states the licence says MIT: the Debian copyright file
// (whose name for it is Expat) with the LICENSE text, and the AppStream data.
TEST(ShippedDocuments, StateTheMitLicence) {
    const std::string src = TV_SOURCE_DIR;
    const std::string licence = ReadFile(src + "/LICENSE").value_or("");
    ASSERT_EQ(licence.rfind("MIT License\n", 0), 0u) << licence.substr(0, 40);
    const std::string copyright = ReadFile(src + "/debian/copyright").value_or("");
    EXPECT_NE(copyright.find("Files: *\nCopyright: 2026 The Tirvasol developers\nLicense: Expat\n"), std::string::npos)
        << copyright;
    // The permission paragraph, as debian/copyright indents it.
    const std::size_t grant = licence.find("Permission is hereby granted");
    ASSERT_NE(grant, std::string::npos);
    const std::string firstLine = licence.substr(grant, licence.find('\n', grant) - grant);
    EXPECT_NE(copyright.find("License: Expat\n " + firstLine + "\n"), std::string::npos) << copyright;
    const std::string meta = ReadFile(src + "/data/org.tirvasol.tirvasol.metainfo.xml").value_or("");
    EXPECT_NE(meta.find("<project_license>MIT</project_license>"), std::string::npos);
    EXPECT_NE(meta.find("<metadata_license>CC0-1.0</metadata_license>"), std::string::npos);
    const std::string readme = ReadFile(src + "/README.md").value_or("");
    EXPECT_NE(readme.find("MIT licence"), std::string::npos);
}

// The man pages and the AppStream release name the version the build
// makes, so that a version bump cannot leave them behind.
TEST(ShippedDocuments, NameTheBuiltVersion) {
    const std::string version = TV_VERSION;
    for (const char* page : {"tirvasol.1", "tirvasol-cookie.1"}) {
        const std::string text = ReadFile(std::string(TV_SOURCE_DIR) + "/docs/man/" + page).value_or("");
        const std::size_t th = text.find(".TH ");
        ASSERT_NE(th, std::string::npos) << page;
        const std::string header = text.substr(th, text.find('\n', th) - th);
        EXPECT_NE(header.find("\"Tirvasol " + version + "\""), std::string::npos) << header;
    }
    const std::string meta =
        ReadFile(std::string(TV_SOURCE_DIR) + "/data/org.tirvasol.tirvasol.metainfo.xml").value_or("");
    const std::size_t release = meta.find("<release ");
    ASSERT_NE(release, std::string::npos);
    EXPECT_EQ(meta.compare(release, 19 + version.size(), "<release version=\"" + version + "\""), 0)
        << meta.substr(release, 40);
}

}  // namespace
