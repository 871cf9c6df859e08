// tirvasol-cookie and where its output goes: a standard output that is one of
// its inputs, -o naming something other than a plain file (a terminal, a
// pipe, a device, a symbolic link), and a command interrupted while it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;

const std::string kTool = TV_COOKIE_TOOL;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell line; the tool is at $T. A tool that writes without end is
// stopped by the file size limit instead of filling the disk.
RunResult Shell(const std::string& line, const std::string& cwd) {
    return tooltest::RunTool({"/bin/sh", "-c", "ulimit -f 4096; T=" + Quote(kTool) + "; " + line}, "", 10000, cwd);
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

const std::string kCookies = "T\r\nab\r\ncd\r\n";
const std::string kFortunes = "one\n%\ntwo\n";

TEST(CookieToolStdout, StandardOutputThatIsAnInputIsRefused) {
    struct Case {
        const char* command;  // the tool's arguments; c.dat is the input
        const char* redirect;
    } cases[] = {
        {"reverse c.dat", ">> c.dat"}, {"reverse c.dat", "1<> c.dat"}, {"list c.dat", ">> c.dat"},
        {"list c.dat", "1<> c.dat"},   {"check c.dat", ">> c.dat"},    {"import f.txt c.dat", ">> c.dat"},
        {"pick c.dat", ">> c.dat"},    {"reverse c.dat", "> c.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.redirect);
        TempDir dir;
        WriteFile(dir / "c.dat", kCookies);
        WriteFile(dir / "f.txt", kFortunes);
        const RunResult r = Shell("\"$T\" " + std::string(c.command) + " " + c.redirect, dir.Dir());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("standard output is the input file c.dat"), std::string::npos) << r.err;
        // The shell itself truncates for ">"; otherwise the input keeps every byte.
        if (std::string(c.redirect) != "> c.dat") {
            EXPECT_EQ(ReadFile(dir / "c.dat"), kCookies);
        }
        EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"c.dat", "f.txt"}));
    }
    // Appending to another file is fine.
    TempDir dir;
    WriteFile(dir / "c.dat", kCookies);
    WriteFile(dir / "log", "before\n");
    const RunResult r = Shell("\"$T\" list c.dat >> log", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "log"), "before\nba\ndc\n");
}

// "-o -" is standard output, not a file named "-"; a standard output that
// is closed is said to be so, and no input file takes its place.
TEST(CookieToolStdout, DashIsStandardOutputAndAClosedOneIsSaidToBeClosed) {
    TempDir dir;
    WriteFile(dir / "c.dat", kCookies);
    WriteFile(dir / "f.txt", kFortunes);
    struct Case {
        const char* command;
        const char* out;
    } dash[] = {
        {"reverse -o - c.dat", "T\r\nba\r\ndc\r\n"},
        {"import --normal --title T -o - f.txt", "T\r\none\r\ntwo\r\n"},
        {"reverse --output=- c.dat", "T\r\nba\r\ndc\r\n"},
    };
    for (const Case& c : dash) {
        const RunResult r = Shell("\"$T\" " + std::string(c.command), dir.Dir());
        EXPECT_EQ(r.code, 0) << c.command << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"c.dat", "f.txt"})) << c.command;
    }
    for (const char* command : {"list c.dat", "reverse c.dat", "import f.txt", "pick c.dat", "reverse -o - c.dat"}) {
        const RunResult r = Shell("\"$T\" " + std::string(command) + " >&-", dir.Dir());
        EXPECT_EQ(r.code, 3) << command << ": " << r.err;
        EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << command << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "c.dat"), kCookies) << command;
    }
    // What needs no standard output still works without one.
    const RunResult r = Shell("\"$T\" reverse -o out.dat c.dat >&-", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.dat"), "T\r\nba\r\ndc\r\n");
}

TEST(CookieToolOutputTarget, ThingsThatAreNotPlainFilesAreWrittenDirectly) {
    TempDir dir;
    WriteFile(dir / "c.dat", kCookies);
    const std::string reversed = "T\r\nba\r\ndc\r\n";
    fs::create_symlink("/proc/self/fd/1", dir / "stdout-link");

    // A link to standard output, with standard output a pipe (RunTool's).
    RunResult r = Shell("\"$T\" reverse c.dat -o stdout-link", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, reversed);
    EXPECT_TRUE(fs::is_symlink(dir / "stdout-link"));

    // The same with standard output a file opened for appending: written to
    // it in place, the earlier lines kept and the link left as it is.
    WriteFile(dir / "log", "before\n");
    r = Shell("\"$T\" reverse c.dat -o stdout-link >> log", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "log"), "before\n" + reversed);
    EXPECT_TRUE(fs::is_symlink(dir / "stdout-link"));

    // A FIFO with a reader: the test holds it open (for reading and writing,
    // so that opening does not wait) and takes what the tool wrote into it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int reader = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = Shell("\"$T\" reverse c.dat -o fifo", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    char got[64] = {};
    const ssize_t n = read(reader, got, sizeof got);
    close(reader);
    EXPECT_EQ(std::string(got, n > 0 ? std::size_t(n) : 0), reversed);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

    // A device.
    r = Shell("\"$T\" reverse c.dat -o /dev/null", dir.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    EXPECT_EQ(ReadFile(dir / "c.dat"), kCookies);
    EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"c.dat", "fifo", "log", "stdout-link"}));
}

