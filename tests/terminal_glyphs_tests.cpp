// CP437 glyphs on a Unicode terminal, and UTF-8 both ways.
#include "console/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437Glyphs, KnownCodesDrawAsTheirPcGlyphs) {
    struct Case {
        // An int, not a byte, so that a failure message prints the code as a number; the cast to a
        // byte comes only at the call.
        int code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},   {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {8, U'◘'},   {9, U'○'},
        {10, U'◙'},  {13, U'♪'},  {15, U'☼'},  {16, U'►'},  {17, U'◄'},  {21, U'§'},  {24, U'↑'},
        {27, U'←'},  {31, U'▼'},  {32, U' '},  {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'},
        {155, U'¢'}, {158, U'₧'}, {176, U'░'}, {179, U'│'}, {196, U'─'}, {201, U'╔'}, {205, U'═'},
        {219, U'█'}, {220, U'▄'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {227, U'π'}, {236, U'∞'},
        {248, U'°'}, {250, U'·'}, {253, U'²'}, {254, U'■'}, {255, U' '},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(c.code)), c.glyph)
            << "code " << c.code;
}

// Control characters would move the cursor or be swallowed by a terminal, so each of the 256 codes
// must give a printable glyph.
TEST(Cp437Glyphs, NoCodeDrawsAsAControlCharacterAndGlyphsAreDistinct) {
    std::set<char32_t> seen;
    for (int code = 0; code < 256; ++code) {
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        EXPECT_GE(glyph, U' ') << "code " << code;
        // DEL lies above space and would pass the check before this one, so it needs its own.
        EXPECT_NE(glyph, U'\x7F') << "code " << code;
        // Codes 0, 32 and 255 all draw as a space, so they are left out of the duplicate check;
        // insert reports false for a glyph already seen.
        if (code != 0 && code != 32 && code != 255) {
            EXPECT_TRUE(seen.insert(glyph).second) << "code " << code;
        }
    }
}

TEST(Cp437Glyphs, EveryVisibleGlyphMapsBackToItsCode) {
    // Stops short of 0 and 255: their glyph is a space, which maps back to 32.
    for (int code = 1; code < 255; ++code) {
        const auto back = cp437_from_unicode(cp437_to_unicode(static_cast<std::uint8_t>(code)));
        ASSERT_TRUE(back.has_value()) << "code " << code;
        EXPECT_EQ(*back, code);
    }
    // Two extra ways in, which the round trip can't reach: 225 draws as ß and 255 as a plain
    // space, yet β and the no-break space still find them.
    EXPECT_EQ(cp437_from_unicode(U'β'), std::optional<std::uint8_t>(225));
    EXPECT_EQ(cp437_from_unicode(U'\u00A0'), std::optional<std::uint8_t>(255));
    EXPECT_FALSE(cp437_from_unicode(U'€').has_value());
    EXPECT_FALSE(cp437_from_unicode(U'漢').has_value());
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
    // One character for each encoded length, from one byte to four.
    for (char32_t code_point : {U'A', U'é', U'─', U'😀'}) {
        std::string bytes;
        append_utf8(bytes, code_point);
        const Utf8Decode decoded = decode_utf8(bytes);
        EXPECT_EQ(decoded.status, Utf8Decode::Status::complete);
        EXPECT_EQ(decoded.code_point, code_point);
        EXPECT_EQ(decoded.length, bytes.size());
        if (bytes.size() > 1) {
            // A cut sequence is told apart from a bad one: E2 94 without its 80 may still become ─
            // when more bytes arrive.
            EXPECT_EQ(decode_utf8(bytes.substr(0, bytes.size() - 1)).status,
                      Utf8Decode::Status::incomplete);
        }
    }
}

TEST(Utf8, RejectsMalformedBytes) {
    // In order: a lone continuation byte, two overlong forms, a lead byte followed by an ordinary
    // character, a lead byte beyond the Unicode range, and a surrogate.
    const std::string cases[] = {"\x80",  "\xC0\x80",         "\xE0\x80\x80",
                                 "\xC3(", "\xF5\x80\x80\x80", "\xED\xA0\x80"};
    for (const std::string& bytes : cases) {
        const Utf8Decode decoded = decode_utf8(bytes);
        EXPECT_EQ(decoded.status, Utf8Decode::Status::invalid) << testing::PrintToString(bytes);
        // Only the first byte is given up, so in C3 followed by '(' the '(' can still be decoded
        // by the next call.
        EXPECT_EQ(decoded.length, 1u);
    }
}

} // namespace
