// A quit request (SIGTERM, SIGINT, SIGHUP) while one of the program's modal
// loops runs: an open error box, a mouse or keyboard track, the settings
// dialog, the save prompt. The program ends cleanly with exit code 0 and
// nothing is saved that the user did not agree to.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "resources/ids.h"
#include "tests/faults/harness.h"
#include "tests/support/prompts.h"

namespace faults {
namespace {

// What becomes of the save prompt.
enum class Prompt {
    None,   // nothing changed: no prompt
    IsUp,   // the prompt is the modal loop the quit meets, which takes it as No
    After,  // the quit leaves a change behind: the prompt comes, nobody answers it
};

struct ModalCase {
    const char* name;
    bool withCookieFile;
    void (*upTo)(hl::Script& s);  // steps after which the modal loop is running
    Prompt prompt;
};

void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }

const ModalCase kCases[] = {
    {"OpenErrorBoxAtStart", false, [](hl::Script& s) { s.at(100); }, Prompt::None},
    {"MouseTrack", true, [](hl::Script& s) { s.at(1000).press(150, 5).after(50).move(300, 100).after(50); },
     Prompt::None},
    {"KeyboardTrack", true, [](hl::Script& s) { s.at(1000).keyUp(VK_F7, KC_ALT).after(50).key(VK_RIGHT).after(50); },
     Prompt::None},
    {"SettingsDialog", true,
     [](hl::Script& s) {
         s.at(1000);
         OpenDialog(s);
         Retype(s, IDC_FILENAME, "other.dat");  // typed, not yet accepted
     },
     Prompt::None},
    {"OpenErrorBoxFromDialog", true,
     [](hl::Script& s) {
         s.at(1000);
         OpenDialog(s);
         Retype(s, IDC_FILENAME, "missing.dat");
         ClickControl(s, IDC_OK);
         s.after(100);
     },
     Prompt::After},
    // Close has queued the program's quit, which the box waits out; a signal
    // still ends it at once, well within the grace before a forced end.
    {"OpenErrorBoxAfterClose", true,
     [](hl::Script& s) {
         s.at(1000);
         OpenDialog(s);
         Retype(s, IDC_FILENAME, "missing.dat");
         ClickControl(s, IDC_CLOSE);
         s.after(100);
     },
     Prompt::After},
    {"SavePrompt", true,
     [](hl::Script& s) {
         s.at(1000).press(150, 5).after(50).move(300, 100).after(50).release(300, 100);
         s.after(500).closeRequest().after(100);
     },
     Prompt::IsUp},
};

class QuitDuring : public ::testing::Test, public ::testing::WithParamInterface<ModalCase> {
protected:
    tv::test::Workspace ws;
    Watchdog watchdog{60, "a run of the program"};

    void SetUp() override {
        if (GetParam().withCookieFile) ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nesuap A\r\n");
    }

