// The choice of the system font: the description asked for, its fallback,
// and its fitting to the screen.
#include "platform/look/system_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/graphics/face_record.h"

namespace tv::look {
namespace {

std::string g_notice;

// Width of a line of FontFit::kColumns characters of lower-case text.
int LineWidth(const Font& f) { return f.measure(std::string(FontFit::kColumns, 'x')); }

bool Fits(const Font& f, FontFit fit) {
    return (fit.width <= 0 || LineWidth(f) <= fit.width) && (fit.height <= 0 || f.height() <= fit.height);
}

bool g_remember = false;

std::string CacheHome() {
    // A relative XDG_CACHE_HOME is not one.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

// The record's bytes, when the path is a regular file of at most
// FaceRecord::kMaxBytes. Opened without blocking, so that a FIFO put there
// never holds the start.
std::optional<std::string> ReadRecord(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(FaceRecord::kMaxBytes)) {
        std::string bytes(FaceRecord::kMaxBytes + 1, '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got <= FaceRecord::kMaxBytes) text = bytes.substr(0, got);
    }
    close(fd);
    return text;
}

// Writes the record whole or not at all: a file of its own, then renamed
// over the old one. Failing is quiet (the record is only a cache).
void WriteRecord(const std::string& text) {
    const std::string cache = CacheHome(), path = SystemFontRecordPath();
    if (text.empty() || path.empty()) return;
    mkdir(cache.c_str(), 0700);
    const std::string dir = cache + "/tirvasol";
    mkdir(dir.c_str(), 0700);
    std::string temp = dir + "/face.XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return;
    size_t put = 0;
    while (put < text.size()) {
        const ssize_t n = write(fd, text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += size_t(n);
    }
    if (close(fd) != 0 || put != text.size() || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

// The record file's text as read at the start.
std::string g_recordText;

// The record as read at the start, once; nullopt when none is usable.
const std::optional<FaceRecord>& Recorded() {
    static const std::optional<FaceRecord> record = []() -> std::optional<FaceRecord> {
        const std::string path = SystemFontRecordPath();
        if (!g_remember || path.empty()) return std::nullopt;
        const std::optional<std::string> text = ReadRecord(path);
        if (!text) return std::nullopt;
        g_recordText = *text;
        return FaceRecord::Parse(*text, nullptr);
    }();
    return record;
}

// Whether a system font was chosen while remembering was on, and what the
// first one was chosen by.
bool g_chosen = false;
std::string g_firstContext;
int g_firstDpi = 0;

// The system fonts made while remembering was on, whose lines the record's
// hint is about.
std::vector<const Font*> g_remembered;

// The system font kept for its key, and noted when remembering is on.
Font* Keep(std::map<std::tuple<int, int, int>, std::unique_ptr<Font>>& fonts, const std::tuple<int, int, int>& key,
           std::unique_ptr<Font> font) {
    if (g_remember) g_remembered.push_back(font.get());
    return fonts.emplace(key, std::move(font)).first->second.get();
}

// The font of the record, made before the resolution was known.
std::unique_ptr<Font> g_recalled;

// A record found stale once its font is made in full goes, so that the next
// start writes it anew.
void ForgetRecord() { unlink(SystemFontRecordPath().c_str()); }

// What the system font is chosen by beside the resolution: the font asked
// for and the room.
std::string ContextOf(const char* override, FontFit fit) {
    return std::string("font ") + (override && *override ? "=" + std::string(override) : "-") + " fit " +
           std::to_string(fit.width) + "x" + std::to_string(fit.height);
}

}  // namespace

void RememberSystemFont(bool on) { g_remember = on; }

std::string SystemFontRecordPath() {
    const std::string cache = CacheHome();
    return cache.empty() ? std::string() : cache + "/tirvasol/face";
}

void PrepareSystemFont() {
    // The record's font is made now, at the resolution it was made at: when
    // the display has that one, it is the system font. When the last run
    // needed the whole text stack, the font is made in full as without a
    // record, so that the first line waits for this thread rather than
    // making the stack itself.
    if (g_remember)
        if (const std::optional<FaceRecord>& r = Recorded(); r && !r->stack)
            if ((g_recalled = Font::Recall(*r, r->dpi, ForgetRecord, nullptr))) return;
    Font::Prepare();
}

void KeepSystemFontHint() {
    if (!g_remember || g_firstContext.empty()) return;
    bool needed = false;
    for (const Font* font : g_remembered) needed = needed || font->neededStack();
    const std::optional<std::string> text = ReadRecord(SystemFontRecordPath());
    std::optional<FaceRecord> r = text ? FaceRecord::Parse(*text, nullptr) : std::nullopt;
    if (!r || r->stack == needed || r->context != g_firstContext || r->dpi != g_firstDpi || !r->fresh(nullptr)) return;
    r->stack = needed;
    WriteRecord(r->text());
}

std::string TakeFontNotice() { return std::exchange(g_notice, {}); }

Font* SystemFont(int dpi, FontFit fit, std::string* error) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Font>> fonts;
    if (dpi <= 0) dpi = 96;
    const auto key = std::make_tuple(dpi, fit.width, fit.height);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    const char* override = std::getenv("TIRVASOL_FONT");
    const std::string context = ContextOf(override, fit);
    // Only the first font of a run is remembered: it is made on the font
    // thread, a later one (another resolution) on the thread of the message
    // loop, which writes no file.
    const bool first = g_remember && !std::exchange(g_chosen, true);
    if (first) {
        g_firstContext = context;
        g_firstDpi = dpi;
    }
    const std::optional<FaceRecord>& recorded = g_remember ? Recorded() : std::nullopt;
    if (const std::optional<FaceRecord>& r = recorded; r && r->context == context && !r->stack) {
        std::unique_ptr<Font> recalled = std::move(g_recalled);
        if (!recalled || r->dpi != dpi) recalled = Font::Recall(*r, dpi, ForgetRecord, nullptr);
        if (recalled && Fits(*recalled, fit)) return Keep(fonts, key, std::move(recalled));
    }
    const std::string fallback = kDefaultFont;
    const std::string noticed = g_notice;
    std::string description = override && *override ? override : fallback;
    std::string message;
    std::unique_ptr<Font> font = Font::Create(description, dpi, &message);
    if (!font && description != fallback) {
        // The override cannot be had; the program still starts, with the
        // default. (When fontconfig's configuration is unusable, the default
        // fails with the same sentence.)
        const std::string refused = message;
        description = fallback;
        font = Font::Create(description, dpi, &message);
        if (font) g_notice = refused + " The default font " + font->name() + " is used; check TIRVASOL_FONT.";
    }
    if (!font) {
        if (error) *error = message;
        return nullptr;
    }
    // A font too large for the screen (a large size at a high resolution) is
    // made smaller, in a few steps since hinting keeps metrics from scaling
    // exactly with the size.
    if (!Fits(*font, fit)) {
        const std::string asked = font->name();
        for (int step = 0; step < 4 && !Fits(*font, fit); ++step) {
            double scale = 1.0;
            if (fit.width > 0) scale = std::min(scale, double(fit.width) / LineWidth(*font));
            if (fit.height > 0) scale = std::min(scale, double(fit.height) / font->height());
            // 0.97 leaves room for rounding.
            std::unique_ptr<Font> smaller = font->Resized(scale * 0.97, &message);
            if (!smaller || smaller->height() >= font->height()) break;
            font = std::move(smaller);
        }
        g_notice += std::string(g_notice.empty() ? "" : " ") + "The font " + asked +
                    " is too large for the screen at " + std::to_string(dpi) + " dpi; " + font->name() + " is used.";
    }
    // A font set aside or made smaller is not remembered: its notice is
    // said at every start. The hint of the record read is kept, and a
    // record that would not change is not written again.
    if (first && g_notice == noticed)
        if (const std::string text = font->record(context, recorded && recorded->stack); text != g_recordText)
            WriteRecord(text);
    return Keep(fonts, key, std::move(font));
}

}  // namespace tv::look
