// brindlefax-bank stats judged on simulated classes: model students play the real drill on the
// shipped bank, whose questions get known difficulties with one in ten placed a level off, the
// drill writes its results records, and stats calibrates them. Prints for each class the runs,
// answers, misplaced questions, the suggested moves right and false, the misplaced questions not
// found, the share right of the well-placed questions at each level, and the time taken.
//
//   simulated_class_bench [RUNS ANSWERS [RESULTS_FILE]]
//   simulated_class_bench --seeds N
// (default: the three classes below, with one seed); RESULTS_FILE keeps the class's results
// records, for brindlefax-bank stats RESULTS_FILE --bank questions; --seeds runs the three
// classes on N banks and classes of other seeds and adds up their moves.

#include "support/file_text.h"
#include "support/headless_run.h"
#include "support/simulated_class.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct ClassSize {
    const char* name;
    int runs;
    int answers;
};

MoveScore simulate(const ModelBank& bank, const ClassSize& size, std::uint64_t seed,
                   const std::string& kept) {
    const auto started = std::chrono::steady_clock::now();
    const std::string results = kept.empty() ? make_temporary_directory() + "/class.jsonl" : kept;
    ClassPlan plan;
    plan.runs = size.runs;
    plan.answers_per_run = size.answers;
    plan.seed = seed;
    const ClassPlayed played = play_class(bank, plan, results);
    const auto drilled = std::chrono::steady_clock::now();

    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results(results, read_file(results), tally, skipped);
    const StatsReport report = question_stats(bank.levels, tally);
    const auto finished = std::chrono::steady_clock::now();
    const MoveScore score = score_moves(bank, report);

    const auto seconds = [](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const int moves = score.right_moves + score.false_moves;
    std::printf("%s: %d runs x %d answers\n", size.name, size.runs, size.answers);
    std::printf(
        "  runs %lld (recorded %d), answers %lld, too-hard presses %lld, skipped lines %zu\n",
        static_cast<long long>(tally.runs), played.runs, static_cast<long long>(played.answers),
        static_cast<long long>(played.too_hard), skipped.size());
    std::printf("  misplaced questions %d; suggested moves %d: right %d, false %d (%.1f %%); "
                "misplaced not found %d (found %.0f %%)\n",
                score.misplaced, moves, score.right_moves, score.false_moves,
                moves > 0 ? 100.0 * score.false_moves / moves : 0.0, score.misplaced_not_found,
                score.misplaced > 0
                    ? 100.0 * (score.misplaced - score.misplaced_not_found) / score.misplaced
                    : 0.0);
    std::printf("  share right of well-placed questions by level:");
    for (std::size_t l = 0; l < level_count; ++l)
        std::printf(" %zu: %s", l + 1,
                    played.well_placed_answers[l] > 0
                        ? (std::to_string(static_cast<int>(std::lround(
                               100.0 * static_cast<double>(played.well_placed_right[l]) /
                               static_cast<double>(played.well_placed_answers[l])))) +
                           " %")
                              .c_str()
                        : "-");
    std::printf("\n  level boundaries:");
    for (std::size_t l = 0; l + 1 < level_count; ++l) {
        if (report.boundaries[l])
            std::printf(" %+.2f", *report.boundaries[l]);
        else
            std::printf(" -"); // too few answers to place it, as the stats table shows it
    }
    std::printf("; runs all right or all wrong %lld\n",
                static_cast<long long>(report.runs_all_right_or_wrong));
    for (const std::string& limit : report.limits) std::printf("  %s\n", limit.c_str());
    std::printf("  time: %.2f s (drill %.2f s, stats %.2f s)\n", seconds(started, finished),
                seconds(started, drilled), seconds(drilled, finished));
    if (kept.empty()) std::filesystem::remove_all(std::filesystem::path(results).parent_path());
    return score;
}

} // namespace

int main(int argc, char** argv) {
    const auto levels = source_levels(std::string(BRINDLEFAX_SOURCE_DIR) + "/questions");
    const ClassSize sizes[] = {{"a lesson", 30, 40}, {"a week", 100, 200}, {"a term", 300, 300}};
    if (argc == 3 && std::string(argv[1]) == "--seeds") {
        std::array<MoveScore, 3> totals{};
        for (int seed = 1; seed <= std::atoi(argv[2]); ++seed) {
            ModelBankPlan plan;
            plan.seed = static_cast<std::uint64_t>(seed);
            const ModelBank bank = model_bank(levels, plan);
            for (std::size_t i = 0; i < std::size(sizes); ++i) {
                const MoveScore score =
                    simulate(bank, sizes[i], 1000u + static_cast<unsigned>(seed), "");
                totals[i].misplaced += score.misplaced;
                totals[i].right_moves += score.right_moves;
                totals[i].false_moves += score.false_moves;
                totals[i].misplaced_not_found += score.misplaced_not_found;
            }
            std::filesystem::remove_all(bank.directory);
        }
        std::printf("\nover %s seeds:\n", argv[2]);
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            std::printf(
                "  %s: misplaced %d, moves right %d, false %d, misplaced found %d (%.0f %%)\n",
                sizes[i].name, totals[i].misplaced, totals[i].right_moves, totals[i].false_moves,
                totals[i].misplaced - totals[i].misplaced_not_found,
                100.0 * (totals[i].misplaced - totals[i].misplaced_not_found) /
                    std::max(1, totals[i].misplaced));
        return 0;
    }
    const ModelBank bank = model_bank(levels, {});
    std::printf("shipped bank: %zu questions, levels at difficulty", bank.difficulty.size());
    for (const double d : bank.level_difficulty) std::printf(" %+.1f", d);
    std::printf(" logits, abilities N(0, 1)\n");
    if (argc == 3 || argc == 4) {
        if (argc == 4) std::filesystem::remove(argv[3]);
        simulate(bank, {"class", std::atoi(argv[1]), std::atoi(argv[2])}, 20261220,
                 argc == 4 ? argv[3] : "");
    } else {
        for (const ClassSize& size : sizes) simulate(bank, size, 20261220, "");
    }
    std::filesystem::remove_all(bank.directory);
    return 0;
}
