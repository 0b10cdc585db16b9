#pragma once
// A simulated class for judging brindlefax-bank stats on answers whose truth is known: model
// students (the Rasch model, each of a fixed ability) play the whole program on the headless
// console, answering the multiple-choice questions the drill puts on the screen with the chance
// their ability and the question's known difficulty give, and the drill appends each run's
// record to a results file through the shell's own writer. The drill chooses the questions and
// moves the level by its own rule; nothing of that rule is copied here.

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
    std::unordered_map<std::uint64_t, double> difficulty; // logits, by question hash
    std::unordered_map<std::uint64_t, bool> misplaced;
};

struct ModelBankPlan {
    std::array<double, level_count> level_difficulty{-1.8, -0.6, 0.6, 1.8};
    double spread = 0.2;          // standard deviation of the difficulties within a level
    double misplaced_share = 0.1; // of the questions, each a level off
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
    // A student who sees little chance presses the too-hard key now and then.
    double too_hard_below_chance = 0.2;
    double too_hard_share = 0.2;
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
};
MoveScore score_moves(const ModelBank& bank, const StatsReport& report);
