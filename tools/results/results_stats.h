#pragma once
// Question statistics from the drill's results files (JSON Lines, one run a line): per source
// question the answers, the share right and the too-hard presses, its difficulty calibrated
// from the whole class's answers (tools/results/calibration.h), and the level moves that the
// difficulties support. Also writes those moves back into the level files.
//
// Sections:
//   1. Reading results files
//   2. Statistics against the source bank
//   3. Output (table and CSV)
//   4. Moving questions between level files

#include "record/results_record.h"
#include "tools/results/calibration.h"
#include "tools/source/bank_source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
    // Every run's right and wrong answers, for the calibration; its questions are numbered in
    // the order they are first seen.
    ClassAnswers class_answers;
    std::unordered_map<std::uint64_t, std::uint32_t> number_of_hash;
    std::vector<std::uint64_t> hash_of_number;
    // The content digests of the records read, to find a run handed in twice.
    std::unordered_set<std::uint64_t> record_digests;
    std::int64_t runs = 0;
    std::int64_t answers = 0;    // every judged answer of the records, too-hard presses too
    std::int64_t too_hard = 0;   // of those, the too-hard presses
    std::int64_t duplicates = 0; // records identical to one read before, left out
};

// Adds the runs of one results file's text; a line that is not a complete results record (torn
// by a crash, written by something else, a record of an unknown form, not JSON at all) is
// reported as file:line and skipped. A record of a run already read (files that overlap, the
// same run spaced or ordered otherwise) is counted once. Empty lines and a byte-order mark at the
// start are passed over.
void read_results(std::string_view file, std::string_view text, ResultsTally& tally,
                  std::vector<Diagnostic>& skipped);

// The longest line a results file may hold: a run's record is at most a few megabytes.
inline constexpr std::size_t longest_results_line = std::size_t{16} << 20;
// The skipped lines of a file that are shown; the others are counted.
inline constexpr int skipped_lines_shown = 10;

// The lines of the results files that were skipped: the first few of each file to show, and
// how many more each file had.
struct SkippedLines {
    struct More {
        std::string file;
        std::int64_t lines = 0;
    };
    std::vector<Diagnostic> shown;
    std::vector<More> more;
    int shown_of_file = 0; // of the file being read
    std::int64_t not_shown_of_file = 0;
};

// read_results for the file at path, read a line at a time: memory does not grow with the
// skipped lines, nor with the file but for its runs. Only a regular file is read; returns the
// message when it cannot be read (the lines before the trouble are counted).
std::optional<std::string> read_results_file(const std::string& path, ResultsTally& tally,
                                             SkippedLines& skipped);

// ---------------------------------------------------------------------------------------------
// 2. Statistics against the source bank
// ---------------------------------------------------------------------------------------------

// A move needs this many right-or-wrong answers to the question, and a level's questions with
// this many place the level's median difficulty: below 20 the estimate's standard error is
// large (about 0.5 logits and more) and its normal approximation, which the move rule relies on,
// is poor.
inline constexpr std::int64_t answers_for_a_move = 20;
// A boundary between two levels needs this many such questions on each side: the median of
// fewer follows single questions.
inline constexpr int questions_for_a_boundary = 5;
// A moved question's difficulty lies beyond the boundary by at least this many standard errors,
// however few false moves a lower threshold would give: on its own answers, a question at the
// boundary would lie so far beyond it 1 time in 20.
inline constexpr double least_standard_errors_for_a_move = 1.645;
// The moves suggested are, by the estimate of how many of them are false, at most this share
// false.
inline constexpr double false_moves_allowed = 0.05;
// A difficulty with a standard error this large or larger is not known yet: two of them either
// way span two logits, more than a level's width.
inline constexpr double not_known_standard_error = 0.5;

enum class QuestionStatus { asked, never_asked, changed };

