// Fonts made from a description at a resolution.
//
// Every line becomes a PangoLayout (shaped by HarfBuzz, ordered by the bidi
// algorithm, missing characters taken from other installed fonts through
// fontconfig) and is drawn by cairo straight onto the canvas pixels, which are
// cairo's ARGB32 layout. The last few layouts are kept, since a line is usually
// measured and then drawn; Pango, fontconfig and cairo keep their own caches
// of fonts and glyphs, each bounded.
//
// A font can also be made again from the record of one made so (Recall): its
// face is then opened straight from the font file, and a line whose every
// character that face has, in one left-to-right script that Pango would lay
// out as one item, is shaped by HarfBuzz and drawn by cairo with the face
// alone, exactly as Pango would. Any other line, and the first call that
// needs Pango, makes the font in full then; from there on it answers as
// any other.
#include "platform/graphics/font.h"
#include "platform/graphics/face_record.h"
#include "platform/graphics/textcodec.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv {

namespace {

// Pango units (1/1024 pixel) to whole pixels, rounding outwards.
int FloorPx(int units) { return int(std::floor(double(units) / PANGO_SCALE)); }
int CeilPx(int units) { return int(std::ceil(double(units) / PANGO_SCALE)); }

// Characters whose marks and tails reach furthest up and down in Latin text:
// the font's line box is made to hold their ink and the font's line. They
// are all in the font itself (every font has Latin), so no other font is
// looked for. Ideographs and emoji fit in that box with the usual fonts;
// probing them would load the large CJK and emoji fonts at every start.
const char kProbe[] =
    "\xC3\x81\xC3\x85\xC3\x89\xC3\x8D\xC3\x93\xC3\x9A\xC3\x87\xC3\x91 "  // ÁÅÉÍÓÚÇÑ
    "\xE1\xBA\xA4\xE1\xBB\x96 gjpqy|()[]{}";                             // ẤỖ
// How far below the baseline the line box reaches at least, in pixels for
// a font of `em` pixels: Indic vowel signs below (दु) reach about 0.3 em in
// the Noto and Free fonts, and from 17 pixels on hinting puts their bottom
// up to a pixel lower (measured from 9 to 37 pixels).
int BelowReserve(double em) { return int(std::ceil(0.3 * em - 0.01)) + (em >= 17 ? 1 : 0); }

// A configuration file is a few kilobytes; one of megabytes is not one.
constexpr long kMaxConfigBytes = 4L << 20;

// Generic names fontconfig always resolves.
bool IsGenericFamily(std::string name) {
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* g :
         {"sans-serif", "sans", "serif", "monospace", "mono", "system-ui", "emoji", "cursive", "fantasy", "math"})
        if (name == g) return true;
    return false;
}

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Fontconfig reads the configuration file FONTCONFIG_FILE names whole, at
// its first use: a device or FIFO there blocks it or makes it allocate without
// end. Such a file is refused before fontconfig sees it; a name that is not
// there is left to fontconfig, which then uses its built-in configuration.
// Empty when the configuration is usable, else what is wrong with it.
const std::string& ConfigurationProblem() {
    static const std::string problem = []() -> std::string {
        const char* named = std::getenv("FONTCONFIG_FILE");
        if (!named || !*named) return {};
        std::string path = named;
        if (path[0] == '~') {
            const char* home = std::getenv("HOME");
            path = std::string(home ? home : "") + path.substr(1);
        }
        // Fontconfig looks a relative name up in its own configuration folder.
        if (path[0] != '/') return {};
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return {};
        std::string why;
        if (!S_ISREG(st.st_mode))
            why = "not a regular file";
        else if (access(path.c_str(), R_OK) != 0)
            why = "not readable";
        else if (st.st_size > kMaxConfigBytes)
            why = "larger than " + std::to_string(kMaxConfigBytes >> 20) + " MB";
        else
            return {};
        return "No font is installed (fontconfig cannot use the configuration \"" + std::string(named) +
               "\" that FONTCONFIG_FILE names: " + why + ").";
    }();
    return problem;
}

// Whether a mapped file is a font or a fontconfig cache: FreeType and
// fontconfig map them whole and read them in place.
bool IsFontFile(std::string_view path) {
    for (std::string_view end : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".woff", ".woff2", "-le64.cache-8", ".cache-7",
                                 ".cache-8", ".cache-9"})
        if (path.size() >= end.size() && path.substr(path.size() - end.size()) == end) return true;
    return false;
}

