// The settings dialog template as stored bytes, and the template parser.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/dialog/dlgtemplate.h"
#include "resources/resource_data.h"

namespace {

// Checks the stored settings dialog twice against one table of expected items: first as raw bytes,
// then as the parser's result. Two little-endian readers decode the bytes without the parser, so a
// parser error cannot hide a wrong byte. A small builder lays out a nested template of its own:
// records first, then texts, then the header once the total is known. The remaining tests shorten,
// patch or randomly damage copies of the real template and expect either a refusal with a message
// or a result that stays within the buffer's size.
USHORT U16(const BYTE* p) { return USHORT(p[0] | (p[1] << 8)); }
// The low word comes first: bytes 80 00 00 14 give 0x0080 and 0x1400, so 0x14000080. The high word
// is widened before the shift, because a USHORT would be promoted to int and a set top bit would
// overflow it.
ULONG U32(const BYTE* p) { return ULONG(U16(p)) | (ULONG(U16(p + 2)) << 16); }

// One row per item in template order, the row index being the item number. A null text means that
// the wording is not compared with a fixed string.
struct Expected {
    USHORT cls;
    const char* text;
    USHORT id;
    SHORT x, y, cx, cy;
    ULONG style;
};

// The dialog as it must come out, written out independently of the resource source.
const Expected kRows[24] = {
    {1, "", 0, 32, 32, 261, 143, 0x14000080},
    {5, "", 0xFFFF, 0, 0, 261, 143, 0x8001010A},
    {5, "", 0xFFFF, 1, 1, 259, 141, 0x80010106},
    {5, "", 0xFFFF, 4, 3, 253, 137, 0x80000107},
    {5, "Tirvasol - Fortune Cookie Thrower", 0xFFFF, 53, 125, 193, 8, 0x80010101},
    {5, nullptr, 0xFFFF, 53, 116, 193, 8, 0x80010101},  // second title line: free wording
    {5, "\xFF\x01\x01", 0xFFFF, 22, 118, 22, 16, 0x80000003},
    {5, "Cookie File", 0xFFFF, 13, 70, 237, 37, 0x80010002},
    {5, "File name:", 0xFFFF, 23, 89, 49, 8, 0x80010001},
    {6, "TIRVASOL.DAT", 258, 81, 89, 160, 8, 0x8002000C},
    {3, "Reverse characters", 259, 25, 74, 107, 10, 0x80020002},
    {3, "Find File", 265, 171, 72, 55, 13, 0x80020000},
    {5, "Cookie Access", 0xFFFF, 13, 27, 236, 37, 0x80010002},
    {5, "Access mode:", 0xFFFF, 29, 47, 62, 8, 0x80010001},
    {3, "Random", 260, 98, 46, 54, 10, 0x80020004},
    {3, "Sequential", 261, 159, 46, 66, 10, 0x80020004},
    {5, "Refresh rate:", 0xFFFF, 32, 36, 62, 8, 0x80010001},
    {6, "30", 262, 99, 35, 38, 8, 0x8002000C},
    {3, "seconds", 263, 147, 33, 48, 10, 0x80020004},
    {3, "minutes", 264, 199, 33, 48, 10, 0x80020004},
    {3, "OK", 266, 17, 7, 38, 13, 0x80030000},
    {3, "Cancel", 267, 76, 7, 38, 13, 0x80020000},
    {3, "Move", 268, 139, 7, 38, 13, 0x80020000},
    {3, "Close", 269, 203, 7, 38, 13, 0x80020000},
};

// The header takes 14 bytes and an item record 30, so item 6 starts at 14 + 180 = 194.
const BYTE* Item(int i) { return kSettingsDialog + 14 + 30 * i; }

TEST(SettingsTemplateBytes, HeaderAndTotalLength) {
    const BYTE* b = kSettingsDialog;
    // This is an ASSERT because the fixed offsets read in these tests lie below 734, the end of
    // the 24 item records.
    ASSERT_GE(kSettingsDialogSize, 734u);
    EXPECT_EQ(U16(b + 0), kSettingsDialogSize);  // cbTemplate: the true total
    EXPECT_EQ(U16(b + 2), 0);                    // type
    EXPECT_EQ(U16(b + 4), 437);                  // codepage
    EXPECT_EQ(U16(b + 6), 14);                   // offadlgti
    EXPECT_EQ(U16(b + 8), 1);                    // fsTemplateStatus
    EXPECT_EQ(U16(b + 10), 0xFFFF);              // iItemFocus
    EXPECT_EQ(U16(b + 12), 0);                   // coffPresParams
}

// Every item field at its byte offset, and every text packed behind the item
// array in item order: frame text, the frame's control data, then items 1..23.
TEST(SettingsTemplateBytes, ItemsAndTextsAtTheirOffsets) {
    // Holds the offset at which the next text must begin; it starts right behind the last item
    // record.
    size_t next = 14 + 24 * 30;
    EXPECT_EQ(next, 734u);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const BYTE* p = Item(i);
        const Expected& e = kRows[i];
        EXPECT_EQ(U16(p + 0), 0);                // fsItemStatus
        // The frame counts all 23 other items as its direct children, and those have none
        // themselves, so the tree is flat.
        EXPECT_EQ(U16(p + 2), i == 0 ? 23 : 0);  // cChildren
        EXPECT_EQ(U16(p + 4), 0);                // class by number
        EXPECT_EQ(U16(p + 6), e.cls);
        EXPECT_EQ(U32(p + 12), e.style);
        EXPECT_EQ(SHORT(U16(p + 16)), e.x);
        EXPECT_EQ(SHORT(U16(p + 18)), e.y);
        EXPECT_EQ(SHORT(U16(p + 20)), e.cx);
        EXPECT_EQ(SHORT(U16(p + 22)), e.cy);
        EXPECT_EQ(U16(p + 24), e.id);
        EXPECT_EQ(U16(p + 26), 0xFFFF);  // offPresParams

        const USHORT cch = U16(p + 8), off = U16(p + 10);
        // Equality leaves no room for gaps, overlaps or another text order.
        EXPECT_EQ(off, next);
        // Stops here on a bad length, since the string below copies cch bytes starting at off.
        ASSERT_LE(size_t(off) + cch, kSettingsDialogSize);
        const std::string text(reinterpret_cast<const char*>(kSettingsDialog + off), cch);
        if (e.text) {
            EXPECT_EQ(text, e.text);
        } else {
            EXPECT_GT(cch, 10);  // a real line of words
            EXPECT_EQ(text.find('\0'), std::string::npos);
        }
        // Item 6 holds the three bytes FF 01 01, a resource reference instead of words. Its length
        // alone bounds it, and no NUL is expected behind it.
        const bool iconRef = i == 6;
        if (!iconRef) {
            EXPECT_EQ(kSettingsDialog[off + cch], 0) << "text ends with its NUL";
        }
        // The length leaves out the NUL, which is added here. The empty frame text at 734 moves
        // next to 735, the four control bytes move it to 739, and item 1's text must start there.
        next = size_t(off) + cch + (iconRef ? 0 : 1);
        if (i == 0) {
            EXPECT_EQ(U16(p + 28), next);  // frame control data right behind its text
            const BYTE ctl[4] = {0x00, 0x81, 0x00, 0x00};
            EXPECT_EQ(std::memcmp(kSettingsDialog + next, ctl, 4), 0);
            next += 4;
        } else {
            EXPECT_EQ(U16(p + 28), 0xFFFF);  // offCtlData
        }
    }
    EXPECT_EQ(next, kSettingsDialogSize) << "nothing after the last text";
}

