#include "tools/results/calibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace {

// The ability scale is integrated over on a fixed grid of nodes. Its step is a fraction of the
// spread of one run's ability (about 2 / sqrt(answers) at best), so even the long runs' narrow
// posteriors span several nodes; the grid reaches well past the class's abilities.
constexpr double coarsest_step = 0.4;
// Finer than this gains nothing even for runs of thousands of answers, and costs memory.
constexpr double finest_step = 0.05;
constexpr double step_per_run_spread = 0.6;
constexpr double grid_reach = 7.0;
// Iterations stop when no parameter moves by more than this, far below any standard error.
constexpr double tolerance = 1e-3;
constexpr int most_iterations = 500;
// A run's posterior below this share of its peak is taken as zero.
constexpr double negligible_share = 1e-16;
// A factor is at least about e^-14 (the grid's width) times the smallest chance of a wrong
// answer, so a product of this many never underflows a double.
constexpr int answers_between_rescales = 32;
// Newton steps on one question's parameters are kept to this size, so that a question answered
// by few runs cannot jump far on one iteration.
constexpr double largest_difficulty_step = 1.0;
constexpr double largest_log_discrimination_step = 0.5;
// A weak prior on each difficulty, N(0, 3^2) on the scale of the centred difficulties: with
// guessing, a question answered right less often than guessing gives has no finite estimate, and
// one answered by few has a wild one. Three logits is over twice the spread of a bank's four
// levels: a question two logits from the centre moves by about a tenth of its standard error
// with 20 answers, and by under a hundredth of a logit with 200.
constexpr double difficulty_prior_precision = 1.0 / (3.0 * 3.0);
// The spread of the log discriminations starts here and is estimated from the class. An EM step
// never takes a variance to 0 or back from it: the floor keeps it able to grow again, and at the
// floor a question's discrimination stays within a tenth of 1, the Rasch model's.
constexpr double first_discrimination_spread = 0.3;
constexpr double least_discrimination_spread = 0.05;
// A large class's E-step is shared among up to this many threads, one for each this many
// answers: a thread's start costs about what a few hundred answers take.
constexpr std::size_t most_threads = 8;
constexpr std::size_t answers_per_thread = 50000;

