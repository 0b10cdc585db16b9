// The record decoder: bit order, the separator test between bytes, the carry-over, the
// 255-character working text, and records that cannot be decoded.

#include "bank/bank_format.h"
#include "bank/question_bank.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A code written out by hand: each character's bits in stream order.
struct HandCode {
    std::map<char, std::string> bits;

    CodeTable table() const {
        CodeTable t;
        t.entries.fill(inner_node);
        for (const auto& [c, code] : bits) {
            unsigned node = 1;
            for (const char b : code) node = 2 * node + (b == '1' ? 1u : 0u);
            t.entries[node] = static_cast<std::uint8_t>(c);
        }
        return t;
    }

    // The characters' bits packed least significant bit first.
    std::vector<std::uint8_t> encode(const std::string& characters) const {
        std::vector<std::uint8_t> bytes;
        unsigned count = 0;
        for (const char c : characters) {
            for (const char b : bits.at(c)) {
                if (count % 8 == 0) bytes.push_back(0);
                if (b == '1')
                    bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1u << (count % 8)));
                ++count;
            }
        }
        return bytes;
    }
};

// Every character one whole byte: the code of c is c's eight bits, most significant first, so
// the "@@@@" test falls after every character.
HandCode byte_code(const std::string& alphabet) {
    HandCode code;
    for (const char c : alphabet) {
        std::string b;
        for (int i = 7; i >= 0; --i) b += ((static_cast<unsigned char>(c) >> i) & 1u) ? '1' : '0';
        code.bits[c] = b;
    }
    return code;
}

// Seven letters and "@", three bits each.
HandCode three_bit_code() {
    HandCode code;
    const std::string characters = "@abcdefg";
    for (int i = 0; i < 8; ++i)
        code.bits[characters[static_cast<std::size_t>(i)]] =
            std::string{static_cast<char>('0' + ((i >> 2) & 1)),
                        static_cast<char>('0' + ((i >> 1) & 1)), static_cast<char>('0' + (i & 1))};
    return code;
}

std::array<std::uint8_t, record_buffer_size> buffer_of(const std::vector<std::uint8_t>& bytes,
                                                       std::uint8_t filler = 0) {
    std::array<std::uint8_t, record_buffer_size> buffer{};
    buffer.fill(filler);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

std::string five_at(const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, const std::string& e) {
    return a + "@@@@@" + b + "@@@@@" + c + "@@@@@" + d + "@@@@@" + e + "@@@@@";
}

void expect_fields(const Question& q, const std::string& text, const std::string& c1,
                   const std::string& c2, const std::string& c3, const std::string& hint) {
    EXPECT_EQ(q.text, text);
    EXPECT_EQ(q.choices[1], c1);
    EXPECT_EQ(q.choices[2], c2);
    EXPECT_EQ(q.choices[3], c3);
    EXPECT_EQ(q.hint, hint);
}

} // namespace

TEST(BankDecoder, BitsAreTakenLeastSignificantFirstAndCodesSpanBytes) {
    // a=000, b=11010 (five bits): "aab" puts b across the first byte boundary, "ab" ends b on
    // bit 7 of the first byte.
    HandCode code = three_bit_code();
    code.bits['b'] = "11010";
    code.bits['c'] = "11011";
    code.bits['d'] = "1110";
    code.bits['e'] = "1111";
    code.bits['a'] = "001";
    code.bits['@'] = "000";
    code.bits.erase('f');
    code.bits.erase('g');
    const std::string record = five_at("ab", "aab", "cdcd", "e", "abcde");
    const auto bytes = code.encode(record);
    // b ends on bit 7: a (bits 0-2) then b (bits 3-7), so the first byte read from bit 0 is
    // 0,0,1 then 1,1,0,1,0.
    ASSERT_EQ(bytes[0], 0b01011100);
    const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "ab", "aab", "cdcd", "e", "abcde");
}

TEST(BankDecoder, ACodeCanSpanSeveralBytes) {
    HandCode code;
    code.bits['@'] = "000";
    code.bits['x'] = "1111111111"; // ten bits
    code.bits['y'] = "01";
    const std::string record = five_at("xyx", "y", "x", "yy", "xxx");
    const auto bytes = code.encode(record);
    const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "xyx", "y", "x", "yy", "xxx");
}

TEST(BankDecoder, FiveAtSeparatorDecodesTheFieldsAtEveryBitAlignment) {
    // Shifting the record by one 3-bit character at a time moves every separator through each
    // alignment against the byte boundaries.
    const HandCode code = three_bit_code();
    std::string lead;
    for (int shift = 0; shift < 8; ++shift) {
        const std::string text = lead + "ab";
        const auto bytes = code.encode(five_at(text, "cd", "e", "fgf", "gab"));
        const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
        ASSERT_TRUE(decoded.well_formed) << "shift " << shift;
        expect_fields(decoded.question, text, "cd", "e", "fgf", "gab");
        lead += 'g';
    }
}

TEST(BankDecoder, FourAtSeparatorLosesTheNextCharacterOnlyWhenItSharesTheByte) {
    const HandCode code = three_bit_code();
    // "a" then "@@@@": the fourth "@" ends in the second byte (bit 14) and "b" ends in the third
    // (bit 17), so nothing is lost.
    auto bytes = code.encode("a@@@@bc@@@@@d@@@@@e@@@@@f@@@@@");
    DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "a", "bc", "d", "e", "f");

    // "aa" then "@@@@": the fourth "@" ends on bit 17 and "b" on bit 20, both in the third byte:
    // "b" is the character cut by the carry-over.
    bytes = code.encode("aa@@@@bc@@@@@d@@@@@e@@@@@f@@@@@");
    decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "aa", "c", "d", "e", "f");
}

