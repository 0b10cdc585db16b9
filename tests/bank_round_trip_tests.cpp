// Pack then decode: the bank writer's code and records against the program's reader, over many
// generated questions.

#include "bank/bank_format.h"
#include "shell/bank_checks.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "tools/pack/bank_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A random field of 1..max_length characters drawn from alphabet.
std::string random_field(std::mt19937& random, const std::string& alphabet,
                         std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(1, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string field(length(random), ' ');
    for (char& c : field) c = alphabet[pick(random)];
    return field;
}

// Every byte a field may hold: all but "@" and "`".
std::string every_codable_byte() {
    std::string alphabet;
    for (int c = 0; c < 256; ++c)
        if (c != '@' && c != '`') alphabet += static_cast<char>(c);
    return alphabet;
}

std::array<std::vector<Question>, 4> random_bank(std::mt19937& random, const std::string& alphabet,
                                                 int per_level) {
    std::array<std::vector<Question>, 4> levels;
    for (auto& level : levels)
        for (int n = 0; n < per_level; ++n) {
            Question q;
            q.text = random_field(random, alphabet, 251);
            for (int i = 1; i <= 3; ++i) q.choices[i] = random_field(random, alphabet, 77);
            q.hint = random_field(random, alphabet, 247);
            level.push_back(q);
        }
    return levels;
}

void expect_same(const Question& got, const Question& want, const std::string& where) {
    EXPECT_EQ(got.text, want.text) << where;
    EXPECT_EQ(got.choices, want.choices) << where;
    EXPECT_EQ(got.hint, want.hint) << where;
}

} // namespace

TEST(BankRoundTrip, GeneratedBanksReadBackThroughTheProgramsReader) {
    std::mt19937 random(20261220);
    // A whole byte range, letters only (short codes), and a skewed mix that drives some codes
    // to the longest length.
    std::string skewed(2000, 'e');
    skewed += every_codable_byte();
    const std::vector<std::string> alphabets = {every_codable_byte(), "abcdefghij", skewed, "xy"};
    for (const std::string& alphabet : alphabets) {
        const auto levels = random_bank(random, alphabet, 60);
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, levels);
        console_start_headless();
        auto state = make_started_state();
        ASSERT_EQ(run_headless([&] { load_test_bank(*state, directory); }).end, RunEnd::returned);
        for (int level = 1; level <= 4; ++level)
            for (int n = 1; n <= 60; ++n) {
                Question q;
                ASSERT_EQ(run_headless([&] { q = read_record(state->bank, level, n); }).end,
                          RunEnd::returned);
                expect_same(q, levels[level - 1][n - 1],
                            "alphabet size " + std::to_string(alphabet.size()) + " level " +
                                std::to_string(level) + " record " + std::to_string(n));
                if (HasFailure()) return;
            }
    }
}

TEST(BankRoundTrip, CodesAreThreeToElevenBitsWithLeavesWithinTheTable) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        CharacterCounts counts{};
        // Anything from one character to all 255, with counts from flat to very steep.
        const int characters = 1 + static_cast<int>(random() % 255);
        std::string alphabet = every_codable_byte();
        std::shuffle(alphabet.begin(), alphabet.end(), random);
        for (int i = 0; i < characters; ++i)
            counts[static_cast<std::uint8_t>(alphabet[static_cast<std::size_t>(i)])] =
                trial % 2 ? 1 + random() % 1000 : std::uint64_t{1} << (i % 40);
        const PrefixCode code = build_prefix_code(counts);
        const CodeTableText table = parse_code_table(code_table_text(code));
        ASSERT_EQ(table.bad_pair, 0);
        for (int c = 0; c < 256; ++c) {
            const auto at = static_cast<std::size_t>(c);
            ASSERT_EQ(code.length[at] > 0, counts[at] > 0) << c;
            if (counts[at] == 0) continue;
            ASSERT_GE(code.length[at], shortest_code_bits);
            ASSERT_LE(code.length[at], longest_code_bits);
            ASSERT_LE(code.node[at], code_table_size);
            ASSERT_EQ(code.node[at] >> code.length[at], 1u) << "node is 1 then the code's bits";
            ASSERT_EQ(table.table.entries[code.node[at]], c);
            // Prefix-free: no ancestor of the leaf is a leaf.
            for (unsigned up = code.node[at] / 2; up >= 1; up /= 2)
                ASSERT_EQ(table.table.entries[up], inner_node)
                    << "trial " << trial << " char " << c;
        }
    }
}

TEST(BankRoundTrip, CommonCharactersGetShorterCodes) {
    CharacterCounts counts{};
    for (char c = 'a'; c <= 'z'; ++c) counts[static_cast<std::uint8_t>(c)] = 1;
    counts['e'] = 1000;
    counts['t'] = 500;
    const PrefixCode code = build_prefix_code(counts);
    EXPECT_EQ(code.length['e'], 3);
    EXPECT_LE(code.length['t'], code.length['q']);
    EXPECT_LT(code.length['e'], code.length['x']);
}

TEST(BankRoundTrip, TheInnerNodeMarkCannotBeCoded) {
    CharacterCounts counts{};
    counts['a'] = 3;
    counts['`'] = 1;
    EXPECT_THROW(build_prefix_code(counts), std::invalid_argument);
    auto levels = simple_questions(1);
    levels[2][0].hint = "it`s";
    EXPECT_THROW(encode_bank(levels), std::invalid_argument);
    levels[2][0].hint = "a@b";
    EXPECT_THROW(encode_bank(levels), std::invalid_argument);
}

TEST(BankRoundTrip, LongestTextsKeepTheAnswersFirstCharacter) {
    // Three characters, three bits each. A text of 250 or 251 characters and its first four "@"
    // fill the working text; a right answer whose first character ends in the same byte as the
    // fourth "@" would lose it with the plain five-"@" separator.
    CharacterCounts counts{};
    counts['x'] = counts['y'] = counts['@'] = 1;
    const PrefixCode code = build_prefix_code(counts);
    const CodeTable table = parse_code_table(code_table_text(code)).table;
    int plain_separator_failed = 0;
    for (std::size_t length = 245; length <= 251; ++length)
        for (const std::string answer : {"xy", "yx", "xxy"}) {
            Question q;
            q.text = std::string(length, 'y');
            q.choices = {"", answer, "yy", "xx"};
            q.hint.assign(1, 'x'); // not = "x": a false -Wrestrict of GCC 12 at -O3
            const auto plain = encode_characters(code, record_characters(q));
            if (decode_record_bytes(table, plain.data(), plain.size()).question.choices[1] !=
                answer)
                ++plain_separator_failed;
            const auto record = encode_question(code, table, q);
            const DecodedRecord decoded = decode_record_bytes(table, record.data(), record.size());
            ASSERT_TRUE(decoded.well_formed) << length;
            EXPECT_EQ(decoded.question.text, q.text) << length;
            EXPECT_EQ(decoded.question.choices, q.choices) << length << " " << answer;
        }
    EXPECT_GT(plain_separator_failed, 0) << "the case the sixth \"@\" is for did not arise";
}
