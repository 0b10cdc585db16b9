#pragma once
// Code page 437 and Unicode: the glyph the terminal shows for each cell code, the code that
// typed or shown Unicode characters stand for, and UTF-8 encoding and decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Unicode glyph drawn for a CP437 code. 0, 32 and 255 give the space; 1-31 and 127 give the
// PC's picture glyphs (smiley, card suits, arrows, house), never control characters.
char32_t cp437_to_unicode(std::uint8_t code);

// The CP437 code of a Unicode character, when CP437 has it (a few look-alike characters, such as
// Greek beta for the sharp s, map to the same code). The space gives 32.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// Appends the UTF-8 bytes of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Result of reading one UTF-8 character from the start of some bytes.
struct Utf8Decode {
    enum class Status { complete, incomplete, invalid };
    Status status = Status::invalid;
    char32_t code_point = 0;
    std::size_t length = 0; // bytes used (1 for an invalid lead byte)
};

// Reads the first UTF-8 character of bytes (which must not be empty). Incomplete: the bytes are
// the valid start of a longer character.
Utf8Decode decode_utf8(std::string_view bytes);