TEST(BankDecoder, RunsOfFiveToSevenAtDecodeAsFiveAndEightCloseAnExtraEmptyField) {
    const HandCode code = byte_code("@abcdef");
    for (const std::string run : {"@@@@@", "@@@@@@", "@@@@@@@"}) {
        const auto bytes = code.encode("a" + run + "b" + run + "c@@@@@d@@@@@e@@@@@");
        const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
        ASSERT_TRUE(decoded.well_formed) << run.size();
        expect_fields(decoded.question, "a", "b", "c", "d", "e");
    }
    const auto bytes = code.encode("a@@@@@@@@b@@@@@c@@@@@d@@@@@e@@@@@");
    const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "a", "", "b", "c", "d");
}

TEST(BankDecoder, AnEmptyFieldInTheByteOfTheSeparatorBeforeItLosesItsSeparator) {
    // "@" is one bit, so the six "@" after the first separator's fourth (its fifth and the empty
    // field's five) all decode from the rest of that byte (bits 10..15): the carry-over drops
    // them all, and the six fields written read back as five, the empty one gone.
    HandCode code;
    code.bits = {{'@', "0"},   {'a', "100"},  {'b', "101"},
                 {'c', "110"}, {'d', "1110"}, {'e', "1111"}};
    const std::string record = "aa@@@@@" + five_at("", "b", "c", "d", "e");
    const auto bytes = code.encode(record);
    const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "aa", "b", "c", "d", "e");
}

TEST(BankDecoder, AtInsideAFieldDisappearsAndFourInARowEndTheField) {
    const HandCode code = byte_code("@abcdef");
    auto bytes = code.encode("a@b@@c@@@@@d@@@@@e@@@@@f@@@@@a@@@@@");
    DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, "abc", "d", "e", "f", "a");
}

TEST(BankDecoder, WorkingTextHolds255Characters) {
    const HandCode code = byte_code("@xabcd");
    // 251 characters and the first four "@" fill the working text exactly: the field decodes.
    const std::string longest(251, 'x');
    auto bytes = code.encode(five_at(longest, "a", "b", "c", "d"));
    ASSERT_LE(bytes.size(), static_cast<std::size_t>(record_buffer_size));
    DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.well_formed);
    expect_fields(decoded.question, longest, "a", "b", "c", "d");

    // One more and the fourth "@" is lost: no separator, the record is damaged.
    bytes = code.encode(five_at(std::string(252, 'x'), "a", "b", "c", "d"));
    decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size());
    EXPECT_FALSE(decoded.well_formed);
}

TEST(BankDecoder, AnythingAfterTheFifthSeparatorIsNeverLookedAt) {
    const HandCode code = three_bit_code();
    const auto bytes = code.encode(five_at("a", "b", "c", "d", "e"));
    // Bytes past the record are filled with ones; the walk through them would leave the table.
    const auto buffer = buffer_of(bytes, 0xFF);
    const Question q = decode_record(code.table(), buffer);
    expect_fields(q, "a", "b", "c", "d", "e");
}

TEST(BankDecoder, ASeparatorFoundOnlyInStaleBytesIsNotWellFormed) {
    const HandCode code = three_bit_code();
    const auto bytes = code.encode(five_at("ab", "cd", "e", "f", "gab"));
    // The record's bytes are all in the buffer, but only half of them were read this time.
    const DecodedRecord decoded = decode_record_bytes(code.table(), bytes.data(), bytes.size() / 2);
    EXPECT_FALSE(decoded.well_formed);
}

TEST(BankDecoder, AWalkPastNode3000StaysInsideTheTable) {
    // An empty table: every node is inner, so the walk passes 3000 after eleven bits.
    CodeTable empty;
    empty.entries.fill(inner_node);
    std::array<std::uint8_t, record_buffer_size> buffer{};
    buffer.fill(0xFF);
    EXPECT_FALSE(decode_record_bytes(empty, buffer.data(), buffer.size()).well_formed);

    // A table whose only leaf sits at node 3000, reached and then left behind.
    CodeTable deep = empty;
    deep.entries[3000] = 'q';
    buffer.fill(0);
    EXPECT_FALSE(decode_record_bytes(deep, buffer.data(), buffer.size()).well_formed);
}

TEST(BankDecoder, ADamagedRecordDecodesToAQuestionSayingSo) {
    CodeTable empty;
    empty.entries.fill(inner_node);
    std::array<std::uint8_t, record_buffer_size> buffer{};
    const Question q = decode_record(empty, buffer);
    EXPECT_NE(q.text.find("could not be read"), std::string::npos) << q.text;
    EXPECT_EQ(q.text.find('Z'), std::string::npos) << "no line-break marks in the stand-in";
    EXPECT_FALSE(q.hint.empty());
    EXPECT_NE(q.choices[1], q.choices[2]);
    EXPECT_NE(q.choices[1], q.choices[3]);
    EXPECT_NE(q.choices[2], q.choices[3]);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(q.choices[i].empty());

    const Question named = unreadable_question("QIB.hfM", 17);
    EXPECT_NE(named.text.find("record 17 of QIB.hfM"), std::string::npos) << named.text;
}
