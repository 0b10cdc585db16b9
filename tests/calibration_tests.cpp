// The calibration on classes drawn from known models: on Rasch classes the difficulties come back
// without the joint estimates' stretch on short runs, also when each question is chosen from the
// answers before it, and as the Rasch model alone gives them; on classes whose students guess or
// whose questions differ in discrimination they come back where the Rasch model alone squeezes or
// shifts them; the standard errors cover the truth as often as they claim; runs or questions all
// right or all wrong are set apart.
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
    double guessing = 0.0;              // the chance of a right guess
    double discrimination_spread = 0.0; // of the log discriminations; 0: all 1
};

struct Drawn {
    ClassAnswers answers;
    std::vector<double> difficulty; // the truth, centred like the estimates
    std::vector<double> discrimination;
};

Drawn draw_class(const Design& design, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Drawn drawn;
    drawn.answers.question_count = static_cast<std::size_t>(design.questions);
    // Evenly spread difficulties from -2 to 2 logits, questions sorted by difficulty; their
    // discriminations log-normal, with a geometric mean of 1 as the estimates have it.
    double log_sum = 0.0;
    for (int q = 0; q < design.questions; ++q) {
        drawn.difficulty.push_back(-2.0 + 4.0 * q / (design.questions - 1));
        drawn.discrimination.push_back(design.discrimination_spread * normal(random));
        log_sum += drawn.discrimination.back();
    }
    for (double& a : drawn.discrimination) a = std::exp(a - log_sum / design.questions);
    for (int r = 0; r < design.runs; ++r) {
        const double ability = 0.3 + normal(random);
        std::vector<std::uint32_t> run;
        int at = static_cast<int>(uniform(random) * design.questions);
        for (int a = 0; a < design.answers_per_run; ++a) {
            const int q =
                design.adaptive ? at : static_cast<int>(uniform(random) * design.questions);
            const double knows =
                1.0 / (1.0 + std::exp(drawn.discrimination[q] * (drawn.difficulty[q] - ability)));
            const bool right = uniform(random) < design.guessing + (1.0 - design.guessing) * knows;
            run.push_back(coded_answer(static_cast<std::uint32_t>(q), right));
            const int step = 1 + static_cast<int>(uniform(random) * 4);
            at = std::clamp(at + (right ? step : -step), 0, design.questions - 1);
        }
        add_run(drawn.answers, run);
    }
    return drawn;
}

// How the estimates of a class lie against the truth.
struct Fit {
    double slope = 0.0; // of the estimates on the truth, both centred on the questions estimated
    double within_two = 0.0; // share of true difficulties within two standard errors
    double z_spread = 0.0;   // root mean square of (estimate - truth) / standard error
    int estimated = 0;
};

Fit fit_of(const Drawn& drawn, const Calibration& c) {
    double truth_centre = 0.0, estimate_sum = 0.0;
    Fit fit;
    for (std::size_t q = 0; q < drawn.difficulty.size(); ++q)
        if (c.difficulty[q]) {
            truth_centre += drawn.difficulty[q];
            estimate_sum += *c.difficulty[q];
            ++fit.estimated;
        }
    truth_centre /= fit.estimated;
    EXPECT_NEAR(estimate_sum / fit.estimated, 0.0, 1e-6) << "the scale: mean difficulty 0";
    double xy = 0.0, xx = 0.0, squares = 0.0;
    int within_two = 0;
    for (std::size_t q = 0; q < drawn.difficulty.size(); ++q) {
        if (!c.difficulty[q]) continue;
        const double truth = drawn.difficulty[q] - truth_centre;
        xy += truth * *c.difficulty[q];
        xx += truth * truth;
        const double z = (*c.difficulty[q] - truth) / *c.standard_error[q];
        squares += z * z;
        within_two += std::fabs(z) < 2.0 ? 1 : 0;
    }
    fit.slope = xy / xx;
    fit.within_two = static_cast<double>(within_two) / fit.estimated;
    fit.z_spread = std::sqrt(squares / fit.estimated);
    return fit;
}

// Four classes of a design, their fits pooled: the slopes averaged, the shares over all
// estimates (120 to 160 of them).
Fit pooled_fit(const Design& design, const CalibrationModel& model) {
    Fit pooled;
    double squares = 0.0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const Drawn drawn = draw_class(design, seed);
        const Calibration c = calibrate(drawn.answers, model);
        const Fit fit = fit_of(drawn, c);
        EXPECT_GE(fit.estimated, design.questions - 2) << "seed " << seed;
        pooled.slope += fit.slope / 4.0;
        pooled.within_two += fit.within_two * fit.estimated;
        squares += fit.z_spread * fit.z_spread * fit.estimated;
        pooled.estimated += fit.estimated;
    }
    pooled.within_two /= pooled.estimated;
    pooled.z_spread = std::sqrt(squares / pooled.estimated);
    return pooled;
}

