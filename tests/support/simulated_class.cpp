#include "support/simulated_class.h"

#include "support/headless_run.h"

#include "bank/question_hash.h"
#include "console/console.h"
#include "drill/drill_state.h"
#include "drill/selection.h"
#include "games/multiple_choice.h"
#include "shell/results_file.h"
#include "shell/run_state.h"
#include "tools/pack/bank_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

ModelBank model_bank(const std::array<SourceLevel, level_count>& levels,
                     const ModelBankPlan& plan) {
    ModelBank bank;
    bank.levels = levels;
    bank.level_difficulty = plan.level_difficulty;
    bank.directory = make_temporary_directory();
    std::array<std::vector<Question>, level_count> questions;
    std::mt19937_64 random(plan.seed);
    std::normal_distribution<double> spread(0.0, plan.spread);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::mt19937_64 discrimination_random(plan.seed + 0x5eed);
    std::normal_distribution<double> log_discrimination(0.0, plan.discrimination_spread);
    for (int level = 1; level <= level_count; ++level)
        for (const SourceQuestion& q : levels[static_cast<std::size_t>(level - 1)].questions) {
            questions[static_cast<std::size_t>(level - 1)].push_back(q.question);
            int true_level = level;
            if (uniform(random) < plan.misplaced_share)
                true_level = level == 1              ? 2
                             : level == level_count  ? level_count - 1
                             : uniform(random) < 0.5 ? level - 1
                                                     : level + 1;
            const std::uint64_t hash = question_hash(q.question);
            bank.difficulty[hash] =
                plan.level_difficulty[static_cast<std::size_t>(true_level - 1)] + spread(random);
            bank.misplaced[hash] = true_level != level;
            bank.discrimination[hash] = plan.discrimination_spread > 0.0
                                            ? std::exp(log_discrimination(discrimination_random))
                                            : 1.0;
        }
    write_bank_files(bank.directory, encode_bank(questions));
    return bank;
}

std::array<SourceLevel, level_count> source_levels(const std::string& folder) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level) {
        const std::string path = folder + "/level" + std::to_string(level) + ".txt";
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source(path, level, text.str(), diagnostics);
    }
    return levels;
}

namespace {

bool screen_shows(std::string_view text) {
    for (int row = 1; row <= screen_rows; ++row)
        if (screen_row(row).find(text) != std::string::npos) return true;
    return false;
}

// The student at the keyboard during one run: asked for a key whenever the program waits for
// one, they read the screen. On a question they answer; at the main menu they start multiple
// choice, or leave once their answers are given; any other screen they pass with the space bar.
struct Student {
    const ModelBank& bank;
    const ClassPlan& plan;
    DrillState& state;
    std::mt19937_64& random;
    ClassPlayed& played;
    double ability = 0.0;
    int answered = 0;
    int keys = 0;

    std::optional<ScriptedKey> next_key() {
        // A run that keeps asking for keys without coming to an end is cut off.
        if (++keys > 20 * plan.answers_per_run + 200) return std::nullopt;
        const auto key = [](char code) {
            return ScriptedKey{static_cast<std::uint8_t>(code), console_now_ms() + 2000};
        };
        if (screen_shows("Please enter your choice: (C, H, M")) {
            return key(answered < plan.answers_per_run ? 'm' : 'x');
        }
        if (!screen_shows("Please enter choice 1, 2 or 3")) return key(' ');
        if (answered >= plan.answers_per_run) return key('#');

        const std::uint64_t hash = question_hash(state.current_question);
        const auto known = bank.difficulty.find(hash);
        const double b = known != bank.difficulty.end() ? known->second : 0.0;
        const auto sharpness = bank.discrimination.find(hash);
        const double a = sharpness != bank.discrimination.end() ? sharpness->second : 1.0;
        const double ability_now =
            ability + plan.learning_logits * answered / std::max(1, plan.answers_per_run - 1);
        const double knows = 1.0 / (1.0 + std::exp(a * (b - ability_now)));
        const double chance = plan.guessing + (1.0 - plan.guessing) * knows;
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        if (knows < plan.too_hard_below_chance && uniform(random) < plan.too_hard_share) {
            ++played.too_hard;
            return ScriptedKey{too_hard_key, console_now_ms() + 2000};
        }
        const int right_position = position_of_right_answer(state);
        const bool right = uniform(random) < chance;
        int position = right_position;
        if (!right) position = 1 + (right_position + (uniform(random) < 0.5 ? 0 : 1)) % 3;
        ++answered;
        const bool well_placed = known != bank.difficulty.end() && !bank.misplaced.at(hash);
        if (well_placed) {
            const auto level = static_cast<std::size_t>(state.current_level - 1);
            ++played.well_placed_answers[level];
            played.well_placed_right[level] += right ? 1 : 0;
        }
        return key(static_cast<char>('0' + position));
    }
};

} // namespace

