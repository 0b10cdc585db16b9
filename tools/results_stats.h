#pragma once
// Question statistics from the drill's results files (JSON Lines, one run a line): per source
// question the answers, the share right and the too-hard presses, compared with the share the
// question's level should give at the drill's target success rate, and the level moves that the
// answers support. Also writes those moves back into the level files.
//
// Sections:
//   1. Reading results files
//   2. Statistics against the source bank
//   3. Output (table and CSV)
//   4. Moving questions between level files

#include "tools/bank_source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Reading results files
// ---------------------------------------------------------------------------------------------

// The answers to one question (by content hash and the level it was asked at).
struct AnswerTally {
    int record = 0; // the record number it was asked under, first seen
    std::int64_t right = 0;
    std::int64_t wrong = 0;
    std::int64_t too_hard = 0;
    double target_sum = 0.0; // sum of the target rates of the right and wrong answers
};

struct TallyKey {
    std::uint64_t hash = 0;
    int level = 0;
    bool operator==(const TallyKey&) const = default;
};
struct TallyKeyHash {
    std::size_t operator()(const TallyKey& key) const {
        return static_cast<std::size_t>(key.hash ^ static_cast<std::uint64_t>(key.level));
    }
};

// Everything read from the results files.
struct ResultsTally {
    std::unordered_map<TallyKey, AnswerTally, TallyKeyHash> questions;
    std::int64_t runs = 0;
    std::int64_t answers = 0;
};

// Adds the runs of one results file; a line that is not a complete results record (torn by a
// crash, written by something else, a record of an unknown form) is reported as file:line and
// skipped. Empty lines are passed over.
void read_results(std::string_view file, std::string_view text, ResultsTally& tally,
                  std::vector<Diagnostic>& skipped);

// ---------------------------------------------------------------------------------------------
// 2. Statistics against the source bank
// ---------------------------------------------------------------------------------------------

// A suggested move needs this many right-or-wrong answers: below 20 the share's standard error
// at the default target (sqrt(0.83 x 0.17 / n)) is above 0.084 and the normal approximation of
// the binomial that the two-standard-error test relies on is poor (n p (1 - p) < 3).
inline constexpr std::int64_t answers_for_a_move = 20;
// The share must lie more than this many standard errors from the expected share.
inline constexpr double standard_errors_for_a_move = 2.0;

enum class QuestionStatus { asked, never_asked, changed };

struct QuestionStats {
    QuestionStatus status = QuestionStatus::asked;
    int level = 0;
    std::string file; // the level file's name, empty for a changed question
    int line = 0;     // its first tagged line in the file
    int record = 0;   // record number in the packed pool (source order)
    std::uint64_t hash = 0;
    std::string text;         // the question's first line, UTF-8
    std::int64_t answers = 0; // right and wrong; too-hard presses are not answers
    std::int64_t right = 0;
    std::int64_t too_hard = 0;
    std::optional<double> share;    // right / answers
    std::optional<double> expected; // the mean target rate of its answers
    std::optional<int> move_to;     // suggested level
};

struct StatsReport {
    std::vector<QuestionStats> asked;       // farthest from the expected share first
    std::vector<QuestionStats> never_asked; // in level and source order
    std::vector<QuestionStats> changed;     // answers whose question is no longer in the bank
    std::int64_t runs = 0;
    std::int64_t answers = 0;
};

StatsReport question_stats(const std::array<SourceLevel, level_count>& levels,
                           const ResultsTally& tally);

// ---------------------------------------------------------------------------------------------
// 3. Output
// ---------------------------------------------------------------------------------------------

std::string stats_table(const StatsReport& report);
std::string stats_csv(const StatsReport& report);

// ---------------------------------------------------------------------------------------------
// 4. Moving questions between level files
// ---------------------------------------------------------------------------------------------

// One question to move: its level file and first tagged line, and the level it goes to.
struct QuestionMove {
    int from_level = 0;
    int line = 0;
    int to_level = 0;
};

// The four level files' texts (index 0 = level 1) with each moved question, together with the
// comment lines directly above it, cut from its file and appended to its new level's file.
std::array<std::string, level_count> apply_moves(const std::array<std::string, level_count>& texts,
                                                 const std::vector<QuestionMove>& moves);
