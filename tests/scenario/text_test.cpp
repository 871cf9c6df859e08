// Sayings in other scripts as a user sees them, and memory over a long run of
// sayings made of many different characters.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/graphics/textcodec.h"
#include "tests/scenario/scenario.h"
#include "tests/support/pixels.h"

#ifndef TV_SCREENSHOT_DIR
#define TV_SCREENSHOT_DIR "."
#endif

namespace scenario {
namespace {

// The client's pixels at each tick, while the program shows the file's
// sayings one after another.
std::vector<tv::Canvas> ClientPictures(tv::test::Workspace& ws, const std::vector<std::string>& sayings, int dpi,
                                       COOKIESETTINGS record, std::vector<POINTL>* boxes) {
    ws.writeCookieFile(sayings, false);
    record.fRandom = 0;
    record.fReverse = 0;
    record.ulRefresh = 1000;
    record.ptlPos = {40, 40};
    tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(record));
    std::vector<tv::Canvas> out;
    hl::Script script;
    script.at(500).call([&] {
        for (const std::string& saying : sayings) boxes->push_back(tv::test::ClientTextBoxSize(saying));
    });
    for (size_t i = 0; i < sayings.size(); ++i)
        script.at(1000 * (i + 1) + 500).call([&] {
            for (const auto& s : hl::Surfaces())
                if (s.kind == tv::SurfaceKind::Main && hl::SurfacePixels(s.id)) out.push_back(*hl::SurfacePixels(s.id));
        });
    hl::Config config;
    config.dpi = dpi;
    EXPECT_EQ(tv::test::RunProgram(script, config), 0);
    return out;
}

// Bounding box of the dark pixels inside the border.
tv::PixRect DarkInk(const tv::Canvas& c, int border) {
    auto dark = [](uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255) < 3 * 200; };
    return tv::test::InkBox(c, dark, {border, border, c.width() - 2 * border, c.height() - 2 * border});
}

const std::vector<std::string> kScriptSayings = {
    "gjpqy \xC3\x81\xC3\x89\xC3\x8D Wig",                                        // gjpqy ÁÉÍ Wig
    "\xE4\xB8\x83\xE8\xBB\xA2\xE3\x81\xB3\xE5\x85\xAB\xE8\xB5\xB7\xE3\x81\x8D",  // 七転び八起き
    "\xF0\x9F\x8D\xAA\xF0\x9F\xA5\xA0\xE2\x9C\xA8 cookies \xF0\x9F\x8D\xAA",     // 🍪🥠✨ cookies 🍪
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",         // שלום עולם
    "\xD8\xA7\xD9\x84\xD8\xB5\xD8\xA8\xD8\xB1 \xD9\x85\xD9\x81\xD8\xAA\xD8\xA7\xD8\xAD "
    "\xD8\xA7\xD9\x84\xD9\x81\xD8\xB1\xD8\xAC",  // الصبر مفتاح الفرج
    "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
    "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE",  // नमस्ते दुनिया
    "Cafe\xCC\x81 na\xCC\x88ive Z\xCC\x8C \xE1\xBB\x9Cng \xE1\xBA\xA4u",         // Café naïve Ž Ờng Ấu
    std::string(79, 'W'),  // wider than the window: cut at both edges
};

// Every line's text box fits the client (the text box holds all of the
// line's ink), so each is drawn whole inside it, about centred; only the one
// wider than the window fills it and is cut at both edges. The pictures are
// kept in the build folder (docs/ has a copy).
TEST(ScriptSayings, AreDrawnWholeAndCentredInTheWindow) {
    for (int dpi : {96, 192}) {
        tv::test::Workspace ws;
        std::vector<POINTL> boxes;
        const std::vector<tv::Canvas> pics = ClientPictures(ws, kScriptSayings, dpi, DefaultRecord(), &boxes);
        ASSERT_EQ(pics.size(), kScriptSayings.size()) << dpi;
        ASSERT_EQ(boxes.size(), kScriptSayings.size()) << dpi;
        const int border = dpi / 96;
        int height = 0;
        for (size_t i = 0; i < pics.size(); ++i) {
            const tv::Canvas& c = pics[i];
            const tv::PixRect ink = DarkInk(c, border);
            ASSERT_FALSE(ink.empty()) << i;
            const bool wide = i + 1 == pics.size();
            if (!wide) {
                EXPECT_GT(ink.x, border + 2) << "line " << i << " at " << dpi << " dpi";
                EXPECT_LT(ink.x + ink.w, c.width() - border - 2) << "line " << i << " at " << dpi << " dpi";
                EXPECT_NEAR(ink.x + ink.x + ink.w, c.width(), 4 * border) << "line " << i << " at " << dpi << " dpi";
            } else {
                EXPECT_EQ(ink.x, border) << "the wide line fills the window";
                EXPECT_EQ(ink.x + ink.w, c.width() - border);
            }
            EXPECT_LE(boxes[i].y, c.height() - 2 * border)
                << "line " << i << " at " << dpi << " dpi: taller than the client";
            if (!wide) {
                EXPECT_LE(boxes[i].x, c.width() - 2 * border) << "line " << i << " at " << dpi << " dpi";
            }
            EXPECT_GE(ink.y, border) << "line " << i << " at " << dpi << " dpi";
            EXPECT_LE(ink.y + ink.h, c.height() - border) << "line " << i << " at " << dpi << " dpi";
            height += c.height();
        }
        tv::Canvas sheet(pics[0].width(), height + int(pics.size()) * 4 * border, tv::Argb(0, 128, 128));
        int y = 0;
        for (const tv::Canvas& c : pics) {
            sheet.blit(c, 0, y, sheet.bounds());
            y += c.height() + 4 * border;
        }
        // Runs with another default font (TV_FONT_TAG) keep their own pictures.
        const char* tag = std::getenv("TV_FONT_TAG");
        const std::string name = std::string(TV_SCREENSHOT_DIR) + "/scripts-headless" +
                                 (tag && *tag ? std::string("-") + tag : "") + (dpi == 96 ? "" : "-192dpi") + ".png";
        EXPECT_TRUE(sheet.savePng(name)) << name;
    }
}

