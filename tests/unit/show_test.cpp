// Opening the cookie file and showing sayings from it, in both access modes,
// on good and on strange files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cookie/cookie.h"
#include "doubles.h"
#include "settings/settings.h"

using namespace std::string_literals;

namespace {

const std::string kExample = "AAA\r\nBB\r\nC\r\n";
const std::string kReversed = "HEAD\r\nolleH\r\n!dlroW\r\n";
const char kOutOfCookies[] = " Me so soree, out of cookies at this time.";
const char kOutOfCookiesRev[] = "Me so soree, out of cookies at this time. ";

constexpr HWND kClient = 0x1234;
constexpr HPS kPs = 0x5678;

class Show : public ::testing::Test {
protected:
    void SetUp() override {
        if (hfCookie != 0xFFFF) DosClose(hfCookie);
        hfCookie = 0xFFFF;
        ulFileSize = 0;
        ulSeqPos = 0;
        SeedRandom(1);
        std::memset(&setCurrent, 0, sizeof setCurrent);
        doubles::Clear();
    }
    void TearDown() override {
        if (hfCookie != 0xFFFF) DosClose(hfCookie);
        hfCookie = 0xFFFF;
    }

    void Mode(bool fRandom, bool fReverse) {
        setCurrent.fRandom = fRandom;
        setCurrent.fReverse = fReverse;
    }
    void OpenFile(const std::string& path) {
        std::strncpy(setCurrent.szFileName, path.c_str(), sizeof setCurrent.szFileName - 1);
        OpenCookieFile(&hfCookie, setCurrent.szFileName, &ulFileSize);
    }
    void OpenBytes(const std::string& bytes) { OpenFile(dir_.Write("cookies.dat", bytes)); }

    // One show's saying, from the pure step with the mode set above.
    std::string ShowOne(USHORT fReset = 0) {
        CHAR out[82];
        std::memset(out, 'Z', sizeof out);
        PickCookie(hfCookie, ulFileSize, fReset, setCurrent.fRandom, setCurrent.fReverse, out);
        const char* nul = static_cast<const char*>(std::memchr(out + 1, '\0', sizeof out - 1));
        EXPECT_NE(nul, nullptr) << "no NUL within the 82 bytes";
        return nul ? std::string(static_cast<const char*>(out + 1), nul) : std::string();
    }

    TempDir dir_;
};

TEST_F(Show, ExampleFileSequentially) {
    Mode(false, false);
    OpenBytes(kExample);
    EXPECT_TRUE(doubles::boxes.empty());
    EXPECT_EQ(ulFileSize, 12u);

    struct Step {
        USHORT fReset;
        std::string drawn;
        ULONG seqAfter;
    };
    // After the last saying the show finds no complete line: it takes the
    // first saying, as a show from offset 0 would, and goes on from there.
    const Step steps[] = {
        {1, "BB", 7}, {0, "C", 10}, {0, "BB", 7}, {0, "C", 10}, {1, "BB", 7}, {1, "BB", 7}, {0, "C", 10},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ShowOne(s.fReset), s.drawn);
        EXPECT_EQ(ulSeqPos, s.seqAfter);
    }
}

TEST_F(Show, ReversedFileSequentially) {
    Mode(false, true);
    OpenBytes(kReversed);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(ShowOne(i == 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"Hello", "World!", "Hello", "World!"}));
}

TEST_F(Show, RandomPositionsSelectTheLineAfterThem) {
    // Positions 0-4 lie in the first line, 5-8 in the second, 9-12 in the
    // last line or at the end, where the first saying is taken: no position
    // gives an empty window.
    const char* const byPos[13] = {"BB", "BB", "BB", "BB", "BB", "C", "C", "C", "C", "BB", "BB", "BB", "BB"};
    Mode(true, false);
    OpenBytes(kExample);
    std::set<ULONG> positions;
    for (unsigned s = 0; s < 65536; s += 97) {
        USHORT seed = USHORT(s);
        SeedRandom(seed);
        ULONG pos = RandomPos(0, ulFileSize);
        SeedRandom(seed);
        SCOPED_TRACE(pos);
        EXPECT_EQ(ShowOne(), byPos[pos]);
        positions.insert(pos);
    }
    EXPECT_EQ(positions.size(), 13u);
    // Random shows move the sequential position on as well.
    ulSeqPos = 0;
    SeedRandom(1);  // first value 41: position 0
    EXPECT_EQ(ShowOne(), "BB");
    EXPECT_EQ(ulSeqPos, 7u);
    // A random show that takes the first saying leaves the sequential
    // position where a show from offset 0 leaves it.
    USHORT seed = 0;
    for (SeedRandom(seed); RandomPos(0, ulFileSize) < 9; SeedRandom(++seed)) {}
    SeedRandom(seed);
    ulSeqPos = 3;
    EXPECT_EQ(ShowOne(), "BB");
    EXPECT_EQ(ulSeqPos, 7u);
}

