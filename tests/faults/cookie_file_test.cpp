// Cookie files that are not what they should be, or that change under the
// running program: it keeps refreshing, draws only what the file holds (or
// the out-of-cookies text), never hangs and ends with exit code 0.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "cookie/cookie.h"
#include "resources/ids.h"
#include "tests/faults/harness.h"
#include "tests/support/bad_names.h"
#include "tests/support/prompts.h"

namespace faults {
namespace {

class CookieFault : public ::testing::Test {
protected:
    tv::test::Workspace ws;
    // Declared after ws, so it is destroyed first: the alarm is off before the workspace is taken
    // down.
    Watchdog watchdog{90, "a run of the program"};

    // Stores the record as the profile's value; this has to come before RunProgram for the run to
    // start with it.
    void store(const COOKIESETTINGS& set) { tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(set)); }
};

// Builds a cookie file as CR LF lines, beginning with a title line that is not itself a saying:
// Lines({"A"}) gives "Test cookies\r\nA\r\n". The lists of allowed texts below leave the title
// out, so drawing it fails a test.
std::string Lines(const std::vector<std::string>& sayings, const std::string& first = "Test cookies") {
    std::string bytes = first + "\r\n";
    for (const auto& s : sayings) bytes += s + "\r\n";
    return bytes;
}

// ---------------------------------------------------------------- names that cannot be opened

using tv::test::BadName;

class NameAtStart : public CookieFault, public ::testing::WithParamInterface<BadName> {};

TEST_P(NameAtStart, OneOpenErrorBoxThenOutOfCookiesAtEveryRefresh) {
    std::string name = GetParam().make(ws);
    // Normal storage makes kOutOfCookies the expected text rather than its reversed form, and an
    // interval of 1000 ms gives enough refreshes in a short script.
    store(Record(name, /*reversed=*/false, /*random=*/true, 1000));

    hl::Script script;
    // Answered before the first tick at 1000 ms.
    script.at(500).answer(MBID_OK);
    // An empty step that only stretches the run: ticks at 1000 to 10000 ms fit before 10600, which
    // is where the minimum of 10 texts comes from.
    script.at(10600).call([] {});
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    const auto& boxes = hl::MessageBoxes();
    // An assertion rather than an expectation, since boxes[0] is read next. One box also means
    // that the later refreshes did not try the name again with a box of their own.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kOpenError);
    EXPECT_EQ(boxes[0].title, "Tirvasol");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(boxes[0].answeredByDefault) << "the box was not up when the user answered";

    auto texts = ClientTexts();
    EXPECT_GE(texts.size(), 10u) << "the window stopped refreshing";
    for (const auto& t : texts) EXPECT_EQ(t, kOutOfCookies);
    // 0xFFFF is the value hfCookie has while no cookie file is open; after a failed opening it
    // must still be there at the end of the run.
    EXPECT_EQ(hfCookie, 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Names, NameAtStart, ::testing::ValuesIn(tv::test::BadNames()), CaseName());

// The same names typed in the settings dialog: the box comes while the
// program runs, and the window goes on refreshing behind it.
class NameTyped : public CookieFault, public ::testing::WithParamInterface<BadName> {};

TEST_P(NameTyped, OpenErrorBoxWhileTheWindowKeepsRefreshing) {
    ws.writeFile("TIRVASOL.DAT", Lines({"enil doog A"}));
    std::string name = GetParam().make(ws);

    hl::Script script;
    script.at(1000);
    OpenDialog(script);
    Retype(script, IDC_FILENAME, name);
    ClickControl(script, IDC_OK);
    script.at(35000).answer(MBID_OK);
    script.at(45000).call([] {});
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    const auto& boxes = hl::MessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kOpenError);
    EXPECT_EQ(boxes[0].title, "Tirvasol");
    EXPECT_FALSE(boxes[0].answeredByDefault);
    // At the end only the save prompt for the changed name, which nobody answered.
    ASSERT_EQ(boxes.size(), 2u);
    tv::test::ExpectSavePrompt(boxes[1]);
    EXPECT_FALSE(tv::test::ReadProfileValue(ws.profile()).has_value());

    // Ticks at 10, 20 and 30 s came while the box was up, then more after it.
    std::vector<uint64_t> times;
    for (const auto& t : tv::test::TextsDrawnIn(hwndClient))
        if (t.time >= 2000) {
            EXPECT_EQ(t.text, kOutOfCookiesRev) << "at " << t.time;
            times.push_back(t.time);
        }
    for (uint64_t t : {10000u, 20000u, 30000u, 40000u})
        EXPECT_NE(std::find(times.begin(), times.end(), t), times.end()) << "no refresh at " << t;
}

// All but those that make TIRVASOL.DAT itself the bad file: here it is the
// good file the program starts on.
std::vector<BadName> TypedNames() {
    std::vector<BadName> names;
    for (const BadName& n : tv::test::BadNames())
        if (!n.replacesCookieFile) names.push_back(n);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Names, NameTyped, ::testing::ValuesIn(TypedNames()), CaseName());

// Counts directory entries, which include ".", ".." and the descriptor opendir itself uses, so the
// result is three above the real number. That does not matter as long as two results are only
// compared with each other.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Changing the name back and forth, to files and to names that fail, many
// times over: each reopening closes the old file, so no descriptor is lost.
TEST_F(CookieFault, ReopeningOftenKeepsOneFileOpen) {
    // Both sayings are stored backwards ("first" and "second"), because no record is stored and
    // the defaults apply.
    ws.writeFile("TIRVASOL.DAT", Lines({"tsrif"}));
    ws.writeFile("b.dat", Lines({"dnoces"}));
    // The order matters: names at even positions fail to open and those at odd positions open.
    // missing.dat is never created and cookies.d is a directory. The test for i % 2 below and the
    // expected 60 errors rest on this.
    const char* names[] = {"missing.dat", "b.dat", "cookies.d", "TIRVASOL.DAT"};
    mkdir(ws.path("cookies.d").c_str(), 0755);

    int atStart = 0, atEnd = 0;
    hl::Script script;
    // Taken while TIRVASOL.DAT is open. The last round, i = 119, picks names[119 % 4] = names[3],
    // again TIRVASOL.DAT, so both counts are taken with one cookie file open and can be compared
    // directly. Another number of rounds could end on a name that fails.
    script.at(500).call([&] { atStart = OpenDescriptors(); });
    script.at(1000);
    for (int i = 0; i < 120; ++i) {
        OpenDialog(script);
        Retype(script, IDC_FILENAME, names[i % 4]);
        ClickControl(script, IDC_OK);
        // The box has to be closed before the next round, or the clicks meant for the client and
        // dialog would meet it instead.
        if (i % 2 == 0) script.after(100).answer(MBID_OK);  // the open error
        script.after(100);
    }
    // Still a step of the script, so the count is taken before the program shuts down and closes
    // its file.
    script.call([&] { atEnd = OpenDescriptors(); });
    ASSERT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_EQ(atEnd, atStart) << "descriptors leaked over 120 reopenings";
    size_t errors = 0;
    // Adds 1 for each box with the open error text; other boxes, such as a save prompt at the end,
    // are not counted.
    for (const auto& b : hl::MessageBoxes()) errors += b.text == kOpenError;
    EXPECT_EQ(errors, 60u);
    EXPECT_NE(hfCookie, 0xFFFF) << "the last name is a file that opens";
}

// Read permission is refused: run as an ordinary user, since root reads any file.
TEST_F(CookieFault, UnreadableFileGivesTheOpenErrorBox) {
    ws.writeFile("locked.dat", Lines({"Never seen"}));
    ASSERT_EQ(chmod(ws.path("locked.dat").c_str(), 0), 0);
    // The ordinary user must be able to enter the directory; otherwise the opening would fail
    // there and the test would say nothing about the file's own mode.
    ASSERT_EQ(chmod(ws.dir().c_str(), 0755), 0);
    // Stored before the owner is changed below, since chown needs the profile file to exist.
    store(Record("locked.dat", false, true, 1000));
    // The profile belongs to the user the program runs as.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(ws.profile().c_str(), kUserId, kGroupId), 0);
    }

