// brindlefax-bank stats judged on simulated classes: model students play the real drill on the
// shipped bank, whose questions get known difficulties with one in ten placed a level off, the
// drill writes its results records, and stats calibrates them. Prints for each class the runs,
// answers, misplaced questions, the suggested moves right and false (and the share false that
// stats expected), the misplaced questions not found, how many true difficulties lie within two
// standard errors and how far off they are, the share right of the well-placed questions at each
// level, and the time taken.
//
// The classes come in kinds: the plain Rasch student, and one departure from it each: students
// who guess (right with chance 1/3 when they do not know), questions that differ in
// discrimination (log-normal, spread 0.4), students who learn during a run (+1 logit from the
// first answer to the last); and the three together. --kind names one: plain, guessing,
// discrimination, learning or "all three".
//
//   simulated_class_bench [--rasch] [--kind KIND] [RUNS ANSWERS [RESULTS_FILE]]
//   simulated_class_bench [--rasch] [--kind KIND] [--keep DIR] [--raw] --seeds N|FIRST-LAST
// (default: every kind, the three class sizes below, one seed; a class of RUNS x ANSWERS is of the
// plain kind unless --kind names another); RESULTS_FILE keeps the class's
// results records, for brindlefax-bank stats RESULTS_FILE --bank questions; --seeds runs the
// classes on N banks and classes of other seeds (1 to N, or FIRST to LAST, so that ranges can run
// side by side) and adds up their moves; --keep keeps each class's results in DIR and plays only
// the classes not there yet, so that a change to stats alone is judged on the same classes
// (empty DIR after changing the bank or the drill); --raw prints the sums instead of the table,
// one line per kind and class, to add up ranges run apart; --rasch has stats calibrate in the
// Rasch model alone (no guessing, every discrimination 1), for comparison.

#include "support/file_text.h"
#include "support/headless_run.h"
#include "support/simulated_class.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct ClassSize {
    const char* name;
    int runs;
    int answers;
};

struct ClassKind {
    const char* name;
    double guessing;
    double discrimination_spread;
    double learning_logits;
};

constexpr ClassKind kinds[] = {{"plain", 0.0, 0.0, 0.0},
                               {"guessing", 1.0 / 3.0, 0.0, 0.0},
                               {"discrimination", 0.0, 0.4, 0.0},
                               {"learning", 0.0, 0.0, 1.0},
                               {"all three", 1.0 / 3.0, 0.4, 1.0}};

constexpr ClassSize sizes[] = {{"a lesson", 30, 40}, {"a week", 100, 200}, {"a term", 300, 300}};

struct Score {
    MoveScore moves;
    CoverageScore coverage;
};

void add(Score& total, const Score& score) {
    total.moves.misplaced += score.moves.misplaced;
    total.moves.right_moves += score.moves.right_moves;
    total.moves.false_moves += score.moves.false_moves;
    total.moves.misplaced_not_found += score.moves.misplaced_not_found;
    total.moves.expected_false += score.moves.expected_false;
    total.coverage.estimated += score.coverage.estimated;
    total.coverage.within_two += score.coverage.within_two;
    total.coverage.squared_errors += score.coverage.squared_errors;
}

