// Key decoding: the bytes of xterm, tmux/screen, rxvt and the Linux console become PC key codes.
#include "console/console.h"
#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes all of bytes, as if input then paused, into the codes the program would read.
std::vector<int> decode_all(std::string_view bytes) {
    std::vector<int> codes;
    while (!bytes.empty()) {
        // The true says that input has paused, so an unfinished sequence is settled now instead of
        // waiting for more bytes.
        const KeyDecode key = decode_key(bytes, true);
        // Without this exit a decoder that consumes nothing would keep the loop running forever.
        if (key.consumed == 0) {
            ADD_FAILURE() << "no progress on " << testing::PrintToString(std::string(bytes));
            break;
        }
        // One key may give no code (a dropped sequence), one code, or two: an arrow key gives 0
        // and then 72.
        for (std::uint8_t code : key.codes) codes.push_back(code);
        bytes.remove_prefix(key.consumed);
    }
    return codes;
}

// The terminal name only labels failures. The bytes are a std::string because one case contains a
// NUL, and the codes are those of all keys in the bytes, joined.
struct KeyCase {
    const char* terminal;
    std::string bytes;
    std::vector<int> codes;
};

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesThePcCodes) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(decode_all(c.bytes), c.codes) << c.terminal << " " << testing::PrintToString(c.bytes);
}

// Extended keys give 0 followed by a second code, so three bytes such as Esc [ A become {0, 72}.
// Modifiers make no difference: "\x1b[1;5C" gives the same {0, 77} as "\x1b[C". The NUL case
// passes its length, since a plain literal would end at the NUL. An empty list means that the
// input is consumed without a code, as for the euro sign. The last case splits its literal because
// "\xffa" would be read as one hex escape.
const KeyCase key_cases[] = {
    // Plain keys.
    {"any", "a", {'a'}},
    {"any", "Z9 #", {'Z', '9', ' ', '#'}},
    {"any", "\r", {13}},
    {"any", "\n", {13}},
    {"any", "\t", {9}},
    {"any", "\x7f", {8}},
    {"any", "\b", {8}},
    {"any", "\x1b", {27}},
    {"any", "\x1b\x1b", {27, 27}},
    {"any", "\x1bx", {27, 'x'}},
    {"any", std::string("\0a", 2), {'a'}},
    // xterm, normal and application cursor modes.
    {"xterm", "\x1b[A", {0, 72}},
    {"xterm", "\x1b[B", {0, 80}},
    {"xterm", "\x1b[C", {0, 77}},
    {"xterm", "\x1b[D", {0, 75}},
    {"xterm", "\x1bOA", {0, 72}},
    {"xterm", "\x1bOD", {0, 75}},
    {"xterm", "\x1b[H", {0, 71}},
    {"xterm", "\x1b[F", {0, 79}},
    {"xterm", "\x1bOH", {0, 71}},
    {"xterm", "\x1bOF", {0, 79}},
    {"xterm", "\x1b[2~", {0, 82}},
    {"xterm", "\x1b[3~", {0, 83}},
    {"xterm", "\x1b[5~", {0, 73}},
    {"xterm", "\x1b[6~", {0, 81}},
    {"xterm", "\x1bOP", {0, 59}},
    {"xterm", "\x1bOQ", {0, 60}},
    {"xterm", "\x1bOR", {0, 61}},
    {"xterm", "\x1bOS", {0, 62}},
    {"xterm", "\x1b[15~", {0, 63}},
    {"xterm", "\x1b[17~", {0, 64}},
    {"xterm", "\x1b[18~", {0, 65}},
    {"xterm", "\x1b[19~", {0, 66}},
    {"xterm", "\x1b[20~", {0, 67}},
    {"xterm", "\x1b[21~", {0, 68}},
    {"xterm", "\x1b[23~", {0, 133}},
    {"xterm", "\x1b[24~", {0, 134}},
    {"xterm modified", "\x1b[1;5C", {0, 77}},
    {"xterm modified", "\x1b[1;2P", {0, 59}},
    {"xterm modified", "\x1b[3;5~", {0, 83}},
    {"xterm keypad", "\x1bOM", {13}},
    {"xterm keypad", "\x1bOp\x1bOy\x1bOk", {'0', '9', '+'}},
    // tmux and screen.
    {"screen", "\x1b[1~", {0, 71}},
    {"screen", "\x1b[4~", {0, 79}},
    {"screen", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
    // rxvt.
    {"rxvt", "\x1b[7~", {0, 71}},
    {"rxvt", "\x1b[8~", {0, 79}},
    // Linux console.
    {"linux", "\x1b[[A", {0, 59}},
    {"linux", "\x1b[[E", {0, 63}},
    {"linux", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
    // Unknown sequences are dropped whole; what follows them still counts.
    {"unknown", "\x1b[Zq", {'q'}},
    {"unknown", "\x1b[99~q", {'q'}},
    {"unknown", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"unknown", "\x1bOXq", {'q'}},
    // UTF-8 input becomes CP437 where CP437 has the character.
    {"utf-8", "\xc3\xa9", {130}},
    {"utf-8", "\xc3\x87\xc3\xbc", {128, 129}},
    {"utf-8", "\xe2\x96\x88", {219}},
    {"utf-8", "\xc2\xb0", {248}},
    {"utf-8", "\xe2\x82\xac", {}},
    {"utf-8",
     "\xff"
     "a",
     {'a'}},
};

// Each table entry runs as a test of its own, so one failure doesn't hide the others.
INSTANTIATE_TEST_SUITE_P(AllTerminals, KeyDecoding, testing::ValuesIn(key_cases));

// With no pause reported, a prefix must be left untouched: zero bytes consumed and no codes, so
// the caller can append what arrives next and decode again. For example, E2 96 still lacks the
// last byte of a three-byte character.
TEST(KeyDecoding, WaitsForTheRestOfAnUnfinishedKey) {
    for (std::string_view start :
         {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"}) {
        const KeyDecode key = decode_key(start, false);
        EXPECT_EQ(key.consumed, 0u) << testing::PrintToString(std::string(start));
        EXPECT_TRUE(key.codes.empty());
    }
}

// The same single byte gives nothing when the pause flag is false; only the pause makes it a key.
TEST(KeyDecoding, AnEscFollowedByAPauseIsTheEscKey) {
    const KeyDecode lone = decode_key("\x1b", true);
    EXPECT_EQ(lone.consumed, 1u);
    EXPECT_EQ(lone.codes, std::vector<std::uint8_t>{27});
    // Esc then '[' typed slowly: the Esc, then the '[' on its own.
    EXPECT_EQ(decode_all("\x1b["), (std::vector<int>{27, '['}));
}

// A complete sequence needs no pause to be accepted. Three of the four bytes are consumed and the
// q is left for the next call.
TEST(KeyDecoding, DecodesOnlyTheFirstKey) {
    const KeyDecode key = decode_key("\x1b[Aq", false);
    EXPECT_EQ(key.consumed, 3u);
    EXPECT_EQ(key.codes, (std::vector<std::uint8_t>{0, 72}));
}

} // namespace