TEST(DialogTemplateParser, ReadsBackTheSettingsDialog) {
    tv::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(tv::ParseDialogTemplate(kSettingsDialog, kSettingsDialogSize, &t, &err)) << err;
    EXPECT_EQ(t.codepage, 437);
    EXPECT_EQ(t.fsTemplateStatus, 1);
    EXPECT_EQ(t.iItemFocus, 0xFFFF);
    ASSERT_EQ(t.items.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const tv::DialogItem& it = t.items[i];
        const Expected& e = kRows[i];
        // Classes are given by number in this template, so the name has to stay empty.
        EXPECT_TRUE(it.className.empty());
        EXPECT_EQ(it.classNumber, e.cls);
        if (e.text) {
            EXPECT_EQ(it.text, e.text);
        }
        EXPECT_EQ(it.id, e.id);
        EXPECT_EQ(it.x, e.x);
        EXPECT_EQ(it.y, e.y);
        EXPECT_EQ(it.cx, e.cx);
        EXPECT_EQ(it.cy, e.cy);
        EXPECT_EQ(it.flStyle, e.style);
        // The parent is an index into items, with -1 for the frame, which has none.
        EXPECT_EQ(it.parent, i == 0 ? -1 : 0);
    }
    USHORT id = 0;
    // The two bytes after the FF are both 01, which makes 0x0101 = 257. Ordinary text, such as the
    // title in item 4, must be turned down.
    EXPECT_TRUE(tv::DialogTextResourceId(t.items[6].text, &id));
    EXPECT_EQ(id, 257);
    EXPECT_FALSE(tv::DialogTextResourceId(t.items[4].text, &id));
}

// A small template builder for the parser's own cases.
struct Builder {
    // Room for the header, which finish() fills in when the total length is known.
    std::vector<BYTE> b = std::vector<BYTE>(14, 0);
    void put16(size_t at, USHORT v) {
        b[at] = BYTE(v);
        b[at + 1] = BYTE(v >> 8);
    }
    // Appends one zeroed record and returns its offset. Call it in depth-first order, with an
    // item's children directly behind it; children counts direct children only. The text waits in
    // the list, because the records must stay adjacent and its offset is not known yet.
    size_t addItem(USHORT children, USHORT cls, const std::string& text) {
        const size_t at = b.size();
        b.resize(at + 30, 0);
        put16(at + 2, children);
        put16(at + 6, cls);
        put16(at + 8, USHORT(text.size()));
        // Keeps an offset and not a pointer, since b may move when it grows.
        texts.push_back({at, text});
        put16(at + 26, 0xFFFF);
        put16(at + 28, 0xFFFF);
        return at;
    }
    // Call once, after the last addItem(): a second call would append the texts again.
    std::vector<BYTE> finish() {
        for (auto& [at, text] : texts) {
            put16(at + 10, USHORT(b.size()));
            b.insert(b.end(), text.begin(), text.end());
            b.push_back(0);
        }
        put16(0, USHORT(b.size()));
        put16(4, 437);
        put16(6, 14);
        put16(10, 0xFFFF);
        return b;
    }
    std::vector<std::pair<size_t, std::string>> texts;
};

