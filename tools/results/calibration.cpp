#include "tools/results/calibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The ability scale is integrated over on a fixed grid of nodes. Its step is a fraction of the
// spread of one run's ability (about 2 / sqrt(answers) at best), so even the long runs' narrow
// posteriors span several nodes; the grid reaches well past the class's abilities.
constexpr double coarsest_step = 0.4;
// Finer than this gains nothing even for runs of thousands of answers, and costs memory.
constexpr double finest_step = 0.05;
constexpr double step_per_run_spread = 0.6;
constexpr double grid_reach = 7.0;
// Iterations stop when no difficulty moves by more than this, far below any standard error.
constexpr double tolerance = 1e-3;
constexpr int most_iterations = 500;
// A run's posterior below this share of its peak is taken as zero.
constexpr double negligible_share = 1e-16;
// A factor is at least about e^-14 (the grid's width), so a product of this many never
// underflows a double.
constexpr int answers_between_rescales = 32;

double logistic(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// The used runs with their answers renumbered to the questions that can be estimated.
struct Data {
    std::size_t questions = 0;
    std::vector<std::uint32_t> answers;
    std::vector<std::size_t> starts{0};
    std::vector<double> right; // right answers per question
};

struct Grid {
    std::vector<double> theta;
};

// The parameters: difficulties, then the ability distribution's mean and log spread.
struct Parameters {
    std::vector<double> b;
    double mean = 0.0;
    double log_sd = 0.0;
};

struct Expectation {
    std::vector<double> at_node; // per question and node: expected answers by runs there
    double ability_sum = 0.0;
    double ability_square_sum = 0.0;
    double log_likelihood = 0.0;
};

// Sets apart the questions all right or all wrong, which have no finite estimate, and renumbers
// the rest. Runs all right or all wrong stay: they have no ability estimate of their own, but
// the marginal likelihood takes them as the class's spread of abilities allows, and leaving
// them out would leave out mostly the right answers to easy questions and the wrong ones to
// hard questions, pulling the difficulties together (by a tenth for runs of 5 answers).
Data usable_data(const ClassAnswers& in, std::vector<int>& index_of_question,
                 std::int64_t& runs_all_right_or_wrong) {
    std::vector<std::int64_t> n(in.question_count), r(in.question_count);
    for (const std::uint32_t code : in.answers) {
        ++n[code / 2];
        r[code / 2] += code & 1u;
    }
    Data data;
    index_of_question.assign(in.question_count, -1);
    for (std::size_t q = 0; q < in.question_count; ++q)
        if (r[q] > 0 && r[q] < n[q]) {
            index_of_question[q] = static_cast<int>(data.questions++);
            data.right.push_back(static_cast<double>(r[q]));
        }
    runs_all_right_or_wrong = 0;
    for (std::size_t run = 0; run + 1 < in.run_starts.size(); ++run) {
        std::size_t right = 0;
        const std::size_t before = data.answers.size();
        for (std::size_t a = in.run_starts[run]; a < in.run_starts[run + 1]; ++a) {
            const std::uint32_t code = in.answers[a];
            const int q = index_of_question[code / 2];
            if (q < 0) continue;
            data.answers.push_back(coded_answer(static_cast<std::uint32_t>(q), code & 1u));
            right += code & 1u;
        }
        const std::size_t answered = data.answers.size() - before;
        if (answered == 0) continue;
        if (right == 0 || right == answered) ++runs_all_right_or_wrong;
        data.starts.push_back(data.answers.size());
    }
    return data;
}

// The grid's step suits the longer runs (the ninth decile of the answers per run).
Grid grid_for(const Data& data) {
    std::vector<std::size_t> lengths;
    for (std::size_t run = 0; run + 1 < data.starts.size(); ++run)
        lengths.push_back(data.starts[run + 1] - data.starts[run]);
    const std::size_t at = lengths.size() * 9 / 10;
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(at),
                     lengths.end());
    const double long_run = static_cast<double>(std::max<std::size_t>(lengths[at], 1));
    const double step =
        std::clamp(step_per_run_spread * 2.0 / std::sqrt(long_run), finest_step, coarsest_step);
    const int half = static_cast<int>(std::ceil(grid_reach / step));
    Grid grid;
    for (int i = -half; i <= half; ++i) grid.theta.push_back(i * step);
    return grid;
}

