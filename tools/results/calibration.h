#pragma once
// Question difficulties from a class's answers, in the Rasch model: a student of ability theta
// answers a question of difficulty b right with probability 1 / (1 + exp(b - theta)). Both are in
// logits; 0 is the mean difficulty of the questions calibrated.
//
// The estimates are marginal maximum likelihood (Bock and Aitkin's EM over a normal ability
// distribution whose mean and spread are estimated too), not joint maximum likelihood. The drill
// picks each question from the answers before it, and a likelihood method ignores such a choice
// when it depends only on answers seen; conditional maximum likelihood does not (it conditions on
// the number right, which the drill's level rule steers). Joint maximum likelihood estimates an
// ability per run as well and is biased by a factor of about n / (n - 1) for runs of n answers, a
// bias that neither shrinks with more runs nor is the same for every question when the run
// lengths differ; the marginal estimates are consistent as runs accumulate, whatever their length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The answers of a class: runs one after another, each answer a question index (0..) and whether
// it was right. Too-hard presses are not answers.
struct ClassAnswers {
    std::size_t question_count = 0;
    std::vector<std::uint32_t> answers;     // question index x 2, + 1 when right
    std::vector<std::size_t> run_starts{0}; // run r's answers are [run_starts[r], run_starts[r+1])
};

inline std::uint32_t coded_answer(std::uint32_t question, bool right) {
    return question * 2 + (right ? 1u : 0u);
}

// Appends one run's answers; a run without answers is left out.
void add_run(ClassAnswers& answers, const std::vector<std::uint32_t>& run);

struct Calibration {
    // Per question; none when it has no answers from a run used, or when all those answers are
    // right or all wrong (its difficulty then has no finite estimate).
    std::vector<std::optional<double>> difficulty;
    std::vector<std::optional<double>> standard_error;
    std::int64_t runs_used = 0; // runs with an answer to a question that could be estimated
    // Of those, runs whose answers are all right or all wrong: such a run has no ability of its
    // own (only that the student is above or below every question asked), and its answers
    // count as the class's spread of abilities allows.
    std::int64_t runs_all_right_or_wrong = 0;
    double ability_mean = 0.0; // of the runs used, in the difficulties' logits
    double ability_sd = 1.0;
    int iterations = 0;
};

Calibration calibrate(const ClassAnswers& answers);
