// The remembered face: the record's text and its checks, the font made from
// it (the same boxes and pixels as the font made by Pango, the hand-over to
// Pango for lines the face alone does not lay out as Pango would), and the
// look's record file (where it lives, how it is read and written).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/face_record.h"
#include "platform/graphics/font.h"
#include "platform/look/system_font.h"
#include "tests/support/files.h"

namespace {

constexpr uint32_t kWhite = tv::Argb(255, 255, 255);

// Replaces every `from` in `s` by `to`.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The record of a font made by Pango, and the parsed record.
struct Made {
    std::unique_ptr<tv::Font> font;
    std::string text;
    tv::FaceRecord record;
};

Made MakeFont(const std::string& description, int dpi) {
    Made m;
    std::string error;
    m.font = tv::Font::Create(description, dpi, &error);
    EXPECT_TRUE(m.font) << error;
    if (!m.font) return m;
    m.text = m.font->record("test context");
    EXPECT_FALSE(m.text.empty()) << description;
    std::string why;
    auto parsed = tv::FaceRecord::Parse(m.text, &why);
    EXPECT_TRUE(parsed) << why;
    if (parsed) m.record = *parsed;
    return m;
}

std::unique_ptr<tv::Font> Recall(const tv::FaceRecord& r, int dpi, std::function<void()> stale = {}) {
    std::string why;
    auto f = tv::Font::Recall(r, dpi, std::move(stale), &why);
    EXPECT_TRUE(f) << why;
    return f;
}

// Draws `text` on a white canvas sized to its box with a margin; the box
// and the pixels.
struct Drawn {
    tv::TextExtents ext;
    int advance = 0;
    tv::Canvas canvas;
};
Drawn Draw(const tv::Font& f, const std::string& text) {
    Drawn d;
    d.ext = f.extents(text);
    d.advance = f.advance(text);
    d.canvas = tv::Canvas(d.ext.width + 20, d.ext.ascent + d.ext.descent + 20, kWhite);
    f.draw(d.canvas, 10, 10 + d.ext.ascent - f.ascent(), text, tv::Argb(0, 0, 0), d.canvas.bounds());
    return d;
}

// The first pixel where two drawings differ, or "" when they are the same.
std::string Difference(const Drawn& a, const Drawn& b) {
    const tv::TextExtents &x = a.ext, &y = b.ext;
    if (x.width != y.width || x.ascent != y.ascent || x.descent != y.descent || x.originX != y.originX)
        return "box " + std::to_string(x.width) + "/" + std::to_string(x.ascent) + "/" + std::to_string(x.descent) +
               "/" + std::to_string(x.originX) + " against " + std::to_string(y.width) + "/" +
               std::to_string(y.ascent) + "/" + std::to_string(y.descent) + "/" + std::to_string(y.originX);
    if (a.advance != b.advance) return "advance " + std::to_string(a.advance) + " against " + std::to_string(b.advance);
    for (int i = 0; i < a.canvas.width() * a.canvas.height(); ++i)
        if (a.canvas.data()[i] != b.canvas.data()[i])
            return "pixel " + std::to_string(i % a.canvas.width()) + "," + std::to_string(i / a.canvas.width());
    return "";
}

// ---------------------------------------------------------------- the record's text

TEST(FaceRecordText, RoundTripsEveryField) {
    tv::FaceRecord r;
    r.context = "font =Noto Sans 12 fit 1022x766";
    r.description = "Noto Sans 12";
    r.dpi = 144;
    r.name = "Noto Sans 12";
    r.family = "Noto Sans";
    r.points = 12;
    r.pixels = 24.0009765625;
    r.ascent = 27;
    r.descent = 8;
    r.averageWidth = 13;
    r.pattern = "pixelsize=24:file=/usr/share/fonts/a\\:b.ttf:index=0";
    r.file = "/usr/share/fonts/a:b c%\n\xC3\xA9.ttf";  // any byte but NUL may be in a path
    r.index = 3;
    r.fileStamp = {'f', 512672, 1065510, 1608951682, 123456789};
    r.language = "en-us";
    r.stack = true;
    r.environment = tv::FaceRecord::EnvironmentNow();
    r.environment.front().second = "";  // set, but empty, is not unset
    r.stamps = {{"/etc/fonts", {'d', 0, 627, 1750775815, 5}}, {"/nowhere/fonts.conf", {}}};
    const std::string text = r.text();
    std::string why;
    const auto back = tv::FaceRecord::Parse(text, &why);
    ASSERT_TRUE(back) << why << "\n" << text;
    EXPECT_EQ(back->text(), text);
    EXPECT_EQ(back->file, r.file);
    EXPECT_EQ(back->pixels, r.pixels);
    EXPECT_EQ(back->fileStamp, r.fileStamp);
    EXPECT_TRUE(back->stack);
    r.stack = false;
    const auto cleared = tv::FaceRecord::Parse(r.text(), &why);
    ASSERT_TRUE(cleared) << why;
    EXPECT_FALSE(cleared->stack);
    EXPECT_EQ(back->environment, r.environment);
    EXPECT_EQ(back->stamps, r.stamps);
}

// Each field broken in turn, a record cut anywhere, and one too large: none
// is taken.
TEST(FaceRecordText, MalformedRecordsAreRefused) {
    const Made m = MakeFont("DejaVu Sans 10", 96);
    ASSERT_TRUE(m.font);
    const std::string& good = m.text;
    struct Case {
        const char* what;
        std::string from, to;
    };
    const std::vector<Case> cases = {
        {"other version", "tirvasol-face 2\n", "tirvasol-face 1\n"},
        {"stack hint not 0 or 1", "\nstack 0\n", "\nstack 2\n"},
        {"stack hint missing", "\nstack 0\n", "\n"},
        {"dpi not a number", "\ndpi 96\n", "\ndpi 9x6\n"},
        {"dpi out of range", "\ndpi 96\n", "\ndpi 0\n"},
        {"points out of range", "\npoints 10\n", "\npoints 1000\n"},
        {"ascent negative", "\nascent ", "\nascent -"},
        {"ascent missing", "\nascent ", "\nascend "},
        {"average width zero", "\naveragewidth " + std::to_string(m.record.averageWidth) + "\n", "\naveragewidth 0\n"},
        {"relative file", "\nfile /", "\nfile "},
        {"index too large", "\nindex 0\n", "\nindex 65536\n"},
        {"stamp kind", "\nfilestamp f ", "\nfilestamp x "},
        {"file stamp not of a file", "\nfilestamp f ", "\nfilestamp d "},
        {"nanoseconds too many", "\nfilestamp f ", "\nfilestamp f 1 1 1 1000000000\nfilestamp f "},
        {"bad escape", "\nname ", "\nname %G0"},
        {"raw control byte", "\nfamily ", "\nfamily \t"},
        {"environment out of order", "env FONTCONFIG_FILE", "env FONTCONFIG_PATH"},
        {"environment value", "env HOME ", "env HOME ?"},
        {"relative stamped path", "\nstamp d 0 ", "\nstamp d 0 1 1 1 etc\nstamp d 0 "},
        {"nothing after end", "end\n", "end\nend\n"},
        {"line left open", "end\n", "end"},
        {"trailing space in a number", "\ndpi 96\n", "\ndpi 96 \n"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(good.find(c.from), std::string::npos) << c.what;
        const std::string bad = Replaced(good, c.from, c.to);
        std::string why;
        EXPECT_FALSE(tv::FaceRecord::Parse(bad, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Cut after every byte: at line ends, and within a line, where a stamp
    // line whose key is whole but whose end is not once kept the reader
    // taking the line before it again, without end.
    for (size_t at = 0; at + 1 < good.size(); ++at)
        EXPECT_FALSE(tv::FaceRecord::Parse(good.substr(0, at + 1), nullptr)) << "cut after byte " << at;
    EXPECT_FALSE(tv::FaceRecord::Parse(good.substr(0, good.size() - 2), nullptr));
    // Too large, even when well formed.
    std::string big = good;
    const std::string stamp = "stamp - 0 0 0 0 /nowhere/" + std::string(200, 'x') + "\n";
    while (big.size() <= tv::FaceRecord::kMaxBytes) big.insert(big.rfind("end\n"), stamp);
    std::string why;
    EXPECT_FALSE(tv::FaceRecord::Parse(big, &why));
    EXPECT_NE(why.find("larger"), std::string::npos) << why;
    EXPECT_TRUE(tv::FaceRecord::Parse(good, &why)) << why;
}

// ---------------------------------------------------------------- staleness

// A record of a face in a file of the test's own, with a configuration file
// of its own stamped in it.
class StaleRecord : public testing::Test {
protected:
    void SetUp() override {
        made = MakeFont("DejaVu Sans 10", 96);
        ASSERT_TRUE(made.font);
        copy = dir.Path("face.ttf");
        std::filesystem::copy_file(made.record.file, copy);
        config = dir.Write("fonts.conf", "<fontconfig/>\n");
        record = made.record;
        record.pattern = Replaced(record.pattern, "file=" + record.file, "file=" + copy);
        ASSERT_NE(record.pattern, made.record.pattern);
        record.file = copy;
        record.fileStamp = tv::StampOf(copy);
        record.stamps.emplace_back(config, tv::StampOf(config));
        record.stamps.emplace_back(dir.Path("conf.d"), tv::StampOf(dir.Path("conf.d")));  // not there
        ASSERT_TRUE(record.fresh(nullptr));
        ASSERT_TRUE(Recall(record, 96));
    }
    void ExpectStale(const char* what, const tv::FaceRecord& r, int dpi = 96) {
        std::string why;
        EXPECT_EQ(tv::Font::Recall(r, dpi, {}, &why), nullptr) << what;
        EXPECT_FALSE(why.empty()) << what;
    }

    TempDir dir;
    Made made;
    std::string copy, config;
    tv::FaceRecord record;
};

TEST_F(StaleRecord, AChangeOfTheFontFileTheConfigurationOrTheEnvironmentIsSeen) {
    ExpectStale("another resolution", record, 192);
    {
        tv::FaceRecord r = record;
        r.environment.back().second = r.environment.back().second ? std::nullopt : std::optional<std::string>("/x");
        ExpectStale("a variable changed", r);
    }
    {
        tv::FaceRecord r = record;
        r.language = r.language == "de" ? "fr" : "de";
        ExpectStale("another language", r);
    }
    {
        tv::FaceRecord r = record;
        r.pattern = Replaced(r.pattern, "file=" + copy, "file=" + made.record.file);
        ExpectStale("a pattern of another file", r);
    }
    {
        tv::FaceRecord r = record;
        r.pattern += ":embolden=True";
        ExpectStale("an emboldened face", r);
    }
    ASSERT_EQ(mkdir(dir.Path("conf.d").c_str(), 0700), 0);
    ExpectStale("a configuration folder made", record);
    ASSERT_EQ(rmdir(dir.Path("conf.d").c_str()), 0);
    ASSERT_TRUE(record.fresh(nullptr));

    dir.Write("fonts.conf", "<fontconfig><dir>/x</dir></fontconfig>\n");
    ExpectStale("the configuration file changed", record);
    dir.Write("fonts.conf", "<fontconfig/>\n");
    const timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, config.c_str(), earlier, 0), 0);
    ExpectStale("the configuration file of the same size at another time", record);
    record.stamps[record.stamps.size() - 2].second = tv::StampOf(config);
    ASSERT_TRUE(record.fresh(nullptr));

    // The font file put in place by another of the same size and time (as a
    // package update renames a new file over it); then a byte more.
    const std::string next = dir.Path("face.new");
    std::filesystem::copy_file(made.record.file, next);
    const timespec same[2] = {{record.fileStamp.seconds, long(record.fileStamp.nanoseconds)},
                              {record.fileStamp.seconds, long(record.fileStamp.nanoseconds)}};
    ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), same, 0), 0);
    ASSERT_EQ(rename(next.c_str(), copy.c_str()), 0);
    ExpectStale("the font file replaced", record);
    record.fileStamp = tv::StampOf(copy);
    ASSERT_TRUE(record.fresh(nullptr));
    { std::ofstream(copy, std::ios::app) << 'x'; }
    ExpectStale("the font file grew", record);
    std::filesystem::remove(copy);
    ExpectStale("the font file removed", record);
}