// The loops over the nodes take nearly all of a calibration's time: on x86-64 built twice, for
// AVX2 and for any processor, the faster chosen when the program starts.
#if defined(__x86_64__)
#define NODE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define NODE_LOOPS
#endif
NODE_LOOPS Expectation expect(const Data& data, const Grid& grid, const Parameters& p,
                              std::vector<double>* louis_terms) {
    const std::size_t nodes = grid.theta.size();
    // P(answer | node) for each question, wrong then right, and the prior weights of the nodes.
    // A run's likelihood at each node is a product of these, rescaled now and then so that it
    // never underflows: no logarithm or exponential per run.
    std::vector<double> table(data.questions * 2 * nodes);
    for (std::size_t q = 0; q < data.questions; ++q)
        for (std::size_t k = 0; k < nodes; ++k) {
            const double right = logistic(grid.theta[k] - p.b[q]);
            table[(2 * q + 1) * nodes + k] = right;
            table[(2 * q) * nodes + k] = 1.0 - right;
        }
    const double sd = std::exp(p.log_sd);
    std::vector<double> prior(nodes);
    double prior_total = 0.0;
    for (std::size_t k = 0; k < nodes; ++k) {
        const double z = (grid.theta[k] - p.mean) / sd;
        prior[k] = std::exp(-0.5 * z * z);
        prior_total += prior[k];
    }
    for (double& w : prior) w /= prior_total;

    Expectation e;
    e.at_node.assign(data.questions * nodes, 0.0);
    std::vector<double> posterior(nodes);
    for (std::size_t run = 0; run + 1 < data.starts.size(); ++run) {
        const std::uint32_t* first = data.answers.data() + data.starts[run];
        const std::uint32_t* last = data.answers.data() + data.starts[run + 1];
        std::copy(prior.begin(), prior.end(), posterior.begin());
        double log_scale = 0.0;
        int since_rescale = 0;
        for (const std::uint32_t* a = first; a != last; ++a) {
            const double* row = table.data() + static_cast<std::size_t>(*a) * nodes;
            for (std::size_t k = 0; k < nodes; ++k) posterior[k] *= row[k];
            if (++since_rescale == answers_between_rescales || a + 1 == last) {
                since_rescale = 0;
                const double peak = *std::max_element(posterior.begin(), posterior.end());
                for (double& w : posterior) w /= peak;
                log_scale += std::log(peak);
            }
        }
        std::size_t low = nodes, high = 0;
        double total = 0.0;
        for (std::size_t k = 0; k < nodes; ++k) {
            if (posterior[k] < negligible_share) continue;
            total += posterior[k];
            low = std::min(low, k);
            high = k;
        }
        e.log_likelihood += log_scale + std::log(total);
        double mean = 0.0, square = 0.0;
        for (std::size_t k = low; k <= high; ++k) {
            posterior[k] /= total;
            mean += posterior[k] * grid.theta[k];
            square += posterior[k] * grid.theta[k] * grid.theta[k];
        }
        e.ability_sum += mean;
        e.ability_square_sum += square;
        for (const std::uint32_t* a = first; a != last; ++a) {
            const std::size_t q = *a / 2;
            double* into = e.at_node.data() + q * nodes;
            for (std::size_t k = low; k <= high; ++k) into[k] += posterior[k];
            if (louis_terms) {
                const double* chance = table.data() + (2 * q + 1) * nodes;
                double expected = 0.0;
                for (std::size_t k = low; k <= high; ++k) expected += posterior[k] * chance[k];
                (*louis_terms)[q] += expected * expected;
            }
        }
    }
    return e;
}

// The maximisation: each difficulty solves sum over nodes of expected answers x P(right) = the
// question's right answers (Newton's method), the distribution takes the runs' posterior
// moments, and the scale is fixed by centring the difficulties on 0.
Parameters maximise(const Data& data, const Grid& grid, const Expectation& e,
                    const Parameters& from) {
    const std::size_t nodes = grid.theta.size();
    Parameters p = from;
    for (std::size_t q = 0; q < data.questions; ++q) {
        const double* n = e.at_node.data() + q * nodes;
        double b = from.b[q];
        for (int step = 0; step < 30; ++step) {
            double expected = 0.0, slope = 0.0;
            for (std::size_t k = 0; k < nodes; ++k) {
                if (n[k] == 0.0) continue;
                const double chance = logistic(grid.theta[k] - b);
                expected += n[k] * chance;
                slope += n[k] * chance * (1.0 - chance);
            }
            if (slope <= 0.0) break;
            const double change = std::clamp((expected - data.right[q]) / slope, -1.0, 1.0);
            b += change;
            if (std::fabs(change) < 1e-10) break;
        }
        p.b[q] = b;
    }
    const double runs = static_cast<double>(data.starts.size() - 1);
    p.mean = e.ability_sum / runs;
    const double variance = e.ability_square_sum / runs - p.mean * p.mean;
    p.log_sd = 0.5 * std::log(std::max(variance, 1e-4));
    double centre = 0.0;
    for (const double b : p.b) centre += b;
    centre /= static_cast<double>(p.b.size());
    for (double& b : p.b) b -= centre;
    p.mean -= centre;
    return p;
}

