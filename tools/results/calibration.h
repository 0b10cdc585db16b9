#pragma once
// Question difficulties from a class's answers. A student of ability theta answers a question of
// difficulty b and discrimination a right with chance
//
//     c + (1 - c) / (1 + exp(a (b - theta)))
//
// where c is the chance of a right answer by guessing, for a student who does not know it. With
// three choices a student who knows nothing still gets about a third right, and a Rasch model
// (c = 0, a = 1) fitted to such answers squeezes the difficulties together and gives standard
// errors that miss the truth; questions differ in how sharply they separate the students who know
// from those who do not, and where the students who answer a question are abler than it (as the
// drill's level rule makes them), a Rasch difficulty of a sharp question comes out too easy and
// one of a blunt question too hard. So c is estimated, one for all questions, between 0 and 1/3
// (a blind pick of three), and each question gets its own discrimination, log-normal around 1
// with a spread estimated from the class (empirical Bayes: a class whose questions do not differ
// gets a spread near 0 and the Rasch model back). Both abilities and difficulties are in logits;
// 0 is the mean difficulty of the questions calibrated, and their discriminations have a
// geometric mean of 1, so a logit means what it means in the Rasch model for a typical question.
// A weak prior, N(0, 3^2), keeps a difficulty finite where the answers alone would not (a
// question answered right less often than guessing gives).
//
// The estimates are marginal (Bock and Aitkin's EM over a normal ability distribution whose mean
// and spread are estimated too), not joint maximum likelihood. The drill picks each question from
// the answers before it, and a likelihood method ignores such a choice when it depends only on
// answers seen; conditional maximum likelihood does not (it conditions on the number right, which
// the drill's level rule steers). Joint maximum likelihood estimates an ability per run as well
// and is biased by a factor of about n / (n - 1) for runs of n answers, a bias that neither
// shrinks with more runs nor is the same for every question when the run lengths differ; the
// marginal estimates are consistent as runs accumulate, whatever their length.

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

// The largest chance of a right guess the calibration allows: a blind pick of three choices.
inline constexpr double most_guessing = 1.0 / 3.0;

// What the calibration fits besides each question's difficulty. Both are on for stats; with both
// off it is the Rasch model.
struct CalibrationModel {
    bool guessing = true;        // one chance of a right guess for all questions, 0 to 1/3
    bool discriminations = true; // each question its own, log-normal around 1
};

struct Calibration {
    // Per question; none when it has no answers from a run used, or when all those answers are
    // right or all wrong (its difficulty then has no finite estimate).
    std::vector<std::optional<double>> difficulty;
    std::vector<std::optional<double>> standard_error; // of the difficulty, its discrimination
                                                       // unknown too
    std::vector<std::optional<double>> discrimination;
    std::int64_t runs_used = 0; // runs with an answer to a question that could be estimated
    // Of those, runs whose answers are all right or all wrong: such a run has no ability of its
    // own (only that the student is above or below every question asked), and its answers
    // count as the class's spread of abilities allows.
    std::int64_t runs_all_right_or_wrong = 0;
    double guessing = 0.0;              // the chance of a right answer by guessing
    double discrimination_spread = 0.0; // standard deviation of the log discriminations
    double ability_mean = 0.0;          // of the runs used, in the difficulties' logits
    double ability_sd = 1.0;
    int iterations = 0;
};

Calibration calibrate(const ClassAnswers& answers, const CalibrationModel& model = {});
