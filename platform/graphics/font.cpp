// The system font and the decoding of drawing bytes.
//
// The font file comes from TIRVASOL_FONT or from fontconfig ("sans-serif"); it
// is opened once with SDL2_ttf at 10 points and 96 dpi. Every glyph is rendered
// once into an 8-bit coverage bitmap and kept, so measuring and drawing a line
// afterwards touch no SDL surface and allocate nothing.
#include "platform/graphics/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tv {

namespace {

// Code page 437 characters of the bytes 0x00-0x1F (the display glyphs; 0x00
// shows as a blank cell) and 0x80-0xFF.
constexpr char32_t kCp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

char32_t Cp437(unsigned char b) {
    if (b < 0x20) return kCp437Low[b];
    if (b == 0x7F) return 0x2302;
    if (b < 0x80) return b;
    return kCp437High[b - 0x80];
}

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the character at bytes[i] and advances i past it. A byte that does
// not start a complete, shortest-form UTF-8 sequence of a scalar value
// stands for its code page 437 character by itself.
char32_t NextChar(std::string_view bytes, size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const unsigned char b0 = p[i];
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    if (len != 0 && n - i >= len && p[i + 1] >= lo && p[i + 1] <= hi) {
        bool ok = true;
        for (size_t k = 2; k < len; ++k) ok = ok && IsCont(p[i + k]);
        if (ok) {
            char32_t c = b0 & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
            i += len;
            return c;
        }
    }
    ++i;
    return Cp437(b0);
}

// One rendered glyph: coverage rows of w x h pixels, placed at (left, top)
// relative to the pen position on the line's top edge.
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int w = 0;
    int h = 0;
    std::vector<uint8_t> coverage;
};

class TtfFont final : public Font {
public:
    TtfFont(TTF_Font* font) : font_(font) {
        ascent_ = TTF_FontAscent(font_);
        descent_ = -TTF_FontDescent(font_);
        if (descent_ < 0) descent_ = 0;
        kerning_ = TTF_GetFontKerning(font_) != 0;
        int sum = 0;
        for (char32_t c = 'a'; c <= 'z'; ++c) sum += glyph(c).advance + glyph(c - 'a' + 'A').advance;
        avgWidth_ = (sum + 26) / 52;
        if (avgWidth_ < 1) avgWidth_ = 1;
    }
    ~TtfFont() override {
        TTF_CloseFont(font_);
        TTF_Quit();
    }
    TtfFont(const TtfFont&) = delete;
    TtfFont& operator=(const TtfFont&) = delete;

    int height() const override { return ascent_ + descent_; }
    int ascent() const override { return ascent_; }
    int descent() const override { return descent_; }
    int averageCharWidth() const override { return avgWidth_; }

    int measure(std::string_view bytes) const override {
        int width = 0;
        char32_t prev = 0;
        for (size_t i = 0; i < bytes.size();) {
            const char32_t c = NextChar(bytes, i);
            width += kern(prev, c) + glyph(c).advance;
            prev = c;
        }
        return width;
    }

    void draw(Canvas& canvas, int left, int top, std::string_view bytes, uint32_t argb,
              const PixRect& clip) const override {
        const PixRect area = clip.intersect(canvas.bounds());
        if (area.empty()) return;
        int pen = left;
        char32_t prev = 0;
        for (size_t i = 0; i < bytes.size();) {
            const char32_t c = NextChar(bytes, i);
            pen += kern(prev, c);
            prev = c;
            const Glyph& g = glyph(c);
            const PixRect box{pen + g.left, top + g.top, g.w, g.h};
            const PixRect vis = box.intersect(area);
            for (int y = vis.y; y < vis.y + vis.h; ++y) {
                const uint8_t* row = g.coverage.data() + size_t(y - box.y) * size_t(g.w);
                for (int x = vis.x; x < vis.x + vis.w; ++x) {
                    const uint8_t cov = row[x - box.x];
                    if (cov) canvas.blendPixel(x, y, argb, cov, vis);
                }
            }
            pen += g.advance;
        }
    }

private:
    // Kerning of a pair, asked of the font once per pair.
    int kern(char32_t prev, char32_t c) const {
        if (!kerning_ || prev == 0) return 0;
        const uint64_t key = (uint64_t(prev) << 32) | c;
        auto it = kerns_.find(key);
        if (it != kerns_.end()) return it->second;
        return kerns_.emplace(key, TTF_GetFontKerningSizeGlyphs32(font_, prev, c)).first->second;
    }

    const Glyph& glyph(char32_t c) const {
        if (c < 256 && latin_[c]) return *latin_[c];
        auto it = cache_.find(c);
        if (it == cache_.end()) it = cache_.emplace(c, render(c)).first;
        if (c < 256) latin_[c] = &it->second;  // map nodes never move
        return it->second;
    }