// Lines of many scripts read pages of many large font files (a CJK font is
// 20 MB); the pages stay mapped into the process after they are used, and
// the resident size grows with every new character. Every so often the
// pages of the read-only font mappings are let go (they come back from the
// page cache when a glyph is read again) and the heap gives back what is
// free, so that a long run levels off.
void LetFontPagesGo() {
    if (FILE* maps = std::fopen("/proc/self/maps", "re")) {
        char line[4096];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long start = 0, end = 0;
            char perms[5] = {};
            int pathAt = 0;
            if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 || pathAt <= 0)
                continue;
            std::string_view path(line + pathAt);
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.remove_suffix(1);
            // Read-only mappings only, private (FreeType's font files) or
            // shared (fontconfig's caches): nothing in them was ever written,
            // so their pages are the file's and come back from it.
            if (perms[0] != 'r' || perms[1] != '-' || !IsFontFile(path)) continue;
            madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        }
        std::fclose(maps);
    }
    malloc_trim(0);
}

// The rendering options of every font: grey antialiasing (the canvas has no
// subpixel order) and whole-pixel advances, so that measured and drawn widths
// agree to the pixel.
cairo_font_options_t* RenderingOptions() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    return options;
}

// Whether a face of this pattern is drawn by cairo and shaped by HarfBuzz
// as the face alone is: no transform, synthetic emboldening, variations,
// features or vertical layout, which Pango adds on top of the face.
bool PlainFace(FcPattern* p) {
    FcMatrix* m = nullptr;
    FcBool b = FcFalse;
    FcValue v;
    if (FcPatternGetMatrix(p, FC_MATRIX, 0, &m) == FcResultMatch &&
        !(m->xx == 1 && m->yy == 1 && m->xy == 0 && m->yx == 0))
        return false;
    for (const char* flag : {FC_EMBOLDEN, FC_VERTICAL_LAYOUT, FC_VARIABLE})
        if (FcPatternGetBool(p, flag, 0, &b) == FcResultMatch && b) return false;
    for (const char* set : {FC_FONT_VARIATIONS, FC_FONT_FEATURES})
        if (FcPatternGet(p, set, 0, &v) == FcResultMatch) return false;
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch && (index < 0 || index > 0xFFFF)) return false;
    return true;
}

// What of the face's pattern cairo reads to open and draw it.
const char* const kPatternKeys[] = {
    FC_FILE, FC_INDEX,      FC_PIXEL_SIZE, FC_ANTIALIAS,       FC_HINTING, FC_HINT_STYLE,      FC_AUTOHINT,
    FC_RGBA, FC_LCD_FILTER, FC_EMBOLDEN,   FC_VERTICAL_LAYOUT, FC_MATRIX,  FC_FONT_VARIATIONS, FC_EMBEDDED_BITMAP};

// Whether Pango lays out a line of this character in the face as one item
// with the rest: the face has it, it is no control, format, mark or
// separator character, it is of the one script of the line (Latin, Greek or
// Cyrillic, the left-to-right scripts checked to come out the same) or
// common punctuation and symbols that are never taken as emoji.
bool Plain(hb_font_t* font, hb_unicode_funcs_t* u, hb_codepoint_t c, hb_script_t* script) {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, c, &glyph) || glyph == 0) return false;
    switch (hb_unicode_general_category(u, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
        return false;
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
        return c == 0x20 || c == 0xA0;
    default:
        break;
    }
    const hb_script_t s = hb_unicode_script(u, c);
    if (s == HB_SCRIPT_COMMON) {
        // Below the general punctuation block, and from it dashes, quotes,
        // the ellipsis, primes and currency signs; the copyright and
        // registered signs and the double exclamation mark can be emoji.
        if (c == 0xA9 || c == 0xAE || c == 0x203C || c == 0x2049) return false;
        return c < 0x2000 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
               (c >= 0x20A0 && c <= 0x20C0);
    }
    if (s != HB_SCRIPT_LATIN && s != HB_SCRIPT_GREEK && s != HB_SCRIPT_CYRILLIC) return false;
    if (*script != HB_SCRIPT_COMMON && *script != s) return false;
    *script = s;
    return true;
}

// A buffer of the line's characters, not yet shaped.
hb_buffer_t* LineBuffer(std::string_view bytes) {
    const std::string utf8 = TextToUtf8(bytes);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8.data(), int(utf8.size()), 0, int(utf8.size()));
    return buffer;
}