    // Root cannot be regained after it is given up, so this happens in a child, and the results
    // come back as report lines because the checks run in the parent. An alarm does not pass
    // through a fork, so the child's limit is the 60 s given here, which ends before the fixture's
    // 90 s.
    ChildOutcome out = RunChild(
        [](int fd) {
            if (!BecomeOrdinaryUser()) {
                // The child cannot skip the test for its parent, so it sends a tagged line and
                // exits with 0; the parent looks for that line before it judges anything else.
                Report(fd, "skip cannot give up root");
                return 0;
            }
            hl::Script script;
            script.at(500).answer(MBID_OK);
            script.at(5600).call([] {});
            int rc = tv::test::RunProgram(script);
            ReportRun(fd);
            return rc;
        },
        60000);
    // The qualifier is needed: inside this unnamed namespace, plain Lines finds the cookie file
    // builder above and hides the one that picks report lines.
    if (!faults::Lines(out, "skip").empty()) GTEST_SKIP() << faults::Lines(out, "skip")[0];
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out" : "");
    EXPECT_EQ(out.code, 0);
    auto boxes = faults::Lines(out, "box");
    ASSERT_EQ(boxes.size(), 1u);
    // The fields are text, title, result and how the box was answered; the 1 is the result of the
    // MBID_OK in the script.
    EXPECT_EQ(boxes[0], std::string(kOpenError) + "|Tirvasol|1|answered");
    auto texts = faults::Lines(out, "text");
    EXPECT_GE(texts.size(), 5u);
    for (const auto& t : texts) EXPECT_EQ(t, kOutOfCookies);
}