struct QuestionStats {
    QuestionStatus status = QuestionStatus::asked;
    int level = 0;
    std::string file; // the level file's name, empty for a changed question
    int line = 0;     // its first tagged line in the file
    int record = 0;   // record number in the packed pool (source order)
    std::uint64_t hash = 0;
    std::string text;         // the question's first line, UTF-8
    std::int64_t answers = 0; // right and wrong, at any level; too-hard presses are not answers
    std::int64_t right = 0;
    std::int64_t too_hard = 0;
    // The part of the answers given while the question was at another level (before a move).
    std::int64_t answers_elsewhere = 0;
    std::int64_t right_elsewhere = 0;
    std::optional<double> share;          // right / answers
    std::optional<double> difficulty;     // logits, 0 the mean calibrated question
    std::optional<double> standard_error; // of the difficulty
    std::optional<double> discrimination; // how sharply it separates students; 1 typical
    std::optional<int> move_to;           // suggested level
    // How far the difficulty lies outside its level's range, in standard errors (negative
    // inside it); orders the table.
    std::optional<double> outside;
};

struct StatsReport {
    std::vector<QuestionStats> asked;       // farthest outside their level first
    std::vector<QuestionStats> never_asked; // in level and source order
    std::vector<QuestionStats> changed;     // answers whose question is no longer in the bank
    std::int64_t runs = 0;
    std::int64_t answers = 0;  // right or wrong, as the answers column counts them
    std::int64_t too_hard = 0; // too-hard presses, counted apart
    std::int64_t duplicates = 0;
    std::int64_t runs_all_right_or_wrong = 0; // no ability of their own; counted apart
    double guessing = 0.0;                    // the calibration's chance of a right guess
    // The difficulty between level n and n + 1 (index n - 1), where it can be placed.
    std::array<std::optional<double>, level_count - 1> boundaries;
    // The spread of the true difficulties of a level's own questions around its median, and the
    // share of the questions that belong to another level, as the move rule estimates them; none
    // when no move can be judged.
    std::optional<double> level_spread;
    std::optional<double> belonging_elsewhere;
    // The standard errors beyond a boundary that the move rule chose, and the share of false
    // moves it estimates there; none without moves.
    std::optional<double> move_threshold;
    std::optional<double> false_move_share;
    // Why no move, or none across some boundary, can be judged; empty when all can.
    std::vector<std::string> limits;
};

// The model is stats' own unless another is asked for (the simulated classes compare them).
StatsReport question_stats(const std::array<SourceLevel, level_count>& levels,
                           const ResultsTally& tally, const CalibrationModel& model = {});

// The move rule, over each level's questions (index 0 = level 1) with their difficulties,
// standard errors and answers, the levels' medians and the boundaries placed between them. A
// question with 20 answers or more may move across the boundary that its difficulty lies beyond.
// The threshold, in standard errors beyond the boundary, is the lowest (never below 1.645) at which
// the moves are at most 5 % false by this estimate: a level's own questions lie around its median
// with one spread for all levels, each estimate adding its own standard error; the sum of their
// chances of lying beyond the threshold, over the moves it gives. The spread, and the share of
// questions that belong to other levels, are fitted to the distances from the medians: the
// median distance fits the level's own questions, and the questions outside their level's range
// beyond what those explain belong elsewhere. Sets move_to of the questions moved, and the
// report's level_spread, belonging_elsewhere, move_threshold and false_move_share.
void suggest_moves(std::array<std::vector<QuestionStats>, level_count>& bank,
                   const std::array<std::optional<double>, level_count>& medians,
                   const std::array<std::optional<double>, level_count - 1>& boundaries,
                   StatsReport& report);

// ---------------------------------------------------------------------------------------------
// 3. Output
// ---------------------------------------------------------------------------------------------

// "1 run", "2 runs".
std::string count_of(std::int64_t count, std::string_view one, std::string_view many);

// What each column of the table means, printed above it.
std::string stats_legend();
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