std::vector<double> flat(const Parameters& p) {
    std::vector<double> x = p.b;
    x.push_back(p.mean);
    x.push_back(p.log_sd);
    return x;
}

Parameters unflat(const std::vector<double>& x) {
    Parameters p;
    p.b.assign(x.begin(), x.end() - 2);
    p.mean = x[x.size() - 2];
    p.log_sd = x.back();
    return p;
}

} // namespace

void add_run(ClassAnswers& answers, const std::vector<std::uint32_t>& run) {
    if (run.empty()) return;
    answers.answers.insert(answers.answers.end(), run.begin(), run.end());
    answers.run_starts.push_back(answers.answers.size());
}

Calibration calibrate(const ClassAnswers& answers) {
    Calibration result;
    result.difficulty.assign(answers.question_count, std::nullopt);
    result.standard_error.assign(answers.question_count, std::nullopt);
    std::vector<int> index_of_question;
    const Data data = usable_data(answers, index_of_question, result.runs_all_right_or_wrong);
    result.runs_used = static_cast<std::int64_t>(data.starts.size() - 1);
    if (data.questions == 0 || result.runs_used == 0) return result;

    // Start from the logits of the shares wrong.
    std::vector<double> answered(data.questions, 0.0);
    for (const std::uint32_t code : data.answers) answered[code / 2] += 1.0;
    Parameters p;
    for (std::size_t q = 0; q < data.questions; ++q)
        p.b.push_back(std::log((answered[q] - data.right[q]) / data.right[q]));
    double centre = 0.0;
    for (const double b : p.b) centre += b;
    for (double& b : p.b) b -= centre / static_cast<double>(data.questions);

    const Grid grid = grid_for(data);
    const auto step = [&](const Parameters& from, double* log_likelihood) {
        const Expectation e = expect(data, grid, from, nullptr);
        if (log_likelihood) *log_likelihood = e.log_likelihood;
        return maximise(data, grid, e, from);
    };
    const auto largest_change = [](const std::vector<double>& a, const std::vector<double>& b) {
        double largest = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::fabs(a[i] - b[i]));
        return largest;
    };

    // EM converges slowly when runs are short; SQUAREM (Varadhan and Roland) extrapolates two
    // steps at a time along their differences, keeping the extrapolation only when it does not
    // lower the likelihood.
    std::vector<double> x = flat(p);
    for (int iteration = 0; iteration < most_iterations; ++iteration) {
        double likelihood_0 = 0.0;
        const std::vector<double> x1 = flat(step(unflat(x), &likelihood_0));
        const std::vector<double> x2 = flat(step(unflat(x1), nullptr));
        result.iterations += 2;
        std::vector<double> r(x.size()), v(x.size());
        double rr = 0.0, vv = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            r[i] = x1[i] - x[i];
            v[i] = x2[i] - x1[i] - r[i];
            rr += r[i] * r[i];
            vv += v[i] * v[i];
        }
        std::vector<double> next = x2;
        if (vv > 0.0) {
            const double alpha = std::min(-1.0, -std::sqrt(rr / vv));
            std::vector<double> jump(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                jump[i] = x[i] - 2.0 * alpha * r[i] + alpha * alpha * v[i];
            double likelihood_jump = 0.0;
            const std::vector<double> settled = flat(step(unflat(jump), &likelihood_jump));
            ++result.iterations;
            if (std::isfinite(likelihood_jump) && likelihood_jump >= likelihood_0) next = settled;
        }
        const double change = largest_change(next, x);
        x = std::move(next);
        if (change < tolerance) break;
    }
    p = unflat(x);

    // Standard errors from the observed information of each difficulty (Louis's formula): the
    // information the answers would give at known abilities, less what the abilities' own
    // uncertainty takes away.
    std::vector<double> squared_expectations(data.questions, 0.0);
    const Expectation e = expect(data, grid, p, &squared_expectations);
    const std::size_t nodes = grid.theta.size();
    for (std::size_t q = 0; q < answers.question_count; ++q) {
        const int i = index_of_question[q];
        if (i < 0) continue;
        const auto at = static_cast<std::size_t>(i);
        double information = 0.0;
        for (std::size_t k = 0; k < nodes; ++k) {
            const double chance = logistic(grid.theta[k] - p.b[at]);
            // E[P(1-P)] - (E[P^2] - E[P]^2) summed over the runs: E[P] - 2 E[P^2] + E[P]^2.
            information += e.at_node[at * nodes + k] * (chance - 2.0 * chance * chance);
        }
        information += squared_expectations[at];
        if (!(information > 0.0)) continue;
        result.difficulty[q] = p.b[at];
        result.standard_error[q] = 1.0 / std::sqrt(information);
    }
    result.ability_mean = p.mean;
    result.ability_sd = std::exp(p.log_sd);
    return result;
}
