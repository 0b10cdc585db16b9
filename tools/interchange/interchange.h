#pragma once
// Question interchange with the formats learning platforms use: GIFT (read and written) and Aiken
// (read). Pure functions over strings; the bank tool does the file work.
//
// Sections:
//   1. Questions read from an interchange file
//   2. Reading GIFT and Aiken
//   3. Fitting questions into the source files
//   4. Writing GIFT

#include "tools/source/bank_source.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Questions read from an interchange file
// ---------------------------------------------------------------------------------------------

// A wrong answer that the drill's three choices leave out: the line of the interchange file where
// it stands, its text, and why it went.
struct DroppedAnswer {
    int line = 0;
    std::string text;
    std::string why;      // "the two kept are the first two in the file", ...
    bool partial = false; // of partial credit: not wrong, so never a wrong choice
};

// One three-choice question as an interchange file gives it, in UTF-8, not yet checked against
// the bank's limits. A question of more than two wrong answers keeps two: the first two in the
// file, or in GIFT, where weights set them apart, the two least penalised; the others are
// dropped, each listed, and an answer of partial credit is never a wrong choice.
struct InterchangeQuestion {
    int line = 0;  // the line of the interchange file where it starts
    int level = 0; // 1..4
    std::vector<std::string> text_lines;
    std::string right;
    std::array<std::string, 2> wrongs{};
    std::vector<DroppedAnswer> dropped;
    std::vector<std::string> hint_lines;
    std::string area;         // from a "// area: NAME" comment just above it (GIFT), else empty
    bool giveaway_ok = false; // a "// giveaway: ok" comment among those just above it (GIFT)
};

// What reading an interchange file gives: the questions taken and, for every other one, where
// it starts and why it was not taken.
struct InterchangeRead {
    std::string file;
    std::vector<InterchangeQuestion> questions;
    std::vector<Diagnostic> skipped; // error = false; message is the reason
    // Set when nothing in the file has the shape of the format read: it says so and names the
    // other format, in place of a reason for every question.
    std::optional<std::string> not_this_format;
};

// What the command line adds to the file.
struct ImportSettings {
    std::optional<int> level;        // for questions whose category names no level
    std::optional<std::string> hint; // for questions without feedback
};

// "file:line: skipped: reason".
std::string skipped_text(const Diagnostic& skipped);
// "file:line: dropped: message".
std::string dropped_text(const Diagnostic& dropped);

// ---------------------------------------------------------------------------------------------
// 2. Reading GIFT and Aiken
// ---------------------------------------------------------------------------------------------

// GIFT: questions separated by blank lines; "//" comment lines and "::title::" ignored;
// "$CATEGORY:" lines whose last path part is level1..level4, trivial, easy, medium or hard set
// the level of the questions after them. Only multiple choice with one right ("=") and two or
// more wrong ("~") answers is taken. The hint is the general feedback ("####"), else settings.hint;
// an answer's own feedback ("#") is dropped, as the hint is shown before the answer. Physical line
// breaks inside a question are spaces; "\n"
// is a line break. [html] and [markdown] texts have their markup removed.
InterchangeRead read_gift(std::string_view file, std::string_view text,
                          const ImportSettings& settings);

// Aiken: question lines, then choices "A. text" or "A) text", then "ANSWER: X". Three choices or
// more are taken; the level and hint come from settings (both required).
InterchangeRead read_aiken(std::string_view file, std::string_view text,
                           const ImportSettings& settings);

// ---------------------------------------------------------------------------------------------
// 3. Fitting questions into the source files
// ---------------------------------------------------------------------------------------------

// The question as a block of the source format (UTF-8 tagged lines, ending with a newline).
std::string source_block(const InterchangeQuestion& question);

// The question as the source parser reads its block, or none with the reason it cannot go into
// the bank (characters outside code page 437, "@", "`", an upper-case Z in the text or hint, a
// choice of more than one line, the length limits).
std::optional<SourceQuestion> fitted_question(const InterchangeQuestion& question,
                                              std::string& reason);

// The level files after an import: existing[level] is the file's text (none when it does not
// exist yet), level_texts[level] the new text of every level that gains questions. Questions
// that do not fit, or repeat a question text already in their level, are added to skipped.
struct ImportPlan {
    std::array<std::optional<std::string>, level_count + 1> level_texts{}; // index 1..4
    std::array<int, level_count + 1> imported{};
    std::vector<Diagnostic> skipped; // all of read's and the plan's own, in line order
    // Each answer an imported question dropped, at its line of the interchange file; the
    // message names it, the level file and line the question went to, and why it went.
    std::vector<Diagnostic> dropped;
};
ImportPlan plan_import(const InterchangeRead& read,
                       const std::array<std::optional<std::string>, level_count + 1>& existing);

// ---------------------------------------------------------------------------------------------
// 4. Writing GIFT
// ---------------------------------------------------------------------------------------------

// Text with GIFT's special characters escaped: \ ~ = # { } : and the line break as "\n".
std::string gift_escaped(std::string_view utf8);

// The whole bank as GIFT: "$CATEGORY: levelN" before each level, then one line a question,
// "::Qn:: text {=right ~wrong ~wrong ####hint}", with "// area: NAME" above it when it has one.
// read_gift of the result gives the same questions.
std::string gift_of_bank(const std::array<SourceLevel, level_count>& levels);
