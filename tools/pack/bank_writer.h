#pragma once
// Writes question banks: one prefix code for the whole bank, the code-table text, the packed
// records and the pool files. Used by the bank tool and by the tests' bank fixtures.
//
// Sections:
//   1. The prefix code
//   2. Records and pool files
//   3. Writing a bank directory

#include "bank/question_bank.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. The prefix code
// ---------------------------------------------------------------------------------------------

inline constexpr int shortest_code_bits = 3; // keeps a field from hiding in a separator's byte
inline constexpr int longest_code_bits = 11; // node numbers of 12 bits pass 3000

using CharacterCounts = std::array<std::uint64_t, 256>;

// A prefix code over byte values; node is the heap number of the character's leaf
// (1 followed by the code's bits), 0 for a character without a code.
struct PrefixCode {
    std::array<std::uint8_t, 256> length{};
    std::array<std::uint16_t, 256> node{};
};

// Huffman code lengths from the counts, limited to 3..11 bits, laid out so that every leaf's node
// number is at most 3000. "`" (the inner-node mark) cannot have a code: its count must be 0.
// Throws std::invalid_argument when it is not.
PrefixCode build_prefix_code(const CharacterCounts& counts);

// The text of a "QIBCODER" file for the code.
std::string code_table_text(const PrefixCode& code);

// ---------------------------------------------------------------------------------------------
// 2. Records and pool files
// ---------------------------------------------------------------------------------------------

inline constexpr std::string_view field_separator = "@@@@@";

// The five fields of a question, each followed by five "@".
std::string record_characters(const Question& question);

// Adds the characters of text to counts.
void count_characters(std::string_view text, CharacterCounts& counts);

// Packs the codes of the characters least significant bit first, padding the last byte with zero
// bits. Throws std::invalid_argument for a character without a code.
std::vector<std::uint8_t> encode_characters(const PrefixCode& code, std::string_view characters);

// The record of one question: its characters coded, checked by decoding it with table (the
// table of code). Throws std::invalid_argument when it would not read back as written.
std::vector<std::uint8_t> encode_question(const PrefixCode& code, const CodeTable& table,
                                          const Question& question);

// A pool file: the 16-bit count, the index, then the records in order.
std::vector<std::uint8_t> pool_file_bytes(const std::vector<std::vector<std::uint8_t>>& records);

// ---------------------------------------------------------------------------------------------
// 3. Writing a bank directory
// ---------------------------------------------------------------------------------------------

// The five files of a bank, ready to write, and the subject it names.
struct BankFiles {
    std::string code_table;                                         // "QIBCODER"
    std::array<std::vector<std::uint8_t>, level_count + 1> pools{}; // index 1..4 = level
    std::string subject; // "QIBSUBJECT" when not empty (code page 437)
    Exercises exercises; // "QIBEXERCISES" when not empty
};

// Codes the four levels (levels[0] is level 1) with one prefix code built from all of them.
// Throws std::invalid_argument for a field holding "@" or "`", or a level of more than 300.
BankFiles encode_bank(const std::array<std::vector<Question>, level_count>& levels);

// Writes the five files into directory, and the subject and exercises files when the bank has
// them, all together or none (files/file_write.h); such a file left by an earlier bank is
// removed with them when this one has none. Throws std::runtime_error with the message on a
// failure.
void write_bank_files(const std::string& directory, const BankFiles& files);
