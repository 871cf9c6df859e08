// The record of a font the normal text stack made: enough to make the same
// face again at the next start without fontconfig and Pango (the font file,
// its face and size, the line box), and what says whether it is still the
// face fontconfig would choose (its configuration files, font and cache
// folders, the environment it reads, each as it was when the font was made).
// Checking the record is stat calls only: nothing is parsed but the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv {

// What stat says of a path, enough to see that it changed.
struct FileStamp {
    char kind = '-';  // '-' not there, 'f' regular file, 'd' folder, 'o' other
    int64_t size = 0;
    int64_t inode = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

struct FaceRecord {
    // The largest record read; a record of more is not one.
    static constexpr size_t kMaxBytes = 64 * 1024;

    std::string context;      // the chooser's own key (what it asked for, the room)
    std::string description;  // what the font was made from
    int dpi = 96;
    std::string name;
    std::string family;
    double points = 10;
    double pixels = 0;  // the face's pixel size
    int ascent = 0;
    int descent = 0;
    int averageWidth = 1;
    std::string pattern;  // fontconfig's pattern of the face, as a name (file, size, rendering options)
    std::string file;
    int index = 0;
    FileStamp fileStamp;
    std::string language;  // the default language text is shaped in
    // Whether the last run laid out a line the face alone does not: the next
    // start then makes the font in full at once rather than the face.
    bool stack = false;
    // Variables fontconfig and the record's place depend on; nullopt: unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::vector<std::pair<std::string, FileStamp>> stamps;

    std::string text() const;
    // nullopt with the reason when `text` is not a whole, well-formed record.
    static std::optional<FaceRecord> Parse(std::string_view text, std::string* why);
    // Whether the face, the environment and every stamped path are as
    // recorded; else the reason.
    bool fresh(std::string* why) const;

    // The variables recorded, and their values now.
    static std::vector<std::pair<std::string, std::optional<std::string>>> EnvironmentNow();
    // The default language as Pango shapes in it.
    static std::string LanguageNow();
};

}  // namespace tv