// ---------------------------------------------------------------- the same pixels

struct SameCase {
    const char* description;
    int dpi;
};

class RecalledFont : public testing::TestWithParam<SameCase> {};

// Latin lines the face lays out alone: kerning, ligatures, accents, digits,
// punctuation, no-break spaces. Every box, advance and pixel is Pango's.
TEST_P(RecalledFont, DrawsLatinLinesWithThePixelsOfPango) {
    const Made m = MakeFont(GetParam().description, GetParam().dpi);
    ASSERT_TRUE(m.font);
    const auto quick = Recall(m.record, GetParam().dpi);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->name(), m.font->name());
    EXPECT_EQ(quick->ascent(), m.font->ascent());
    EXPECT_EQ(quick->descent(), m.font->descent());
    EXPECT_EQ(quick->averageCharWidth(), m.font->averageCharWidth());
    const char* const lines[] = {
        "Hello, world! The quick brown fox jumps over the lazy dog.",
        "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx",
        "AVATAR WAVE Type LT fi fl ffi office Ta Te Yo P. V. Wa",
        "\xC3\x81\xC3\x85\xC3\x89 gjpqy|()[]{} \xC3\xB1"
        "a\xC3\xAFve caf\xC3\xA9",  // ÁÅÉ ... ñaïve café
        "1234567890 $%&*@# \xE2\x82\xAC"
        "5 \xC2\xA3"
        "3",  // € £
        "\xE2\x80\x9C"
        "quoted\xE2\x80\x9D \xE2\x80\x98single\xE2\x80\x99 \xE2\x80\x94 dash \xE2\x80\xA6",
        "no\xC2\xA0"
        "break\xC2\xA0space   three spaces",
        "r.T.f,y.W.",
        "   ",
        "caf\x82 \x9C"
        "5",  // bytes of code page 437: café £5
        "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
        "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5",                                     // Greek
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!",  // Cyrillic
    };
    for (const char* line : lines) {
        const std::string diff = Difference(Draw(*m.font, line), Draw(*quick, line));
        EXPECT_EQ(diff, "") << line;
    }
    EXPECT_TRUE(quick->recalled()) << "a Latin line made the font in full";
}

