/*
 * Decides whether a selection reply is usable, then turns the collected bytes into bounded UTF-8;
 * neither function keeps state.
 */
#include "platform/display/x11/selection_text.h"

#include "platform/graphics/textcodec.h"

namespace tv::x11 {

Piece ClassifyPiece(ReplyType type, int format, size_t length) {
    if (type == ReplyType::Other) return Piece::Refused;
    // Tested before the format, so an empty text reply counts as the end whatever its format.
    if (length == 0) return Piece::End;
    return format == 8 ? Piece::Text : Piece::Refused;
}

std::string SelectionText(ReplyType type, std::string_view bytes, size_t maxBytes) {
    if (type == ReplyType::Other) return {};
    if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string out;
    if (type == ReplyType::Latin1) {
        for (unsigned char c : bytes.substr(0, maxBytes)) AppendUtf8(out, c);  // Latin-1 bytes are code points
    } else {
        out.assign(bytes.substr(0, maxBytes));
    }
    // Latin-1 bytes from 0x80 up take two bytes each: with maxBytes 3, two of them make 4, cut to
    // 3, then trimmed to 2.
    if (out.size() > maxBytes) out.resize(maxBytes);
    TrimPartialUtf8(out);
    return out;
}

}  // namespace tv::x11