// Whether every character in `buffer` passes Plain in `font`; the line's
// script then in `script`.
bool FaceLaysOut(hb_font_t* font, hb_buffer_t* buffer, hb_script_t* script) {
    unsigned count = 0;
    const hb_glyph_info_t* chars = hb_buffer_get_glyph_infos(buffer, &count);
    hb_unicode_funcs_t* u = hb_unicode_funcs_get_default();
    *script = HB_SCRIPT_COMMON;
    for (unsigned i = 0; i < count; ++i)
        if (!Plain(font, u, chars[i].codepoint, script)) return false;
    return true;
}

}  // namespace

struct Font::QuickLine {
    std::vector<cairo_glyph_t> glyphs;  // from the pen start on the baseline
    int advance = 0;
    TextExtents ext;
};

// A face opened from its record, and the lines it lays out as Pango would.
struct Font::Quick {
    FaceRecord record;
    cairo_font_face_t* face = nullptr;
    cairo_scaled_font_t* scaled = nullptr;
    hb_font_t* hb = nullptr;
    hb_language_t language = HB_LANGUAGE_INVALID;
    std::function<void()> stale;

    ~Quick() {
        if (hb) hb_font_destroy(hb);
        if (scaled) cairo_scaled_font_destroy(scaled);
        if (face) cairo_font_face_destroy(face);
    }

