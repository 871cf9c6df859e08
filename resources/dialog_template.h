// The settings dialog template: its items as a table, and the constexpr
// serialiser that turns the table into the binary template the dialog manager
// loads (resource RT_DIALOG, IDD_SETTINGS).
//
// Binary layout, all numbers little-endian:
//   header, 14 bytes:
//     0 cbTemplate  2 type  4 codepage  6 offadlgti  8 fsTemplateStatus
//     10 iItemFocus  12 coffPresParams                         (USHORT each)
//   items, 30 bytes each, from offadlgti:
//     0 fsItemStatus  2 cChildren  4 cchClassName  6 offClassName
//     8 cchText  10 offText  12 flStyle (ULONG)  16 x  18 y  20 cx  22 cy
//     24 id  26 offPresParams  28 offCtlData
//   then the frame's text, the frame's control data and the texts of the
//   children in item order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/api.h"
#include "resources/ids.h"

namespace tvres {

using namespace std::string_view_literals;

inline constexpr std::size_t kDlgHeaderSize = 14;
inline constexpr std::size_t kDlgItemSize = 30;
inline constexpr USHORT kNoId = 0xFFFF;
inline constexpr USHORT kNone = 0xFFFF;  // no presentation parameters / control data

struct DlgRow {
    USHORT cls;             // predefined class number
    std::string_view text;  // the stored text bytes, without the terminator
    bool nul;               // a NUL follows the text (not for resource references)
    USHORT id;
    SHORT x, y, cx, cy;
    ULONG style;
};

// The icon control's text: marker 0xFF, then the resource id as a 16-bit value.
inline constexpr std::string_view kIconRef = "\xFF\x01\x01"sv;
static_assert(ID_RESOURCE == 0x0101);

// Frame's control data, kept as stored.
inline constexpr std::array<BYTE, 4> kFrameCtlData = {0x00, 0x81, 0x00, 0x00};

// clang-format off
inline constexpr std::array<DlgRow, 24> kSettingsItems = {{
//   class              text                                              NUL    id              x    y    cx   cy   style
    {WC_FRAME_NUM,      ""sv,                                             true,  0,              32,  32,  261, 143, WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER},
    {WC_STATIC_NUM,     ""sv,                                             true,  kNoId,          0,   0,   261, 143, WS_VISIBLE | WS_GROUP | SS_BKGNDFRAME | DT_CENTER},
    {WC_STATIC_NUM,     ""sv,                                             true,  kNoId,          1,   1,   259, 141, WS_VISIBLE | WS_GROUP | SS_HALFTONERECT | DT_CENTER},
    {WC_STATIC_NUM,     ""sv,                                             true,  kNoId,          4,   3,   253, 137, WS_VISIBLE | SS_BKGNDRECT | DT_CENTER},
    {WC_STATIC_NUM,     "Tirvasol - Fortune Cookie Thrower"sv,            true,  kNoId,          53,  125, 193, 8,   WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER},
    {WC_STATIC_NUM,     "A saying at a time, from your own cookie file"sv, true, kNoId,          53,  116, 193, 8,   WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER},
    {WC_STATIC_NUM,     kIconRef,                                         false, kNoId,          22,  118, 22,  16,  WS_VISIBLE | SS_ICON},
    {WC_STATIC_NUM,     "Cookie File"sv,                                  true,  kNoId,          13,  70,  237, 37,  WS_VISIBLE | WS_GROUP | SS_GROUPBOX},
    {WC_STATIC_NUM,     "File name:"sv,                                   true,  kNoId,          23,  89,  49,  8,   WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT},
    {WC_ENTRYFIELD_NUM, "TIRVASOL.DAT"sv,                                 true,  IDC_FILENAME,   81,  89,  160, 8,   WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL},
    {WC_BUTTON_NUM,     "Reverse characters"sv,                           true,  IDC_REVERSE,    25,  74,  107, 10,  WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {WC_BUTTON_NUM,     "Find File"sv,                                    true,  IDC_FINDFILE,   171, 72,  55,  13,  WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {WC_STATIC_NUM,     "Cookie Access"sv,                                true,  kNoId,          13,  27,  236, 37,  WS_VISIBLE | WS_GROUP | SS_GROUPBOX},
    {WC_STATIC_NUM,     "Access mode:"sv,                                 true,  kNoId,          29,  47,  62,  8,   WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT},
    {WC_BUTTON_NUM,     "Random"sv,                                       true,  IDC_RANDOM,     98,  46,  54,  10,  WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {WC_BUTTON_NUM,     "Sequential"sv,                                   true,  IDC_SEQUENTIAL, 159, 46,  66,  10,  WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {WC_STATIC_NUM,     "Refresh rate:"sv,                                true,  kNoId,          32,  36,  62,  8,   WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT},
    {WC_ENTRYFIELD_NUM, "30"sv,                                           true,  IDC_REFRESH,    99,  35,  38,  8,   WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL},
    {WC_BUTTON_NUM,     "seconds"sv,                                      true,  IDC_SECONDS,    147, 33,  48,  10,  WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {WC_BUTTON_NUM,     "minutes"sv,                                      true,  IDC_MINUTES,    199, 33,  48,  10,  WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {WC_BUTTON_NUM,     "OK"sv,                                           true,  IDC_OK,         17,  7,   38,  13,  WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {WC_BUTTON_NUM,     "Cancel"sv,                                       true,  IDC_CANCEL,     76,  7,   38,  13,  WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {WC_BUTTON_NUM,     "Move"sv,                                         true,  IDC_MOVE,       139, 7,   38,  13,  WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {WC_BUTTON_NUM,     "Close"sv,                                        true,  IDC_CLOSE,      203, 7,   38,  13,  WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
}};
// clang-format on

// Bytes a row's text takes in the template.
constexpr std::size_t StoredTextSize(const DlgRow& r) { return r.text.size() + (r.nul ? 1 : 0); }

template <std::size_t N>
constexpr std::size_t TemplateSize(const std::array<DlgRow, N>& rows) {
    std::size_t n = kDlgHeaderSize + N * kDlgItemSize + kFrameCtlData.size();
    for (const DlgRow& r : rows) n += StoredTextSize(r);
    return n;
}

namespace detail {
template <std::size_t S>
constexpr void Put16(std::array<BYTE, S>& b, std::size_t at, ULONG v) {
    b[at] = BYTE(v & 0xFF);
    b[at + 1] = BYTE((v >> 8) & 0xFF);
}
template <std::size_t S>
constexpr void Put32(std::array<BYTE, S>& b, std::size_t at, ULONG v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
}  // namespace detail

// Serialises the rows: item 0 is the frame, every other row one of its children.
template <std::size_t S, std::size_t N>
constexpr std::array<BYTE, S> BuildTemplate(const std::array<DlgRow, N>& rows) {
    static_assert(S <= 0xFFFF, "template sizes are 16-bit");
    using detail::Put16;
    using detail::Put32;
    std::array<BYTE, S> b{};
    Put16(b, 0, S);
    Put16(b, 2, 0);    // type
    Put16(b, 4, 437);  // codepage
    Put16(b, 6, kDlgHeaderSize);
    Put16(b, 8, 1);       // fsTemplateStatus
    Put16(b, 10, kNoId);  // no item named for the initial focus
    Put16(b, 12, 0);      // no presentation parameters

    std::size_t data = kDlgHeaderSize + N * kDlgItemSize;
    for (std::size_t i = 0; i < N; ++i) {
        const DlgRow& r = rows[i];
        const std::size_t at = kDlgHeaderSize + i * kDlgItemSize;
        Put16(b, at + 0, 0);                   // fsItemStatus
        Put16(b, at + 2, i == 0 ? N - 1 : 0);  // cChildren
        Put16(b, at + 4, 0);                   // class given by number
        Put16(b, at + 6, r.cls);
        Put16(b, at + 8, r.text.size());
        Put16(b, at + 10, data);
        Put32(b, at + 12, r.style);
        Put16(b, at + 16, USHORT(r.x));
        Put16(b, at + 18, USHORT(r.y));
        Put16(b, at + 20, USHORT(r.cx));
        Put16(b, at + 22, USHORT(r.cy));
        Put16(b, at + 24, r.id);
        Put16(b, at + 26, kNone);
        for (std::size_t k = 0; k < r.text.size(); ++k) b[data + k] = BYTE(r.text[k]);
        data += StoredTextSize(r);  // the NUL is already 0
        if (i == 0) {
            Put16(b, at + 28, data);
            for (std::size_t k = 0; k < kFrameCtlData.size(); ++k) b[data + k] = kFrameCtlData[k];
            data += kFrameCtlData.size();
        } else {
            Put16(b, at + 28, kNone);
        }
    }
    return b;
}

inline constexpr std::size_t kSettingsDialogBytes = TemplateSize(kSettingsItems);
inline constexpr std::array<BYTE, kSettingsDialogBytes> kSettingsDialogTemplate =
    BuildTemplate<kSettingsDialogBytes>(kSettingsItems);

}  // namespace tvres
