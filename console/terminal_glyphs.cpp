/*
 * Converts between single-byte cell codes, Unicode code points and UTF-8 bytes. One 256-entry
 * table serves both directions: drawing indexes it by code, and typed input searches it backwards
 * after trying a short list of look-alikes. The UTF-8 encoder and decoder are independent of that
 * table and keep no state, so a caller with partial input must hold the bytes itself and call
 * again.
 */
#include "console/terminal_glyphs.h"

#include <array>

namespace {

// Row by row, 16 codes each, the glyphs of codes 0..255.
constexpr std::u32string_view glyph_rows = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
                                           U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
                                           U" !\"#$%&'()*+,-./"
                                           U"0123456789:;<=>?"
                                           U"@ABCDEFGHIJKLMNO"
                                           U"PQRSTUVWXYZ[\\]^_"
                                           U"`abcdefghijklmno"
                                           U"pqrstuvwxyz{|}~⌂"
                                           U"ÇüéâäàåçêëèïîìÄÅ"
                                           U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                           U"áíóúñÑªº¿⌐¬½¼¡«»"
                                           U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                           U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                           U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                           U"αßΓπΣσµτΦΘΩδ∞φε∩"
                                           U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// A dropped or doubled character in the rows fails the build here. It also keeps every
// std::uint8_t a valid index, so the lookup needs no range check.
static_assert(glyph_rows.size() == 256, "one glyph per code");

// Characters that CP437 shows with the glyph of another character.
struct Alias {
    char32_t code_point;
    std::uint8_t code;
};
// These map one way only: U+03B2 gives 225, but 225 gives back the sharp s of the table.
constexpr std::array<Alias, 7> aliases{{
    {U'\u00A0', 255}, // no-break space
    {U'\u03B2', 225}, // Greek beta, drawn as the sharp s
    {U'\u03BC', 230}, // Greek mu, drawn as the micro sign
    {U'\u2126', 234}, // ohm sign
    {U'\u2208', 238}, // element of
    {U'\u2205', 237}, // empty set
    {U'\u2219', 249}, // bullet operator
}};

} // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
    return glyph_rows[code];
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
    // The table holds the space at 0, 32 and 255. The search below skips all three, so without
    // this line a typed space would find no code.
    if (code_point == U' ') return std::uint8_t{32};
    for (const Alias& alias : aliases)
        if (alias.code_point == code_point) return alias.code;
    for (std::size_t code = 1; code < 255; ++code)
        if (code != 32 && glyph_rows[code] == code_point) return static_cast<std::uint8_t>(code);
    return std::nullopt;
}

// The lead byte carries the length and the top bits, each later byte six more. U+2588 takes the
// three-byte branch and becomes E2 96 88.
void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [](char32_t value) {
        return static_cast<char>(static_cast<unsigned char>(value));
    };
    if (code_point < 0x80) {
        out += byte(code_point);
    } else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    } else {
        out += byte(0xF0 | (code_point >> 18));
        out += byte(0x80 | ((code_point >> 12) & 0x3F));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}

Utf8Decode decode_utf8(std::string_view bytes) {
    Utf8Decode result;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        return {Utf8Decode::Status::complete, lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF end here. The status is still its default,
        // invalid, and the length of 1 lets the caller step past the byte.
        result.length = 1;
        return result;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Bytes already present are checked before running out counts as incomplete: E2 alone is
        // incomplete, while E2 41 is invalid.
        if (i >= bytes.size()) return {Utf8Decode::Status::incomplete, 0, 0};
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is given up, so the byte that broke the sequence is decoded
            // afresh next time.
            result.length = 1;
            return result;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length, this rejects overlong forms: E0 80 80 yields 0, below the 0x800 that
    // three bytes must reach.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        result.length = 1;
        return result;
    }
    return {Utf8Decode::Status::complete, value, length};
}
