#pragma once
// The question source format of the bank tool: UTF-8 text files level1.txt .. level4.txt, one
// question a block of tagged lines (Q:, A:, W:, H:), blocks separated by blank lines, "#" lines
// comments. Parsing turns a file into questions in code page 437 with line-break markup, and
// reports every error and warning with file:line.
//
// Sections:
//   1. Code page 437 and the line-break markup
//   2. Diagnostics
//   3. Parsing and checking
//   4. Writing source back (unpack)

#include "bank/question_bank.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Code page 437 and the line-break markup
// ---------------------------------------------------------------------------------------------

// The code page 437 byte of a printable character (U+0020..U+007E and the 128 characters of the
// upper half); none for control characters and characters outside the code page.
std::optional<std::uint8_t> cp437_of(char32_t code_point);
// The character a code page 437 byte stands for (bytes below 32 and 127 map to themselves).
char32_t unicode_of_cp437(std::uint8_t byte);
std::string utf8_of_cp437(std::string_view cp437);

// Joins the lines of a question text or hint with the line-break markup: "Z" and the next line,
// or "Z" and a digit d where the next line starts with 2d spaces (d up to 9) or with a digit.
std::string marked_text_of_lines(const std::vector<std::string>& lines);
// The lines a marked text shows on screen, as print_marked_text lays them out.
std::vector<std::string> lines_of_marked_text(std::string_view text);

// ---------------------------------------------------------------------------------------------
// 2. Diagnostics
// ---------------------------------------------------------------------------------------------

struct Diagnostic {
    std::string file;
    int line = 0; // 0: it concerns the whole file (or, for a folder, the whole bank)
    bool error = true;
    std::string message;
};

// The errors and warnings parsing shows for one file; the rest are counted in one more line.
inline constexpr std::size_t diagnostics_per_file = 200;

// "file:line: error: message" (or warning); without ":line" when line is 0. The file's name is
// shown with its control characters escaped.
std::string diagnostic_text(const Diagnostic& diagnostic);
bool has_errors(const std::vector<Diagnostic>& diagnostics);

// ---------------------------------------------------------------------------------------------
// 3. Parsing and checking
// ---------------------------------------------------------------------------------------------

inline constexpr std::size_t text_limit = 251;
inline constexpr std::size_t hint_limit = 247;
inline constexpr std::size_t choice_limit = 77;
inline constexpr std::size_t choice_under_sub_limit = 68;

// One question as the source gives it.
struct SourceQuestion {
    Question question{};                 // code page 437, text and hint with markup
    std::vector<std::string> text_lines; // code page 437, as written
    std::vector<std::string> hint_lines;
    int line = 0;                      // its first tagged line
    std::array<int, 4> choice_lines{}; // [1] the A: line, [2] and [3] the W: lines
    std::string area; // from a "# area: NAME" comment on the line just above, else empty

    int answer_line = 0;                // the A: line
    std::vector<int> hint_line_numbers; // of each H: line
    // A reviewer judged its hint and choices fair: a "# giveaway: ok" comment among the comment
    // lines just above the question.
    bool giveaway_ok = false;
};

// One level's source file.
struct SourceLevel {
    std::string file;
    int level = 0;
    int last_line = 0;
    std::vector<SourceQuestion> questions;
    // Level 1 only: the subject a "# subject: NAME" comment at the top names (code page 437),
    // else empty.
    std::string subject;
};

// Parses one level file and runs the checks of a single level (count, duplicates, what fits).
SourceLevel parse_level_source(std::string_view file, int level, std::string_view text,
                               std::vector<Diagnostic>& diagnostics);

// The question bank's quality rules over all four levels (check --strict). Its area rules use
// bank_areas: each question directly below a "# area: NAME" line of one of them, each level
// touching two thirds of them, each with 12 questions in the bank.
void check_strict(const std::array<SourceLevel, level_count>& levels,
                  std::vector<Diagnostic>& diagnostics);

// The give-away warnings of check --strict: a hint or right answer whose words may tell the
// answer to a student who does not know it. They stay warnings, as only a reviewer can judge
// them; a question marked "# giveaway: ok" gets none.
void check_giveaways(const std::array<SourceLevel, level_count>& levels,
                     std::vector<Diagnostic>& diagnostics);

// Whether a comment's text (after "#" and spaces) is "giveaway: ok", alone or with a reason.
bool is_giveaway_ok_comment(std::string_view comment);

// The shipped bank's fifteen areas, of operating systems.
const std::vector<std::string>& question_areas();
// The areas check --strict holds a bank to: a bank on operating systems (no subject line) has
// the shipped bank's fifteen; a bank of another subject those its own "# area:" lines name, in
// the order they first appear.
std::vector<std::string> bank_areas(const std::array<SourceLevel, level_count>& levels);

// A source folder's own exercises for the completion screens, in the file exercises.txt beside
// the level files (UTF-8): each exercise its lines as the screen shows them (spaces at the start
// kept), a blank line between two, "#" lines comments. Errors for a line, an exercise or a list
// that the screens cannot hold, and for characters outside code page 437.
inline constexpr const char* exercises_source_name = "exercises.txt";
Exercises parse_exercises_source(std::string_view file, std::string_view text,
                                 std::vector<Diagnostic>& diagnostics);

// ---------------------------------------------------------------------------------------------
// 4. Writing source back (unpack)
// ---------------------------------------------------------------------------------------------

// A level file in the source format, UTF-8, for decoded questions; a subject (code page 437)
// goes on a "# subject: NAME" line at the top.
std::string level_source_text(int level, const std::vector<Question>& questions,
                              std::string_view subject = {});
// exercises.txt for a bank's exercises (code page 437), UTF-8.
std::string exercises_source_text(const Exercises& exercises);