TEST_F(Show, DrawsCentredOverAClearedClient) {
    // The show takes its mode from the live settings: reversed, sequential.
    Mode(false, true);
    OpenBytes(kReversed);
    ShowCookie(kClient, kPs, hfCookie, ulFileSize, 1);
    ASSERT_EQ(doubles::filled.size(), 1u);
    EXPECT_EQ(doubles::filled[0].hps, kPs);
    EXPECT_EQ(doubles::filled[0].color, CLR_BACKGROUND);
    EXPECT_EQ(doubles::filled[0].rect.xRight, doubles::clientRect.xRight);
    EXPECT_EQ(doubles::filled[0].rect.yTop, doubles::clientRect.yTop);
    EXPECT_EQ(doubles::backMixes, std::vector<LONG>{BM_OVERPAINT});
    ASSERT_EQ(doubles::drawn.size(), 1u);
    const doubles::Drawn& d = doubles::drawn.at(0);
    EXPECT_EQ(d.text, "Hello");
    EXPECT_EQ(d.hps, kPs);
    EXPECT_EQ(d.cch, -1);
    EXPECT_EQ(d.fore, CLR_NEUTRAL);
    EXPECT_EQ(d.back, CLR_BACKGROUND);
    EXPECT_EQ(d.flags, DT_CENTER | DT_VCENTER);
    EXPECT_EQ(d.rect.xRight, doubles::clientRect.xRight);
}

TEST_F(Show, WithoutAFileTheOutOfCookiesTextIsDrawn) {
    struct Case {
        bool fRandom, fReverse;
        const char* text;
    };
    for (Case c : {Case{false, false, kOutOfCookies}, Case{false, true, kOutOfCookiesRev},
                   Case{true, false, kOutOfCookies}, Case{true, true, kOutOfCookiesRev}}) {
        SCOPED_TRACE(std::to_string(c.fRandom) + std::to_string(c.fReverse));
        Mode(c.fRandom, c.fReverse);
        ulFileSize = 0;
        ulSeqPos = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ShowOne(), c.text);
            EXPECT_EQ(ulSeqPos, 0u);  // wraps at every show while the size is 0
        }
        // With the size of an earlier file the position moves on by 43.
        ulFileSize = 100;
        EXPECT_EQ(ShowOne(), c.text);
        EXPECT_EQ(ulSeqPos, 43u);
        EXPECT_EQ(ShowOne(), c.text);
        EXPECT_EQ(ulSeqPos, 86u);
        EXPECT_EQ(ShowOne(), c.text);
        EXPECT_EQ(ulSeqPos, 0u);
    }
    // In random mode a generator value is drawn all the same.
    Mode(true, false);
    SeedRandom(1);
    ShowOne();
    EXPECT_EQ(NextRandom(), 18467);
}

TEST_F(Show, FailedOpenShowsTheBoxAndKeepsTheOldSize) {
    Mode(false, false);
    OpenBytes(kExample);
    ASSERT_NE(hfCookie, 0xFFFF);
    ASSERT_EQ(ulFileSize, 12u);

    // A new name that fails: the caller closes the old file first.
    DosClose(hfCookie);
    testing::internal::CaptureStderr();
    OpenFile(dir_.Path("missing.dat"));
    // One line on stderr names the file and the reason.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tirvasol: cannot open cookie file \"" + dir_.Path("missing.dat") + "\": No such file or directory\n");
    EXPECT_EQ(hfCookie, 0xFFFF);
    EXPECT_EQ(ulFileSize, 12u);
    ASSERT_EQ(doubles::boxes.size(), 1u);
    const doubles::Box& box = doubles::boxes[0];
    EXPECT_EQ(box.parent, HWND_DESKTOP);
    EXPECT_EQ(box.owner, HWND_DESKTOP);
    EXPECT_EQ(box.text, "Sorry, Error opening Cookie file.");
    EXPECT_EQ(box.title, "Tirvasol");
    EXPECT_EQ(box.id, 0);
    EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(ShowOne(), kOutOfCookies);
}