    using Line = QuickLine;
    // The line, when Pango too would lay it out in this face alone; with
    // `anyway`, whatever it holds (for a font that cannot be made in full).
    std::optional<Line> line(std::string_view bytes, bool anyway = false) const {
        hb_buffer_t* buffer = LineBuffer(bytes);
        hb_script_t script = HB_SCRIPT_COMMON;
        if (!anyway && !FaceLaysOut(hb, buffer, &script)) {
            hb_buffer_destroy(buffer);
            return std::nullopt;
        }
        unsigned count = 0;
        if (anyway)
            hb_buffer_guess_segment_properties(buffer);
        else
            hb_buffer_set_script(buffer, script);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_language(buffer, language);
        hb_buffer_set_flags(buffer, hb_buffer_flags_t(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
        hb_shape(hb, buffer, nullptr, 0);
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        // Positions rounded to whole pixels (Pango units are 1/1024 pixel,
        // the face's scale).
        auto round = [](hb_position_t v) { return (v + PANGO_SCALE / 2) & ~(PANGO_SCALE - 1); };
        // Glyphs placed and their ink joined in Pango units, each glyph's
        // ink box from cairo rounded to the unit, as Pango measures them.
        Line l;
        l.glyphs.resize(count);
        int x = 0;
        int inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
        bool inked = false;
        for (unsigned i = 0; i < count; ++i) {
            const int dx = round(pos[i].x_offset), dy = round(-pos[i].y_offset);
            cairo_glyph_t& g = l.glyphs[i];
            g.index = info[i].codepoint;
            g.x = double(x + dx) / PANGO_SCALE;
            g.y = double(dy) / PANGO_SCALE;
            cairo_glyph_t alone{g.index, 0, 0};
            cairo_text_extents_t e{};
            cairo_scaled_font_glyph_extents(scaled, &alone, 1, &e);
            const int w = pango_units_from_double(e.width), h = pango_units_from_double(e.height);
            if (w != 0 && h != 0) {
                const int gx = x + dx + pango_units_from_double(e.x_bearing);
                const int gy = dy + pango_units_from_double(e.y_bearing);
                inkLeft = inked ? std::min(inkLeft, gx) : gx;
                inkTop = inked ? std::min(inkTop, gy) : gy;
                inkRight = inked ? std::max(inkRight, gx + w) : gx + w;
                inkBottom = inked ? std::max(inkBottom, gy + h) : gy + h;
                inked = true;
            }
            x += round(pos[i].x_advance);
        }
        hb_buffer_destroy(buffer);
        l.advance = x / PANGO_SCALE;
        // The box as the Pango path makes it: the logical line widened to the ink.
        l.ext = {0, record.ascent, record.descent, 0};
        int left = 0, right = x;
        if (inked) {
            left = std::min(left, inkLeft);
            right = std::max(right, inkRight);
            l.ext.ascent = std::max(l.ext.ascent, CeilPx(-inkTop));
            l.ext.descent = std::max(l.ext.descent, CeilPx(inkBottom));
        }
        l.ext.originX = -FloorPx(left);
        l.ext.width = std::max(0, CeilPx(right) - FloorPx(left));
        return l;
    }
};

struct Font::Impl {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* desc = nullptr;
    std::string made;  // the description made from
    // The loaded face, for its record (empty when the face cannot be made
    // again without Pango).
    std::string pattern;
    std::string file;
    int index = 0;
    double pixels = 0;
    std::string name;
    std::string family;  // of the font loaded
    double points = 10;
    int dpi = 96;
    int ascent = 0;
    int descent = 0;
    int avgWidth = 1;
    // The loaded font (held for its HarfBuzz font), and whether a line laid
    // out so far is one that face alone would not lay out; lines are checked
    // only until the first such one.
    PangoFont* loaded = nullptr;
    mutable bool neededStack = false;

    // The last lines laid out, with their boxes (least recently used goes).
    struct Entry {
        std::string bytes;
        PangoLayout* layout = nullptr;
        TextExtents ext;
        uint64_t used = 0;
    };
    static constexpr size_t kCached = 16;
    mutable Entry cache[kCached];
    mutable uint64_t clock = 0;
    // New lines laid out; font pages are let go every kLetGoEvery of them
    // (about a minute at the shortest refresh).
    static constexpr uint64_t kLetGoEvery = 64;
    mutable uint64_t fresh = 0;

    ~Impl() {
        for (Entry& e : cache)
            if (e.layout) g_object_unref(e.layout);
        if (desc) pango_font_description_free(desc);
        if (loaded) g_object_unref(loaded);
        if (context) g_object_unref(context);
        if (map) g_object_unref(map);
    }

    PangoLayout* newLayout(std::string_view bytes) const {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, desc);
        // One line whatever the text holds: line and paragraph separators are
        // shown as characters, never break the line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        const std::string utf8 = TextToUtf8(bytes);
        pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
        return layout;
    }

    // Box of a laid-out line, from its logical and ink extents.
    TextExtents boxOf(PangoLayout* layout) const {
        PangoRectangle ink{}, logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), &ink, &logical);
        int left = logical.x, right = logical.x + logical.width;
        TextExtents e;
        e.ascent = ascent;
        e.descent = descent;
        if (ink.width > 0 && ink.height > 0) {
            left = std::min(left, ink.x);
            right = std::max(right, ink.x + ink.width);
            e.ascent = std::max(e.ascent, CeilPx(-ink.y));
            e.descent = std::max(e.descent, CeilPx(ink.y + ink.height));
        }
        const int l = FloorPx(left);
        e.originX = -l;
        e.width = std::max(0, CeilPx(right) - l);
        return e;
    }

    const Entry& layout(std::string_view bytes) const {
        Entry* oldest = &cache[0];
        for (Entry& e : cache) {
            if (e.layout && e.bytes == bytes) {
                e.used = ++clock;
                return e;
            }
            if (!e.layout || e.used < oldest->used) oldest = &e;
        }
        if (oldest->layout) g_object_unref(oldest->layout);
        oldest->bytes.assign(bytes);
        oldest->layout = newLayout(bytes);
        oldest->ext = boxOf(oldest->layout);
        oldest->used = ++clock;
        if (!neededStack && loaded)
            if (hb_font_t* hb = pango_font_get_hb_font(loaded)) {
                hb_buffer_t* buffer = LineBuffer(bytes);
                hb_script_t script = HB_SCRIPT_COMMON;
                neededStack = !FaceLaysOut(hb, buffer, &script);
                hb_buffer_destroy(buffer);
            }
        if (++fresh % kLetGoEvery == 0) LetFontPagesGo();
        return *oldest;
    }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::Font(std::unique_ptr<Quick> quick) : quick_(std::move(quick)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::Create(const std::string& description, int dpi, std::string* errorOut) {
    std::string scratch;
    std::string* error = errorOut ? errorOut : &scratch;
    if (!ConfigurationProblem().empty()) {
        *error = ConfigurationProblem();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->dpi = dpi > 0 && dpi <= 4 * 960 ? dpi : 96;
    const std::string text = Trim(description);
    impl->made = text;
    impl->desc = pango_font_description_from_string(text.c_str());
    const PangoFontMask set = pango_font_description_get_set_fields(impl->desc);
    if (!(set & PANGO_FONT_MASK_FAMILY) || !*pango_font_description_get_family(impl->desc))
        pango_font_description_set_family(impl->desc, "sans-serif");
    if (!(set & PANGO_FONT_MASK_SIZE)) pango_font_description_set_size(impl->desc, 10 * PANGO_SCALE);
    double points = double(pango_font_description_get_size(impl->desc)) / PANGO_SCALE;
    if (pango_font_description_get_size_is_absolute(impl->desc)) points = points * 72.0 / impl->dpi;
    if (!(points >= 1.0 && points <= 200.0)) {
        *error = "The font \"" + text + "\" has a size outside 1 to 200 points.";
        return nullptr;
    }

    impl->map = pango_cairo_font_map_new();
    impl->context = pango_font_map_create_context(impl->map);
    pango_cairo_context_set_resolution(impl->context, impl->dpi);
    cairo_font_options_t* options = RenderingOptions();
    pango_cairo_context_set_font_options(impl->context, options);
    cairo_font_options_destroy(options);

    // The probe line is the first text laid out: the font it is shaped with
    // is the font loaded, its name and its line box come from it, and no
    // font is loaded on its own beside it.
    PangoLayout* probe = impl->newLayout(kProbe);
    PangoLayoutLine* probeLine = pango_layout_get_line_readonly(probe, 0);
    PangoFont* loaded = probeLine && probeLine->runs
                            ? static_cast<PangoGlyphItem*>(probeLine->runs->data)->item->analysis.font
                            : nullptr;
    if (!loaded) {
        g_object_unref(probe);
        *error = "No font is installed (fontconfig found none for \"" + text + "\"); install fonts-dejavu-core.";
        return nullptr;
    }
    impl->loaded = PANGO_FONT(g_object_ref(loaded));
    if (PANGO_IS_FC_FONT(loaded)) {
        FcPattern* p = pango_fc_font_get_pattern(PANGO_FC_FONT(loaded));
        FcChar8* file = nullptr;
        if (p && PlainFace(p) && FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &impl->pixels) == FcResultMatch) {
            FcObjectSet* keys = FcObjectSetCreate();
            for (const char* k : kPatternKeys) FcObjectSetAdd(keys, k);
            FcPattern* kept = FcPatternFilter(p, keys);
            FcObjectSetDestroy(keys);
            if (FcChar8* named = kept ? FcNameUnparse(kept) : nullptr) {
                impl->pattern = reinterpret_cast<const char*>(named);
                impl->file = reinterpret_cast<const char*>(file);
                FcPatternGetInteger(p, FC_INDEX, 0, &impl->index);
                FcStrFree(named);
            }
            if (kept) FcPatternDestroy(kept);
        }
    }
    PangoFontDescription* got = pango_font_describe(loaded);
    const std::string family = pango_font_description_get_family(got) ? pango_font_description_get_family(got) : "";
    {
        // Named with the size asked for (the loaded size is rounded to Pango units).
        if (pango_font_description_get_size_is_absolute(impl->desc))
            pango_font_description_set_absolute_size(got, pango_font_description_get_size(impl->desc));
        else
            pango_font_description_set_size(got, pango_font_description_get_size(impl->desc));
        char* named = pango_font_description_to_string(got);
        impl->name = named;
        g_free(named);
        impl->family = family;
        impl->points = points;
    }
    pango_font_description_free(got);

    // The line box: the logical line of the font and the ink of the probe,
    // with room below for the vowel signs of Indic scripts (about 0.3 em
    // below the baseline in the fonts that have them). The room is kept
    // rather than measured: measuring takes a fallback font, found by
    // sorting every installed font (milliseconds and a megabyte on a desktop).
    {
        PangoRectangle ink{}, logical{};
        pango_layout_line_get_extents(probeLine, &ink, &logical);
        double em = double(pango_font_description_get_size(impl->desc)) / PANGO_SCALE;
        if (!pango_font_description_get_size_is_absolute(impl->desc)) em = em * impl->dpi / 72.0;
        impl->ascent = std::max(CeilPx(-logical.y), CeilPx(-ink.y));
        impl->descent = std::max({CeilPx(logical.y + logical.height), CeilPx(ink.y + ink.height), BelowReserve(em)});
        g_object_unref(probe);
    }

    // A family asked for by name must be installed; fontconfig would quietly
    // put another font in its place. The list of installed families is only
    // made for such a name: it walks every font (a millisecond, and a third
    // of a megabyte that Pango keeps), which a generic family never needs.
    {
        const std::string wanted = pango_font_description_get_family(impl->desc);
        bool known = false;
        PangoFontFamily** families = nullptr;
        int count = -1;
        size_t start = 0;
        while (!known && start <= wanted.size()) {
            size_t comma = wanted.find(',', start);
            if (comma == std::string::npos) comma = wanted.size();
            const std::string one = Trim(wanted.substr(start, comma - start));
            start = comma + 1;
            if (one.empty()) continue;
            if (IsGenericFamily(one)) {
                known = true;
                break;
            }
            if (count < 0) pango_font_map_list_families(impl->map, &families, &count);
            for (int i = 0; i < count && !known; ++i)
                known = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), one.c_str()) == 0;
        }
        g_free(families);
        if (!known) {
            *error = "No installed font has the family \"" + wanted + "\" (asked for as \"" + text + "\").";
            return nullptr;
        }
    }

    if (impl->ascent <= 0 || impl->descent < 0) {
        *error = "The font \"" + impl->name + "\" has no usable line metrics.";
        return nullptr;
    }
    {
        PangoLayout* letters = impl->newLayout("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        PangoRectangle logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(letters, 0), nullptr, &logical);
        impl->avgWidth = std::max(1, int(std::lround(double(logical.width) / PANGO_SCALE / 52.0)));
        g_object_unref(letters);
    }
    // Finding the font read fontconfig's caches of every installed font and
    // the font files' tables; drawing needs little of that again.
    LetFontPagesGo();
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

void Font::Prepare() {
    if (ConfigurationProblem().empty()) FcInit();
}

std::unique_ptr<Font> Font::Resized(double factor, std::string* error) const {
    if (!full()) {
        if (error) *error = "The font \"" + name() + "\" cannot be made at another size.";
        return nullptr;
    }
    PangoFontDescription* d = pango_font_description_copy(impl_->desc);
    const bool absolute = pango_font_description_get_size_is_absolute(d);
    // 1 point is the smallest size made.
    const double least = absolute ? PANGO_SCALE * impl_->dpi / 72.0 : PANGO_SCALE;
    const int size = int(std::max(least, pango_font_description_get_size(d) * factor));
    if (absolute)
        pango_font_description_set_absolute_size(d, size);
    else
        pango_font_description_set_size(d, size);
    char* text = pango_font_description_to_string(d);
    pango_font_description_free(d);
    std::unique_ptr<Font> resized = Create(text, impl_->dpi, error);
    g_free(text);
    return resized;
}

std::unique_ptr<Font> Font::Recall(const FaceRecord& record, int dpi, std::function<void()> stale, std::string* why) {
    std::string scratch;
    std::string& reason = why ? *why : scratch;
    if (!ConfigurationProblem().empty()) {
        reason = ConfigurationProblem();
        return nullptr;
    }
    if (record.dpi != dpi) {
        reason = "made at another resolution";
        return nullptr;
    }
    if (!record.fresh(&reason)) return nullptr;
    // The pattern as fontconfig gave it, read without its configuration: the
    // face's file and rendering options as cairo reads them for Pango.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(record.pattern.c_str()));
    FcChar8* file = nullptr;
    int index = 0;
    double pixels = 0;
    if (!pattern || !PlainFace(pattern) || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
        record.file != reinterpret_cast<const char*>(file) ||
        FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch || index != record.index ||
        FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch ||
        std::fabs(pixels - record.pixels) > 0.01) {
        if (pattern) FcPatternDestroy(pattern);
        reason = "its pattern does not name its face";
        return nullptr;
    }
    // The name keeps the size to a few digits; the face gets it exact.
    FcPatternDel(pattern, FC_PIXEL_SIZE);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, record.pixels);
    auto quick = std::make_unique<Quick>();
    quick->record = record;
    quick->stale = std::move(stale);
    quick->face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, record.pixels, record.pixels);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = RenderingOptions();
    quick->scaled = cairo_scaled_font_create(quick->face, &size, &identity, options);
    cairo_font_options_destroy(options);
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(record.file.c_str());
    hb_face_t* face = blob ? hb_face_create(blob, unsigned(record.index)) : nullptr;
    if (blob) hb_blob_destroy(blob);
    if (face && hb_face_get_glyph_count(face) > 0) quick->hb = hb_font_create(face);
    if (face) hb_face_destroy(face);
    hb_codepoint_t x = 0;
    if (cairo_scaled_font_status(quick->scaled) != CAIRO_STATUS_SUCCESS || !quick->hb ||
        !hb_font_get_nominal_glyph(quick->hb, 'x', &x)) {
        reason = "its face cannot be opened";
        return nullptr;
    }
    const int scale = int(record.pixels * PANGO_SCALE);
    hb_font_set_scale(quick->hb, scale, scale);
    hb_font_set_ptem(quick->hb, float(record.points));
    quick->language = hb_language_from_string(record.language.c_str(), -1);
    return std::unique_ptr<Font>(new Font(std::move(quick)));
}