// ---------------------------------------------------------------- the file changes while open

const std::vector<std::string> kOld = {"Alpha one", "Bravo two", "Charlie three", "Delta four", "Echo five"};
// Shares no saying with kOld, so a single drawn text shows whether it came from the old or the new
// content.
const std::vector<std::string> kNew = {"November new", "Oscar other", "Papa pending", "Quebec queued"};

struct Change {
    const char* name;
    void (*apply)(const tv::test::Workspace& ws);
    std::vector<std::string> allowedAfter;  // besides "", which a read with no whole line gives
    size_t distinctAfter;                   // at least this many different sayings are still shown
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

struct ChangeName {
    // Joins the case and the access mode so that the two runs of a change get different names:
    // {"Grown", false} becomes "GrownSequential".
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Change, bool>>& p) const {
        return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Random" : "Sequential");
    }
};

class ChangedWhileOpen : public CookieFault,
                         public ::testing::WithParamInterface<std::tuple<Change, bool /*random*/>> {};

TEST_P(ChangedWhileOpen, OnlyWhatTheOpenFileHoldsIsShown) {
    const auto& [change, random] = GetParam();
    ws.writeFile("TIRVASOL.DAT", Lines(kOld));
    store(Record("TIRVASOL.DAT", false, random, 1000));

    hl::Script script;
    // Halfway between the ticks at 5000 and 6000 ms, so the change never coincides with a refresh.
    script.at(5500).call([this, &change] { change.apply(ws); });
    script.at(60600).call([] {});
    ASSERT_EQ(tv::test::RunProgram(script), 0);
    // The file was opened properly, and a later change to it must not bring up the open error box.
    EXPECT_TRUE(hl::MessageBoxes().empty());

    // Only texts from the change onwards: ticks at 6000 to 60000 ms make 55, and 50 are asked for.
    auto texts = ClientTexts(5500);
    EXPECT_GE(texts.size(), 50u) << "the window stopped refreshing";
    std::set<std::string> allowed(change.allowedAfter.begin(), change.allowedAfter.end());
    allowed.insert("");
    std::set<std::string> shown;
    for (const auto& t : texts) {
        EXPECT_TRUE(allowed.count(t)) << "shown after the change: \"" << t << "\"";
        if (!t.empty()) shown.insert(t);
    }
    // Empty texts were not collected, so this counts real sayings. The minimum is below the number
    // allowed because random access need not reach all of them; for TruncatedToZero it is 0, as
    // only empty texts may appear.
    EXPECT_GE(shown.size(), change.distinctAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileOpen,
    ::testing::Combine(
        ::testing::Values(
            // The open handle keeps the file's bytes.
            Change{"Deleted", [](const tv::test::Workspace& ws) { unlink(ws.path("TIRVASOL.DAT").c_str()); }, kOld, 3},
            Change{"ReplacedByRename",
                   [](const tv::test::Workspace& ws) {
                       ws.writeFile("new.dat", Lines(kNew));
                       rename(ws.path("new.dat").c_str(), ws.path("TIRVASOL.DAT").c_str());
                   },
                   kOld, 3},
            // Reads past the new end deliver nothing; nothing stale is drawn.
            Change{"TruncatedToZero",
                   [](const tv::test::Workspace& ws) { truncate(ws.path("TIRVASOL.DAT").c_str(), 0); },
                   {},
                   0},
            Change{"TruncatedInsideALine",
                   [](const tv::test::Workspace& ws) {
                       std::string kept = Lines({"Alpha one", "Bravo two", "Charlie three"}) + "Del";
                       truncate(ws.path("TIRVASOL.DAT").c_str(), off_t(kept.size()));
                   },
                   {"Alpha one", "Bravo two", "Charlie three"},
                   2},
            // The size was taken at opening, so reads start at the old end at
            // the latest: of the lines added, only the first (read from inside
            // the old last line) and the second (read from the old end) show.
            Change{
                "Grown",
                [](const tv::test::Workspace& ws) {
                    std::string more;
                    for (const auto& s : kNew) more += s + "\r\n";
                    FILE* f = std::fopen(ws.path("TIRVASOL.DAT").c_str(), "ab");
                    std::fwrite(more.data(), 1, more.size(), f);
                    std::fclose(f);
                },
                {"Alpha one", "Bravo two", "Charlie three", "Delta four", "Echo five", "November new", "Oscar other"},
                3}),
        ::testing::Bool()),
    ChangeName());

// ---------------------------------------------------------------- a sparse file over 4 GiB

struct AccessName {
    std::string operator()(const ::testing::TestParamInfo<bool>& p) const { return p.param ? "Random" : "Sequential"; }
};

class HugeSparseFile : public CookieFault, public ::testing::WithParamInterface<bool /*random*/> {};

TEST_P(HugeSparseFile, SeenAsItsFirst4GiBWithoutWrapping) {
    const std::vector<std::string> head = {"Start one", "Start two", "Start three"};
    const std::string nearTop = "\r\nTop one\r\nTop two\r\n";
    const uint64_t kTop = 0xFFFFF000ull;      // just under 4 GiB
    const uint64_t kBeyond = 0x120000000ull;  // 4.5 GiB: past what 32-bit positions reach
    const uint64_t kSize = 0x140000000ull;    // 5 GiB, of which 5 GiB mod 4 GiB = 1 GiB
    int fd = open(ws.path("TIRVASOL.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string start = Lines(head);
    std::string beyond = "\r\nBeyond reach\r\n";
    bool made = ftruncate(fd, off_t(kSize)) == 0 &&
                pwrite(fd, start.data(), start.size(), 0) == ssize_t(start.size()) &&
                pwrite(fd, nearTop.data(), nearTop.size(), off_t(kTop)) == ssize_t(nearTop.size()) &&
                pwrite(fd, beyond.data(), beyond.size(), off_t(kBeyond)) == ssize_t(beyond.size());
    close(fd);
    if (!made) GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    store(Record("TIRVASOL.DAT", false, GetParam(), 1000));

    ULONG sizeSeen = 0;
    hl::Script script;
    script.at(100).call([&] { sizeSeen = ulFileSize; });
    script.at(120600).call([] {});
    ASSERT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_TRUE(hl::MessageBoxes().empty());

    EXPECT_EQ(sizeSeen, 0xFFFFFFFFu) << "the size wrapped to a small one";
    std::set<std::string> allowed = {"", "Start one", "Start two", "Start three", "Top one", "Top two"};
    std::set<std::string> shown;
    auto texts = ClientTexts();
    EXPECT_GE(texts.size(), 100u);
    for (const auto& t : texts) {
        EXPECT_TRUE(allowed.count(t)) << "\"" << t << "\"";
        shown.insert(t);
    }
    if (!GetParam()) {
        // Sequential reading goes round the sayings at the start, over the hole.
        for (const auto& s : head) EXPECT_TRUE(shown.count(s)) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Access, HugeSparseFile, ::testing::Bool(), AccessName());

// ---------------------------------------------------------------- content outside the format

struct Content {
    const char* name;
    // A function rather than a string, so that the large contents are built only when their test
    // runs.
    std::string (*make)();
};

// The standard fixes the output of mt19937 for a given seed, so a failing case has the same bytes
// on the next run. With line feeds, a second number is drawn for each byte and about one byte in
// 23 is replaced, giving lines of some twenty bytes on average.
std::string Garbage(size_t n, uint32_t seed, bool withLineFeeds) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = char(gen() & 0xFF);
        if (withLineFeeds && (gen() % 23) == 0) c = '\n';
    }
    return s;
}

void PrintTo(const Content& c, std::ostream* os) { *os << c.name; }

class StrangeContent : public CookieFault, public ::testing::WithParamInterface<Content> {};

// Whatever the bytes, each text drawn is at most 80 bytes of the file's own
// (turned round in reversed storage), and the program goes on refreshing.
TEST_P(StrangeContent, DrawsOnlyShortPiecesOfTheFile) {
    const std::string bytes = GetParam().make();
    ws.writeFile("TIRVASOL.DAT", bytes);
    // In reversed storage a text is drawn back to front, so it is looked for in the mirrored file:
    // bytes "ab" may be drawn as "ba".
    std::string reversedBytes(bytes.rbegin(), bytes.rend());

    for (bool reversed : {false, true}) {
        for (bool random : {true, false}) {
            SCOPED_TRACE(std::string(reversed ? "reversed" : "normal") + (random ? ", random" : ", sequential"));
            // Replaces the record of the previous round; the cookie file itself stays the same for
            // all four runs.
            store(Record("TIRVASOL.DAT", reversed, random, 1000));
            hl::Script script;
            script.at(40600).call([] {});
            ASSERT_EQ(tv::test::RunProgram(script), 0);
            EXPECT_TRUE(hl::MessageBoxes().empty());
            auto texts = ClientTexts();
            EXPECT_GE(texts.size(), 40u);
            for (const auto& t : texts) {
                EXPECT_LE(t.size(), 80u);
                const std::string& hay = reversed ? reversedBytes : bytes;
                // An empty text is found in any string and passes. For the Empty case nothing else
                // can pass, so even the out-of-cookies text would fail there.
                EXPECT_NE(hay.find(t), std::string::npos) << "not from the file: \"" << t << "\"";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StrangeContent,
                         ::testing::Values(Content{"NoLineBreaks", [] { return std::string(1 << 20, 'x'); }},
                                           Content{"OneLongLine",
                                                   [] { return "Title\r\n" + std::string(200000, 'y') + "\r\n"; }},
                                           Content{"LongLinesAmongShort",
                                                   [] {
                                                       std::string s = "Title\r\n";
                                                       for (int i = 0; i < 200; ++i)
                                                           s += (i % 3 ? std::string("short ") + char('a' + i % 26)
                                                                       : std::string(700, 'z')) +
                                                                "\r\n";
                                                       return s;
                                                   }},
                                           Content{"LineFeedsOnly", [] { return std::string(4096, '\n'); }},
                                           Content{"BinaryGarbage", [] { return Garbage(256 * 1024, 1, false); }},
                                           Content{"GarbageWithLineFeeds", [] { return Garbage(64 * 1024, 2, true); }},
                                           Content{"Empty", [] { return std::string(); }}),
                         CaseName());

}  // namespace
}  // namespace faults
