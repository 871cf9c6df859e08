// The face record as text: one field a line, "key value", in a fixed order,
// closed by "end" so that a cut record is seen. Strings are kept to printable
// ASCII: every other byte, and '%', is written as %XX.
#include "platform/graphics/face_record.h"

#include <pango/pango.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tv {
namespace {

// Turns a FaceRecord into text and back, and tells whether a record still matches the machine it
// is read on. FaceRecord::text writes the fields and Parse takes them back through Lines in the
// same order, so a field added to one must be added to the other at the same place. Parse judges
// only form and ranges. FaceRecord::fresh then compares the recorded environment, language and
// stamps with what EnvironmentNow, LanguageNow and StampOf say now; Font::record fills the record
// from the same three, which keeps both sides comparable.
constexpr char kMagic[] = "tirvasol-face 2";
// The order is part of the format: EnvironmentNow lists the variables this way, Parse demands
// their lines in this order, and fresh compares the two lists element by element. After a change
// here, records written before it fail at "env".
constexpr const char* kVariables[] = {"FONTCONFIG_FILE",
                                      "FONTCONFIG_PATH",
                                      "FONTCONFIG_SYSROOT",
                                      "FC_LANG",
                                      "LC_ALL",
                                      "LC_CTYPE",
                                      "LANG",
                                      "LANGUAGE",
                                      "PANGO_LANGUAGE",
                                      "HOME",
                                      "XDG_CONFIG_HOME",
                                      "XDG_DATA_HOME",
                                      "XDG_CACHE_HOME"};

// A space is escaped too, so an escaped string is one word and cannot break a line: "DejaVu Sans"
// becomes "DejaVu%20Sans", and "%" becomes "%25".
std::string Escaped(std::string_view s) {
    std::string out;
    // Unsigned matters: as a negative char, the byte C3 would print as FFFFFFC3 and be cut to
    // "%FF" by the small buffer.
    for (unsigned char c : s) {
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Takes capitals only, which is what Escaped writes; -1 stands for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescaped(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // Both digits must lie inside the string: "%4" has size 2 and is refused at i = 0,
            // while "%41" gives 4 * 16 + 1 = 65, an "A".
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
        } else if (c > 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            // A raw space, control or non-ASCII byte is never written by Escaped, so the whole
            // string is refused. An empty string is valid and stays empty.
            return std::nullopt;
        }
    }
    return out;
}

// Five words with single spaces between them, in the order ParseStamp reads them.
std::string StampText(const FileStamp& s) {
    return std::string(1, s.kind) + " " + std::to_string(s.size) + " " + std::to_string(s.inode) + " " +
           std::to_string(s.seconds) + " " + std::to_string(s.nanoseconds);
}

template <typename T>
bool Number(std::string_view s, T lo, T hi, T* out) {
    if (s.empty()) return false;
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole word, so "12x" fails, as does a value too large for T. The
    // range test is written as a negation so that a NaN, which compares false with everything, is
    // refused too. On failure *out keeps its old value.
    if (ec != std::errc() || end != s.data() + s.size() || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

// Splits off the text up to the first space.
std::string_view Word(std::string_view* rest) {
    const size_t sp = rest->find(' ');
    std::string_view w = rest->substr(0, sp);
    // Without a space the word is all that is left and the rest becomes empty. Two spaces in a row
    // give an empty word, which Number and ParseStamp refuse.
    rest->remove_prefix(sp == std::string_view::npos ? rest->size() : sp + 1);
    return w;
}

// Takes five words off *rest and leaves what follows them: a path on a "stamp" line, nothing on
// "filestamp". On failure both *rest and *s may be partly changed.
bool ParseStamp(std::string_view* rest, FileStamp* s) {
    const std::string_view kind = Word(rest);
    if (kind.size() != 1 || std::string_view("-fdo").find(kind[0]) == std::string_view::npos) return false;
    s->kind = kind[0];
    constexpr int64_t kMax = INT64_MAX;
    // The && runs left to right, so each Word call takes the next field; another order would mix
    // the fields up. Seconds may be negative, for times before 1970.
    return Number<int64_t>(Word(rest), 0, kMax, &s->size) && Number<int64_t>(Word(rest), 0, kMax, &s->inode) &&
           Number<int64_t>(Word(rest), INT64_MIN, kMax, &s->seconds) &&
           Number<int64_t>(Word(rest), 0, 999999999, &s->nanoseconds);
}

// The record's lines, read in order.
class Lines {
public:
    // Holds a view, not a copy: the text must outlive this object and the values it hands out.
    explicit Lines(std::string_view text) : rest_(text) {}
    // The value of the next line, which must have this key.
    std::optional<std::string_view> next(std::string_view key) {
        if (rest_.empty()) return std::nullopt;
        const size_t nl = rest_.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;  // every line ends, the last one too
        std::string_view line = rest_.substr(0, nl);
        if (line.substr(0, key.size()) != key) return std::nullopt;
        line.remove_prefix(key.size());
        if (!line.empty()) {
            // The key must end here: for the key "name", a line "names x" is refused. A key alone
            // and a key with one space both give an empty value.
            if (line[0] != ' ') return std::nullopt;
            line.remove_prefix(1);
        }
        // The only step that moves on, so a failed call leaves the position where it was.
        rest_.remove_prefix(nl + 1);
        return line;
    }
    // Looks without consuming. It does not check that the line is ended, which next does.
    bool peek(std::string_view key) const {
        return rest_.substr(0, key.size()) == key && rest_.size() > key.size() &&
               (rest_[key.size()] == ' ' || rest_[key.size()] == '\n');
    }
    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace

// stat follows symbolic links, so a link is stamped as its target. Any failure gives the default
// stamp of kind '-', which makes a path that was missing and still is compare equal.
FileStamp StampOf(const std::string& path) {
    struct stat st {};
    FileStamp s;
    if (stat(path.c_str(), &st) != 0) return s;
    s.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 'o';
    // A folder's size is left out of the comparison; its inode and modification time tell of
    // entries added or removed.
    s.size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    s.inode = int64_t(st.st_ino);
    s.seconds = int64_t(st.st_mtim.tv_sec);
    s.nanoseconds = int64_t(st.st_mtim.tv_nsec);
    return s;
}

std::vector<std::pair<std::string, std::optional<std::string>>> FaceRecord::EnvironmentNow() {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    for (const char* name : kVariables) {
        const char* v = std::getenv(name);
        // Unset and empty are kept apart, and the value is copied at once, since getenv's pointer
        // may not survive a later change of the environment.
        env.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    return env;
}

std::string FaceRecord::LanguageNow() { return pango_language_to_string(pango_language_get_default()); }

std::string FaceRecord::text() const {
    std::string t = std::string(kMagic) + "\n";
    auto line = [&t](std::string_view key, const std::string& value) {
        t.append(key).append(" ").append(value).append("\n");
    };
    char number[40];
    auto real = [&number](double v) {
        // 17 significant digits are enough to tell any double from its neighbours, so the pixel
        // size is not rounded by being stored.
        std::snprintf(number, sizeof number, "%.17g", v);
        return std::string(number);
    };
    line("context", Escaped(context));
    line("description", Escaped(description));
    line("dpi", std::to_string(dpi));
    line("name", Escaped(name));
    line("family", Escaped(family));
    line("points", real(points));
    line("pixels", real(pixels));
    line("ascent", std::to_string(ascent));
    line("descent", std::to_string(descent));
    line("averagewidth", std::to_string(averageWidth));
    line("pattern", Escaped(pattern));
    line("file", Escaped(file));
    line("index", std::to_string(index));
    line("filestamp", StampText(fileStamp));
    line("language", Escaped(language));
    line("stack", stack ? "1" : "0");
    // The sign before the value keeps three cases apart: "env LANG =C" is set, "env LANG =" is set
    // but empty, and "env LANG -" is unset. A value of "-" is written "=-".
    for (const auto& [variable, value] : environment)
        line("env", Escaped(variable) + (value ? " =" + Escaped(*value) : " -"));
    for (const auto& [path, stamp] : stamps) line("stamp", StampText(stamp) + " " + Escaped(path));
    t += "end\n";
    return t;
}

// Stops at the first line that does not fit and names it in the reason. The record is built in a
// local, so a caller gets a whole one or none.
std::optional<FaceRecord> FaceRecord::Parse(std::string_view text, std::string* why) {
    std::string scratch;
    std::string& reason = why ? *why : scratch;
    if (text.size() > kMaxBytes) {
        reason = "larger than " + std::to_string(kMaxBytes) + " bytes";
        return std::nullopt;
    }
    Lines lines(text);
    FaceRecord r;
    auto fail = [&reason](const char* what) {
        reason = std::string("bad or missing ") + what;
        return std::nullopt;
    };
    auto string = [&lines](const char* key, std::string* out) {
        const auto v = lines.next(key);
        if (!v) return false;
        const auto s = Unescaped(*v);
        if (!s) return false;
        *out = *s;
        return true;
    };
    auto integer = [&lines](const char* key, int lo, int hi, int* out) {
        const auto v = lines.next(key);
        return v && Number<int>(*v, lo, hi, out);
    };
    auto real = [&lines](const char* key, double lo, double hi, double* out) {
        const auto v = lines.next(key);
        return v && Number<double>(*v, lo, hi, out);
    };
    // The magic is read as a key with no value, so a first line ending in "20" instead of "2"
    // fails.
    if (const auto first = lines.next(kMagic); !first || !first->empty()) return fail("first line");
    if (!string("context", &r.context)) return fail("context");
    if (!string("description", &r.description) || r.description.empty()) return fail("description");
    // The limits on dpi (up to 3840) and on points are those Font::Create sets.
    if (!integer("dpi", 1, 4 * 960, &r.dpi)) return fail("dpi");
    if (!string("name", &r.name) || r.name.empty()) return fail("name");
    if (!string("family", &r.family)) return fail("family");
    if (!real("points", 1.0, 200.0, &r.points)) return fail("points");
    if (!real("pixels", 0.5, 20000.0, &r.pixels)) return fail("pixels");
    if (!integer("ascent", 1, 100000, &r.ascent)) return fail("ascent");
    if (!integer("descent", 0, 100000, &r.descent)) return fail("descent");
    if (!integer("averagewidth", 1, 100000, &r.averageWidth)) return fail("averagewidth");
    if (!string("pattern", &r.pattern) || r.pattern.empty()) return fail("pattern");
    // A relative path would be looked up from whatever folder the process runs in, so only
    // absolute ones pass, here and for the stamps.
    if (!string("file", &r.file) || r.file.empty() || r.file[0] != '/') return fail("file");
    if (!integer("index", 0, 0xFFFF, &r.index)) return fail("index");
    {
        auto v = lines.next("filestamp");
        std::string_view rest = v ? *v : std::string_view();
        // Nothing may follow the five words, and the font must have been a regular file, so a
        // missing file can never match in fresh.
        if (!v || !ParseStamp(&rest, &r.fileStamp) || !rest.empty() || r.fileStamp.kind != 'f')
            return fail("filestamp");
    }
    if (!string("language", &r.language)) return fail("language");
    if (int stack = 0; integer("stack", 0, 1, &stack))
        r.stack = stack == 1;
    else
        return fail("stack");
    for (const char* name : kVariables) {
        auto v = lines.next("env");
        if (!v) return fail("env");
        std::string_view rest = *v;
        // Word takes the name off "LANG =C" and leaves "=C" for the tests below.
        if (Word(&rest) != name) return fail("env");
        if (rest == "-") {
            r.environment.emplace_back(name, std::nullopt);
        } else if (!rest.empty() && rest[0] == '=') {
            const auto value = Unescaped(rest.substr(1));
            if (!value) return fail("env");
            r.environment.emplace_back(name, *value);
        } else {
            return fail("env");
        }
    }
    // There may be no stamps at all; the first line with another key ends the loop and must then
    // be "end".
    while (lines.peek("stamp")) {
        // A stamp line cut before its end is no line: peek saw its key only.
        const auto line = lines.next("stamp");
        if (!line) return fail("stamp");
        std::string_view rest = *line;
        std::pair<std::string, FileStamp> s;
        if (!ParseStamp(&rest, &s.second)) return fail("stamp");
        // What is left after the five words is the path. Its spaces were escaped, so a raw one
        // here makes the line invalid.
        const auto path = Unescaped(rest);
        if (!path || path->empty() || (*path)[0] != '/') return fail("stamp");
        s.first = *path;
        r.stamps.push_back(std::move(s));
    }
    // Text after the "end" line is refused as well as a missing one.
    if (!lines.next("end") || !lines.atEnd()) return fail("end");
    return r;
}

// Compares the variables and language first, before any stat call, and stops at the first
// difference. The reason is left untouched when the record is fresh.
bool FaceRecord::fresh(std::string* why) const {
    std::string scratch;
    std::string& reason = why ? *why : scratch;
    if (environment != EnvironmentNow()) {
        reason = "the environment changed";
        return false;
    }
    if (language != LanguageNow()) {
        reason = "the language changed";
        return false;
    }
    if (StampOf(file) != fileStamp) {
        reason = "the font file changed";
        return false;
    }
    // A path recorded as missing counts as changed once it appears, which is how a newly made user
    // configuration is noticed.
    for (const auto& [path, stamp] : stamps)
        if (StampOf(path) != stamp) {
            reason = "fontconfig's " + path + " changed";
            return false;
        }
    return true;
}

}  // namespace tv
