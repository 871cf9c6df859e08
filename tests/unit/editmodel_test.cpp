// The entry field's editing model, driven by short key scripts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/graphics/textcodec.h"

namespace {

// Runs space-separated steps: "t:X" types X, "p:X" pastes X (\n written as
// "\\n"), B backspace, D delete, < > Home End with an optional "S" prefix for
// Shift, A select all, "sel:a,c" sets anchor and caret.
void RunSteps(tv::EditModel& m, const std::string& steps) {
    std::istringstream in(steps);
    std::string s;
    while (in >> s) {
        const bool shift = s.size() > 1 && s[0] == 'S' && s[1] != ':';
        const std::string op = shift ? s.substr(1) : s;
        if (op.rfind("t:", 0) == 0) {
            m.typeChar(op.substr(2));
        } else if (op.rfind("p:", 0) == 0) {
            std::string t = op.substr(2);
            for (size_t i; (i = t.find("\\n")) != std::string::npos;) t.replace(i, 2, "\n");
            for (size_t i; (i = t.find("\\t")) != std::string::npos;) t.replace(i, 2, "\t");
            for (size_t i; (i = t.find('_')) != std::string::npos;) t[i] = ' ';
            m.paste(t);
        } else if (op.rfind("sel:", 0) == 0) {
            const size_t comma = op.find(',');
            m.setSelection(std::stoul(op.substr(4, comma - 4)), std::stoul(op.substr(comma + 1)));
        } else if (op == "B") {
            m.backspace();
        } else if (op == "D") {
            m.del();
        } else if (op == "<") {
            m.left(shift);
        } else if (op == ">") {
            m.right(shift);
        } else if (op == "Home") {
            m.home(shift);
        } else if (op == "End") {
            m.end(shift);
        } else if (op == "A") {
            m.selectAll();
        } else {
            FAIL() << "unknown step " << s;
        }
    }
}

struct Case {
    const char* start;
    size_t limit;
    const char* steps;
    const char* text;
    size_t anchor, caret;
};

TEST(EditModel, EditingScripts) {
    const Case cases[] = {
        // typing, caret moves, deleting
        {"", 10, "t:a t:b t:c", "abc", 3, 3},
        {"abc", 10, "< < t:X", "aXbc", 2, 2},
        {"abc", 10, "Home D", "bc", 0, 0},
        {"abc", 10, "B B", "a", 1, 1},
        {"abc", 10, "Home B", "abc", 0, 0},
        {"abc", 10, "End D", "abc", 3, 3},
        {"abc", 10, "Home > > >", "abc", 3, 3},
        // selections replace, collapse and delete
        {"hello", 10, "S< S< t:P", "helP", 4, 4},
        {"hello", 10, "SHome", "hello", 5, 0},
        {"hello", 10, "SHome D", "", 0, 0},
        {"hello", 10, "Home SEnd <", "hello", 0, 0},
        {"hello", 10, "Home SEnd >", "hello", 5, 5},
        {"hello", 10, "A B", "", 0, 0},
        {"hello", 10, "A t:x", "x", 1, 1},
        {"hello", 10, "sel:1,3 t:Z", "hZlo", 2, 2},
        {"hello", 10, "sel:4,99", "hello", 4, 5},
        // the limit: typing past it is refused, a paste is cut to fit
        {"12345", 5, "t:6", "12345", 5, 5},
        {"12345", 5, "Home t:0", "12345", 0, 0},
        {"12345", 5, "S< t:X", "1234X", 5, 5},
        {"123", 5, "p:abcdef", "123ab", 5, 5},
        {"123", 5, "Home p:abcdef", "ab123", 2, 2},
        {"123", 5, "A p:abcdef", "abcde", 5, 5},
        // paste keeps one line and drops control bytes
        {"", 20, "p:one\\ntwo", "one", 3, 3},
        {"", 20, "p:a\\tb_c", "ab c", 4, 4},
        // UTF-8 sequences move, delete and cut as one character
        {"a\xC3\xA9z", 10, "< < t:X", "aX\xC3\xA9z", 2, 2},
        {"a\xC3\xA9", 10, "B", "a", 1, 1},
        {"\xC3\xA9", 10, "Home D", "", 0, 0},
        {"", 3, "p:a\xE2\x82\xAC", "a", 1, 1},
        {"a\xC3\xA9", 10, "sel:2,2 t:Q", "aQ\xC3\xA9", 2, 2},  // inside a sequence: clamped before it
        // a byte that starts no valid sequence is a character of its own
        {"\xFF\xC3", 10, "B", "\xFF", 1, 1},
    };
    for (const Case& c : cases) {
        tv::EditModel m(c.limit);
        m.setText(c.start);
        RunSteps(m, c.steps);
        SCOPED_TRACE(std::string(c.start) + " | " + c.steps);
        EXPECT_EQ(m.text(), c.text);
        EXPECT_EQ(m.anchor(), c.anchor);
        EXPECT_EQ(m.caret(), c.caret);
        EXPECT_LE(m.text().size(), c.limit);
    }
}

TEST(EditModel, LimitCutsTextAndChangesAreReported) {
    tv::EditModel m(80);
    m.setText(std::string(100, 'x'));
    EXPECT_EQ(m.text().size(), 80u);
    EXPECT_TRUE(m.takeChanged());
    EXPECT_FALSE(m.takeChanged());
    m.left(false);
    EXPECT_FALSE(m.takeChanged()) << "moving the caret is no change";
    m.setLimit(10);
    EXPECT_EQ(m.text(), std::string(10, 'x'));
    EXPECT_LE(m.caret(), 10u);
    EXPECT_TRUE(m.takeChanged());
    EXPECT_FALSE(m.typeChar("y"));
    EXPECT_FALSE(m.takeChanged()) << "a refused key changes nothing";

    tv::EditModel c(10);
    for (const char* control : {"\t", "\r", "\x1b", "\x7f", ""}) EXPECT_FALSE(c.typeChar(control));
    EXPECT_EQ(c.text(), "");
}

TEST(EditModel, Utf8SequenceLengths) {
    struct {
        const char* s;
        size_t len;
    } cases[] = {
        {"a", 1},        {"\xC3\xA9", 2},     {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\xC0\xAF", 1}, {"\xE0\x80\xAF", 1}, {"\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 1},
        {"\x80", 1},     {"\xC3", 1},         {"\xE2\x82", 1},     {"\xFF", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(tv::Utf8SequenceLength(c.s, 0), c.len) << c.s;
    EXPECT_EQ(tv::Utf8SequenceLength("", 0), 0u);
}

}  // namespace
