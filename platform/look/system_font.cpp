// The choice of the system font: the description asked for, its fallback,
// and its fitting to the screen.
#include "platform/look/system_font.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace tv::look {
namespace {

std::string g_notice;

// Width of a line of FontFit::kColumns characters of lower-case text.
int LineWidth(const Font& f) { return f.measure(std::string(FontFit::kColumns, 'x')); }

bool Fits(const Font& f, FontFit fit) {
    return (fit.width <= 0 || LineWidth(f) <= fit.width) && (fit.height <= 0 || f.height() <= fit.height);
}

}  // namespace

std::string TakeFontNotice() { return std::exchange(g_notice, {}); }

Font* SystemFont(int dpi, FontFit fit, std::string* error) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Font>> fonts;
    if (dpi <= 0) dpi = 96;
    const auto key = std::make_tuple(dpi, fit.width, fit.height);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    const char* override = std::getenv("TIRVASOL_FONT");
    const std::string fallback = kDefaultFont;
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
    return fonts.emplace(key, std::move(font)).first->second.get();
}

}  // namespace tv::look