std::string Font::record(const std::string& context, bool stack) const {
    if (!impl_ || impl_->pattern.empty()) return {};
    FaceRecord r;
    r.context = context;
    r.stack = stack;
    r.description = impl_->made;
    r.dpi = impl_->dpi;
    r.name = impl_->name;
    r.family = impl_->family;
    r.points = impl_->points;
    r.pixels = impl_->pixels;
    r.ascent = impl_->ascent;
    r.descent = impl_->descent;
    r.averageWidth = impl_->avgWidth;
    r.pattern = impl_->pattern;
    r.file = impl_->file;
    r.index = impl_->index;
    r.fileStamp = StampOf(r.file);
    if (r.fileStamp.kind != 'f') return {};
    r.language = FaceRecord::LanguageNow();
    r.environment = FaceRecord::EnvironmentNow();
    // What fontconfig read to choose the face: its configuration files and
    // their folders, the folders of fonts and of its caches; and the places
    // of a user's configuration and fonts, which may not be there yet.
    std::vector<std::string> paths;
    auto add = [&paths](FcStrList* list) {
        if (!list) return;
        while (FcChar8* s = FcStrListNext(list)) paths.emplace_back(reinterpret_cast<const char*>(s));
        FcStrListDone(list);
    };
    add(FcConfigGetConfigFiles(nullptr));
    for (size_t i = 0, n = paths.size(); i < n; ++i)
        if (const size_t slash = paths[i].rfind('/'); slash != std::string::npos && slash > 0)
            paths.push_back(paths[i].substr(0, slash));
    add(FcConfigGetConfigDirs(nullptr));
    add(FcConfigGetFontDirs(nullptr));
    add(FcConfigGetCacheDirs(nullptr));
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string h = home && *home == '/' ? home : "";
    const std::string c = config && *config == '/' ? config : h.empty() ? "" : h + "/.config";
    const std::string d = data && *data == '/' ? data : h.empty() ? "" : h + "/.local/share";
    if (!c.empty())
        paths.insert(paths.end(), {c + "/fontconfig", c + "/fontconfig/fonts.conf", c + "/fontconfig/conf.d"});
    if (!d.empty()) paths.push_back(d + "/fonts");
    if (!h.empty()) paths.insert(paths.end(), {h + "/.fonts", h + "/.fonts.conf", h + "/.fonts.conf.d"});
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string& p : paths)
        if (!p.empty() && p[0] == '/') r.stamps.emplace_back(p, StampOf(p));
    std::string text = r.text();
    return text.size() <= FaceRecord::kMaxBytes ? text : std::string();
}

