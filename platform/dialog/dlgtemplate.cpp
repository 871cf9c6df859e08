// Bounds-checked parsing of binary dialog templates.
#include "platform/dialog/dlgtemplate.h"

#include <cstdio>

namespace tv {
namespace {

// Sizes of the stored records, not of the C++ structs: fields are read one by one at fixed
// offsets, so struct padding never matters.
constexpr size_t kHeaderSize = 14;
constexpr size_t kItemSize = 30;

// Assembles the value byte by byte, low byte first, so neither host byte order nor alignment of
// `p` matters: bytes 34 12 give 0x1234.
USHORT U16(const BYTE* p) { return USHORT(p[0] | (USHORT(p[1]) << 8)); }
ULONG U32(const BYTE* p) { return ULONG(U16(p)) | (ULONG(U16(p + 2)) << 16); }

// Always returns false so that a caller can report and leave in one statement. A negative `a`
// means no item is named, because 0 is the root item; a null `error` drops the text.
bool Fail(std::string* error, const char* what, long a = -1) {
    if (error) {
        char buf[160];
        if (a >= 0)
            std::snprintf(buf, sizeof buf, "invalid dialog template: %s (item %ld)", what, a);
        else
            std::snprintf(buf, sizeof buf, "invalid dialog template: %s", what);
        *error = buf;
    }
    return false;
}

// True when [off, off + len) lies within the first `cb` bytes.
bool InRange(size_t off, size_t len, size_t cb) { return off <= cb && len <= cb - off; }

}  // namespace

bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate* out, std::string* error) {
    if (!out) return Fail(error, "no place for the result");
    *out = DialogTemplate{};
    // The size test must come before the header reads below, which go up to byte 13.
    if (!data || size < kHeaderSize) return Fail(error, "shorter than its 14-byte header");

    DialogTemplate t;
    t.cbTemplate = U16(data);
    t.type = U16(data + 2);
    t.codepage = U16(data + 4);
    t.offadlgti = U16(data + 6);
    t.fsTemplateStatus = U16(data + 8);
    t.iItemFocus = U16(data + 10);
    t.coffPresParams = U16(data + 12);

    // From here on the template's own length is the limit, not `size`; bytes after it are ignored.
    const size_t cb = t.cbTemplate;
    if (cb < kHeaderSize) return Fail(error, "its length field is smaller than the header");
    if (cb > size) return Fail(error, "truncated: its length field exceeds the data");
    if (t.type != 0) return Fail(error, "unknown template type");
    if (t.offadlgti < kHeaderSize || !InRange(t.offadlgti, kItemSize, cb))
        return Fail(error, "the item array lies outside the template");

    // Items are stored depth first: each item's children follow it directly.
    // `pending` counts the items still to come; open[] holds the ancestors
    // whose children are not all read yet, with their remaining counts.
    const size_t maxItems = (cb - t.offadlgti) / kItemSize;
    struct Open {
        int index;
        size_t left;
    };
    std::vector<Open> open;
    size_t pending = 1;
    for (size_t i = 0; pending > 0; ++i) {
        // Also bounds the loop when child counts are too large: with 60 bytes of items, a root
        // claiming two children fails at i = 2, before its record is read.
        if (i >= maxItems) return Fail(error, "the item tree runs past the end of the template");
        const BYTE* p = data + t.offadlgti + i * kItemSize;
        DialogItem it;
        it.fsItemStatus = U16(p);
        it.cChildren = U16(p + 2);
        const USHORT cchClass = U16(p + 4);
        const USHORT offClass = U16(p + 6);
        const USHORT cchText = U16(p + 8);
        const USHORT offText = U16(p + 10);
        it.flStyle = U32(p + 12);
        // The cast restores the sign: a stored 0xFFFF is -1.
        it.x = SHORT(U16(p + 16));
        it.y = SHORT(U16(p + 18));
        it.cx = SHORT(U16(p + 20));
        it.cy = SHORT(U16(p + 22));
        it.id = U16(p + 24);
        it.offPresParams = U16(p + 26);
        it.offCtlData = U16(p + 28);

        const long idx = long(i);
        // With a zero name length, the offset field holds the class number itself.
        if (cchClass == 0) {
            it.classNumber = offClass;
        } else {
            if (!InRange(offClass, cchClass, cb)) return Fail(error, "class name outside the template", idx);
            it.className.assign(reinterpret_cast<const char*>(data + offClass), cchClass);
        }
        if (cchText > 0) {
            if (!InRange(offText, cchText, cb)) return Fail(error, "text outside the template", idx);
            it.text.assign(reinterpret_cast<const char*>(data + offText), cchText);
        }
        if (it.offPresParams != 0xFFFF && it.offPresParams >= cb)
            return Fail(error, "presentation parameters outside the template", idx);
        if (it.offCtlData != 0xFFFF && it.offCtlData >= cb)
            return Fail(error, "control data outside the template", idx);

        it.parent = open.empty() ? -1 : open.back().index;
        // The parent must be counted down before this item is pushed, or the item would use up its
        // own count. For a root with children A and B, where A has child A1, the parents come out
        // as -1, 0, 1, 0.
        if (!open.empty() && --open.back().left == 0) open.pop_back();
        if (it.cChildren > 0) open.push_back({int(i), it.cChildren});
        pending = pending - 1 + it.cChildren;
        t.items.push_back(std::move(it));
    }
    // The root has been read by now, so index 0 is always valid; 0xFFFF skips the test.
    if (t.iItemFocus != 0xFFFF && t.iItemFocus >= t.items.size()) return Fail(error, "the initial focus names no item");

    *out = std::move(t);
    return true;
}

}  // namespace tv
