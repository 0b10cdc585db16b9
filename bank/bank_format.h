#pragma once
// The pure halves of the bank's readers: parsing the code-table text and decoding a record's
// bytes, free of files and of the console, so the program, the bank tool and the fuzzers share
// one reading of the two formats.

#include "bank/question_bank.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Exit code of a run that stops because the bank's data cannot be used (a question count outside
// 1..300, a code-table pair naming a node outside 1..3000). Fatal input/output errors keep their
// runtime error numbers (2, 3, 5, 100, 106).
inline constexpr int bank_data_error_exit_code = 65;

// Runtime error numbers of the bank's file errors.
inline constexpr int error_file_not_found = 2;
inline constexpr int error_path_not_found = 3;
inline constexpr int error_access_denied = 5;
inline constexpr int error_read_past_end = 100;
inline constexpr int error_invalid_number = 106;

// The bank's five files: the code table, then the pools of levels 1..4.
inline constexpr std::array<const char*, level_count + 1> bank_file_names{
    "QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"};
inline constexpr const char* code_table_file_name = bank_file_names[0];
// A sixth file, beside the five: the subject the bank names, one line. Programs that know only
// the five files never open it.
inline constexpr const char* subject_file_name = "QIBSUBJECT";

// The subject a subject file's bytes name: the first line, without control characters and the
// spaces around it, cut to subject_limit characters.
std::string parse_subject(std::string_view bytes);

// A seventh file, beside them: the exercises the completion screens suggest in place of the
// shipped ones, one screen line a line (code page 437), an empty line between two exercises.
// Programs that know only the five files, or the subject file too, never open it.
inline constexpr const char* exercises_file_name = "QIBEXERCISES";
// An exercise line is written with one space before it: 78 characters fill 79 columns, and the
// line end then never wraps onto a row of its own.
inline constexpr std::size_t exercise_line_limit = 78;
// An exercise fits the first completion screen below its six lines of congratulation, with the
// key prompt on the last row.
inline constexpr std::size_t exercise_lines_limit = 18;
// The list ends within a few screens' reading.
inline constexpr std::size_t exercise_count_limit = 40;
// More than the longest list takes; the reader looks at no more of the file.
inline constexpr std::size_t exercises_file_limit =
    exercise_count_limit * (exercise_lines_limit + 1) * (exercise_line_limit + 1);

// The exercises an exercises file's bytes hold: lines without control characters or trailing
// spaces, cut to exercise_line_limit; runs of empty lines between exercises. An exercise over
// exercise_lines_limit lines keeps its first ones, and a list over exercise_count_limit its
// first exercises.
Exercises parse_exercises(std::string_view bytes);
// The exercises file that parse_exercises reads back as exercises.
std::string exercises_file_text(const Exercises& exercises);

// "QIB.hfT" .. "QIB.hfH" for levels 1..4.
std::string pool_file_name(int level);

// What reading the code-table text found.
struct CodeTableText {
    CodeTable table{};
    int error_number = 0; // 0, or error_invalid_number for a value that is not a whole number
    int bad_line = 0;     // line of that value
    std::int32_t pair_count = 0;
    int bad_pair = 0; // first pair whose node number is outside 1..3000 (0: none)
    std::int32_t bad_node = 0;
    // The text ends before the bad pair's node number: a cut-short file, not a node 0 written.
    bool ends_before_pair = false;
};

// Reads the code table as "QIBCODER" holds it: a discarded first number, the pair count P, then
// P pairs of node number and character code, one value first on each line.
CodeTableText parse_code_table(std::string_view text);

// How one record decoded.
struct DecodedRecord {
    Question question{};
    bool well_formed = false;
};

// Decodes a record whose first valid_bytes bytes were read from the file (the rest of the buffer
// is stale). Well formed when the fifth separator is decoded within those bytes and the walk never
// leaves the table.
DecodedRecord decode_record_bytes(const CodeTable& table, const std::uint8_t* bytes,
                                  std::size_t valid_bytes);

// The question that stands in for a record that cannot be read, so the drill goes on.
// file_name empty: a record of no known file.
Question unreadable_question(std::string_view file_name, int number);
