// What a selection owner's answer holds, judged from its type, format and
// bytes alone: only text of the types asked for is taken, up to its first
// NUL and as much as fits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv::x11 {

// The type of an answer, from its atom: UTF8_STRING, STRING (Latin-1), or
// anything else (INTEGER, ATOM, COMPOUND_TEXT, ...), which is not taken.
enum class ReplyType { Utf8, Latin1, Other };

// One answer, or one piece of an incremental transfer.
enum class Piece { Text, End, Refused };

// A piece of type `type` and `format` holding `length` items: text to keep,
// the empty piece that ends an incremental transfer, or something refused.
Piece ClassifyPiece(ReplyType type, int format, size_t length);

// The text for the field from the bytes of one answer (the pieces of an
// incremental one put together): cut at the first NUL, decoded from Latin-1
// when it is, at most maxBytes of UTF-8 without a character cut short.
std::string SelectionText(ReplyType type, std::string_view bytes, size_t maxBytes);

}  // namespace tv::x11
