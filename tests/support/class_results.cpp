#include "support/class_results.h"

#include "bank/question_hash.h"

#include <gtest/gtest.h>

#include <cmath>

// A level file of count questions, each under an area comment, after a heading comment.
std::string level_text(int level, int count) {
    std::string text = "# Level " + std::to_string(level) + " questions.\n\n";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(level) + "." + std::to_string(i);
        text += "# area: processes\nQ: Question " + id + "?\nQ: Its second line.\nA: right " + id +
                "\nW: wrong " + id + " a\nW: wrong " + id + " b\nH: hint " + id + "\n";
        if (i < count) text += "\n";
    }
    return text;
}

std::array<SourceLevel, level_count>
parse_levels(const std::array<std::string, level_count>& texts) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level)
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source("level" + std::to_string(level) + ".txt", level,
                               texts[static_cast<std::size_t>(level - 1)], diagnostics);
    EXPECT_FALSE(has_errors(diagnostics));
    return levels;
}

std::uint64_t hash_of(const std::array<SourceLevel, level_count>& levels, int level, int record) {
    return question_hash(levels[static_cast<std::size_t>(level - 1)]
                             .questions[static_cast<std::size_t>(record - 1)]
                             .question);
}

// One answer of a results record.
std::string answer(int level, int record, std::uint64_t hash, const char* outcome, double target) {
    return "{\"level\":" + std::to_string(level) +
           ",\"pool\":\"QIB.hfE\",\"record\":" + std::to_string(record) + ",\"hash\":\"" +
           question_hash_text(hash) + "\",\"format\":\"Bomber\",\"outcome\":\"" + outcome +
           "\",\"target\":" + std::to_string(target) + "}";
}

std::string run_line(const std::vector<std::string>& answers) {
    std::string line = "{\"brindlefax_results\":1,\"start\":\"2026-12-20T13:00:00Z\",\"end\":"
                       "\"2026-12-20T13:10:00Z\",\"ended_by\":\"final report\",\"answers\":[";
    for (std::size_t i = 0; i < answers.size(); ++i) line += (i ? "," : "") + answers[i];
    return line + "],\"answered\":1,\"right\":1,\"score\":100}\n";
}

// Uniform in [0, 1) from the generator's bits alone, the same with every standard library.
double uniform(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// A model class's results: runs of students of abilities spread evenly over -1.5..1.5 logits,
// each answering per_run questions drawn from all levels, right with the Rasch chance that
// difficulty(level, record) gives; seed fixes the draws.
std::string model_class(const std::array<SourceLevel, level_count>& levels,
                        const std::function<double(int, int)>& difficulty, int runs, int per_run,
                        std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string text;
    for (int r = 0; r < runs; ++r) {
        const double ability = -1.5 + 3.0 * (r + 0.5) / runs;
        std::vector<std::string> answers;
        for (int a = 0; a < per_run; ++a) {
            const int level = 1 + static_cast<int>(uniform(random) * level_count);
            const auto count =
                static_cast<int>(levels[static_cast<std::size_t>(level - 1)].questions.size());
            const int record = 1 + static_cast<int>(uniform(random) * count);
            const bool right =
                uniform(random) < 1.0 / (1.0 + std::exp(difficulty(level, record) - ability));
            answers.push_back(
                answer(level, record, hash_of(levels, level, record), right ? "right" : "wrong"));
        }
        text += run_line(answers);
    }
    return text;
}

// Levels around -1.8, -0.6, 0.6 and 1.8 logits; question 2.3 is as hard as level 3's, question
// 3.2 as easy as level 2's.
double fixture_difficulty(int level, int record) {
    if (level == 2 && record == 3) return 1.0;
    if (level == 3 && record == 2) return -1.0;
    return -3.0 + 1.2 * level + 0.04 * (record - 4);
}