TEST(CookieToolOutputTarget, LinkToAFileReplacesTheFileItNames) {
    struct Case {
        const char* name;
        const char* link;    // the -o name, within the test folder
        const char* target;  // what it points to, as stored in the link
        const char* second;  // a second link in the chain, "" for none
    } cases[] = {
        {"relative", "out.dat", "sub/real.dat", ""},
        {"absolute", "out.dat", "", ""},  // target filled in below
        {"chain", "out.dat", "hop", "sub/real.dat"},
        {"link in a subfolder", "sub/link.dat", "real.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "sub");
        WriteFile(dir / "c.dat", kCookies);
        WriteFile(dir / "sub/real.dat", "old contents");
        chmod((dir / "sub/real.dat").c_str(), 0640);
        std::string target = *c.target ? c.target : (dir / "sub/real.dat").string();
        fs::create_symlink(target, dir / c.link);
        if (*c.second) fs::create_symlink(c.second, dir / target);

        // A reader holding the old file keeps seeing it: the file is
        // replaced by a new one, not rewritten in place.
        FILE* old = std::fopen((dir / "sub/real.dat").c_str(), "rb");
        ASSERT_NE(old, nullptr);
        const RunResult r = Shell("\"$T\" reverse c.dat -o " + std::string(c.link), dir.Dir());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(ReadFile(dir / "sub/real.dat"), "T\r\nba\r\ndc\r\n");
        EXPECT_EQ(fs::status(dir / "sub/real.dat").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        char buf[32] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, old), 12u);
        EXPECT_EQ(std::string(buf), "old contents");
        std::fclose(old);
        std::set<std::string> expected = {"c.dat", "sub", "out.dat"};
        if (*c.second) expected.insert("hop");
        if (std::string(c.link) == "sub/link.dat") expected.erase("out.dat");
        EXPECT_EQ(Names(dir.Dir()), expected);
        EXPECT_EQ(Names(dir / "sub").size(), std::string(c.link) == "sub/link.dat" ? 2u : 1u);
    }
}

TEST(CookieToolOutputTarget, LinksThatCannotBeFollowedAreRefused) {
    TempDir dir;
    WriteFile(dir / "c.dat", kCookies);
    fs::create_directory(dir / "sub");
    fs::create_symlink("missing.dat", dir / "dangling");
    fs::create_symlink("sub", dir / "to-folder");
    fs::create_symlink("c.dat", dir / "to-input");
    struct Case {
        const char* link;
        int code;
        const char* message;
    } cases[] = {
        {"dangling", 3, "dangling: is a symbolic link to a missing file"},
        {"to-folder", 3, "to-folder: is a directory"},
        {"to-input", 2, "to-input: is the input file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const RunResult r = Shell("\"$T\" reverse c.dat -o " + std::string(c.link), dir.Dir());
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
    }
    EXPECT_EQ(ReadFile(dir / "c.dat"), kCookies);
    EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"c.dat", "dangling", "sub", "to-folder", "to-input"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// True when the process has a descriptor open on a file in `dir` other than
// the given inputs: the output it is writing.
bool WritingInto(pid_t pid, const fs::path& dir, const std::set<std::string>& inputs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (ec || target.compare(0, dir.string().size() + 1, dir.string() + "/") != 0) continue;
        if (!inputs.count(target)) return true;
    }
    return false;
}

TEST(CookieToolInterrupted, NothingIsLeftBehindAndTheOldOutputStays) {
    TempDir dir;
    // A fortune file large enough that an import is still writing when the
    // signal comes.
    {
        std::string big;
        big.reserve(48 << 20);
        for (int i = 0; big.size() < (48u << 20); ++i) big += "Saying number " + std::to_string(i) + "\n%\n";
        WriteFile(dir / "big.txt", big);
    }
    struct Case {
        int sig;
        bool namedTemp;  // the file system's unnamed temporary files not used
    } cases[] = {{SIGKILL, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.namedTemp ? ", named temporary file" : ""));
        WriteFile(dir / "out.dat", "old contents");
        const pid_t pid = tv::test::StartChild([&] {
            if (c.namedTemp) setenv("TIRVASOL_COOKIE_NAMED_TEMP", "1", 1);
            if (!freopen("/dev/null", "w", stderr)) return 126;
            const std::string in = (dir / "big.txt").string(), out = (dir / "out.dat").string();
            execl(kTool.c_str(), kTool.c_str(), "import", in.c_str(), "-o", out.c_str(), (char*)nullptr);
            return 127;
        });
        ASSERT_GE(pid, 0);
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(seen = WritingInto(pid, dir.Dir(), {(dir / "big.txt").string()})) &&
               std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_TRUE(seen) << "the import never started writing";
        kill(pid, c.sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        EXPECT_EQ(ReadFile(dir / "out.dat"), "old contents");
        EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"big.txt", "out.dat"}));
        for (const std::string& name : Names(dir.Dir()))
            if (name != "big.txt" && name != "out.dat") fs::remove(dir / name);
    }
    // Uninterrupted, both ways give the whole file.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        WriteFile(dir / "small.txt", kFortunes);
        const RunResult r = Shell(
            std::string(named ? "TIRVASOL_COOKIE_NAMED_TEMP=1 " : "") + "\"$T\" import --normal small.txt -o out.dat",
            dir.Dir());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / "out.dat"),
                  "Tirvasol cookie file - one saying per line, stored normally\r\none\r\ntwo\r\n");
        EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"big.txt", "out.dat", "small.txt"}));
        fs::remove(dir / "small.txt");
    }
}

}  // namespace
