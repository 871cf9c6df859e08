// What the X11 backend takes from the desktop's bytes: Xft.dpi from the
// resource text, and the text of a selection owner's answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/display/x11/resources.h"
#include "platform/display/x11/selection_text.h"

namespace {

using tv::x11::ClassifyPiece;
using tv::x11::DpiFromResources;
using tv::x11::Piece;
using tv::x11::ReplyType;
using tv::x11::SelectionText;

struct DpiCase {
    const char* resources;
    std::optional<int> dpi;
};

TEST(X11Resources, XftDpiAsTheResourceManagerFindsIt) {
    const DpiCase cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size: 24\nXft.antialias: 1\nXft.dpi: 144\nXft.hinting: 1\n", 144},
        {"  Xft.dpi :  120.4", 120},                       // spaces, no final newline
        {"Xft.dpi: 96\nXft.dpi: 192\n", 192},              // the last of equal entries
        {"Xft.dpi: 192\n*dpi: 96\n", 192},                 // the tight name before a loose one
        {"*dpi: 96\nXft*dpi: 120\n", 120},                 // Xft named before skipped
        {"Xft.Dpi: 100\nXft.dpi: 110\nXft.?: 90\n", 110},  // name, class, '?'
        {"?.dpi: 150\n", 150},
        {"*Dpi: 130\n", 130},
        {"! Xft.dpi: 192\n# Xft.dpi: 192\n", std::nullopt},  // comments
        {"Xft.dpi.extra: 192\nXterm.dpi: 192\ndpi: 192\nXft.dpi 192\n", std::nullopt},
        {"Xft.dpi: 10000\n", std::nullopt},  // out of range
        {"Xft.dpi: 47\n", std::nullopt},
        {"Xft.dpi: nan\n", std::nullopt},
        {"Xft.dpi: \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const DpiCase& c : cases) EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << c.resources;
}

TEST(X11Resources, HugeResourcesAreReadOnlyAsFarAsTheBound) {
    // Megabytes of resources (a desktop's whole configuration, or a hostile
    // client's) are not read past the bound, and a NUL ends nothing early.
    std::string big(tv::x11::kMaxResourceBytes - 20, 'x');
    big += "\nXft.dpi: 192\n";
    EXPECT_EQ(DpiFromResources(big), 192);
    std::string beyond(tv::x11::kMaxResourceBytes, '\n');
    beyond += "Xft.dpi: 192\n";
    EXPECT_EQ(DpiFromResources(beyond), std::nullopt);
    std::string withNul = std::string("a: b\0c\n", 7) + "Xft.dpi: 120\n";
    EXPECT_EQ(DpiFromResources(withNul), 120);
}

TEST(X11SelectionText, OnlyTextOfEightBitsIsTaken) {
    EXPECT_EQ(ClassifyPiece(ReplyType::Utf8, 8, 5), Piece::Text);
    EXPECT_EQ(ClassifyPiece(ReplyType::Latin1, 8, 5), Piece::Text);
    EXPECT_EQ(ClassifyPiece(ReplyType::Utf8, 32, 5), Piece::Refused);  // a malformed piece
    EXPECT_EQ(ClassifyPiece(ReplyType::Utf8, 16, 5), Piece::Refused);
    EXPECT_EQ(ClassifyPiece(ReplyType::Other, 8, 5), Piece::Refused);  // INTEGER, ATOM, ...
    EXPECT_EQ(ClassifyPiece(ReplyType::Utf8, 8, 0), Piece::End);
    EXPECT_EQ(ClassifyPiece(ReplyType::Other, 8, 0), Piece::Refused);
}

TEST(X11SelectionText, TextStopsAtANulFitsAndIsUtf8) {
    using std::string_literals::operator""s;
    EXPECT_EQ(SelectionText(ReplyType::Utf8, "name\0garbage"s, 100), "name");
    EXPECT_EQ(SelectionText(ReplyType::Utf8, "\0garbage"s, 100), "");
    EXPECT_EQ(SelectionText(ReplyType::Latin1, "caf\xe9", 100), "caf\xc3\xa9");
    EXPECT_EQ(SelectionText(ReplyType::Latin1, "\xe9\xe9\xe9", 3), "\xc3\xa9");  // no half character
    EXPECT_EQ(SelectionText(ReplyType::Utf8, "ab\xe2\x82\xac", 4), "ab");
    EXPECT_EQ(SelectionText(ReplyType::Utf8, "abcdef", 3), "abc");
    EXPECT_EQ(SelectionText(ReplyType::Other, "\xff\xfe\0\1garbage"s, 100), "");
}

}  // namespace