// Files that are not sayings files, or not files at all: one box for the
// ones that cannot be opened, and every show draws a short text.
TEST_F(Show, StrangeFilesNeverBreakAShow) {
    ASSERT_EQ(::mkdir(dir_.Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
    const std::string longLine(300, 'L');
    struct Case {
        const char* what;
        std::string path;  // opened when set, else `bytes` are written
        std::string bytes;
        bool opens;
        std::vector<std::string> sequential;  // the first shows, from a reset
    };
    const Case cases[] = {
        {"missing", dir_.Path("nothing"), "", false, {kOutOfCookies, kOutOfCookies}},
        {"directory", dir_.Path("folder"), "", false, {kOutOfCookies}},
        {"fifo", dir_.Path("fifo"), "", false, {kOutOfCookies}},
        {"device", "/dev/zero", "", false, {kOutOfCookies}},
        {"empty", "", "", true, {"", ""}},
        {"no line breaks", "", std::string(2000, 'x'), true, {"", ""}},
        {"NUL inside", "", "H\r\nab\0cd\r\nnext\r\n"s, true, {"ab", "next", "ab", "next"}},
        // The empty line of LF LF is a line: it shows as one.
        {"LF LF", "", "HEAD\r\n\nNEXT\r\n", true, {"", "NEXT", "", "NEXT"}},
        {"line over 80",
         "",
         "H\r\n" + longLine + "\r\nafter\r\n",
         true,
         {std::string(80, 'L'), "after", std::string(80, 'L'), "after"}},
        {"line longer than the read window", "", "H\r\n" + std::string(600, 'W') + "\r\nlost\r\n", true, {"", ""}},
        {"last saying without CR LF", "", "H\r\none\r\ntwo", true, {"one", "one", "one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Mode(false, false);
        if (c.path.empty())
            OpenBytes(c.bytes);
        else
            OpenFile(c.path);
        EXPECT_EQ(doubles::boxes.size(), c.opens ? 0u : 1u);
        EXPECT_EQ(hfCookie != 0xFFFF, c.opens);
        for (size_t i = 0; i < c.sequential.size(); ++i) EXPECT_EQ(ShowOne(i == 0), c.sequential[i]) << i;
        EXPECT_LE(ulSeqPos, ulFileSize);
        // Random shows over the same file stay within what is there.
        Mode(true, false);
        for (int i = 0; i < 200; ++i) EXPECT_LE(ShowOne().size(), 80u);
        TearDown();
    }
}

TEST_F(Show, PositionLeftFromALongerFileStartsAPassOver) {
    Mode(false, false);
    OpenBytes("H\r\n" + std::string(1000, 'x') + "\r\n");
    ulSeqPos = 900;
    DosClose(hfCookie);
    OpenFile(dir_.Write("short.dat", kExample));
    ASSERT_EQ(ulFileSize, 12u);
    EXPECT_EQ(ShowOne(), "BB");  // nothing at offset 900: the first saying
    EXPECT_EQ(ulSeqPos, 7u);
    EXPECT_EQ(ShowOne(), "C");
}

// A sparse file over 4 GiB: its size is taken as 0xFFFFFFFF, random positions
// spread over all of it, and reading near the top stops at 0xFFFFFFFF.
TEST_F(Show, FileOver4GiB) {
    std::string path = dir_.Path("big.dat");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, off_t(5) << 30) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    const std::string head = "HEAD\r\nfirst\r\n";
    const std::string top = "\r\nTOP\r\n";  // at 0xFFFFFFF0
    const std::string over = "\r\nXY\r\n";  // from 0xFFFFFFFD, over the top
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(::pwrite(fd, top.data(), top.size(), off_t(0xFFFFFFF0u)), ssize_t(top.size()));
    ASSERT_EQ(::pwrite(fd, over.data(), over.size(), off_t(0xFFFFFFFDu)), ssize_t(over.size()));
    ::close(fd);

    Mode(false, false);
    OpenFile(path);
    ASSERT_TRUE(doubles::boxes.empty());
    EXPECT_EQ(ulFileSize, 0xFFFFFFFFu);
    EXPECT_EQ(ShowOne(1), "first");

    ulSeqPos = 0xFFFFFFF0u;
    EXPECT_EQ(ShowOne(), "TOP");
    EXPECT_EQ(ulSeqPos, 0xFFFFFFF5u);
    EXPECT_EQ(ShowOne(), "");  // zeros up to the CR LF at 0xFFFFFFFD
    EXPECT_EQ(ulSeqPos, 0xFFFFFFFDu);
    EXPECT_EQ(ShowOne(), "first");  // "XY" lies past the top: the first saying
    EXPECT_EQ(ulSeqPos, 11u);
    EXPECT_EQ(ShowOne(), "first");  // a hole follows it, without a line end
    EXPECT_EQ(ulSeqPos, 11u);

    Mode(true, false);
    for (int i = 0; i < 50; ++i) {
        std::string text = ShowOne();
        EXPECT_TRUE(text.empty() || text == "first" || text == "TOP") << text;
    }
}

}  // namespace
