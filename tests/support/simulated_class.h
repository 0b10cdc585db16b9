#pragma once
// A simulated class for judging brindlefax-bank stats on answers whose truth is known: model
// students play the whole program on the headless console, answering the multiple-choice
// questions the drill puts on the screen with the chance their ability and the question's known
// difficulty give, and the drill appends each run's record to a results file through the shell's
// own writer. The drill chooses the questions and moves the level by its own rule; nothing of that
// rule is copied here.
//
// The plain student is the Rasch model's, of a fixed ability: right with chance
// 1 / (1 + e^(b - theta)). Three departures from it, each a plan's field, are what real classes
// do: a student who does not know the answer guesses (right with chance `guessing`, 1/3 for a
// blind pick of three), questions differ in how sharply they separate students (discrimination a,
// log-normal), and students learn during a run. The chance is then
// guessing + (1 - guessing) / (1 + e^(a (b - theta_now))), theta_now growing linearly over the
// run.

#include "tools/results/results_stats.h"
#include "tools/source/bank_source.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

// A bank with a known difficulty for each question: around its level's difficulty, except a
// seeded share of questions that have a neighbouring level's difficulty (placed a level off).
struct ModelBank {
    std::array<SourceLevel, level_count> levels; // the source, as stats reads it
    std::string directory;                       // the packed bank the drill runs on
    std::array<double, level_count> level_difficulty{};
    std::unordered_map<std::uint64_t, double> difficulty;     // logits, by question hash
    std::unordered_map<std::uint64_t, double> discrimination; // by question hash; 1 when none
    std::unordered_map<std::uint64_t, bool> misplaced;
};

struct ModelBankPlan {
    std::array<double, level_count> level_difficulty{-1.8, -0.6, 0.6, 1.8};
    double spread = 0.2;          // standard deviation of the difficulties within a level
    double misplaced_share = 0.1; // of the questions, each a level off
    // Standard deviation of the log of the questions' discriminations (log-normal around 1); 0:
    // every question discriminates as the Rasch model has it. Drawn apart from the difficulties,
    // so a bank of one seed has the same difficulties and misplaced questions with or without.
    double discrimination_spread = 0.0;
    std::uint64_t seed = 1;
};

// Packs levels into a fresh temporary folder and draws each question's difficulty.
ModelBank model_bank(const std::array<SourceLevel, level_count>& levels, const ModelBankPlan& plan);
// levels parsed from the level files in folder.
std::array<SourceLevel, level_count> source_levels(const std::string& folder);

struct ClassPlan {
    int runs = 30;
    int answers_per_run = 40; // right or wrong; the student then leaves by the final report
    double ability_mean = 0.0;
    double ability_sd = 1.0;
    // A student who sees little chance of knowing the answer presses the too-hard key now and
    // then.
    double too_hard_below_chance = 0.2;
    double too_hard_share = 0.2;
    // The chance of a right answer by guessing, for a student who does not know it.
    double guessing = 0.0;
    // Logits of ability the student gains over the run, linearly from the first answer to the
    // last.
    double learning_logits = 0.0;
    std::uint64_t seed = 1;
};

struct ClassPlayed {
    int runs = 0;             // runs that reached the final report and wrote their record
    std::int64_t answers = 0; // right and wrong
    std::int64_t too_hard = 0;
    // Answers to well-placed questions by the level they were asked at (index 0 = level 1).
    std::array<std::int64_t, level_count> well_placed_answers{};
    std::array<std::int64_t, level_count> well_placed_right{};
};

// Plays plan's runs on bank, appending the records to results_path.
ClassPlayed play_class(const ModelBank& bank, const ClassPlan& plan,
                       const std::string& results_path);

// How stats' moves compare with the truth. A move is right when the level it suggests has a
// difficulty nearer the question's own than its present level's.
struct MoveScore {
    int misplaced = 0;
    int right_moves = 0;
    int false_moves = 0;
    int misplaced_not_found = 0; // misplaced and not moved the right way
    // The false moves stats expects: its estimated share of them times the moves.
    double expected_false = 0.0;
};
MoveScore score_moves(const ModelBank& bank, const StatsReport& report);

// How often the true difficulties lie within two standard errors of the estimates, the truth
// shifted to the estimates' centre (the mean of the questions estimated is 0 on both scales).
struct CoverageScore {
    int estimated = 0;
    int within_two = 0;
    double squared_errors = 0.0; // of the estimates against the truth, summed
};
CoverageScore score_coverage(const ModelBank& bank, const StatsReport& report);