// ---------------------------------------------------------------- long run

struct Memory {
    size_t heap = 0;  // bytes in use by malloc
    size_t rss = 0;   // resident bytes
};

Memory Now() {
    Memory m;
    m.heap = mallinfo2().uordblks;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) m.rss = size_t(std::stoull(line.substr(6))) * 1024;
    return m;
}

// Sayings of random characters from many scripts: CJK ideographs, Hangul,
// Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari, Thai and emoji, about
// 20,000 different characters, each about as likely as the others, so that
// by the first checkpoint every one of them has come up.
std::vector<std::string> RandomSayings(size_t count, unsigned seed) {
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x4E00, 0x7FFF}, {0xAC00, 0xC7FF}, {0x00C0, 0x024F}, {0x0391, 0x03C9}, {0x0410, 0x044F},
        {0x0621, 0x064A}, {0x05D0, 0x05EA}, {0x0905, 0x0939}, {0x0E01, 0x0E2E}, {0x1F300, 0x1F64F},
    };
    std::vector<char32_t> pool;
    for (const auto& r : ranges)
        for (char32_t c = r.first; c <= r.second; ++c) pool.push_back(c);
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        for (;;) {
            std::string ch;
            if (rng() % 6 == 0)
                ch = " ";
            else
                tv::AppendUtf8(ch, pool[rng() % pool.size()]);
            if (s.size() + ch.size() > 80) break;
            s += ch;
        }
        out.push_back(s);
    }
    return out;
}

// The shortest refresh (one second) over 24,000 sayings, close to seven hours
// of the virtual clock: what the run holds grows while new characters and
// fonts come up, then stays. Measured at 8,000, 16,000 and 24,000 ticks; the
// last third adds next to nothing.
TEST(LongRun, ManyDistinctCharactersReachAPlateau) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator keeps freed memory in quarantine; this measures the normal build";
#endif
    constexpr int kTicks = 24000;
    tv::test::Workspace ws;
    ws.writeCookieFile(RandomSayings(kTicks + 10, 7), false);
    COOKIESETTINGS record = DefaultRecord();
    record.fRandom = 0;
    record.fReverse = 0;
    record.ulRefresh = 1000;
    tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(record));
    std::vector<Memory> at;
    size_t ticks = 0;
    hl::Script script;
    for (int k = 1; k <= 3; ++k)
        script.at(uint64_t(k) * kTicks / 3 * 1000 + 500).call([&] {
            at.push_back(Now());
            ticks = hl::DrawnTexts().size();
            hl::ClearDrawnTexts();  // the test's record of drawn texts is not the program's memory
        });
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ASSERT_EQ(at.size(), 3u);
    for (size_t k = 0; k < at.size(); ++k)
        std::printf("after %d ticks: heap %.1f MB, resident %.1f MB\n", int(k + 1) * kTicks / 3, at[k].heap / 1e6,
                    at[k].rss / 1e6);
    EXPECT_GT(ticks, size_t(kTicks / 3 - 10)) << "the refresh did not run every second";
    const double heapGrowth = double(at[2].heap) - double(at[1].heap);
    const double rssGrowth = double(at[2].rss) - double(at[1].rss);
    EXPECT_LT(heapGrowth, 1e6) << "the heap still grows in the last third";
    EXPECT_LT(rssGrowth, 2e6) << "resident memory still grows in the last third";
}

}  // namespace
}  // namespace scenario