TEST(DialogTemplateParser, NestedChildrenGetTheirParents) {
    Builder bld;
    bld.addItem(2, 1, "");   // 0: frame with two children
    bld.addItem(2, 5, "a");  // 1: a child with two children of its own
    bld.addItem(0, 5, "b");  // 2
    bld.addItem(0, 5, "c");  // 3
    bld.addItem(0, 3, "d");  // 4: second child of the frame
    const std::vector<BYTE> bytes = bld.finish();
    tv::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(tv::ParseDialogTemplate(bytes.data(), bytes.size(), &t, &err)) << err;
    ASSERT_EQ(t.items.size(), 5u);
    // Item 1 uses up items 2 and 3 as its own two children, so item 4 falls back to the frame,
    // whose second child it is.
    const int parents[5] = {-1, 0, 1, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.items[i].parent, parents[i]) << i;
    EXPECT_EQ(t.items[4].text, "d");
}

TEST(DialogTemplateParser, RefusesEveryTruncation) {
    std::vector<BYTE> bytes(kSettingsDialog, kSettingsDialog + kSettingsDialogSize);
    tv::DialogTemplate t;
    std::string err;
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Exactly n bytes on the heap, so a read past them is caught by ASan.
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + n);
        // Cleared so that the message checked below must come from this cut and not from an
        // earlier one.
        err.clear();
        EXPECT_FALSE(tv::ParseDialogTemplate(cut.data(), cut.size(), &t, &err)) << n;
        EXPECT_FALSE(err.empty());
        EXPECT_TRUE(t.items.empty());
    }
}

// Each case overwrites one 16-bit field of an otherwise valid template, so a refusal can be put
// down to that field.
TEST(DialogTemplateParser, RefusesBrokenFields) {
    const std::vector<BYTE> good(kSettingsDialog, kSettingsDialog + kSettingsDialogSize);
    struct Case {
        const char* what;
        size_t at;
        USHORT value;
    };
    const size_t item5 = 14 + 5 * 30;
    const Case cases[] = {
        {"length below the header", 0, 13},
        {"length beyond the data", 0, USHORT(good.size() + 1)},
        {"unknown type", 2, 1},
        {"item array inside the header", 6, 2},
        {"item array past the end", 6, USHORT(good.size() - 10)},
        {"more children than the template holds", 14 + 2, 0xFFFF},
        {"text past the end", item5 + 10, USHORT(good.size() - 3)},
        {"text offset beyond the template", item5 + 10, 0xFFF0},
        {"class name past the end", item5 + 4, 0x2000},
        {"control data outside", item5 + 28, USHORT(good.size())},
        {"presentation parameters outside", item5 + 26, 0x8000},
        {"focus on a missing item", 10, 24},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bad = good;
        // Written low byte first, as U16 reads it.
        bad[c.at] = BYTE(c.value);
        bad[c.at + 1] = BYTE(c.value >> 8);
        tv::DialogTemplate t;
        std::string err;
        EXPECT_FALSE(tv::ParseDialogTemplate(bad.data(), bad.size(), &t, &err)) << c.what;
        EXPECT_NE(err.find("dialog template"), std::string::npos) << c.what;
    }
    tv::DialogTemplate t;
    std::string err;
    EXPECT_FALSE(tv::ParseDialogTemplate(nullptr, 0, &t, &err));
}

// Random damage to the real template: every outcome is either a clean refusal
// or a parse whose texts all come from inside the buffer (ASan watches reads).
TEST(DialogTemplateParser, SurvivesRandomDamage) {
    const std::vector<BYTE> good(kSettingsDialog, kSettingsDialog + kSettingsDialogSize);
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bad = good;
        const int hits = 1 + int(rng() % 8);
        // Offsets 0 to 759 cover the header, the item records up to 733 and the first 26 bytes
        // behind them, where damage changes lengths and offsets and not just wording.
        for (int h = 0; h < hits; ++h) bad[rng() % 760] = BYTE(rng());
        // About one round in four is also cut, to anything from no bytes to one less than the
        // whole.
        bad.resize(rng() % 4 == 0 ? rng() % bad.size() : bad.size());
        tv::DialogTemplate t;
        std::string err;
        if (tv::ParseDialogTemplate(bad.data(), bad.size(), &t, &err)) {
            // A record takes 30 bytes, so a buffer cannot hold more items than this.
            EXPECT_LE(t.items.size(), bad.size() / 30);
            for (const auto& it : t.items) EXPECT_LE(it.text.size() + it.className.size(), bad.size());
        } else {
            EXPECT_FALSE(err.empty());
        }
    }
}

}  // namespace
