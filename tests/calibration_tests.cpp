// The Rasch calibration on classes drawn from the model itself: the difficulties come back
// without the joint estimates' stretch on short runs, also when each question is chosen from the
// answers before it, the standard errors cover the truth as often as they claim, and runs or
// questions all right or all wrong are set apart.
#include "tools/results/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

// Uniform in [0, 1) from the generator's bits alone, the same with every standard library.
double uniform(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// A standard normal draw (Box-Muller), for the same reason.
double normal(std::mt19937_64& random) {
    const double u = 1.0 - uniform(random), v = uniform(random);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.141592653589793 * v);
}

struct Design {
    const char* name;
    int questions;
    int runs;
    int answers_per_run;
    bool adaptive; // the next question is harder after a right answer, easier after a wrong one
};

struct Drawn {
    ClassAnswers answers;
    std::vector<double> difficulty; // the truth, centred like the estimates
};

Drawn draw_class(const Design& design, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Drawn drawn;
    drawn.answers.question_count = static_cast<std::size_t>(design.questions);
    // Evenly spread difficulties from -2 to 2 logits, questions sorted by difficulty.
    for (int q = 0; q < design.questions; ++q)
        drawn.difficulty.push_back(-2.0 + 4.0 * q / (design.questions - 1));
    for (int r = 0; r < design.runs; ++r) {
        const double ability = 0.3 + normal(random);
        std::vector<std::uint32_t> run;
        int at = static_cast<int>(uniform(random) * design.questions);
        for (int a = 0; a < design.answers_per_run; ++a) {
            const int q =
                design.adaptive ? at : static_cast<int>(uniform(random) * design.questions);
            const bool right =
                uniform(random) < 1.0 / (1.0 + std::exp(drawn.difficulty[q] - ability));
            run.push_back(coded_answer(static_cast<std::uint32_t>(q), right));
            const int step = 1 + static_cast<int>(uniform(random) * 4);
            at = std::clamp(at + (right ? step : -step), 0, design.questions - 1);
        }
        add_run(drawn.answers, run);
    }
    return drawn;
}

TEST(Calibration, DifficultiesComeBackUnstretchedAndTheStandardErrorsCoverThem) {
    const Design designs[] = {
        {"lessons of 5 answers", 30, 3000, 5, false},
        {"runs of 60 answers", 40, 150, 60, false},
        {"an adaptive choice of question", 40, 300, 40, true},
    };
    for (const Design& design : designs) {
        SCOPED_TRACE(design.name);
        int values = 0, within_two = 0;
        double squares = 0.0;
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            const Drawn drawn = draw_class(design, seed);
            const Calibration c = calibrate(drawn.answers);
            double truth_centre = 0.0, estimate_sum = 0.0;
            int estimated = 0;
            for (int q = 0; q < design.questions; ++q)
                if (c.difficulty[q]) {
                    truth_centre += drawn.difficulty[q];
                    estimate_sum += *c.difficulty[q];
                    ++estimated;
                }
            ASSERT_GE(estimated, design.questions - 2);
            truth_centre /= estimated;
            EXPECT_NEAR(estimate_sum / estimated, 0.0, 1e-6) << "the scale: mean difficulty 0";
            // The slope of the estimates on the truth: joint estimates stretch it by n / (n - 1),
            // a quarter for runs of 5.
            double xy = 0.0, xx = 0.0;
            for (int q = 0; q < design.questions; ++q) {
                if (!c.difficulty[q]) continue;
                const double truth = drawn.difficulty[q] - truth_centre;
                xy += truth * *c.difficulty[q];
                xx += truth * truth;
                const double z = (*c.difficulty[q] - truth) / *c.standard_error[q];
                squares += z * z;
                within_two += std::fabs(z) < 2.0 ? 1 : 0;
                ++values;
            }
            EXPECT_NEAR(xy / xx, 1.0, 0.06) << "seed " << seed;
        }
        // About 95 % of estimates lie within two standard errors of the truth; over 120 to 160
        // estimates chance alone moves the share by some 2 %.
        EXPECT_GT(static_cast<double>(within_two) / values, 0.9);
        EXPECT_LT(static_cast<double>(within_two) / values, 0.99);
        EXPECT_NEAR(std::sqrt(squares / values), 1.0, 0.15) << "standard errors neither too small "
                                                               "nor too large";
    }
}

TEST(Calibration, RunsAndQuestionsAllRightOrAllWrongAreSetApart) {
    ClassAnswers answers;
    answers.question_count = 4;
    const auto r = [](std::uint32_t q) { return coded_answer(q, true); };
    const auto w = [](std::uint32_t q) { return coded_answer(q, false); };
    // Questions 0 and 1 get both kinds of answer; 2 is only ever answered right, 3 never.
    for (int i = 0; i < 20; ++i) {
        add_run(answers, {r(0), w(1), r(2)});
        add_run(answers, {w(0), r(1), r(2)});
        add_run(answers, {r(0), r(1), w(1)});
    }
    add_run(answers, {r(0), r(1), r(2)}); // all right
    add_run(answers, {w(0), w(1)});       // all wrong
    add_run(answers, {});                 // no answers: not a run
    add_run(answers, {r(2), w(0), w(1)}); // all wrong once question 2 is set apart
    const Calibration c = calibrate(answers);
    EXPECT_EQ(c.runs_all_right_or_wrong, 3);
    EXPECT_EQ(c.runs_used, 63) << "they stay in the calibration";
    ASSERT_TRUE(c.difficulty[0] && c.difficulty[1]);
    EXPECT_FALSE(c.difficulty[2]) << "no finite estimate for a question always answered right";
    EXPECT_FALSE(c.difficulty[3]);
    EXPECT_NEAR(*c.difficulty[0] + *c.difficulty[1], 0.0, 1e-9);
    EXPECT_GT(*c.difficulty[1], *c.difficulty[0]) << "question 1 is missed more often";
    EXPECT_GT(*c.standard_error[0], 0.0);

    const Calibration none = calibrate(ClassAnswers{});
    EXPECT_EQ(none.runs_used, 0);
    EXPECT_TRUE(none.difficulty.empty());
}

} // namespace