double percent(int part, int whole) {
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

double root_mean_square(const CoverageScore& coverage) {
    return coverage.estimated > 0 ? std::sqrt(coverage.squared_errors / coverage.estimated) : 0.0;
}

ModelBank bank_of(const std::array<SourceLevel, level_count>& levels, const ClassKind& kind,
                  std::uint64_t seed) {
    ModelBankPlan plan;
    plan.seed = seed;
    plan.discrimination_spread = kind.discrimination_spread;
    return model_bank(levels, plan);
}

// The calibration stats uses, or with --rasch the Rasch model alone, for comparison.
CalibrationModel calibration_model = {};

// Plays the class into kept (a temporary file when empty) and judges stats on it; with reuse, a
// kept file that exists is judged as it is.
Score simulate(const ModelBank& bank, const ClassKind& kind, const ClassSize& size,
               std::uint64_t seed, const std::string& kept, bool verbose, bool reuse = false) {
    const auto started = std::chrono::steady_clock::now();
    const std::string results = kept.empty() ? make_temporary_directory() + "/class.jsonl" : kept;
    ClassPlan plan;
    plan.runs = size.runs;
    plan.answers_per_run = size.answers;
    plan.guessing = kind.guessing;
    plan.learning_logits = kind.learning_logits;
    plan.seed = seed;
    const ClassPlayed played =
        reuse && std::filesystem::exists(results) ? ClassPlayed{} : play_class(bank, plan, results);
    const auto drilled = std::chrono::steady_clock::now();

    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results(results, read_file(results), tally, skipped);
    const StatsReport report = question_stats(bank.levels, tally, calibration_model);
    const auto finished = std::chrono::steady_clock::now();
    const Score score{score_moves(bank, report), score_coverage(bank, report)};
    if (kept.empty()) std::filesystem::remove_all(std::filesystem::path(results).parent_path());
    if (!verbose) return score;

    const auto seconds = [](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const MoveScore& moves = score.moves;
    const int suggested = moves.right_moves + moves.false_moves;
    std::printf("%s, %s: %d runs x %d answers\n", kind.name, size.name, size.runs, size.answers);
    std::printf(
        "  runs %lld (recorded %d), answers %lld, too-hard presses %lld, skipped lines %zu\n",
        static_cast<long long>(tally.runs), played.runs, static_cast<long long>(played.answers),
        static_cast<long long>(played.too_hard), skipped.size());
    std::printf("  misplaced questions %d; suggested moves %d: right %d, false %d (%.1f %%, "
                "estimated %.1f %%); misplaced not found %d (found %.0f %%)\n",
                moves.misplaced, suggested, moves.right_moves, moves.false_moves,
                percent(moves.false_moves, suggested),
                suggested > 0 ? 100.0 * moves.expected_false / suggested : 0.0,
                moves.misplaced_not_found,
                percent(moves.misplaced - moves.misplaced_not_found, moves.misplaced));
    std::printf("  true difficulty within two standard errors: %d of %d (%.0f %%); root mean "
                "square error %.3f logits\n",
                score.coverage.within_two, score.coverage.estimated,
                percent(score.coverage.within_two, score.coverage.estimated),
                root_mean_square(score.coverage));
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
    return score;
}

void usage() {
    std::fprintf(stderr,
                 "usage: simulated_class_bench [--rasch] [--kind KIND] [RUNS ANSWERS "
                 "[RESULTS_FILE]]\n"
                 "       simulated_class_bench [--rasch] [--kind KIND] [--keep DIR] [--raw] "
                 "--seeds N|FIRST-LAST\n"
                 "KIND: plain, guessing, discrimination, learning or \"all three\"\n");
}

} // namespace

int main(int argc, char** argv) {
    const auto levels = source_levels(std::string(BRINDLEFAX_SOURCE_DIR) + "/questions");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<ClassKind> chosen(std::begin(kinds), std::end(kinds));
    if (!arguments.empty() && arguments[0] == "--rasch") {
        calibration_model = CalibrationModel{false, false};
        arguments.erase(arguments.begin());
    }
    if (arguments.size() >= 2 && arguments[0] == "--kind") {
        const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                        [&](const ClassKind& k) { return arguments[1] == k.name; });
        if (found == std::end(kinds)) {
            std::fprintf(stderr, "simulated_class_bench: no kind \"%s\"\n", arguments[1].c_str());
            usage();
            return 2;
        }
        chosen = {*found};
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }

    std::string keep;
    if (arguments.size() >= 2 && arguments[0] == "--keep") {
        keep = arguments[1];
        std::filesystem::create_directories(keep);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    bool raw = false;
    if (!arguments.empty() && arguments[0] == "--raw") {
        raw = true;
        arguments.erase(arguments.begin());
    }

    if (arguments.size() == 2 && arguments[0] == "--seeds") {
        const std::string& range = arguments[1];
        const std::size_t dash = range.find('-');
        const int first = dash == std::string::npos ? 1 : std::atoi(range.c_str());
        const int last = std::atoi(range.c_str() + (dash == std::string::npos ? 0 : dash + 1));
        if (first < 1 || last < first) {
            usage();
            return 2;
        }
        if (!raw) {
            std::printf("over %d seeds (banks and classes of seeds %d to %d):\n", last - first + 1,
                        first, last);
            std::printf("  %-15s %-9s %6s %6s %8s %7s %8s %12s %6s\n", "kind", "class", "moves",
                        "false", "false %", "est. %", "found %", "within 2 se", "rmse");
        }
        for (const ClassKind& kind : chosen) {
            std::array<Score, std::size(sizes)> totals{};
            for (int seed = first; seed <= last; ++seed) {
                const ModelBank bank = bank_of(levels, kind, static_cast<std::uint64_t>(seed));
                for (std::size_t i = 0; i < std::size(sizes); ++i) {
                    const std::string kept = keep.empty()
                                                 ? ""
                                                 : keep + "/" + kind.name + "-" +
                                                       std::to_string(sizes[i].runs) + "x" +
                                                       std::to_string(sizes[i].answers) + "-" +
                                                       std::to_string(seed) + ".jsonl";
                    add(totals[i],
                        simulate(bank, kind, sizes[i], 1000u + static_cast<unsigned>(seed), kept,
                                 false, true));
                }
                std::filesystem::remove_all(bank.directory);
            }
            for (std::size_t i = 0; i < std::size(sizes); ++i) {
                const MoveScore& m = totals[i].moves;
                const int moves = m.right_moves + m.false_moves;
                if (raw) {
                    // kind, class, misplaced, right, false, expected false, not found,
                    // estimated, within two s.e., squared errors
                    std::printf("%s,%s,%d,%d,%d,%.6f,%d,%d,%d,%.6f\n", kind.name, sizes[i].name,
                                m.misplaced, m.right_moves, m.false_moves, m.expected_false,
                                m.misplaced_not_found, totals[i].coverage.estimated,
                                totals[i].coverage.within_two, totals[i].coverage.squared_errors);
                    continue;
                }
                std::printf("  %-15s %-9s %6d %6d %7.1f%% %6.1f%% %7.1f%% %11.0f%% %6.3f\n",
                            kind.name, sizes[i].name, moves, m.false_moves,
                            percent(m.false_moves, moves),
                            moves > 0 ? 100.0 * m.expected_false / moves : 0.0,
                            percent(m.misplaced - m.misplaced_not_found, m.misplaced),
                            percent(totals[i].coverage.within_two, totals[i].coverage.estimated),
                            root_mean_square(totals[i].coverage));
            }
            std::fflush(stdout);
        }
        return 0;
    }
    if (!arguments.empty() && arguments.size() != 2 && arguments.size() != 3) {
        usage();
        return 2;
    }
    // One class of the size asked for: the plain kind unless another is named.
    if (!arguments.empty() && chosen.size() > 1) chosen = {kinds[0]};

    for (const ClassKind& kind : chosen) {
        const ModelBank bank = bank_of(levels, kind, 1);
        std::printf("shipped bank: %zu questions, levels at difficulty", bank.difficulty.size());
        for (const double d : bank.level_difficulty) std::printf(" %+.1f", d);
        std::printf(" logits, abilities N(0, 1); %s students\n", kind.name);
        if (!arguments.empty()) {
            const std::string kept = arguments.size() == 3 ? arguments[2] : "";
            if (!kept.empty()) std::filesystem::remove(kept);
            simulate(bank, kind,
                     {"class", std::atoi(arguments[0].c_str()), std::atoi(arguments[1].c_str())},
                     20261220, kept, true);
        } else {
            for (const ClassSize& size : sizes) simulate(bank, kind, size, 20261220, "", true);
        }
        std::filesystem::remove_all(bank.directory);
    }
    return 0;
}