ClassPlayed play_class(const ModelBank& bank, const ClassPlan& plan,
                       const std::string& results_path) {
    ClassPlayed played;
    std::mt19937_64 random(plan.seed);
    std::normal_distribution<double> abilities(plan.ability_mean, plan.ability_sd);
    // The runs play in the bank's folder; a results name relative to the caller's is taken
    // from there first.
    const std::string results = std::filesystem::absolute(results_path).string();
    ScopedWorkingDirectory in_bank(bank.directory);
    for (int r = 0; r < plan.runs; ++r) {
        console_start_headless();
        console().seed_offset = plan.seed * 1000003u + static_cast<std::uint64_t>(r);
        // The student reads the drill's state of this run while it runs.
        auto run = std::make_unique<RunState>();
        run->drill.results.enabled = true;
        Student student{bank, plan, run->drill, random, played, abilities(random)};
        feed_keys_from([&student] { return student.next_key(); });
        const std::string start = utc_time_text(std::chrono::system_clock::now());
        const RunResult result = run_whole_program(*run);
        // Many runs share this process: each one's pool files are closed as it ends.
        close_pool_files(run->drill.bank);
        if (result.end != RunEnd::program_ended || result.exit_code != 0) continue;
        write_results_record(run->drill, results, start);
        ++played.runs;
        played.answers += student.answered;
    }
    console_start_headless();
    return played;
}

MoveScore score_moves(const ModelBank& bank, const StatsReport& report) {
    MoveScore score;
    for (const auto& [hash, misplaced] : bank.misplaced) score.misplaced += misplaced ? 1 : 0;
    int misplaced_moved_right = 0;
    for (const QuestionStats& s : report.asked) {
        if (!s.move_to) continue;
        const double b = bank.difficulty.at(s.hash);
        const double from = bank.level_difficulty[static_cast<std::size_t>(s.level - 1)];
        const double to = bank.level_difficulty[static_cast<std::size_t>(*s.move_to - 1)];
        if (std::fabs(b - to) < std::fabs(b - from)) {
            ++score.right_moves;
            if (bank.misplaced.at(s.hash)) ++misplaced_moved_right;
        } else {
            ++score.false_moves;
        }
    }
    score.misplaced_not_found = score.misplaced - misplaced_moved_right;
    score.expected_false =
        report.false_move_share.value_or(0.0) * (score.right_moves + score.false_moves);
    return score;
}

CoverageScore score_coverage(const ModelBank& bank, const StatsReport& report) {
    double truth_sum = 0.0;
    int estimated = 0;
    for (const QuestionStats& s : report.asked)
        if (s.difficulty) {
            truth_sum += bank.difficulty.at(s.hash);
            ++estimated;
        }
    CoverageScore score;
    if (estimated == 0) return score;
    const double truth_centre = truth_sum / estimated;
    for (const QuestionStats& s : report.asked) {
        if (!s.difficulty) continue;
        ++score.estimated;
        const double truth = bank.difficulty.at(s.hash) - truth_centre;
        if (std::fabs(*s.difficulty - truth) < 2.0 * *s.standard_error) ++score.within_two;
        score.squared_errors += (*s.difficulty - truth) * (*s.difficulty - truth);
    }
    return score;
}
