#pragma once
// The question bank: four pool files of Huffman-coded records and the code table that decodes
// them, opened at start-up and kept open for the whole run (closed again where one process runs
// more than one).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int level_count = 4;
inline constexpr int max_questions_per_level = 300;
inline constexpr int code_table_size = 3000;
inline constexpr int record_buffer_size = 2200;
inline constexpr std::uint8_t inner_node = '`';
// The longest subject a bank can name: the title screen's line "It`s important to know this ...
// exercise has", the narrowest place that names it, has room for 34 characters in 79 columns.
inline constexpr std::size_t subject_limit = 34;

// The exercises a bank suggests on the completion screens, each its screen lines (code page 437).
using Exercises = std::vector<std::vector<std::string>>;

// One decoded question. choices[1] is the right answer; index 0 is unused so the numbering is
// the one every screen speaks of (1..3).
struct Question {
    std::string text;
    std::array<std::string, 4> choices{};
    std::string hint;
};

// The decoding tree: entries 1..3000 numbered heap-fashion (children of n are 2n and 2n + 1);
// an entry is a leaf's character or the inner-node mark "`". Entry 0 is unused.
struct CodeTable {
    std::array<std::uint8_t, code_table_size + 1> entries{};
};

// One level's pool file.
struct QuestionPool {
    std::string file_name;
    int fd = -1; // open for reading bytes at absolute positions
    std::int32_t question_count = 0;
};

// Everything the run reads questions from.
struct QuestionBank {
    std::array<QuestionPool, level_count + 1> pools{}; // index 1..4 = level
    CodeTable code_table{};
    std::array<std::uint8_t, record_buffer_size> record_buffer{}; // persists between reads
    std::string subject; // the subject the bank names (code page 437); empty: the shipped one
    Exercises exercises; // the bank's own exercises; empty: none given
};

// Why the bank cannot be used. The bank only reports it; the shell ends the program with it.
struct BankError {
    int runtime_error = 0; // a fatal input/output error: its runtime error number (2, 3, 5, 100,
    std::string location;  // 106) and where it happened, e.g. "open QIB.hfT"
    std::string damage;    // runtime_error 0: the bank's data cannot be used, and why
};

// Opens "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH", stopping at the first that fails (and then
// closing those it opened).
std::optional<BankError> open_pool_files(QuestionBank& bank);
// Closes the pool files that are open, for a bank replaced or done with while the process goes
// on (a second start, many runs in one process); a pool not open is passed over.
void close_pool_files(QuestionBank& bank);
// Reads "QIBCODER" into the code table.
std::optional<BankError> load_code_table(QuestionBank& bank);
// Reads each pool's question count; the counts are judged once all four are read.
std::optional<BankError> load_pool_counts(QuestionBank& bank);
// Reads the subject from "QIBSUBJECT" when the bank has one: its first line, without control
// characters, cut to subject_limit. A bank without the file (the shipped one, or one packed
// before subjects) names none; nor does one whose file cannot be read.
void load_subject(QuestionBank& bank);
// Reads the bank's own exercises from "QIBEXERCISES" when it has the file (parse_exercises). A
// bank without it, or one whose file cannot be read, has none.
void load_exercises(QuestionBank& bank);

// A record as read from its pool: the question, or the input/output error that stopped the read.
struct RecordRead {
    Question question{};
    std::optional<BankError> error;
};

// Reads and decodes record `number` (1-based) of pool `level`. A record that cannot be decoded
// gives the stand-in question (unreadable_question); only a failed index read is an error.
RecordRead read_record_of_pool(QuestionBank& bank, int level, int number);
// Decodes one record buffer with the code table.
Question decode_record(const CodeTable& table,
                       const std::array<std::uint8_t, record_buffer_size>& buffer);