    // The end every case shares: exit 0, the quit came through at once, and
    // the profile was never written.
    void expectCleanEnd(int rc, bool markerReached, const std::vector<std::string>& prompts) {
        EXPECT_EQ(rc, 0);
        switch (GetParam().prompt) {
        case Prompt::None:
            EXPECT_TRUE(prompts.empty());
            break;
        case Prompt::IsUp:
        case Prompt::After:
            // One prompt, taken as No without the user's answer.
            EXPECT_EQ(prompts, std::vector<std::string>{"7|default"});
            break;
        }
        // The marker step follows the quit; only a prompt after it can take it.
        if (GetParam().prompt != Prompt::After) {
            EXPECT_FALSE(markerReached) << "the run went on after the quit";
        }
        EXPECT_FALSE(tv::test::ReadProfileValue(ws.profile()).has_value()) << "saved without the user's Yes";
    }
};

// Result and how each save prompt was answered, as "<result>|answered" or "<result>|default".
std::vector<std::string> Prompts(const std::vector<std::string>& boxes) {
    std::vector<std::string> out;
    for (const auto& b : boxes)
        if (b.compare(0, tv::test::kSavePromptReport.size(), tv::test::kSavePromptReport) == 0)
            out.push_back(b.substr(tv::test::kSavePromptReport.size()));
    return out;
}

std::vector<std::string> BoxesOfThisRun() {
    std::vector<std::string> out;
    for (const auto& b : hl::MessageBoxes())
        out.push_back(b.text + "|" + b.title + "|" + std::to_string(b.result) + "|" +
                      (b.answeredByDefault ? "default" : "answered"));
    return out;
}

TEST_P(QuitDuring, InProcessQuitEndsTheRun) {
    bool marker = false;
    hl::Script script;
    GetParam().upTo(script);
    script.quitSignal();
    script.after(100).call([&] { marker = true; });
    int rc = tv::test::RunProgram(script);
    expectCleanEnd(rc, marker, Prompts(BoxesOfThisRun()));
}

// A real SIGTERM from another process, sent while the modal loop waits.
TEST_P(QuitDuring, SigtermFromOutsideEndsTheRun) {
    ChildOutcome out = RunChild(
        [&](int fd) {
            hl::Script script;
            GetParam().upTo(script);
            script.call([fd] {
                Report(fd, "ready");
                bool seen = false;
                for (int i = 0; i < 5000 && !(seen = hl::QuitPending()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Report(fd, seen ? "quit pending" : "no quit");
            });
            script.after(100).call([fd] { Report(fd, "marker"); });
            int rc = tv::test::RunProgram(script);
            ReportRun(fd);
            return rc;
        },
        30000,
        [](pid_t pid, const std::string& line) {
            if (line == "ready") ::kill(pid, SIGTERM);
        });
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out" : "");
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "quit pending"), out.lines.end())
        << "SIGTERM was not turned into a quit request";
    bool marker = std::find(out.lines.begin(), out.lines.end(), "marker") != out.lines.end();
    expectCleanEnd(out.code, marker, Prompts(Lines(out, "box")));
}

INSTANTIATE_TEST_SUITE_P(Modal, QuitDuring, ::testing::ValuesIn(kCases), CaseName());

// The other two signals that end the program, while the settings dialog is up.
class OtherSignal : public ::testing::TestWithParam<int> {
protected:
    tv::test::Workspace ws;
};

TEST_P(OtherSignal, EndsTheRunFromTheDialog) {
    ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nesuap A\r\n");
    const int sig = GetParam();
    ChildOutcome out = RunChild(
        [](int fd) {
            hl::Script script;
            script.at(1000);
            OpenDialog(script);
            script.call([fd] { Report(fd, "ready"); });
            for (int i = 0; i < 2000; ++i)
                script.after(1).call([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
            script.call([fd] { Report(fd, "marker"); });
            return tv::test::RunProgram(script);
        },
        30000,
        [sig](pid_t pid, const std::string& line) {
            if (line == "ready") ::kill(pid, sig);
        });
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out" : "");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(std::find(out.lines.begin(), out.lines.end(), "marker"), out.lines.end()) << "the signal was ignored";
}

INSTANTIATE_TEST_SUITE_P(Signals, OtherSignal, ::testing::Values(SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "Sigint" : "Sighup");
                         });

// A main thread stuck outside the message loop (here a step that sleeps for
// a minute, as a file that never answers would hold it) cannot take a quit
// request up. The signal then ends the program itself, with a non-zero
// status and a sentence that says why: after a few seconds, or at once when
// a second signal comes while the first still waits.
struct StuckCase {
    const char* name;
    std::vector<int> signals;  // sent one after the other, 100 ms apart
    const char* message;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckMainThread : public ::testing::TestWithParam<StuckCase> {
protected:
    tv::test::Workspace ws;
};

TEST_P(StuckMainThread, QuitSignalEndsTheProgramAnyway) {
    ws.writeFile("TIRVASOL.DAT", "Test cookies\r\nesuap A\r\n");
    const StuckCase& c = GetParam();
    ChildOutcome out = RunChild(
        [](int fd) {
            dup2(fd, 2);
            hl::Script script;
            script.at(1000).call([fd] {
                Report(fd, "ready");
                std::this_thread::sleep_for(std::chrono::seconds(60));
                Report(fd, "woke up");
            });
            return tv::test::RunProgram(script);
        },
        30000,
        [&c](pid_t pid, const std::string& line) {
            if (line != "ready") return;
            for (size_t i = 0; i < c.signals.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(pid, c.signals[i]);
            }
        });
    ASSERT_FALSE(out.timedOut) << "the signal was ignored while the main thread was stuck";
    ASSERT_TRUE(out.exited) << "signal " << out.signal;
    EXPECT_EQ(out.code, 128 + c.signals.back());
    EXPECT_EQ(std::find(out.lines.begin(), out.lines.end(), "woke up"), out.lines.end());
    const auto said = Lines(out, "tirvasol:");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
}

const StuckCase kStuck[] = {
    {"OneSigterm", {SIGTERM}, "SIGTERM was not taken up by the program within a few seconds"},
    {"SigintThenSighup", {SIGINT, SIGHUP}, "SIGHUP came while an earlier quit signal still waited"},
};

INSTANTIATE_TEST_SUITE_P(Signals, StuckMainThread, ::testing::ValuesIn(kStuck), CaseName());

}  // namespace
}  // namespace faults
