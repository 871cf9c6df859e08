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

}  // namespace
