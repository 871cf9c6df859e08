// Text bytes as the platform shows them: bytes that form valid, shortest-form
// UTF-8 of a scalar value are that character; every other byte stands for its
// code page 437 character by itself. The one decoder and encoder of the
// platform (drawing, the entry field's caret and typing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv {

// The code page 437 character of a byte (0x00 shows as a blank).
char32_t Cp437Char(unsigned char b);
// Decodes the character at bytes[i] and advances i past it.
char32_t NextChar(std::string_view bytes, size_t& i);
// Bytes of the character at `s[pos]`: its UTF-8 sequence, or 1 for a byte
// that starts none; 0 at the end.
size_t Utf8SequenceLength(std::string_view s, size_t pos);
std::u32string DecodeText(std::string_view bytes);
// The same text as UTF-8.
std::string TextToUtf8(std::string_view bytes);
// Appends the UTF-8 bytes of a code point.
void AppendUtf8(std::string& out, char32_t c);
// Drops a UTF-8 character cut short at the end of `s` (a text read up to a
// limit of bytes).
void TrimPartialUtf8(std::string& s);

}  // namespace tv
