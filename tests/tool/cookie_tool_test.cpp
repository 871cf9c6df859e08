// tirvasol-cookie, run as users and scripts run it: on small files made in
// the test, checking what it writes, what it reports and its exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;

// Puts the tool's path in front of the arguments, as RunTool expects the whole command. Tests that
// feed standard input or need a shell's redirections call RunTool themselves.
RunResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), TV_COOKIE_TOOL);
    return tooltest::RunTool(args);
}

// Gives the stored form of a saying. It works byte by byte, so applying it twice gives back the
// text.
std::string Rev(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// A fortune file with one entry of each kind.
const std::string kSeventyNine(79, 'x');
// Ten entries in all: six are kept, three are skipped for one reason each, and the empty one is
// not counted at all. The import test's summary, "kept 6 sayings, skipped 3", rests on these
// numbers, so a new entry here changes that message as well as kKept.
const std::string kFortunes =
    "Short and sweet.\n"
    "%\n"
    "Trailing blanks go. \t \n"
    "%\n"
    "A saying of two lines\n"
    "is skipped whole.\n"
    "%\n"
    "%\n"  // an empty entry
    "\n"
    "Blank lines around an entry do not count.\n"
    "\n"
    "%\n" +
    std::string(81, 'L') + "\n" +   // one byte too long
    "%\n" + kSeventyNine + "z\n" +  // exactly 80
    "%\n"
    "Tab\tinside.\n"
    "%\n"
    "Bell\a inside.\n"
    "%\n"
    "Last entry without a closing separator.";

// What import must keep of kFortunes, in file order. Trailing blanks and surrounding blank lines
// are gone, and the tab inside an entry has become one space.
const std::vector<std::string> kKept = {
    "Short and sweet.", "Trailing blanks go.", "Blank lines around an entry do not count.",
    kSeventyNine + "z", "Tab inside.",         "Last entry without a closing separator.",
};

// Builds the expected cookie file. The title is written as given even when the sayings are
// reversed: title "T" with saying "ab" gives "T", then "ba", each ended by CR LF.
std::string CookieFile(const std::string& title, const std::vector<std::string>& sayings, bool reversed) {
    std::string s = title + "\r\n";
    for (const std::string& saying : sayings) s += (reversed ? Rev(saying) : saying) + "\r\n";
    return s;
}

// Shifts ASCII letters by 13 places and leaves other bytes alone, so line ends and "%" separators
// survive and the file still splits into entries. For 'z', (25 + 13) % 26 is 12, which gives 'm'.
// Since 13 is half of 26, the same function both encodes and decodes.
std::string Rot13(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = char('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            c = char('A' + (c - 'A' + 13) % 26);
    }
    return s;
}

TEST(CookieToolImport, KeepsOneLineEntriesAndWritesTheCookieFormat) {
    TempDir dir;
    // Both input files are made once and shared by the cases; out.dat is overwritten by each case
    // in turn, so it must be compared before the next one runs.
    WriteFile(dir / "fortunes", kFortunes);
    WriteFile(dir / "secret", Rot13("Hidden in plain sight.\n%\nAnother secret, Zebra.\n%\n"));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string file;
        std::string expected;
    } cases[] = {
        {"default is reversed",
         {},
         "fortunes",
         CookieFile("Tirvasol cookie file - one saying per line, stored reversed", kKept, true)},
        {"normal storage",
         {"--normal"},
         "fortunes",
         CookieFile("Tirvasol cookie file - one saying per line, stored normally", kKept, false)},
        {"own title", {"--title", "My sayings", "--reverse"}, "fortunes", CookieFile("My sayings", kKept, true)},
        {"rot13",
         {"--rot13", "--normal", "--title=Secrets"},
         "secret",
         CookieFile("Secrets", {"Hidden in plain sight.", "Another secret, Zebra."}, false)},
    };
    // Options go before the input file and -o after it, so each case also covers options on both
    // sides of a file name. The table gives --title both as a separate argument and as
    // --title=value.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / c.file).string());
        args.push_back("-o");
        args.push_back((dir / "out.dat").string());
        const RunResult r = Tool(args);
        // ASSERT stops the test here, since the output of a failed import would say nothing about
        // the format.
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "out.dat"), c.expected) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
    }
    // Without -o the file goes to standard output; the counts go to stderr.
    const RunResult r = Tool({"import", (dir / "fortunes").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The first case is the one without options, so its expected file also fits this run.
    EXPECT_EQ(r.out, cases[0].expected);
    EXPECT_NE(r.err.find("kept 6 sayings, skipped 3 (1 of several lines, 1 longer than 80 bytes, "
                         "1 with control characters)"),
              std::string::npos)
        << r.err;
}

// --join keeps an entry of several lines whose lines, joined by single
// spaces with the blanks around each break collapsed, fit in 80 bytes;
// without it the summary says how many more that would keep.
TEST(CookieToolImport, JoinKeepsEntriesOfSeveralLinesThatFitJoined) {
    TempDir dir;
    // The joining space counts towards the limit: 40 + 1 + 39 is exactly 80 bytes and is kept,
    // while 40 + 1 + 40 is 81 and is skipped.
    const std::string forty(40, 'f'), thirtyNine(39, 'n');
    WriteFile(dir / "fortunes",
              "One line.\n"
              "%\n"
              "  A saying of two lines   \n"
              "\tis joined.\n"
              "%\n"
              "Look before you leap.\r\n"
              "\t\t-- Proverb\r\n"
              "%\n"
              "First part.\n"
              "\n"
              "Second part.\n"
              "%\n" +
                  forty + "\n" + thirtyNine + "\n" +     // 80 joined
                  "%\n" + forty + "\n" + forty + "\n" +  // 81 joined
                  "%\n"
                  "Ring the\n"
                  "bell\a twice.\n"
                  "%\n"
                  "Tab\tin the middle\n"
                  "of two lines.\n");
    // Five of these six come from several lines. In the third the CR before the line break and the
    // two tabs after it collapse into one space; in the fourth a blank line within the entry does
    // the same.
    const std::vector<std::string> joined = {
        "One line.",
        "A saying of two lines is joined.",
        "Look before you leap. -- Proverb",
        "First part. Second part.",
        forty + " " + thirtyNine,
        "Tab in the middle of two lines.",
    };
    const std::string file = (dir / "fortunes").string();
    // Without -o the cookie file comes on standard output and the summary on standard error, so
    // both can be compared from one run.
    const RunResult with = Tool({"import", "--join", "--normal", "--title", "T", file});
    ASSERT_EQ(with.code, 0) << with.err;
    EXPECT_EQ(with.out, CookieFile("T", joined, false));
    EXPECT_NE(with.err.find("kept 6 sayings (5 joined from several lines), skipped 2 (1 longer than 80 bytes, "
                            "1 with control characters)\n"),
              std::string::npos)
        << with.err;

    // The same eight entries without --join. Seven have several lines and are counted under that
    // reason alone, even the one with a bell and the one that is too long when joined, which is
    // why the other two counts are 0. Of those seven, five would fit if joined.
    const RunResult without = Tool({"import", "--normal", "--title", "T", file});
    ASSERT_EQ(without.code, 0) << without.err;
    EXPECT_EQ(without.out, CookieFile("T", {"One line."}, false));
    EXPECT_NE(without.err.find("kept 1 saying, skipped 7 (7 of several lines, 0 longer than 80 bytes, "
                               "0 with control characters); --join would keep 5 more\n"),
              std::string::npos)
        << without.err;

    // Decoded before it is judged, and stored reversed by default.
    WriteFile(dir / "secret", Rot13("Hidden in\n  plain sight.\n"));
    // The second line's leading blanks disappear in the join, so the decoded entry is "Hidden in
    // plain sight." before it is stored reversed.
    const RunResult secret = Tool({"import", "--join", "--rot13", "--title", "T", (dir / "secret").string()});
    ASSERT_EQ(secret.code, 0) << secret.err;
    EXPECT_EQ(secret.out, CookieFile("T", {"Hidden in plain sight."}, true));

    // Nothing that fits even joined: nothing written, as without --join.
    WriteFile(dir / "long", forty + "\n" + forty + "\n");
    // The single entry is 81 bytes when joined. Having nothing to keep gives exit code 1, not the
    // 3 of an input or output error.
    const RunResult none = Tool({"import", "--join", (dir / "long").string(), "-o", (dir / "out.dat").string()});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("even with its lines joined; nothing written"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

TEST(CookieToolImport, SeveralFilesEachReadOnceWithLineEndsOfEitherKind) {
    TempDir dir;
    // One file has CR LF line ends, also around its "%" separator, and the other bare LF; the
    // sayings must come out the same way from both.
    WriteFile(dir / "a", "First of a.\r\n%\r\nSecond of a.\r\n");
    WriteFile(dir / "b", "Only of b.\n");
    // The link has a different name but leads to the same file, so a comparison of names would not
    // find the duplicate. If it were read again, the two sayings of "a" would appear twice in the
    // output.
    fs::create_symlink(dir / "a", dir / "a.u8");
    const RunResult r = Tool(
        {"import", "--normal", "--title", "T", (dir / "a").string(), (dir / "b").string(), (dir / "a.u8").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, CookieFile("T", {"First of a.", "Second of a.", "Only of b."}, false));
    EXPECT_NE(r.err.find("a.u8: the same file as an earlier input; read once"), std::string::npos) << r.err;
}

TEST(CookieToolImport, NothingToKeepWritesNothing) {
    TempDir dir;
    // Both entries are rejected, for different reasons: one has two lines, the other is a single
    // line of 200 bytes.
    WriteFile(dir / "long", "A saying of two lines\nis skipped.\n%\n" + std::string(200, 'y') + "\n");
    const RunResult r = Tool({"import", (dir / "long").string(), "-o", (dir / "out.dat").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
    // Counts whatever is in the folder, so a leftover temporary file would fail the test under any
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 1);  // only "long"
}

TEST(CookieToolRoundTrip, ImportThenListGivesTheKeptEntries) {
    TempDir dir;
    WriteFile(dir / "fortunes", kFortunes);
    // list prints each saying readable and ended by a bare LF, and leaves out the title line.
    std::string expected;
    for (const std::string& k : kKept) expected += k + "\n";
    for (bool normal : {false, true}) {
        std::vector<std::string> args = {"import", (dir / "fortunes").string(), "-o", (dir / "c.dat").string()};
        if (normal) args.push_back("--normal");
        ASSERT_EQ(Tool(args).code, 0);
        // The storage option has to match the way the file was imported; the wrong one would print
        // every saying backwards.
        const RunResult r = Tool({"list", normal ? "--normal" : "--reversed", (dir / "c.dat").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, expected) << (normal ? "normal" : "reversed");
        // The program's default storage is reversed, and so is list's.
        if (!normal) {
            EXPECT_EQ(Tool({"list", (dir / "c.dat").string()}).out, expected);
        }
    }
}

TEST(CookieToolRoundTrip, ReverseTurnsSayingsOnlyAndTwiceIsTheIdentity) {
    TempDir dir;
    // Mixes the line ends on purpose. Each line keeps its own terminator and its place, so "bare
    // lf" stays ended by a bare LF, the empty line stays empty and the last line still has no end.
    // Only then can a second pass give back the same bytes.
    const std::string normal = "Head line stays: abc\r\nHello\r\n\r\nWorld!\r\nbare lf\nno end";
    const std::string reversed = "Head line stays: abc\r\nolleH\r\n\r\n!dlroW\r\nfl erab\ndne on";
    WriteFile(dir / "n.dat", normal);
    RunResult r = Tool({"reverse", (dir / "n.dat").string(), "-o", (dir / "r.dat").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "r.dat"), reversed);
    // This pass goes to standard output while the first went to a file, so both output paths are
    // covered.
    r = Tool({"reverse", (dir / "r.dat").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, normal);
    EXPECT_EQ(ReadFile(dir / "n.dat"), normal);  // the input is never touched

    // The shipped file, too.
    r = Tool({"reverse", TV_SHIPPED_DAT, "-o", (dir / "s1").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Tool({"reverse", (dir / "s1").string(), "-o", (dir / "s2").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // A tool that merely copied its input would pass the identity check below, so the first pass
    // must also be shown to change something.
    EXPECT_NE(ReadFile(dir / "s1"), ReadFile(TV_SHIPPED_DAT));
    EXPECT_EQ(ReadFile(dir / "s2"), ReadFile(TV_SHIPPED_DAT));
}

// Standard input as an input: "-", /dev/stdin and a shell's process
// substitution read a pipe; pick needs a file it can seek in.
TEST(CookieToolStdin, PipesAreReadAsInputs) {
    TempDir dir;
    WriteFile(dir / "fortunes", kFortunes);
    const std::string cookies = CookieFile("T", {"Hello", "World!"}, true);
    WriteFile(dir / "c.dat", cookies);
    const std::string imported = CookieFile("Tirvasol cookie file - one saying per line, stored reversed", kKept, true);
    // The tool's path in single quotes with a trailing blank, ready to begin a shell command line.
    const std::string sh = "'" + std::string(TV_COOKIE_TOOL) + "' ";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string out;
    } cases[] = {
        {"import -", {TV_COOKIE_TOOL, "import", "-"}, kFortunes, imported},
        {"import /dev/stdin", {TV_COOKIE_TOOL, "import", "/dev/stdin"}, kFortunes, imported},
        {"list -", {TV_COOKIE_TOOL, "list", "-"}, cookies, "Hello\nWorld!\n"},
        {"reverse -", {TV_COOKIE_TOOL, "reverse", "-"}, cookies, CookieFile("T", {"Hello", "World!"}, false)},
        {"check - names standard input",
         {TV_COOKIE_TOOL, "check", "-"},
         cookies,
         "standard input: 2 sayings, no problems\n"},
        {"process substitution",
         {"/bin/bash", "-c", sh + "import <(cat '" + (dir / "fortunes").string() + "')"},
         "",
         imported},
        {"pick - from a redirected file",
         {"/bin/sh", "-c", sh + "pick --sequential - < '" + (dir / "c.dat").string() + "'"},
         "",
         "Hello\n"},
    };
    // The input string is what the tool finds on standard input. The two cases that leave it empty
    // have the shell supply the data, and process substitution needs bash because plain sh may not
    // have it.
    for (const Case& c : cases) {
        const RunResult r = tooltest::RunTool(c.args, c.input);
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
    // The same command succeeds in the table above, where standard input is a redirected file.
    // Here it is a pipe, which cannot seek, so it ends with code 3.
    const RunResult pick = tooltest::RunTool({TV_COOKIE_TOOL, "pick", "-"}, cookies);
    EXPECT_EQ(pick.code, 3);
    EXPECT_NE(pick.err.find("standard input: is a pipe or terminal; pick needs a file it can seek in"),
              std::string::npos)
        << pick.err;
    // A file given as "-" is still the input when named as the output.
    const RunResult same = tooltest::RunTool(
        {"/bin/sh", "-c", sh + "reverse -o '" + (dir / "c.dat").string() + "' - < '" + (dir / "c.dat").string() + "'"});
    // Code 2 marks a usage error. The check has to recognise the file behind standard input, as
    // the command line calls the input "-". The shell's "<" opens the file without truncating it,
    // so its contents must still be whole.
    EXPECT_EQ(same.code, 2) << same.err;
    EXPECT_EQ(ReadFile(dir / "c.dat"), cookies);
}

TEST(CookieToolCheck, ReportsEveryFaultWithItsLine) {
    const std::string title = "Title\r\n";
    const std::string s80(80, 'i');  // narrow letters: 80 of them fit the window
    struct Case {
        const char* name;
        std::string content;
        int code;
        std::string message;  // part of the report, with the line number
    } cases[] = {
        {"clean", title + "One\r\n\r\n" + s80 + "\r\n", 0, ": 3 sayings, no problems"},
        {"two lines filling the window", std::string(428, 'h') + "\r\n" + s80 + "\r\n", 0, ": 1 saying, no problems"},
        {"saying over 80", title + "One\r\n" + s80 + "!\r\n", 1, ":3: the saying is 81 bytes long"},
        {"bare LF", title + "One\nTwo\r\n", 1, ":2: ends with a bare LF"},
        {"empty line with bare LF", title + "\n", 1, ":2: ends with a bare LF"},
        {"missing final CR LF", title + "One\r\nTwo", 1, ":3: the file ends without CR LF"},
        {"final CR without LF", title + "One\r\nTwo\r", 1, ":3: the file ends without CR LF"},
        {"NUL byte", title + "On" + std::string(1, '\0') + "e\r\n", 1, ":2: NUL byte at column 3"},
        {"first two lines over 512", std::string(429, 'h') + "\r\n" + s80 + "\r\n", 1,
         ":2: the first two lines take 513 bytes"},
        {"only a first line", title, 1, ": the file holds no sayings"},
        {"first line without end", "Title", 1, ": the file holds no sayings"},
        {"empty file", "", 1, ": the file is empty"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path file = dir / "c.dat";
        WriteFile(file, c.content);
        // Problems are the command's result, so they are searched for on standard output. Finding
        // any makes the exit code 1.
        const RunResult r = Tool({"check", file.string()});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(file.string() + c.message), std::string::npos) << c.name << "\n" << r.out;
    }
}

// The default font ("") and the fonts of the text tests, in which check
// measures the sayings' widths.
const char* const kCheckFonts[] = {"", "DejaVu Sans 10", "Noto Sans 10", "Liberation Sans 10", "FreeSans 10"};

// Passes the font to the tool through the environment. The variable belongs to the whole test
// process, so it is removed again before returning, or later tests would measure in this font.
RunResult CheckInFont(const char* font, const std::string& file) {
    setenv("TIRVASOL_FONT", font, 1);
    const RunResult r = Tool({"check", file});
    unsetenv("TIRVASOL_FONT");
    return r;
}

// The window is as wide as the program's 75-character sample line in the
// default font; wider sayings are cut at both edges. The report gives the
// line, the width and how much too wide.
TEST(CookieToolCheck, ReportsSayingsWiderThanTheWindow) {
    // 75 characters, the line that sets the window's width. As a saying it is exactly as wide as
    // the window and must not be reported.
    const std::string sample = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";
    // 79 capitals stay within the 80-byte limit, so width is the only thing wrong with them.
    const std::string capitals(79, 'W');
    TempDir dir;
    WriteFile(dir / "w.dat", "Title\r\n" + capitals + "\r\nfits\r\n" + sample + "\r\n" +
                                 Rev("Too wide by far: " + capitals.substr(0, 60)) + "\r\n");
    for (const char* font : kCheckFonts) {
        const RunResult r = CheckInFont(font, (dir / "w.dat").string());
        EXPECT_EQ(r.code, 1) << font << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("4 sayings, 2 problems"), std::string::npos) << font << "\n" << r.out;
        for (int line : {2, 5}) {
            const std::string at = (dir / "w.dat").string() + ":" + std::to_string(line) + ": the saying is ";
            const std::size_t p = r.out.find(at);
            // Stops here if the text is missing, because p is used as an offset just below and
            // npos would point far outside the string.
            ASSERT_NE(p, std::string::npos) << font << " line " << line << "\n" << r.out;
            int wide = 0, more = 0, window = 0;
            // Reads the three numbers from just behind the prefix. Their values depend on the
            // font, so the test checks how they relate and not fixed widths: 700 pixels wide in a
            // window of 600 must be reported as 100 more.
            ASSERT_EQ(std::sscanf(r.out.c_str() + p + at.size(), "%d pixels wide, %d more than the window (%d pixels",
                                  &wide, &more, &window),
                      3)
                << r.out;
            EXPECT_EQ(wide - window, more) << font;
            EXPECT_GT(more, 0) << font;
            EXPECT_GT(window, 400) << font;
            if (*font) {
                EXPECT_NE(r.out.find(std::string("pixels in ") + font), std::string::npos) << r.out;
            }
        }
    }
    // Stored normally, the reversed line reads backwards but is as wide; the
    // capitals are the same either way.
    const RunResult normal = Tool({"check", "--normal", (dir / "w.dat").string()});
    EXPECT_NE(normal.out.find(":2: the saying is "), std::string::npos) << normal.out;
    EXPECT_NE(normal.out.find(":5: the saying is "), std::string::npos) << normal.out;
}

// Without its measuring module (the tool copied alone) check still does the
// rest and says that widths went unchecked.
TEST(CookieToolCheck, WithoutTheMeasuringModuleWidthsGoUnchecked) {
    TempDir dir;
    // The copy sits alone in the temporary folder, without the measuring module beside it.
    fs::copy_file(TV_COOKIE_TOOL, dir / "tirvasol-cookie");
    WriteFile(dir / "w.dat", "Title\r\n" + std::string(79, 'W') + "\r\n");
    const RunResult r = tooltest::RunTool({(dir / "tirvasol-cookie").string(), "check", (dir / "w.dat").string()});
    // With widths measured, 79 capitals would be a problem and give code 1. Code 0 shows that
    // unmeasured widths are not counted as faults.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("widths not checked: the measuring module tirvasol-text.so is not installed"),
              std::string::npos)
        << r.err;
}

TEST(CookieToolCheck, CountsAllProblemsButListsAHundred) {
    TempDir dir;
    std::string content = "Title\r\n";
    // Each line has one fault, its bare LF, so sayings and problems come to the same number.
    for (int i = 0; i < 250; ++i) content += "bare\n";
    WriteFile(dir / "c.dat", content);
    const RunResult r = Tool({"check", (dir / "c.dat").string()});
    EXPECT_EQ(r.code, 1);
    // 100 listed problems, one line for the 150 left out and one for the totals make 102 lines.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 102) << r.out;
    EXPECT_NE(r.out.find("150 more problems not listed"), std::string::npos);
    EXPECT_NE(r.out.find("250 sayings, 250 problems"), std::string::npos);
}

TEST(CookieToolShippedFile, PassesCheckWithManyShortSayings) {
    // Clean in every font of the text tests, widths included.
    for (const char* font : kCheckFonts) {
        const RunResult r = CheckInFont(font, TV_SHIPPED_DAT);
        EXPECT_EQ(r.code, 0) << font << "\n" << r.out << r.err;
        // Code 0 alone would not be enough, since check also returns it when it could not measure
        // the widths.
        EXPECT_EQ(r.err.find("widths not checked"), std::string::npos) << font << ": " << r.err;
    }
    const std::string data = ReadFile(TV_SHIPPED_DAT).value_or("");
    ASSERT_FALSE(data.empty());
    // The title is stored in reading order, so it can be compared directly.
    EXPECT_EQ(data.substr(0, data.find("\r\n")), "Tirvasol cookie file - one saying per line, stored reversed");
    const RunResult list = Tool({"list", TV_SHIPPED_DAT});
    ASSERT_EQ(list.code, 0);
    // list prints one line per saying, so counting the LFs counts the sayings.
    const auto sayings = std::count(list.out.begin(), list.out.end(), '\n');
    EXPECT_GE(sayings, 150);
    // Stored reversed: read back, the sayings end like sentences.
    int endings = 0;
    std::size_t start = 0;
    // Looks at the character just before each LF. For "Hi.\nNo\n" the first LF is at 3 and the
    // character at 2 is '.', which counts; the second line ends in 'o' and does not. The test lf >
    // start keeps an empty line from being judged by the LF before it. Sayings printed still
    // reversed would have their punctuation at the start and fail.
    for (std::size_t lf; (lf = list.out.find('\n', start)) != std::string::npos; start = lf + 1)
        endings += lf > start && std::string(".!?").find(list.out[lf - 1]) != std::string::npos;
    EXPECT_EQ(endings, sayings);
}

TEST(CookieToolPick, ChoosesLikeTheProgram) {
    TempDir dir;
    // Stored reversed, with a title that must never be picked. The --normal case therefore shows
    // the second line as it is stored, "olleH".
    WriteFile(dir / "r.dat", "HEAD\r\nolleH\r\n!dlroW\r\n");
    struct Case {
        std::vector<std::string> options;
        const char* expected;
    } cases[] = {
        {{"--sequential"}, "Hello\n"},  // a pass starts with the second line
        {{"--sequential", "--reversed"}, "Hello\n"},
        {{"--sequential", "--normal"}, "olleH\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pick"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "r.dat").string());
        const RunResult r = Tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
    // Random choice: always one of the sayings, turned back (a position in
    // the last line takes the first saying, as the program does).
    const RunResult r = Tool({"pick", TV_SHIPPED_DAT});
    ASSERT_EQ(r.code, 0) << r.err;
    // The added LF gives the first saying a line break in front, like the others. Searching for LF
    // plus the output, which itself ends in LF, then matches whole lines only: a picked "ell"
    // would not be found inside "Hello". An output of a lone LF is ruled out separately.
    const std::string listed = "\n" + Tool({"list", TV_SHIPPED_DAT}).out;
    EXPECT_TRUE(r.out != "\n" && listed.find("\n" + r.out) != std::string::npos) << r.out;
    // One saying: more than half of the positions lie in its line or after
    // it, and every one of them shows it.
    WriteFile(dir / "one.dat", "HEAD\r\nylno\r\n");
    const RunResult one = Tool({"pick", (dir / "one.dat").string()});
    EXPECT_EQ(one.out, "only\n") << one.err;
    // An unknown option and a second file are both usage errors.
    EXPECT_EQ(Tool({"pick", "--bogus", TV_SHIPPED_DAT}).code, 2);
    EXPECT_EQ(Tool({"pick", TV_SHIPPED_DAT, TV_SHIPPED_DAT}).code, 2);
}

TEST(CookieToolErrors, BadInputsFailCleanlyWithoutBlocking) {
    TempDir dir;
    WriteFile(dir / "good.dat", "T\r\nA\r\n");
    // Nothing has the FIFO open for writing, so an ordinary open for reading would wait without
    // end. The timedOut check below catches that.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteFile(dir / "locked.dat", "T\r\nA\r\n");
    chmod((dir / "locked.dat").c_str(), 0);
    // Mode 0 does not stop root, so the permission case is added only when the file really cannot
    // be read by this user.
    const bool lockedReadable = access((dir / "locked.dat").c_str(), R_OK) == 0;  // root reads anyway

    struct Input {
        std::string path;
        const char* message;
    };
    // Each message is expected right after the path and a colon, so the error must name the file
    // that caused it.
    std::vector<Input> inputs = {
        {(dir / "missing.dat").string(), "cannot open: No such file or directory"},
        {dir.Dir(), "is a directory"},
        {(dir / "fifo").string(), "is not a regular file"},
    };
    if (!lockedReadable) inputs.push_back({(dir / "locked.dat").string(), "cannot open: Permission denied"});
    const std::vector<std::vector<std::string>> commands = {
        {"check"}, {"list"}, {"reverse"}, {"import"}, {"pick"}, {"reverse", "-o", (dir / "out.dat").string()}};
    // Runs every command on every bad input. The path goes last, which also suits the reverse
    // command that already has its -o.
    for (const auto& command : commands)
        for (const Input& in : inputs) {
            std::vector<std::string> args = command;
            args.push_back(in.path);
            const RunResult r = Tool(args);
            EXPECT_FALSE(r.timedOut) << command[0] << " " << in.path;
            EXPECT_EQ(r.code, 3) << command[0] << " " << in.path;
            EXPECT_NE(r.err.find(in.path + ": " + in.message), std::string::npos) << r.err;
            // Nothing may reach standard output before the error, since a script could take it for
            // a result.
            EXPECT_TRUE(r.out.empty()) << command[0] << " " << in.path;
        }
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
    // One bad file among good ones: import writes nothing.
    const RunResult r = Tool({"import", (dir / "good.dat").string(), (dir / "fifo").string()});
    // Read as a fortune file, good.dat is one entry of two lines and has nothing to keep, which
    // alone would give code 1. Code 3 shows that the unreadable input decides.
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.out.empty());
}

TEST(CookieToolErrors, UsageErrorsAreCodeTwo) {
    TempDir dir;
    WriteFile(dir / "in.dat", "T\r\nA\r\n");
    const std::string in = (dir / "in.dat").string();
    // The title limit matches the space check allows for the first two lines: 428 + 2 + 80 + 2 =
    // 512, so 429 bytes is the shortest title refused. The last case spells the input's path with
    // an extra "." folder, which a plain comparison of names would miss.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"shuffle", in}, "unknown command 'shuffle'"},
        {{"check"}, "check takes exactly one FILE, 0 given"},
        {{"check", in, in}, "check takes exactly one FILE, 2 given"},
        {{"list", "--sideways", in}, "list: unknown option --sideways"},
        {{"import"}, "import needs at least one FORTUNEFILE"},
        {{"import", in, "-o"}, "-o needs a value"},
        {{"import", "--title", std::string(429, 't'), in}, "--title is 429 bytes long; at most 428"},
        {{"import", "--title", "two\nlines", in}, "--title must be one line"},
        {{"reverse", in, "-o", in}, "is the input file"},
        {{"import", in, "-o", (dir / "." / "in.dat").string()}, "is the input file"},
    };
    for (const Case& c : cases) {
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Several commands above named this file as input and two also as output, so it must still
    // hold its original bytes.
    EXPECT_EQ(ReadFile(dir / "in.dat"), "T\r\nA\r\n");

    const RunResult version = Tool({"--version"});
    EXPECT_EQ(version.code, 0);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // version itself open.
    EXPECT_EQ(version.out.rfind("tirvasol-cookie ", 0), 0u) << version.out;
    EXPECT_EQ(Tool({"-V"}).out, version.out);

    const RunResult help = Tool({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"import", "check", "reverse", "list", "pick", "Exit codes", "usage error"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(CookieToolOutput, ReplacesOnlyWhenCompleteAndReportsFailedWrites) {
    TempDir dir;
    WriteFile(dir / "in.dat", "T\r\nab\r\n");
    // Text that no successful command here would produce, so a replaced file can be told from an
    // untouched one.
    WriteFile(dir / "out.dat", "old contents");
    // A failing command leaves an existing output as it was.
    RunResult r = Tool({"reverse", (dir / "missing").string(), "-o", (dir / "out.dat").string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(ReadFile(dir / "out.dat"), "old contents");
    // A successful one replaces it and leaves no temporary file behind.
    r = Tool({"reverse", (dir / "in.dat").string(), "-o", (dir / "out.dat").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.dat"), "T\r\nba\r\n");
    // Just in.dat and out.dat; a temporary file left behind would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 2);
    // Writing where no file can go is an input/output error.
    r = Tool({"reverse", (dir / "in.dat").string(), "-o", (dir / "no" / "such" / "dir.dat").string()});
    // The parent folders do not exist. Code 3 here, not 2, because the command line is valid and
    // the failure comes from the file system.
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    r = Tool({"reverse", (dir / "in.dat").string(), "-o", dir.Dir()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
    // A full disk on standard output is reported, not taken for success.
    if (access("/dev/full", W_OK) == 0) {
        // /dev/full refuses every write with "no space left". Buffered output may meet that error
        // only when it is flushed at the end, so the tool has to check the flush too before it
        // reports success. A shell is needed for the redirection.
        r = tooltest::RunTool(
            {"/bin/sh", "-c", std::string("'") + TV_COOKIE_TOOL + "' list '" + TV_SHIPPED_DAT + "' >/dev/full"});
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
}

}  // namespace