    // Renders one glyph and keeps the bounding box of its coverage. The
    // rendered surface starts at the pen position (or further left when the
    // glyph reaches left of it) and at the ascent line (or higher when the
    // glyph rises above it).
    Glyph render(char32_t c) const {
        Glyph g;
        int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
        if (TTF_GlyphMetrics32(font_, Uint32(c), &minx, &maxx, &miny, &maxy, &adv) != 0) return g;
        g.advance = adv;
        SDL_Surface* s = TTF_RenderGlyph32_Blended(font_, Uint32(c), SDL_Color{255, 255, 255, 255});
        if (!s) return g;
        const int originX = minx < 0 ? minx : 0;
        const int originY = ascent_ - (maxy > ascent_ ? maxy : ascent_);
        if (SDL_LockSurface(s) == 0) {
            if (s->format->BytesPerPixel == 4) {
                auto alpha = [&](int x, int y) -> uint8_t {
                    const auto* row = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
                    return uint8_t((row[x] & s->format->Amask) >> s->format->Ashift);
                };
                int x0 = s->w, x1 = -1, y0 = s->h, y1 = -1;
                for (int y = 0; y < s->h; ++y)
                    for (int x = 0; x < s->w; ++x)
                        if (alpha(x, y)) {
                            if (x < x0) x0 = x;
                            if (x > x1) x1 = x;
                            if (y < y0) y0 = y;
                            if (y > y1) y1 = y;
                        }
                if (x1 >= x0) {
                    g.left = originX + x0;
                    g.top = originY + y0;
                    g.w = x1 - x0 + 1;
                    g.h = y1 - y0 + 1;
                    g.coverage.resize(size_t(g.w) * size_t(g.h));
                    for (int y = 0; y < g.h; ++y)
                        for (int x = 0; x < g.w; ++x)
                            g.coverage[size_t(y) * size_t(g.w) + size_t(x)] = alpha(x0 + x, y0 + y);
                }
            }
            SDL_UnlockSurface(s);
        }
        SDL_FreeSurface(s);
        return g;
    }

    TTF_Font* font_;
    int ascent_ = 0;
    int descent_ = 0;
    int avgWidth_ = 1;
    bool kerning_ = false;
    mutable std::unordered_map<char32_t, Glyph> cache_;
    mutable const Glyph* latin_[256] = {};
    mutable std::unordered_map<uint64_t, int> kerns_;
};

// The file fontconfig picks for "sans-serif", with its face index.
bool FindSansSerif(std::string* path, int* index, std::string* error) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        *error = "Fontconfig could not load its configuration, so no font can be found.";
        return false;
    }
    bool found = false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && *file) {
                *path = reinterpret_cast<const char*>(file);
                int idx = 0;
                *index = FcPatternGetInteger(match, FC_INDEX, 0, &idx) == FcResultMatch ? idx : 0;
                found = true;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    if (!found) *error = "No sans-serif font is installed (fontconfig found none); install fonts-dejavu-core.";
    return found;
}

}  // namespace

std::unique_ptr<Font> Font::Open(const std::string& path, int index, std::string* errorOut) {
    std::string scratch;
    std::string* error = errorOut ? errorOut : &scratch;
    // Only a regular file: opening a FIFO or a device could block for ever.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "The font file \"" + path + "\" does not exist or is not a regular file.";
        return nullptr;
    }
    if (TTF_Init() != 0) {
        *error = std::string("The font library could not be started: ") + TTF_GetError();
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFontIndexDPI(path.c_str(), 10, index, 96, 96);
    if (!font) {
        *error = "The font file \"" + path + "\" cannot be opened as a font: " + TTF_GetError();
        TTF_Quit();
        return nullptr;
    }
    if (TTF_FontAscent(font) <= 0) {
        *error = "The font file \"" + path + "\" has no usable line metrics.";
        TTF_CloseFont(font);
        TTF_Quit();
        return nullptr;
    }
    return std::make_unique<TtfFont>(font);
}

std::u32string DecodeText(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) out.push_back(NextChar(bytes, i));
    return out;
}

Font* Font::System(std::string* error) {
    static std::unique_ptr<Font> font;
    if (!font) {
        std::string message;
        std::string path;
        int index = 0;
        const char* override = std::getenv("TIRVASOL_FONT");
        if (override && *override)
            path = override;
        else if (!FindSansSerif(&path, &index, &message))
            path.clear();
        if (!path.empty()) font = Open(path, index, &message);
        if (!font && error) *error = message;
    }
    return font.get();
}

}  // namespace tv
