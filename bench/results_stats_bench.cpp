// brindlefax-bank stats over a class's results: 100,000 run records, as the drill writes them,
// read, calibrated against the shipped question source and printed as the table, with one answer
// a record (100,000 answers) and with ten (a million), from memory and from a file as the tool
// reads it; and the calibration of the million alone.

#include "bank/bank_format.h"
#include "drill/drill_state.h"
#include "drill/run_record.h"
#include "shell/drill_formats.h"
#include "shell/results_file.h"
#include "tools/results/results_stats.h"
#include "tools/source/bank_source.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Builds the text of a whole class's results in memory, then times reading, tallying, calibrating
// and formatting it. The question source is parsed once and serves both sides: the generator draws
// its answers from it, and the statistics match the records against it. Generation happens before
// the timed loop, so only the work on the finished text is measured.
constexpr int record_count = 100000;

// The function-local static is filled on the first call, which class_results makes before timing
// starts, so the calls inside the timed loop only return a reference.
const std::array<SourceLevel, level_count>& shipped_levels() {
    static const std::array<SourceLevel, level_count> levels = [] {
        std::array<SourceLevel, level_count> parsed;
        const std::filesystem::path folder =
            std::filesystem::path(BRINDLEFAX_SOURCE_DIR) / "questions";
        std::vector<Diagnostic> diagnostics;
        for (int level = 1; level <= level_count; ++level) {
            const std::filesystem::path path = folder / ("level" + std::to_string(level) + ".txt");
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            parsed[static_cast<std::size_t>(level - 1)] =
                parse_level_source(path.string(), level, text.str(), diagnostics);
        }
        return parsed;
    }();
    return levels;
}

// Record lines made by the drill's own writer, with answers to random shipped questions: a student
// of ability from N(0, 1) a record, right with the Rasch chance for questions around -1.8, -0.6,
// 0.6 and 1.8 logits at levels 1 to 4.
std::string class_results(int answers_per_record) {
    const auto& levels = shipped_levels();
    auto state = std::make_unique<DrillState>();
    for (int level = 1; level <= level_count; ++level)
        state->bank.pools[level].file_name = pool_file_name(level);
    state->results.enabled = true;
    state->results.ending = RunEnding::final_report;
    std::mt19937 random(20);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::string text;
    for (int r = 0; r < record_count; ++r) {
        state->results.answers.clear();
        const double ability = normal(random);
        for (int a = 0; a < answers_per_record; ++a) {
            const int level = static_cast<int>(random() % level_count) + 1;
            const auto& questions = levels[static_cast<std::size_t>(level - 1)].questions;
            if (questions.empty()) continue;
            const std::size_t index = random() % questions.size();
            state->current_level = level;
            state->current_number = static_cast<std::int16_t>(index + 1);
            state->current_question = questions[index].question;
            state->active_format = drill_formats[random() % drill_formats.size()].format;
            state->settings.target_success_rate = 0.83;
            const double difficulty = -3.0 + 1.2 * level + 0.3 * normal(random);
            const double chance = 1.0 / (1.0 + std::exp(difficulty - ability));
            const double draw = uniform(random);
            record_answer(*state, draw < 0.03                   ? AnswerOutcome::too_hard
                                  : draw < 0.03 + 0.97 * chance ? AnswerOutcome::right
                                                                : AnswerOutcome::wrong);
        }
        // A start time of its own, so no two records are the same run handed in twice.
        char start[21];
        utc_time_of_seconds(1797771600 + r, start);
        text += run_record_line(*state, start, "2026-12-20T13:25:00Z");
    }
    return text;
}

void BM_StatsOverResultsRecords(benchmark::State& bench) {
    const int answers_per_record = static_cast<int>(bench.range(0));
    const std::string text = class_results(answers_per_record);
    std::size_t printed = 0;
    for (auto _ : bench) {
        // The tally must be new in each iteration: carried over, a second pass would bring runs to
        // 200,000 and fail the check below.
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", text, tally, skipped);
        const StatsReport report = question_stats(shipped_levels(), tally);
        printed = stats_table(report).size();
        if (!skipped.empty() || tally.runs != record_count) bench.SkipWithError("records lost");
        benchmark::DoNotOptimize(printed);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
    bench.counters["records"] = record_count;
    bench.counters["answers"] = static_cast<double>(record_count) * answers_per_record;
    bench.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_StatsOverResultsRecords)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The same million answers as the tool reads them: a results file on disk, a line at a time.
void BM_StatsOverAResultsFile(benchmark::State& bench) {
    const std::string text = class_results(10);
    const std::string path =
        (std::filesystem::temp_directory_path() / "brindlefax-bench-class.jsonl").string();
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : bench) {
        ResultsTally tally;
        SkippedLines skipped;
        if (read_results_file(path, tally, skipped) || !skipped.shown.empty() ||
            tally.runs != record_count)
            bench.SkipWithError("records lost");
        const StatsReport report = question_stats(shipped_levels(), tally);
        benchmark::DoNotOptimize(stats_table(report).size());
    }
    std::filesystem::remove(path);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
    bench.counters["answers"] = static_cast<double>(record_count) * 10;
}
BENCHMARK(BM_StatsOverAResultsFile)->Unit(benchmark::kMillisecond);

// The calibration alone, of 100,000 records of ten answers.
void BM_CalibrationOfAMillionAnswers(benchmark::State& bench) {
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results("class.jsonl", class_results(10), tally, skipped);
    Calibration calibration;
    for (auto _ : bench) {
        calibration = calibrate(tally.class_answers);
        benchmark::DoNotOptimize(calibration.difficulty.data());
    }
    bench.counters["answers"] = static_cast<double>(tally.answers);
    bench.counters["questions"] = static_cast<double>(tally.class_answers.question_count);
    bench.counters["iterations"] = calibration.iterations;
}
BENCHMARK(BM_CalibrationOfAMillionAnswers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