const Font::Impl* Font::full() const {
    if (impl_ || !quick_ || triedFull_) return impl_.get();
    triedFull_ = true;
    Prepare();
    std::string error;
    if (std::unique_ptr<Font> made = Create(quick_->record.description, quick_->record.dpi, &error)) {
        impl_ = std::move(made->impl_);
        const FaceRecord& r = quick_->record;
        if (impl_->name != r.name || impl_->family != r.family || impl_->ascent != r.ascent ||
            impl_->descent != r.descent || impl_->avgWidth != r.averageWidth || impl_->file != r.file ||
            impl_->pattern != r.pattern) {
            if (quick_->stale) quick_->stale();
        }
        quick_.reset();
    }
    return impl_.get();
}

bool Font::quickLine(std::string_view bytes, QuickLine* out) const {
    if (!quick_) return false;
    std::optional<QuickLine> l = quick_->line(bytes);
    if (!l) neededStack_ = true;
    // No font in full to be had: the face alone.
    if (!l && !full() && quick_) l = quick_->line(bytes, true);
    if (!l) return false;
    *out = std::move(*l);
    return true;
}

bool Font::recalled() const { return quick_ != nullptr; }

bool Font::neededStack() const { return neededStack_ || (impl_ && impl_->neededStack); }

const std::string& Font::name() const { return impl_ ? impl_->name : quick_->record.name; }
const std::string& Font::family() const { return impl_ ? impl_->family : quick_->record.family; }
double Font::points() const { return impl_ ? impl_->points : quick_->record.points; }
int Font::dpi() const { return impl_ ? impl_->dpi : quick_->record.dpi; }
int Font::height() const { return ascent() + descent(); }
int Font::ascent() const { return impl_ ? impl_->ascent : quick_->record.ascent; }
int Font::descent() const { return impl_ ? impl_->descent : quick_->record.descent; }
int Font::averageCharWidth() const { return impl_ ? impl_->avgWidth : quick_->record.averageWidth; }