INSTANTIATE_TEST_SUITE_P(Faces, RecalledFont,
                         testing::Values(SameCase{"DejaVu Sans 10", 96}, SameCase{"DejaVu Sans 10", 144},
                                         SameCase{"DejaVu Sans 10", 192}, SameCase{"Noto Sans 10", 96},
                                         SameCase{"Noto Sans 10", 192}, SameCase{"Liberation Sans 10", 96},
                                         SameCase{"FreeSans 10", 96}, SameCase{"DejaVu Serif Italic 10", 96},
                                         SameCase{"DejaVu Sans 24px", 96}),
                         [](const testing::TestParamInfo<SameCase>& p) {
                             std::string n = std::string(p.param.description) + "_" + std::to_string(p.param.dpi);
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A line with a character the face lacks, of a right-to-left script, with
// combining marks, of two scripts, with emoji or controls: the font is made
// in full and draws it as Pango does, with its fallback fonts.
TEST(RecalledFontHandOver, LinesTheFaceCannotLayOutAloneGoToPango) {
    const Made m = MakeFont("DejaVu Sans 10", 96);
    ASSERT_TRUE(m.font);
    struct Case {
        const char* what;
        const char* line;
    };
    const Case cases[] = {
        {"ideographs (not in the face)", "Fortune \xE5\xA5\xBD\xE9\x81\x8B"},
        {"Hebrew (in the face, right to left)", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world"},
        {"Arabic (in the face, joined)", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
        {"a combining mark", "cafe\xCC\x81 na\xCC\x88ive"},
        {"Latin and Greek", "alpha \xCE\xB1\xCE\xB2\xCE\xB3"},
        {"an emoji", "smile \xF0\x9F\x98\x80"},
        {"a digit as emoji", "1\xEF\xB8\x8F\xE2\x83\xA3 one"},
        {"a tab", "a\tb"},
        {"a zero-width joiner",
         "a\xE2\x80\x8D"
         "b"},
        {"a right-to-left mark",
         "abc\xE2\x80\x8F"
         "def"},
    };
    for (const Case& c : cases) {
        bool stale = false;
        const auto quick = Recall(m.record, 96, [&stale] { stale = true; });
        ASSERT_TRUE(quick);
        EXPECT_TRUE(quick->recalled());
        EXPECT_EQ(Difference(Draw(*m.font, c.line), Draw(*quick, c.line)), "") << c.what;
        EXPECT_FALSE(quick->recalled()) << c.what << ": drawn by the face alone";
        EXPECT_FALSE(stale) << c.what;
        // Drawn the same as before, now by Pango, and its lines as well.
        EXPECT_EQ(Difference(Draw(*m.font, "Type fi"), Draw(*quick, "Type fi")), "") << c.what;
    }
}

// The font made in full is not the one recorded (a change no stamp shows):
// it is used from then on, and the record is said to be stale.
TEST(RecalledFontHandOver, AFontThatDiffersFromItsRecordIsUsedAndTheRecordCalledStale) {
    const Made m = MakeFont("DejaVu Sans 10", 96);
    ASSERT_TRUE(m.font);
    tv::FaceRecord r = m.record;
    r.ascent += 3;
    int stale = 0;
    const auto quick = Recall(r, 96, [&stale] { ++stale; });
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->ascent(), m.font->ascent() + 3);
    EXPECT_EQ(quick->shape("abc").runs.size(), 1u);  // needs Pango
    EXPECT_EQ(stale, 1);
    EXPECT_EQ(quick->ascent(), m.font->ascent());
    EXPECT_EQ(Difference(Draw(*m.font, "abc"), Draw(*quick, "abc")), "");
    ASSERT_TRUE(quick->Resized(2.0, nullptr));
    EXPECT_EQ(stale, 1);
}

// The hint for the next start: a line the face alone does not lay out sets
// it, whether the font is recalled (and made in full for the line) or made
// in full from the start; Latin lines, and the character cells the
// accessibility bridge asks for, do not.
TEST(StackHint, IsSetByTheFirstLineTheFaceAloneDoesNotLayOut) {
    const Made m = MakeFont("DejaVu Sans 10", 96);
    ASSERT_TRUE(m.font);
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool shape;  // the last line's cells asked for rather than drawn
        bool needed;
    };
    const Case cases[] = {
        {"Latin, Greek, Cyrillic lines",
         {"Hello, world!",
          "caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC"
          "5",
          "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5", "\xD0\xBC\xD0\xB8\xD1\x80"},
         false,
         false},
        {"ideographs after Latin", {"Hello", "Fortune \xE5\xA5\xBD\xE9\x81\x8B", "Hello again"}, false, true},
        {"Arabic (in the face)", {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"}, false, true},
        {"an emoji", {"smile \xF0\x9F\x98\x80"}, false, true},
        {"the cells of a Latin line", {"Hello", "Hello"}, true, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto full = tv::Font::Create("DejaVu Sans 10", 96, &error);
        ASSERT_TRUE(full) << error;
        const auto quick = Recall(m.record, 96);
        ASSERT_TRUE(quick);
        for (const tv::Font* f : {full.get(), quick.get()}) {
            EXPECT_FALSE(f->neededStack()) << c.what;
            for (size_t i = 0; i < c.lines.size(); ++i)
                if (c.shape && i + 1 == c.lines.size())
                    f->shape(c.lines[i]);
                else
                    Draw(*f, c.lines[i]);
            EXPECT_EQ(f->neededStack(), c.needed) << c.what << (f == quick.get() ? " (recalled)" : " (full)");
        }
        EXPECT_EQ(quick->recalled(), !c.needed && !c.shape) << c.what;
    }
}

// ---------------------------------------------------------------- the record file

// In a child process (the look keeps its fonts and its record for the
// process): with the cache folder given, remembering on, the system font.
// Exit 0 with the font recalled, 1 made in full, 2 none.
int SystemFontIn(const std::string& cache) {
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    unsetenv("TIRVASOL_FONT");
    alarm(30);  // a hang ends the check instead of the run
    tv::look::RememberSystemFont(true);
    tv::look::PrepareSystemFont();
    tv::Font* f = tv::look::SystemFont(96, {1000, 700}, nullptr);
    if (!f) return 2;
    // It draws, either way.
    tv::Canvas c(200, 40, kWhite);
    f->draw(c, 5, 5, "Hello", tv::Argb(0, 0, 0), c.bounds());
    return f->recalled() ? 0 : 1;
}

int RunChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SystemFontRecord, IsWrittenAfterAFullStartAndRecalledAtTheNext) {
    TempDir dir;
    const std::string cache = dir.Path("cache");  // not there yet
    EXPECT_EQ(RunChild([&] { return SystemFontIn(cache); }), 1);
    const std::string path = cache + "/tirvasol/face";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(RunChild([&] { return SystemFontIn(cache); }), 0);
    EXPECT_EQ(RunChild([&] { return SystemFontIn(cache); }), 0);
    // Nothing but the record is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache + "/tirvasol"), {}), 1);
    // Another room is another record.
    EXPECT_EQ(RunChild([&] {
                  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                  tv::look::RememberSystemFont(true);
                  tv::Font* f = tv::look::SystemFont(96, {900, 700}, nullptr);
                  return f ? (f->recalled() ? 0 : 1) : 2;
              }),
              1);
    // A font made later in the run (another resolution) is not remembered:
    // it is made on the thread of the message loop.
    EXPECT_EQ(
        RunChild([&] {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            tv::look::RememberSystemFont(true);
            if (!tv::look::SystemFont(96, {5000, 3000}, nullptr) || !tv::look::SystemFont(192, {5000, 3000}, nullptr))
                return 2;
            const auto text = ReadFile(path);
            const auto r = text ? tv::FaceRecord::Parse(*text, nullptr) : std::nullopt;
            return r && r->dpi == 96 && r->context.find("5000x3000") != std::string::npos ? 0 : 1;
        }),
        0);
    // So is another font asked for.
    EXPECT_EQ(RunChild([&] {
                  setenv("TIRVASOL_FONT", "DejaVu Sans 10", 1);
                  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                  tv::look::RememberSystemFont(true);
                  tv::Font* f = tv::look::SystemFont(96, {900, 700}, nullptr);
                  return f ? (f->recalled() ? 0 : 1) : 2;
              }),
              1);
}

// The hint kept from run to run: a recalled font that draws ideographs
// leaves "stack 1" at the end of the run; the next start makes the font in
// full (as without a record), and when it draws only Latin lines it leaves
// "stack 0", so that the start after recalls the face again. A record gone
// by the end of the run is left gone.
TEST(SystemFontRecord, KeepsWhetherTheRunNeededTheWholeTextStack) {
    TempDir dir;
    const std::string cache = dir.Path("cache");
    const std::string path = cache + "/tirvasol/face";
    auto stack = [&path]() -> int {
        const auto text = ReadFile(path);
        const auto r = text ? tv::FaceRecord::Parse(*text, nullptr) : std::nullopt;
        return r ? r->stack : -1;
    };
    // A run that draws `line`, then ends as the session does; its system
    // font recalled (0) or made in full (1).
    auto run = [&cache](const char* line) {
        return RunChild([&] {
            const int made = SystemFontIn(cache);
            if (made == 2) return 2;
            tv::Canvas c(400, 40, kWhite);
            tv::look::SystemFont(96, {1000, 700}, nullptr)->draw(c, 5, 5, line, tv::Argb(0, 0, 0), c.bounds());
            tv::look::KeepSystemFontHint();
            return made;
        });
    };
    EXPECT_EQ(run("Hello"), 1);
    EXPECT_EQ(stack(), 0);
    EXPECT_EQ(run("Fortune \xE5\xA5\xBD\xE9\x81\x8B"), 0);
    EXPECT_EQ(stack(), 1);
    const auto before = ReadFile(path);
    EXPECT_EQ(run("Fortune \xE5\xA5\xBD\xE9\x81\x8B"), 1) << "the face recalled though the last run needed the stack";
    EXPECT_EQ(ReadFile(path), before) << "a record that did not change was written again";
    EXPECT_EQ(run("Hello, world"), 1);
    EXPECT_EQ(stack(), 0);
    EXPECT_EQ(run("Hello, world"), 0);
    EXPECT_EQ(stack(), 0);
    EXPECT_EQ(RunChild([&] {
                  if (SystemFontIn(cache) != 0) return 1;
                  tv::Canvas c(400, 40, kWhite);
                  tv::look::SystemFont(96, {1000, 700}, nullptr)
                      ->draw(c, 5, 5, "smile \xF0\x9F\x98\x80", tv::Argb(0, 0, 0), c.bounds());
                  std::filesystem::remove(path);
                  tv::look::KeepSystemFontHint();
                  return 0;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// What may lie at the record's place: the font is made in full, nothing
// blocks, and a usable record is there after.
TEST(SystemFontRecord, AnythingButARecordAtItsPlaceIsPassedOverAndReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"too large",
         [](const std::string& p) {
             std::filesystem::resize_file((std::ofstream(p), p), tv::FaceRecord::kMaxBytes + 1);
         }},
        {"empty", [](const std::string& p) { WriteFile(p, ""); }},
        {"garbage", [](const std::string& p) { WriteFile(p, "tirvasol-face 1\n\xFF\xFE\n"); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string cache = dir.Path("cache");
        std::filesystem::create_directories(cache + "/tirvasol");
        const std::string path = cache + "/tirvasol/face";
        c.make(path);
        EXPECT_EQ(RunChild([&] { return SystemFontIn(cache); }), 1) << c.what;
        if (std::filesystem::is_directory(path)) continue;  // not replaced: rename cannot put a file there
        EXPECT_EQ(RunChild([&] { return SystemFontIn(cache); }), 0) << c.what << ": not written anew";
    }
}

}  // namespace
