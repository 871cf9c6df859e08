// The program's command line: --help and --version answer and end without a
// display; every other argument is refused with a usage line and exit 2.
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

TEST_F(ProgramArgs, VersionPrintsTheProjectVersion) {
    const RunResult r = Run({"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("tirvasol ") + TV_VERSION + "\n");
}

TEST_F(ProgramArgs, OtherArgumentsAreRefusedWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* first;  // the first line on stderr
    } cases[] = {
        {{"-h"}, "tirvasol: unknown argument '-h'"},
        {{"--verbose"}, "tirvasol: unknown argument '--verbose'"},
        {{"TIRVASOL.DAT"}, "tirvasol: unknown argument 'TIRVASOL.DAT'"},
        {{""}, "tirvasol: unknown argument ''"},
        {{"--help", "--version"}, "tirvasol: too many arguments"},
        {{"--version", "x"}, "tirvasol: too many arguments"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.first;
        EXPECT_EQ(r.out, "") << c.first;
        EXPECT_EQ(r.err, std::string(c.first) + "\nusage: tirvasol [--help | --version]\n");
    }
}

TEST_F(ProgramArgs, WithoutArgumentsTheProgramStartsAndNeedsADisplay) {
    // The counterpart of the cases above: no argument goes on to the
    // window system, which names the missing display.
    const RunResult r = Run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open a display"), std::string::npos) << r.err;
}

// The man pages and the AppStream release name the version the build
// makes, so that a version bump cannot leave them behind.
TEST(ShippedDocuments, NameTheBuiltVersion) {
    const std::string version = TV_VERSION;
    for (const char* page : {"tirvasol.1", "tirvasol-cookie.1"}) {
        const std::string text = tooltest::ReadFile(std::string(TV_SOURCE_DIR) + "/docs/man/" + page);
        const std::size_t th = text.find(".TH ");
        ASSERT_NE(th, std::string::npos) << page;
        const std::string header = text.substr(th, text.find('\n', th) - th);
        EXPECT_NE(header.find("\"Tirvasol " + version + "\""), std::string::npos) << header;
    }
    const std::string meta =
        tooltest::ReadFile(std::string(TV_SOURCE_DIR) + "/data/org.tirvasol.tirvasol.metainfo.xml");
    const std::size_t release = meta.find("<release ");
    ASSERT_NE(release, std::string::npos);
    EXPECT_EQ(meta.compare(release, 19 + version.size(), "<release version=\"" + version + "\""), 0)
        << meta.substr(release, 40);
}

}  // namespace