double logistic(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// The used runs with their answers renumbered to the questions that can be estimated.
struct Data {
    std::size_t questions = 0;
    std::vector<std::uint32_t> answers;
    std::vector<std::size_t> starts{0};
};

struct Grid {
    std::vector<double> theta;
};

// The parameters: difficulties, log discriminations (0 when the model has none), the chance of a
// right guess, and the ability distribution's mean and log spread.
struct Parameters {
    std::vector<double> b;
    std::vector<double> log_a;
    double guess = 0.0;
    double mean = 0.0;
    double log_sd = 0.0;
    double log_spread = 0.0; // of the log discriminations, when estimated
};

struct Expectation {
    // Per answer code (question x 2 + right) and node: the expected number of such answers by
    // runs at that node.
    std::vector<double> at_node;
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
        if (r[q] > 0 && r[q] < n[q]) index_of_question[q] = static_cast<int>(data.questions++);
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

// One question's chance of a right answer at ability theta, and its derivatives.
struct Chance {
    double p = 0.0;     // guess + (1 - guess) * logistic(z), z = a (theta - b)
    double dp_dz = 0.0; // (1 - guess) s (1 - s)
    double d2p_dz2 = 0.0;
    double z = 0.0;
    double s = 0.0; // logistic(z): the chance of knowing the answer
};

Chance chance_at(double theta, double b, double a, double guess) {
    Chance c;
    c.z = a * (theta - b);
    c.s = logistic(c.z);
    c.p = guess + (1.0 - guess) * c.s;
    c.dp_dz = (1.0 - guess) * c.s * (1.0 - c.s);
    c.d2p_dz2 = c.dp_dz * (1.0 - 2.0 * c.s);
    return c;
}

// The loops over the nodes take nearly all of a calibration's time: on x86-64 built twice, for
// AVX2 and for any processor, the faster chosen when the program starts.
#if defined(__x86_64__)
#define NODE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define NODE_LOOPS
#endif
// P(answer | node) for each answer code (question x 2, + 1 when right) and the prior weights of
// the nodes, for the parameters p.
struct Tables {
    std::vector<double> chance;
    std::vector<double> prior;
};

Tables tables_for(const Data& data, const Grid& grid, const Parameters& p) {
    const std::size_t nodes = grid.theta.size();
    Tables t;
    t.chance.resize(data.questions * 2 * nodes);
    for (std::size_t q = 0; q < data.questions; ++q)
        for (std::size_t k = 0; k < nodes; ++k) {
            const double right = chance_at(grid.theta[k], p.b[q], std::exp(p.log_a[q]), p.guess).p;
            t.chance[(2 * q + 1) * nodes + k] = right;
            t.chance[(2 * q) * nodes + k] = 1.0 - right;
        }
    const double sd = std::exp(p.log_sd);
    t.prior.resize(nodes);
    double prior_total = 0.0;
    for (std::size_t k = 0; k < nodes; ++k) {
        const double z = (grid.theta[k] - p.mean) / sd;
        t.prior[k] = std::exp(-0.5 * z * z);
        prior_total += t.prior[k];
    }
    for (double& w : t.prior) w /= prior_total;
    return t;
}

// Where a run's posterior over the nodes is not negligible, and the log of its likelihood.
struct RunPosterior {
    std::size_t low = 0, high = 0;
    double log_likelihood = 0.0;
    bool clipped = false; // the posterior had not fallen to negligible at the window's edge
};

// The nodes a run's posterior was worked out on last time. A long run's posterior is narrow
// (about 2 / sqrt(answers) logits), and it moves little from one EM step to the next, so the
// next step looks only there and a little around it; where the posterior does not fall to
// negligible at the window's edge, the run is worked out again on the whole grid.
struct Window {
    std::uint16_t low = 0, high = 0;
};
using Windows = std::vector<Window>;

// The run's posterior weights of the nodes in [window.low, window.high] into posterior (zero
// elsewhere), normalised on [low, high]. Its likelihood at each node is a product of the
// table's chances, rescaled now and then so that it never underflows: no logarithm or
// exponential per answer.
[[gnu::always_inline]] inline RunPosterior posterior_of_run(const std::uint32_t* first,
                                                            const std::uint32_t* last,
                                                            const Tables& t, Window window,
                                                            std::vector<double>& posterior) {
    const std::size_t nodes = posterior.size();
    const std::size_t begin = window.low, end = std::size_t{window.high} + 1;
    std::fill(posterior.begin(), posterior.end(), 0.0);
    std::copy(t.prior.begin() + static_cast<std::ptrdiff_t>(begin),
              t.prior.begin() + static_cast<std::ptrdiff_t>(end),
              posterior.begin() + static_cast<std::ptrdiff_t>(begin));
    double log_scale = 0.0;
    const auto peak_of = [&] {
        return *std::max_element(posterior.begin() + static_cast<std::ptrdiff_t>(begin),
                                 posterior.begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Node by node in blocks that stay in registers over a stretch of answers, then rescaled.
    constexpr std::size_t block = 8;
    for (const std::uint32_t* from = first; from != last;) {
        const std::uint32_t* to =
            from + std::min<std::ptrdiff_t>(answers_between_rescales, last - from);
        std::size_t k = begin;
        for (; k + block <= end; k += block) {
            double w[block];
            for (std::size_t j = 0; j < block; ++j) w[j] = posterior[k + j];
            for (const std::uint32_t* a = from; a != to; ++a) {
                const double* row = t.chance.data() + static_cast<std::size_t>(*a) * nodes + k;
                for (std::size_t j = 0; j < block; ++j) w[j] *= row[j];
            }
            for (std::size_t j = 0; j < block; ++j) posterior[k + j] = w[j];
        }
        for (; k < end; ++k)
            for (const std::uint32_t* a = from; a != to; ++a)
                posterior[k] *= t.chance[static_cast<std::size_t>(*a) * nodes + k];
        from = to;
        if (from != last) {
            const double peak = peak_of();
            for (std::size_t j = begin; j < end; ++j) posterior[j] /= peak;
            log_scale += std::log(peak);
        }
    }
    const double negligible = negligible_share * peak_of();
    RunPosterior run{begin, end - 1, 0.0, false};
    run.clipped = (begin > 0 && posterior[begin] >= negligible) ||
                  (end < nodes && posterior[end - 1] >= negligible);
    while (posterior[run.low] < negligible) ++run.low;
    while (posterior[run.high] < negligible) --run.high;
    double total = 0.0;
    for (std::size_t k = run.low; k <= run.high; ++k) total += posterior[k];
    for (std::size_t k = run.low; k <= run.high; ++k) posterior[k] /= total;
    run.log_likelihood = log_scale + std::log(total);
    return run;
}

// The run's posterior within its window, on the whole grid where the window clips it; the
// window then becomes where the posterior is, widened by a quarter of that and two nodes.
[[gnu::always_inline]] inline RunPosterior posterior_in_window(const std::uint32_t* first,
                                                               const std::uint32_t* last,
                                                               const Tables& t, Window& window,
                                                               std::vector<double>& posterior) {
    RunPosterior r = posterior_of_run(first, last, t, window, posterior);
    const auto whole = static_cast<std::uint16_t>(posterior.size() - 1);
    if (r.clipped) r = posterior_of_run(first, last, t, Window{0, whole}, posterior);
    const std::size_t pad = 2 + (r.high - r.low) / 4;
    window.low = static_cast<std::uint16_t>(r.low > pad ? r.low - pad : 0);
    window.high = static_cast<std::uint16_t>(std::min<std::size_t>(r.high + pad, whole));
    return r;
}

// The E-step over runs [from, to).
NODE_LOOPS void expect_runs(const Data& data, const Grid& grid, const Tables& tables,
                            std::size_t from, std::size_t to, Windows& windows, Expectation& e) {
    const std::size_t nodes = grid.theta.size();
    e.at_node.assign(data.questions * 2 * nodes, 0.0);
    std::vector<double> posterior(nodes);
    for (std::size_t run = from; run < to; ++run) {
        const std::uint32_t* first = data.answers.data() + data.starts[run];
        const std::uint32_t* last = data.answers.data() + data.starts[run + 1];
        const RunPosterior r = posterior_in_window(first, last, tables, windows[run], posterior);
        e.log_likelihood += r.log_likelihood;
        double mean = 0.0, square = 0.0;
        for (std::size_t k = r.low; k <= r.high; ++k) {
            mean += posterior[k] * grid.theta[k];
            square += posterior[k] * grid.theta[k] * grid.theta[k];
        }
        e.ability_sum += mean;
        e.ability_square_sum += square;
        for (const std::uint32_t* a = first; a != last; ++a) {
            double* into = e.at_node.data() + static_cast<std::size_t>(*a) * nodes;
            for (std::size_t k = r.low; k <= r.high; ++k) into[k] += posterior[k];
        }
    }
}

// The runs are shared among threads in a number of parts that depends on the class alone, and
// the parts are added up in order, so that a class gives the same estimates on every machine.
Expectation expect(const Data& data, const Grid& grid, const Parameters& p, Windows& windows) {
    const Tables tables = tables_for(data, grid, p);
    const std::size_t runs = data.starts.size() - 1;
    const std::size_t parts = std::clamp<std::size_t>(
        std::min(data.answers.size() / answers_per_thread, runs), 1, most_threads);
    std::vector<Expectation> part(parts);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < parts; ++i)
        threads.emplace_back([&, i] {
            expect_runs(data, grid, tables, runs * i / parts, runs * (i + 1) / parts, windows,
                        part[i]);
        });
    expect_runs(data, grid, tables, 0, runs / parts, windows, part[0]);
    for (std::thread& thread : threads) thread.join();
    Expectation& e = part[0];
    for (std::size_t i = 1; i < parts; ++i) {
        for (std::size_t j = 0; j < e.at_node.size(); ++j) e.at_node[j] += part[i].at_node[j];
        e.ability_sum += part[i].ability_sum;
        e.ability_square_sum += part[i].ability_square_sum;
        e.log_likelihood += part[i].log_likelihood;
    }
    return std::move(e);
}

// The expected log-likelihood's gradient and (Fisher) information for one question's
// difficulty and log discrimination, from the expected answers at each node.
struct QuestionStep {
    double gradient_b = 0.0, gradient_log_a = 0.0;
    double info_bb = 0.0, info_b_log_a = 0.0, info_log_a_log_a = 0.0;
};

QuestionStep question_step(const double* wrong, const double* right, const Grid& grid, double b,
                           double log_a, double guess) {
    QuestionStep step;
    const double a = std::exp(log_a);
    for (std::size_t k = 0; k < grid.theta.size(); ++k) {
        const double n = wrong[k] + right[k];
        if (n == 0.0) continue;
        const Chance c = chance_at(grid.theta[k], b, a, guess);
        const double dp_db = -a * c.dp_dz;
        const double dp_dlog_a = c.z * c.dp_dz;
        const double e = right[k] / c.p - wrong[k] / (1.0 - c.p);
        const double f = n / (c.p * (1.0 - c.p));
        step.gradient_b += e * dp_db;
        step.gradient_log_a += e * dp_dlog_a;
        step.info_bb += f * dp_db * dp_db;
        step.info_b_log_a += f * dp_db * dp_dlog_a;
        step.info_log_a_log_a += f * dp_dlog_a * dp_dlog_a;
    }
    return step;
}

// The maximisation, one block at a time: each question's difficulty (and discrimination) by
// Fisher scoring on its expected answers, then the chance of a right guess, the spread of the
// discriminations, and the ability distribution from the runs' posterior moments. The scale is
// fixed by centring the difficulties on 0 and by a geometric mean of the discriminations of 1.
Parameters maximise(const Data& data, const Grid& grid, const Expectation& e,
                    const Parameters& from, const CalibrationModel& model) {
    const std::size_t nodes = grid.theta.size();
    const double spread = std::exp(from.log_spread);
    const double spread_precision = model.discriminations ? 1.0 / (spread * spread) : 0.0;
    Parameters p = from;
    // Each log discrimination's square and posterior variance: the spread's EM step.
    double spread_sum = 0.0;
    for (std::size_t q = 0; q < data.questions; ++q) {
        const double* wrong = e.at_node.data() + 2 * q * nodes;
        const double* right = wrong + nodes;
        double b = from.b[q], log_a = from.log_a[q];
        double variance_log_a = spread * spread;
        for (int iteration = 0; iteration < 30; ++iteration) {
            const QuestionStep s = question_step(wrong, right, grid, b, log_a, p.guess);
            const double g_b = s.gradient_b - b * difficulty_prior_precision;
            const double i_bb = s.info_bb + difficulty_prior_precision;
            double change_b = 0.0, change_log_a = 0.0;
            if (model.discriminations) {
                const double g_a = s.gradient_log_a - log_a * spread_precision;
                const double i_aa = s.info_log_a_log_a + spread_precision;
                const double det = i_bb * i_aa - s.info_b_log_a * s.info_b_log_a;
                if (!(det > 0.0)) break;
                change_b = (i_aa * g_b - s.info_b_log_a * g_a) / det;
                change_log_a = (i_bb * g_a - s.info_b_log_a * g_b) / det;
                variance_log_a = i_bb / det;
            } else {
                if (!(i_bb > 0.0)) break;
                change_b = g_b / i_bb;
            }
            change_b = std::clamp(change_b, -largest_difficulty_step, largest_difficulty_step);
            change_log_a = std::clamp(change_log_a, -largest_log_discrimination_step,
                                      largest_log_discrimination_step);
            b += change_b;
            log_a += change_log_a;
            if (std::fabs(change_b) < 1e-8 && std::fabs(change_log_a) < 1e-8) break;
        }
        spread_sum += log_a * log_a + variance_log_a;
        p.b[q] = b;
        p.log_a[q] = log_a;
    }

    if (model.guessing) {
        // The chance of knowing the answer at each node stays as it is while the chance of a
        // right guess moves.
        std::vector<double> knows(data.questions * nodes);
        for (std::size_t q = 0; q < data.questions; ++q)
            for (std::size_t k = 0; k < nodes; ++k)
                knows[q * nodes + k] = logistic(std::exp(p.log_a[q]) * (grid.theta[k] - p.b[q]));
        for (int iteration = 0; iteration < 20; ++iteration) {
            double gradient = 0.0, information = 0.0;
            for (std::size_t i = 0; i < knows.size(); ++i) {
                const double wrong = e.at_node[(2 * (i / nodes)) * nodes + i % nodes];
                const double right = e.at_node[(2 * (i / nodes) + 1) * nodes + i % nodes];
                const double n = wrong + right;
                if (n == 0.0) continue;
                const double unknown = 1.0 - knows[i]; // d p / d guess
                const double chance = p.guess + (1.0 - p.guess) * knows[i];
                gradient += (right / chance - wrong / (1.0 - chance)) * unknown;
                information += n * unknown * unknown / (chance * (1.0 - chance));
            }
            if (!(information > 0.0)) break;
            const double guess = std::clamp(p.guess + gradient / information, 0.0, most_guessing);
            const double change = guess - p.guess;
            p.guess = guess;
            if (std::fabs(change) < 1e-8) break;
        }
    }

    if (model.discriminations) {
        const double variance = spread_sum / static_cast<double>(data.questions);
        p.log_spread =
            0.5 *
            std::log(std::max(variance, least_discrimination_spread * least_discrimination_spread));
    }
    const double runs = static_cast<double>(data.starts.size() - 1);
    p.mean = e.ability_sum / runs;
    const double variance = e.ability_square_sum / runs - p.mean * p.mean;
    p.log_sd = 0.5 * std::log(std::max(variance, 1e-4));
    if (model.discriminations) {
        // a (theta - b) = (a / g) (g theta - g b): the same model on a scale g times as wide.
        double log_g = 0.0;
        for (const double log_a : p.log_a) log_g += log_a;
        log_g /= static_cast<double>(p.log_a.size());
        const double g = std::exp(log_g);
        for (double& log_a : p.log_a) log_a -= log_g;
        for (double& b : p.b) b *= g;
        p.mean *= g;
        p.log_sd += log_g;
    }
    double centre = 0.0;
    for (const double b : p.b) centre += b;
    centre /= static_cast<double>(p.b.size());
    for (double& b : p.b) b -= centre;
    p.mean -= centre;
    return p;
}

// The parameters as one vector, for the extrapolation between EM steps.
std::vector<double> flat(const Parameters& p) {
    std::vector<double> x = p.b;
    x.insert(x.end(), p.log_a.begin(), p.log_a.end());
    x.push_back(p.guess);
    x.push_back(p.mean);
    x.push_back(p.log_sd);
    x.push_back(p.log_spread);
    return x;
}

Parameters unflat(const std::vector<double>& x, std::size_t questions) {
    Parameters p;
    p.b.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(questions));
    p.log_a.assign(x.begin() + static_cast<std::ptrdiff_t>(questions),
                   x.begin() + static_cast<std::ptrdiff_t>(2 * questions));
    // An extrapolated step may leave the chance's range: it is put back at the nearer end.
    p.guess = std::clamp(x[2 * questions], 0.0, most_guessing);
    p.mean = x[2 * questions + 1];
    p.log_sd = x[2 * questions + 2];
    p.log_spread = std::max(x[2 * questions + 3], std::log(least_discrimination_spread));
    return p;
}

// Louis's observed information of each question's difficulty (and discrimination): what the
// answers would tell at known abilities, less what the abilities' own uncertainty takes away,
// the variance over each run's posterior of that run's score for the question.
struct Information {
    double bb = 0.0, b_log_a = 0.0, log_a_log_a = 0.0;
};

NODE_LOOPS std::vector<Information> observed_information(const Data& data, const Grid& grid,
                                                         const Parameters& p, Windows& windows) {
    const std::size_t nodes = grid.theta.size();
    const std::size_t codes = 2 * data.questions;
    // Per answer code and node: the complete-data score g (for b and log a), and the negative
    // second derivatives less g g', whose expectations over all answers come from the E-step's
    // expected answers at each node.
    std::vector<double> score_b(codes * nodes), score_log_a(codes * nodes);
    std::vector<Information> info(data.questions);
    const Expectation e = expect(data, grid, p, windows);
    for (std::size_t q = 0; q < data.questions; ++q) {
        const double a = std::exp(p.log_a[q]);
        for (std::size_t k = 0; k < nodes; ++k) {
            const Chance c = chance_at(grid.theta[k], p.b[q], a, p.guess);
            const double dp_db = -a * c.dp_dz;
            const double dp_dlog_a = c.z * c.dp_dz;
            const double d2p_db2 = a * a * c.d2p_dz2;
            const double d2p_db_dlog_a = -a * c.dp_dz - a * c.z * c.d2p_dz2;
            const double d2p_dlog_a2 = c.z * c.dp_dz + c.z * c.z * c.d2p_dz2;
            for (std::size_t y = 0; y <= 1; ++y) {
                // l = y log p + (1 - y) log(1 - p)
                const double dl_dp = y ? 1.0 / c.p : -1.0 / (1.0 - c.p);
                const double d2l_dp2 = y ? -1.0 / (c.p * c.p) : -1.0 / ((1.0 - c.p) * (1.0 - c.p));
                const std::size_t at = (2 * q + y) * nodes + k;
                const double g_b = dl_dp * dp_db, g_a = dl_dp * dp_dlog_a;
                score_b[at] = g_b;
                score_log_a[at] = g_a;
                const double n = e.at_node[at];
                info[q].bb += n * (-(d2l_dp2 * dp_db * dp_db + dl_dp * d2p_db2) - g_b * g_b);
                info[q].b_log_a +=
                    n * (-(d2l_dp2 * dp_db * dp_dlog_a + dl_dp * d2p_db_dlog_a) - g_b * g_a);
                info[q].log_a_log_a +=
                    n * (-(d2l_dp2 * dp_dlog_a * dp_dlog_a + dl_dp * d2p_dlog_a2) - g_a * g_a);
            }
        }
    }

    // Per run and question: the posterior mean of its score, whose square is added back, and,
    // for a question answered more than once in the run, the covariances of its answers' scores.
    const Tables tables = tables_for(data, grid, p);
    std::vector<double> posterior(nodes), sum_b(nodes), sum_log_a(nodes);
    std::vector<double> mean_b(data.questions), mean_log_a(data.questions);
    std::vector<int> count(data.questions);
    std::vector<std::uint32_t> asked;
    for (std::size_t run = 0; run + 1 < data.starts.size(); ++run) {
        const std::uint32_t* first = data.answers.data() + data.starts[run];
        const std::uint32_t* last = data.answers.data() + data.starts[run + 1];
        const RunPosterior r = posterior_in_window(first, last, tables, windows[run], posterior);
        asked.clear();
        for (const std::uint32_t* a = first; a != last; ++a) {
            const std::size_t q = *a / 2;
            const double* g_b = score_b.data() + static_cast<std::size_t>(*a) * nodes;
            const double* g_a = score_log_a.data() + static_cast<std::size_t>(*a) * nodes;
            double m_b = 0.0, m_a = 0.0;
            for (std::size_t k = r.low; k <= r.high; ++k) {
                m_b += posterior[k] * g_b[k];
                m_a += posterior[k] * g_a[k];
            }
            if (count[q]++ == 0) asked.push_back(static_cast<std::uint32_t>(q));
            mean_b[q] += m_b;
            mean_log_a[q] += m_a;
        }
        for (const std::uint32_t q : asked) {
            info[q].bb += mean_b[q] * mean_b[q];
            info[q].b_log_a += mean_b[q] * mean_log_a[q];
            info[q].log_a_log_a += mean_log_a[q] * mean_log_a[q];
            if (count[q] > 1) {
                // E[S S'] less the sum of E[g g'] over the answers: the cross terms.
                std::fill(sum_b.begin(), sum_b.end(), 0.0);
                std::fill(sum_log_a.begin(), sum_log_a.end(), 0.0);
                double own_bb = 0.0, own_ba = 0.0, own_aa = 0.0;
                for (const std::uint32_t* a = first; a != last; ++a) {
                    if (*a / 2 != q) continue;
                    const double* g_b = score_b.data() + static_cast<std::size_t>(*a) * nodes;
                    const double* g_a = score_log_a.data() + static_cast<std::size_t>(*a) * nodes;
                    for (std::size_t k = r.low; k <= r.high; ++k) {
                        sum_b[k] += g_b[k];
                        sum_log_a[k] += g_a[k];
                        own_bb += posterior[k] * g_b[k] * g_b[k];
                        own_ba += posterior[k] * g_b[k] * g_a[k];
                        own_aa += posterior[k] * g_a[k] * g_a[k];
                    }
                }
                double all_bb = 0.0, all_ba = 0.0, all_aa = 0.0;
                for (std::size_t k = r.low; k <= r.high; ++k) {
                    all_bb += posterior[k] * sum_b[k] * sum_b[k];
                    all_ba += posterior[k] * sum_b[k] * sum_log_a[k];
                    all_aa += posterior[k] * sum_log_a[k] * sum_log_a[k];
                }
                info[q].bb -= all_bb - own_bb;
                info[q].b_log_a -= all_ba - own_ba;
                info[q].log_a_log_a -= all_aa - own_aa;
            }
            count[q] = 0;
            mean_b[q] = 0.0;
            mean_log_a[q] = 0.0;
        }
    }
    return info;
}

} // namespace

void add_run(ClassAnswers& answers, const std::vector<std::uint32_t>& run) {
    if (run.empty()) return;
    answers.answers.insert(answers.answers.end(), run.begin(), run.end());
    answers.run_starts.push_back(answers.answers.size());
}

Calibration calibrate(const ClassAnswers& answers, const CalibrationModel& model) {
    Calibration result;
    result.difficulty.assign(answers.question_count, std::nullopt);
    result.standard_error.assign(answers.question_count, std::nullopt);
    result.discrimination.assign(answers.question_count, std::nullopt);
    std::vector<int> index_of_question;
    const Data data = usable_data(answers, index_of_question, result.runs_all_right_or_wrong);
    result.runs_used = static_cast<std::int64_t>(data.starts.size() - 1);
    if (data.questions == 0 || result.runs_used == 0) return result;

    // Start from the logits of the shares wrong, no guessing and every discrimination 1.
    std::vector<double> answered(data.questions, 0.0), right(data.questions, 0.0);
    for (const std::uint32_t code : data.answers) {
        answered[code / 2] += 1.0;
        right[code / 2] += code & 1u;
    }
    Parameters p;
    for (std::size_t q = 0; q < data.questions; ++q)
        p.b.push_back(std::log((answered[q] - right[q]) / right[q]));
    p.log_a.assign(data.questions, 0.0);
    p.log_spread = std::log(first_discrimination_spread);
    double centre = 0.0;
    for (const double b : p.b) centre += b;
    for (double& b : p.b) b -= centre / static_cast<double>(data.questions);

    const Grid grid = grid_for(data);
    Windows windows(data.starts.size() - 1,
                    Window{0, static_cast<std::uint16_t>(grid.theta.size() - 1)});
    // What EM climbs: the answers' marginal log-likelihood and the priors' log densities.
    const auto objective = [&](const Parameters& at, double log_likelihood) {
        for (const double b : at.b) log_likelihood -= 0.5 * b * b * difficulty_prior_precision;
        if (model.discriminations) {
            const double spread = std::exp(at.log_spread);
            for (const double log_a : at.log_a)
                log_likelihood -= 0.5 * log_a * log_a / (spread * spread) + at.log_spread;
        }
        return log_likelihood;
    };
    const auto step = [&](const std::vector<double>& from, double* climbed) {
        const Parameters parameters = unflat(from, data.questions);
        const Expectation e = expect(data, grid, parameters, windows);
        if (climbed) *climbed = objective(parameters, e.log_likelihood);
        return flat(maximise(data, grid, e, parameters, model));
    };
    const auto largest_change = [](const std::vector<double>& a, const std::vector<double>& b) {
        double largest = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::fabs(a[i] - b[i]));
        return largest;
    };

    // EM converges slowly when runs are short; SQUAREM (Varadhan and Roland) extrapolates two
    // steps at a time along their differences, keeping the extrapolation only when it does not
    // lower the objective. One cycle from x: the parameters after it and how far they moved.
    const auto cycle = [&](std::vector<double>& x) {
        double objective_0 = 0.0;
        const std::vector<double> x1 = step(x, &objective_0);
        const std::vector<double> x2 = step(x1, nullptr);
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
        // A step that lowers the objective is shortened, halfway back towards x2 each time.
        double alpha = vv > 0.0 ? std::min(-1.0, -std::sqrt(rr / vv)) : -1.0;
        for (int attempt = 0; attempt < 2 && alpha < -1.01; ++attempt) {
            std::vector<double> jump(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                jump[i] = x[i] - 2.0 * alpha * r[i] + alpha * alpha * v[i];
            double objective_jump = 0.0;
            std::vector<double> settled = step(jump, &objective_jump);
            ++result.iterations;
            if (std::isfinite(objective_jump) && objective_jump >= objective_0) {
                next = std::move(settled);
                break;
            }
            alpha = (alpha - 1.0) / 2.0;
        }
        const double change = largest_change(next, x);
        x = std::move(next);
        return change;
    };
    const auto objective_at = [&](const std::vector<double>& x) {
        const Parameters at = unflat(x, data.questions);
        ++result.iterations;
        return objective(at, expect(data, grid, at, windows).log_likelihood);
    };

    // The chance of a guess is the slowest of the parameters to settle, and how slow depends on
    // where it starts: a class that guesses gets there far sooner from a blind pick, one that
    // does not from none. A cycle from each start, and the one that climbed higher goes on.
    std::vector<double> x = flat(p);
    double change = 0.0;
    if (model.guessing) {
        std::vector<double> guessed = x;
        guessed[2 * data.questions] = most_guessing;
        Windows guessed_windows = windows;
        const double change_from_none = cycle(x);
        const double from_none = objective_at(x);
        std::swap(windows, guessed_windows);
        const double change_from_guess = cycle(guessed);
        const double from_guess = objective_at(guessed);
        if (from_guess > from_none) {
            x = std::move(guessed);
            change = change_from_guess;
        } else {
            std::swap(windows, guessed_windows);
            change = change_from_none;
        }
    } else {
        change = cycle(x);
    }
    for (int iteration = 1; iteration < most_iterations && change >= tolerance; ++iteration)
        change = cycle(x);
    p = unflat(x, data.questions);

    const std::vector<Information> info = observed_information(data, grid, p, windows);
    const double spread = std::exp(p.log_spread);
    for (std::size_t q = 0; q < answers.question_count; ++q) {
        const int i = index_of_question[q];
        if (i < 0) continue;
        const auto at = static_cast<std::size_t>(i);
        const Information& n = info[at];
        double information = n.bb + difficulty_prior_precision;
        if (model.discriminations) {
            // What the answers tell of the difficulty when the discrimination is not known
            // either: the inverse of the joint information's difficulty element.
            const double aa = n.log_a_log_a + 1.0 / (spread * spread);
            if (!(aa > 0.0)) continue;
            information -= n.b_log_a * n.b_log_a / aa;
            result.discrimination[q] = std::exp(p.log_a[at]);
        }
        if (!(information > 0.0)) continue;
        result.difficulty[q] = p.b[at];
        result.standard_error[q] = 1.0 / std::sqrt(information);
    }
    result.guessing = p.guess;
    result.discrimination_spread = model.discriminations ? spread : 0.0;
    result.ability_mean = p.mean;
    result.ability_sd = std::exp(p.log_sd);
    return result;
}