// On a class of the model the estimates are unstretched (joint estimates stretch them by
// n / (n - 1), a quarter for runs of 5) and about 95 % of them lie within two standard errors of
// the truth; over 120 to 160 estimates chance alone moves that share by some 2 %.
void expect_a_true_fit(const Fit& fit) {
    EXPECT_NEAR(fit.slope, 1.0, 0.06);
    EXPECT_GT(fit.within_two, 0.9);
    EXPECT_LT(fit.within_two, 0.99);
    EXPECT_NEAR(fit.z_spread, 1.0, 0.15) << "standard errors neither too small nor too large";
}

TEST(Calibration, DifficultiesComeBackUnstretchedAndTheStandardErrorsCoverThem) {
    const Design designs[] = {
        {"lessons of 5 answers", 30, 3000, 5, false},
        {"runs of 60 answers", 40, 150, 60, false},
        {"an adaptive choice of question", 40, 300, 40, true},
        // About as many answers a question (200 to 300) as a term of the drill gives. Where an
        // adaptive choice keeps every student at even odds, the answers tell little about
        // guessing: the chance of a right guess then trades off against the class's spread, and
        // these estimates come out squeezed (a slope of 0.94 at 400 runs of 60); the drill's own
        // classes are measured by the simulated class bench.
        {"students who guess a third right", 40, 200, 60, false, 1.0 / 3.0},
        {"questions that differ in discrimination", 40, 200, 40, true, 0.0, 0.4},
    };
    for (const Design& design : designs) {
        SCOPED_TRACE(design.name);
        expect_a_true_fit(pooled_fit(design, {}));
    }
}

// The classes of the test above that the Rasch model alone gets wrong. Where the students guess it
// squeezes the difficulties (a student far below a question still gets a third right) and its
// standard errors miss the truth; where the questions differ in discrimination and the students
// who answer a question are not as able as it is hard, a sharp question's difficulty and a blunt
// one's come out off by more than their standard errors say.
TEST(Calibration, TheRaschModelAloneMissesWhatGuessingAndDiscriminationDo) {
    const CalibrationModel rasch{false, false};
    const Fit guessed = pooled_fit({"guessing", 40, 200, 60, false, 1.0 / 3.0}, rasch);
    EXPECT_LT(guessed.slope, 0.85);
    EXPECT_LT(guessed.within_two, 0.8);
    const Fit sharp_and_blunt = pooled_fit({"discrimination", 40, 200, 40, true, 0.0, 0.4}, rasch);
    EXPECT_GT(sharp_and_blunt.z_spread, 1.15) << "standard errors too small for the errors made";
}

// The chance of a right guess and the spread of the discriminations come back from the class;
// a Rasch class gets no guessing and discriminations all near 1, and so the Rasch model's own
// estimates to within a small part of their standard errors.
TEST(Calibration, GuessingAndDiscriminationAreEstimatedAndAbsentOnesCostNothing) {
    struct Case {
        Design design;
        double guessing;
        double spread;
        double tolerance;
    };
    const Case cases[] = {
        {{"Rasch", 40, 400, 60, true}, 0.0, 0.05, 0.05},
        {{"guessing", 40, 400, 60, true, 1.0 / 3.0}, 1.0 / 3.0, 0.05, 0.05},
        {{"discrimination", 40, 400, 60, true, 0.0, 0.4}, 0.0, 0.4, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design.name);
        const Drawn drawn = draw_class(c.design, 11);
        const Calibration calibration = calibrate(drawn.answers);
        EXPECT_NEAR(calibration.guessing, c.guessing, 0.05);
        EXPECT_NEAR(calibration.discrimination_spread, c.spread, c.tolerance);
        if (c.design.guessing == 0.0 && c.design.discrimination_spread == 0.0) {
            const Calibration rasch = calibrate(drawn.answers, {false, false});
            for (std::size_t q = 0; q < drawn.difficulty.size(); ++q) {
                ASSERT_TRUE(calibration.difficulty[q] && rasch.difficulty[q]);
                EXPECT_NEAR(*calibration.difficulty[q], *rasch.difficulty[q],
                            0.1 * *rasch.standard_error[q]);
                EXPECT_NEAR(*calibration.standard_error[q], *rasch.standard_error[q],
                            0.1 * *rasch.standard_error[q]);
            }
        }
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