TextExtents Font::extents(std::string_view bytes) const {
    if (bytes.empty()) return {0, ascent(), descent(), 0};
    if (QuickLine l; quickLine(bytes, &l)) return l.ext;
    return full()->layout(bytes).ext;
}

int Font::measure(std::string_view bytes) const { return extents(bytes).width; }

int Font::advance(std::string_view bytes) const {
    if (bytes.empty()) return 0;
    if (QuickLine l; quickLine(bytes, &l)) return l.advance;
    PangoRectangle logical{};
    pango_layout_line_get_extents(pango_layout_get_line_readonly(full()->layout(bytes).layout, 0), nullptr, &logical);
    return int(std::lround(double(logical.width) / PANGO_SCALE));
}

namespace {

// Draws a line whose box is `ext` with its left edge at `left` and its
// baseline at `baseline`: `show` puts the glyphs at the pen start it is given.
template <typename Show>
void PaintLine(Canvas& canvas, int left, int baseline, const TextExtents& ext, uint32_t argb, const PixRect& clip,
               const Show& show) {
    // Work only where the line can leave ink; its box, with a margin so that
    // drawing never hides a fault of measuring.
    const int margin = ext.ascent + ext.descent;
    const PixRect near{left - margin, baseline - ext.ascent - margin, ext.width + 2 * margin, 3 * margin};
    const PixRect area = near.intersect(clip).intersect(canvas.bounds());
    if (area.empty()) return;
    const int stride = canvas.width() * 4;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, canvas.width()) != stride) return;

    // Cairo works on premultiplied pixels; the canvas keeps straight alpha.
    // Opaque pixels are the same in both, so only the others are converted.
    struct Kept {
        size_t at;
        uint32_t straight, premultiplied;
    };
    std::vector<Kept> translucent;
    uint32_t* px = canvas.data();
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const size_t i = size_t(y) * size_t(canvas.width()) + size_t(x);
            const uint32_t p = px[i];
            if (p >> 24 == 255) continue;
            px[i] = Premultiplied(p);
            translucent.push_back({i, p, px[i]});
        }

    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px), CAIRO_FORMAT_ARGB32, canvas.width(), canvas.height(), stride);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, area.x, area.y, area.w, area.h);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
    show(cr, left + ext.originX, baseline);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    for (const Kept& k : translucent) {
        const size_t i = k.at;
        const uint32_t p = px[i];
        const uint32_t a = p >> 24;
        if (p == k.premultiplied) {  // no ink here: the exact colour it had
            px[i] = k.straight;
            continue;
        }
        if (a == 0) {
            px[i] = 0;
            continue;
        }
        auto um = [&](int shift) {
            return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
        };
        px[i] = (a << 24) | um(16) | um(8) | um(0);
    }
}

}  // namespace

