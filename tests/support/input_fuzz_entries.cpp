#include "support/input_fuzz_entries.h"

#include "bank/question_hash.h"
#include "tools/interchange/interchange.h"
#include "tools/results/results_stats.h"
#include "tools/source/bank_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Two questions a level, whose hashes a fuzzed record may name.
const std::array<SourceLevel, level_count>& small_bank() {
    static const std::array<SourceLevel, level_count> levels = [] {
        std::array<SourceLevel, level_count> parsed;
        std::vector<Diagnostic> diagnostics;
        for (int level = 1; level <= level_count; ++level) {
            std::string text;
            for (int i = 1; i <= 2; ++i) {
                const std::string id = std::to_string(level) + "." + std::to_string(i);
                text += "Q: Question " + id + "?\nA: right " + id + "\nW: wrong " + id +
                        " a\nW: wrong " + id + " b\nH: hint " + id + "\n\n";
            }
            parsed[static_cast<std::size_t>(level - 1)] = parse_level_source(
                "level" + std::to_string(level) + ".txt", level, text, diagnostics);
        }
        return parsed;
    }();
    return levels;
}

void fuzz_interchange(bool gift, const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportSettings settings;
    settings.level = 2;
    settings.hint = "Think again.";
    const InterchangeRead read =
        gift ? read_gift("in.gift", text, settings) : read_aiken("in.txt", text, settings);
    // The level files an import writes read back with no errors, holding what it counted.
    const ImportPlan plan = plan_import(read, {});
    for (int level = 1; level <= level_count; ++level) {
        const auto& written = plan.level_texts[static_cast<std::size_t>(level)];
        if (!written) continue;
        std::vector<Diagnostic> diagnostics;
        const SourceLevel parsed = parse_level_source("level.txt", level, *written, diagnostics);
        require(!has_errors(diagnostics));
        require(static_cast<int>(parsed.questions.size()) ==
                plan.imported[static_cast<std::size_t>(level)]);
    }
    // A question that fits, exported as GIFT and imported again, is the same question.
    for (const InterchangeQuestion& q : read.questions) {
        require(q.level >= 1 && q.level <= level_count);
        std::string reason;
        const std::optional<SourceQuestion> fitted = fitted_question(q, reason);
        if (!fitted) {
            require(!reason.empty());
            continue;
        }
        std::array<SourceLevel, level_count> levels;
        for (int level = 1; level <= level_count; ++level)
            levels[static_cast<std::size_t>(level - 1)].level = level;
        levels[static_cast<std::size_t>(q.level - 1)].questions.push_back(*fitted);
        const InterchangeRead again = read_gift("out.gift", gift_of_bank(levels), {});
        require(again.questions.size() == 1);
        std::string again_reason;
        const std::optional<SourceQuestion> back =
            fitted_question(again.questions[0], again_reason);
        require(back.has_value() && again.questions[0].level == q.level);
        require(back->question.text == fitted->question.text &&
                back->question.hint == fitted->question.hint &&
                back->question.choices == fitted->question.choices);
    }
}

} // namespace

void fuzz_results(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results("class.jsonl", text, tally, skipped);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const Diagnostic& d : skipped) require(d.line >= 1 && d.line <= lines);
    require(tally.runs + tally.duplicates + static_cast<std::int64_t>(skipped.size()) <= lines);

    const StatsReport report = question_stats(small_bank(), tally);
    for (const QuestionStats& s : report.asked) {
        require(s.difficulty.has_value() == s.standard_error.has_value());
        if (s.difficulty)
            require(std::isfinite(*s.difficulty) && std::isfinite(*s.standard_error) &&
                    *s.standard_error > 0.0);
        if (s.move_to) require(*s.move_to == s.level - 1 || *s.move_to == s.level + 1);
    }
    std::istringstream table(stats_table(report));
    for (std::string line; std::getline(table, line);) require(line.size() <= 80);
    require(!stats_csv(report).empty());
}

void fuzz_gift(const std::uint8_t* data, std::size_t size) {
    fuzz_interchange(true, data, size);
}

void fuzz_aiken(const std::uint8_t* data, std::size_t size) {
    fuzz_interchange(false, data, size);
}