void Font::draw(Canvas& canvas, int left, int top, std::string_view bytes, uint32_t argb, const PixRect& clip) const {
    if (bytes.empty()) return;
    if (QuickLine l; quickLine(bytes, &l)) {
        PaintLine(canvas, left, top + ascent(), l.ext, argb, clip, [&](cairo_t* cr, double x, double baseline) {
            std::vector<cairo_glyph_t> glyphs = l.glyphs;
            for (cairo_glyph_t& g : glyphs) {
                g.x += x;
                g.y += baseline;
            }
            cairo_set_scaled_font(cr, quick_->scaled);
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        });
        return;
    }
    const Impl::Entry& e = full()->layout(bytes);
    PaintLine(canvas, left, top + ascent(), e.ext, argb, clip, [&](cairo_t* cr, double x, double baseline) {
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(e.layout, 0));
    });
}

TextShape Font::shape(std::string_view bytes) const {
    TextShape s;
    if (bytes.empty() || !full()) return s;
    PangoLayout* layout = impl_->layout(bytes).layout;
    s.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
    for (GSList* l = pango_layout_get_line_readonly(layout, 0)->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        TextRun r;
        r.level = run->item->analysis.level;
        if (PangoFontDescription* d = pango_font_describe(run->item->analysis.font)) {
            if (const char* f = pango_font_description_get_family(d)) r.family = f;
            pango_font_description_free(d);
        }
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) r.glyphs.push_back(run->glyphs->glyphs[i].glyph);
        s.runs.push_back(std::move(r));
    }
    const char* utf8 = pango_layout_get_text(layout);
    for (const char* p = utf8; *p; p = g_utf8_next_char(p)) {
        PangoRectangle pos{};
        pango_layout_index_to_pos(layout, int(p - utf8), &pos);
        s.charX.push_back(int(std::lround((pos.x + pos.width / 2.0) / PANGO_SCALE)));
        const int a = std::min(pos.x, pos.x + pos.width), b = std::max(pos.x, pos.x + pos.width);
        const int left = int(std::floor(double(a) / PANGO_SCALE)), right = int(std::ceil(double(b) / PANGO_SCALE));
        s.cells.push_back({left, right - left});
    }
    return s;
}

}  // namespace tv
