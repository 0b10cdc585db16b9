#include "tools/results/results_stats.h"

#include "bank/question_hash.h"
#include "files/file_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

namespace {

// ---------------------------------------------------------------------------------------------
// Reading results files

// The reader of every line of one call, with the answers of the line just read.
struct LineReading {
    RecordReader reader;
    ReadRecord record;
    std::vector<std::uint32_t> run;
};

// A first character that no JSON text starts with: such a line is not JSON, and says so without
// the parser (a file of junk lines is read at the speed of its bytes).
bool cannot_be_json(char first) {
    return std::string_view("{[\"-0123456789tfn").find(first) == std::string_view::npos;
}

// Adds the run of one line to the tally; returns the reason when the line is not a record.
// readable_after is how many bytes after the line may be read.
std::optional<std::string> read_line(LineReading& reading, std::string_view line,
                                     std::int64_t number, std::size_t readable_after,
                                     ResultsTally& tally) {
    // An editor may have begun the file with a byte-order mark.
    if (number == 1) line = without_byte_order_mark(line);
    const std::size_t full_length = line.size();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    readable_after += full_length - line.size();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    if (cannot_be_json(line[first])) return "not JSON";
    if (auto reason = read_results_record(reading.reader, line, readable_after, reading.record))
        return reason;
    if (!tally.record_digests.insert(reading.record.digest).second) {
        ++tally.duplicates;
        return std::nullopt;
    }
    ++tally.runs;
    reading.run.clear();
    for (const ReadAnswer& answer : reading.record.answers) {
        AnswerTally& counts = tally.questions[TallyKey{answer.hash, answer.level}];
        if (counts.record == 0) counts.record = answer.record;
        ++tally.answers;
        if (answer.outcome == AnswerOutcome::too_hard) {
            ++counts.too_hard;
            ++tally.too_hard;
            continue;
        }
        const bool right = answer.outcome == AnswerOutcome::right;
        ++(right ? counts.right : counts.wrong);
        const auto [at, added] = tally.number_of_hash.try_emplace(
            answer.hash, static_cast<std::uint32_t>(tally.hash_of_number.size()));
        if (added) tally.hash_of_number.push_back(answer.hash);
        reading.run.push_back(coded_answer(at->second, right));
    }
    tally.class_answers.question_count = tally.hash_of_number.size();
    add_run(tally.class_answers, reading.run);
    return std::nullopt;
}

} // namespace

void read_results(std::string_view file, std::string_view text, ResultsTally& tally,
                  std::vector<Diagnostic>& skipped) {
    LineReading reading;
    std::int64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        if (auto reason = read_line(reading, text.substr(start, end - start), number,
                                    text.size() - end, tally))
            skipped.push_back(
                Diagnostic{std::string(file), static_cast<int>(number), false, std::move(*reason)});
        start = end + 1;
    }
}

std::optional<std::string> read_results_file(const std::string& path, ResultsTally& tally,
                                             SkippedLines& skipped) {
    LineReading reading;
    const auto skip = [&](std::int64_t number, std::string reason) {
        if (skipped.shown_of_file < skipped_lines_shown) {
            skipped.shown.push_back(
                Diagnostic{path, static_cast<int>(number), false, std::move(reason)});
            ++skipped.shown_of_file;
        } else {
            ++skipped.not_shown_of_file;
        }
    };
    skipped.shown_of_file = 0;
    skipped.not_shown_of_file = 0;
    LineReader lines;
    lines.line = [&](std::string_view line, std::int64_t number) {
        if (auto reason = read_line(reading, line, number, line_padding, tally))
            skip(number, std::move(*reason));
    };
    lines.too_long = [&](std::int64_t number) {
        skip(number, "a line longer than " + std::to_string(longest_results_line >> 20) +
                         " MiB, far longer than a run's record");
    };
    auto trouble = read_lines(path, longest_results_line, lines);
    if (skipped.not_shown_of_file > 0) skipped.more.push_back({path, skipped.not_shown_of_file});
    return trouble;
}

// ---------------------------------------------------------------------------------------------
// Statistics

std::string count_of(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

namespace {

std::string first_line_utf8(const SourceQuestion& q) {
    return q.text_lines.empty() ? std::string() : utf8_of_cp437(q.text_lines.front());
}

std::string logits_text(double logits) {
    char text[16];
    std::snprintf(text, sizeof text, "%+.2f", logits);
    return text;
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// How far outside its level's range the question lies, in standard errors: above the upper
// boundary or below the lower one, whichever is farther (negative inside the range).
void set_outside(QuestionStats& stats,
                 const std::array<std::optional<double>, level_count - 1>& boundaries) {
    if (!stats.difficulty) return;
    const double b = *stats.difficulty, se = *stats.standard_error;
    const std::optional<double> lower =
        stats.level > 1 ? boundaries[static_cast<std::size_t>(stats.level - 2)] : std::nullopt;
    const std::optional<double> upper = stats.level < level_count
                                            ? boundaries[static_cast<std::size_t>(stats.level - 1)]
                                            : std::nullopt;
    const std::optional<double> above = upper ? std::optional((b - *upper) / se) : std::nullopt;
    const std::optional<double> below = lower ? std::optional((*lower - b) / se) : std::nullopt;
    stats.outside = above && (!below || *above >= *below) ? above : below;
}

// The chance that a normal variable lies more than z standard deviations above its mean.
double upper_tail(double z) {
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

// The distance from its mean within which a normal variable lies with chance p, in standard
// deviations.
double half_normal_quantile(double p) {
    double low = 0.0, high = 40.0;
    for (int step = 0; step < 80; ++step) {
        const double mid = 0.5 * (low + high);
        (1.0 - 2.0 * upper_tail(mid) < p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// One question the move rule weighs: its level (index 0..3), how far its difficulty lies from the
// level's median, its standard error, and how far beyond a boundary it lies in standard errors
// (the nearer boundary; negative inside its level's range) with the level on the other side.
struct Weighed {
    QuestionStats* stats = nullptr;
    std::size_t level = 0;
    double off = 0.0;
    double standard_error = 0.0;
    double beyond = -std::numeric_limits<double>::infinity();
    int to = 0;
};

// The fit of the spread and of the share of questions belonging elsewhere stops when neither
// changes by more than this, or after this many rounds.
constexpr double spread_tolerance = 1e-6;
constexpr int most_spread_rounds = 50;
// At most this share of the questions is taken to belong to other levels: the median question
// must be a level's own.
constexpr double most_belonging_elsewhere = 0.4;

// The spread of a level's own questions' true difficulties around its median, given the share
// of the questions that belong elsewhere: the one at which the median question, its distance
// from its level's median measured in its own total spread (this spread and its standard error
// together), lies where a normal variable does with chance 1/2 among the level's own questions
// (those belonging elsewhere lie farther out). A median, not a mean, so that they pull it only
// through their number; 0 when the standard errors alone account for the distances.
double level_spread_of(const std::vector<Weighed>& weighed, double elsewhere) {
    const std::size_t at = weighed.size() / 2;
    const double target = half_normal_quantile(0.5 / (1.0 - elsewhere));
    std::vector<double> distances(weighed.size());
    const auto distance_at = [&](double spread) {
        for (std::size_t i = 0; i < weighed.size(); ++i)
            distances[i] =
                std::fabs(weighed[i].off) /
                std::sqrt(spread * spread + weighed[i].standard_error * weighed[i].standard_error);
        std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(at),
                         distances.end());
        return distances[at];
    };
    if (distance_at(0.0) <= target) return 0.0;
    double low = 0.0, high = 1.0;
    while (distance_at(high) > target) high *= 2.0;
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (low + high);
        (distance_at(mid) > target ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

} // namespace

void suggest_moves(std::array<std::vector<QuestionStats>, level_count>& bank,
                   const std::array<std::optional<double>, level_count>& medians,
                   const std::array<std::optional<double>, level_count - 1>& boundaries,
                   StatsReport& report) {
    std::vector<Weighed> weighed;
    for (std::size_t l = 0; l < level_count; ++l) {
        if (!medians[l]) continue;
        const bool has_lower = l > 0 && boundaries[l - 1].has_value();
        const bool has_upper = l + 1 < level_count && boundaries[l].has_value();
        const double lower = has_lower ? boundaries[l - 1].value_or(0.0) : 0.0;
        const double upper = has_upper ? boundaries[l].value_or(0.0) : 0.0;
        for (QuestionStats& s : bank[l]) {
            if (!s.difficulty || s.answers < answers_for_a_move) continue;
            const double b = *s.difficulty, se = *s.standard_error;
            Weighed w{&s, l, b - *medians[l], se};
            const double above = has_upper ? (b - upper) / se : w.beyond;
            const double below = has_lower ? (lower - b) / se : w.beyond;
            if (above >= below) {
                w.beyond = above;
                w.to = s.level + 1;
            } else {
                w.beyond = below;
                w.to = s.level - 1;
            }
            weighed.push_back(w);
        }
    }
    if (weighed.empty() || std::none_of(boundaries.begin(), boundaries.end(),
                                        [](const auto& b) { return b.has_value(); }))
        return;

    double spread = 0.0, elsewhere = 0.0;
    // How many questions would lie t standard errors or more beyond a boundary if the level's own
    // questions lay around its median with the spread and their standard errors: each one's
    // chance of lying so far out, on either side, summed and taken for the share of the
    // questions that are their level's own.
    const auto expected_beyond = [&](double t) {
        double sum = 0.0;
        for (const Weighed& w : weighed) {
            const std::size_t l = w.level;
            const double total = std::sqrt(spread * spread + w.standard_error * w.standard_error);
            if (l > 0 && boundaries[l - 1])
                sum +=
                    upper_tail((*medians[l] - *boundaries[l - 1] + t * w.standard_error) / total);
            if (l + 1 < level_count && boundaries[l])
                sum += upper_tail((*boundaries[l] - *medians[l] + t * w.standard_error) / total);
        }
        return (1.0 - elsewhere) * sum;
    };
    // The spread and the share belonging elsewhere, fitted together: the questions outside their
    // level's range that a level's own would not explain are taken to belong elsewhere.
    const double outside = static_cast<double>(std::count_if(
        weighed.begin(), weighed.end(), [](const Weighed& w) { return w.beyond > 0.0; }));
    for (int round = 0; round < most_spread_rounds; ++round) {
        const double new_spread = level_spread_of(weighed, elsewhere);
        spread = new_spread;
        const double new_elsewhere =
            std::clamp((outside - expected_beyond(0.0)) / static_cast<double>(weighed.size()), 0.0,
                       most_belonging_elsewhere);
        const bool settled = std::fabs(new_elsewhere - elsewhere) < spread_tolerance;
        elsewhere = new_elsewhere;
        if (settled) break;
    }
    spread = level_spread_of(weighed, elsewhere);
    report.level_spread = spread;
    report.belonging_elsewhere = elsewhere;

    // The thresholds worth trying: each question's own distance beyond its boundary, from the
    // floor up; the lowest at which the estimated share of false moves is small enough holds.
    std::vector<double> beyond;
    for (const Weighed& w : weighed)
        if (w.beyond >= least_standard_errors_for_a_move) beyond.push_back(w.beyond);
    std::sort(beyond.begin(), beyond.end());
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        const double threshold = beyond[i];
        const double share = expected_beyond(threshold) / static_cast<double>(beyond.size() - i);
        if (share > false_moves_allowed) continue;
        for (const Weighed& w : weighed)
            if (w.beyond >= threshold) w.stats->move_to = w.to;
        report.move_threshold = threshold;
        report.false_move_share = share;
        return;
    }
}

StatsReport question_stats(const std::array<SourceLevel, level_count>& levels,
                           const ResultsTally& tally, const CalibrationModel& model) {
    StatsReport report;
    report.runs = tally.runs;
    report.answers = tally.answers - tally.too_hard;
    report.too_hard = tally.too_hard;
    report.duplicates = tally.duplicates;
    const Calibration calibration = calibrate(tally.class_answers, model);
    report.runs_all_right_or_wrong = calibration.runs_all_right_or_wrong;
    report.guessing = calibration.guessing;

    // Answers count for the question with their hash wherever it is now; those given at another
    // level (before a move) are also counted apart. A question kept at two levels takes the
    // answers given at each.
    struct Place {
        int level;
        std::size_t index;
    };
    std::unordered_map<std::uint64_t, std::vector<Place>> places;
    for (int level = 1; level <= level_count; ++level) {
        const SourceLevel& source = levels[static_cast<std::size_t>(level - 1)];
        for (std::size_t i = 0; i < source.questions.size(); ++i)
            places[question_hash(source.questions[i].question)].push_back({level, i});
    }
    std::array<std::vector<QuestionStats>, level_count> bank;
    for (int level = 1; level <= level_count; ++level) {
        const SourceLevel& source = levels[static_cast<std::size_t>(level - 1)];
        const std::string file = std::filesystem::path(source.file).filename().string();
        for (std::size_t i = 0; i < source.questions.size(); ++i) {
            const SourceQuestion& q = source.questions[i];
            QuestionStats stats;
            stats.level = level;
            stats.file = file;
            stats.line = q.line;
            stats.record = static_cast<int>(i) + 1;
            stats.hash = question_hash(q.question);
            stats.text = first_line_utf8(q);
            if (const auto number = tally.number_of_hash.find(stats.hash);
                number != tally.number_of_hash.end()) {
                stats.difficulty = calibration.difficulty[number->second];
                stats.standard_error = calibration.standard_error[number->second];
                stats.discrimination = calibration.discrimination[number->second];
            }
            bank[static_cast<std::size_t>(level - 1)].push_back(std::move(stats));
        }
    }

    std::int64_t matched = 0;
    for (const auto& [key, tallied] : tally.questions) {
        const auto found = places.find(key.hash);
        if (found == places.end()) {
            QuestionStats stats;
            stats.status = QuestionStatus::changed;
            stats.level = key.level;
            stats.record = tallied.record;
            stats.hash = key.hash;
            stats.answers = tallied.right + tallied.wrong;
            stats.right = tallied.right;
            stats.too_hard = tallied.too_hard;
            report.changed.push_back(stats);
            continue;
        }
        matched += tallied.right + tallied.wrong + tallied.too_hard;
        Place place = found->second.front();
        for (const Place& candidate : found->second)
            if (candidate.level == key.level) place = candidate;
        QuestionStats& into = bank[static_cast<std::size_t>(place.level - 1)][place.index];
        into.answers += tallied.right + tallied.wrong;
        into.right += tallied.right;
        into.too_hard += tallied.too_hard;
        if (place.level != key.level) {
            into.answers_elsewhere += tallied.right + tallied.wrong;
            into.right_elsewhere += tallied.right;
        }
    }

    // Each level's median difficulty, from its questions with enough answers; a boundary lies
    // midway between two neighbouring levels' medians.
    std::array<std::optional<double>, level_count> medians;
    std::array<std::size_t, level_count> placing{};
    for (std::size_t l = 0; l < level_count; ++l) {
        std::vector<double> difficulties;
        for (const QuestionStats& s : bank[l])
            if (s.difficulty && s.answers >= answers_for_a_move)
                difficulties.push_back(*s.difficulty);
        placing[l] = difficulties.size();
        if (difficulties.size() >= static_cast<std::size_t>(questions_for_a_boundary))
            medians[l] = median(difficulties);
    }
    const std::int64_t informative_runs =
        calibration.runs_used - calibration.runs_all_right_or_wrong;
    std::set<int> levels_answered;
    for (const auto& [key, tallied] : tally.questions)
        if (tallied.right + tallied.wrong > 0) levels_answered.insert(key.level);

    if (tally.answers == 0) {
        report.limits.push_back("no move can be judged: the results hold no judged answers");
    } else if (matched == 0) {
        report.limits.push_back("no answer matched a question of this bank (is it the bank the "
                                "drill ran on?): no move can be judged");
    } else if (informative_runs < 2) {
        report.limits.push_back(
            "no move can be judged: " + count_of(informative_runs, "run has", "runs have") +
            " both right and wrong answers to questions with a difficulty, and a question's "
            "difficulty is told apart from the students' abilities only across runs");
    } else if (levels_answered.size() == 1) {
        report.limits.push_back("no move can be judged: every answer was given at level " +
                                std::to_string(*levels_answered.begin()) +
                                ", so no boundary between levels can be placed");
    } else {
        bool any = false;
        for (std::size_t l = 0; l + 1 < level_count; ++l) {
            const std::string pair =
                "levels " + std::to_string(l + 1) + " and " + std::to_string(l + 2);
            if (!medians[l] || !medians[l + 1]) {
                report.limits.push_back(
                    "no boundary between " + pair + ": each needs " +
                    count_of(questions_for_a_boundary, "question", "questions") + " with " +
                    std::to_string(answers_for_a_move) + " answers (they have " +
                    std::to_string(placing[l]) + " and " + std::to_string(placing[l + 1]) +
                    "), so no question moves across it");
            } else if (*medians[l] >= *medians[l + 1]) {
                report.limits.push_back("no boundary between " + pair +
                                        ": the lower level's median question is not the easier (" +
                                        logits_text(*medians[l]) + " against " +
                                        logits_text(*medians[l + 1]) +
                                        "), so no question moves across it");
            } else {
                report.boundaries[l] = 0.5 * (*medians[l] + *medians[l + 1]);
                any = true;
            }
        }
        if (!any)
            report.limits.insert(report.limits.begin(),
                                 "no move can be judged: no boundary between levels can be placed");
    }
    const bool moves_judged = informative_runs >= 2 && matched > 0;

    if (moves_judged) suggest_moves(bank, medians, report.boundaries, report);
    for (std::vector<QuestionStats>& level : bank)
        for (QuestionStats& stats : level) {
            if (stats.answers > 0)
                stats.share = static_cast<double>(stats.right) / static_cast<double>(stats.answers);
            if (moves_judged) set_outside(stats, report.boundaries);
            if (stats.answers == 0 && stats.too_hard == 0) {
                stats.status = QuestionStatus::never_asked;
                report.never_asked.push_back(std::move(stats));
            } else {
                report.asked.push_back(std::move(stats));
            }
        }
    const auto farther = [](const QuestionStats& a, const QuestionStats& b) {
        if (a.outside.has_value() != b.outside.has_value()) return a.outside.has_value();
        if (a.outside && *a.outside != *b.outside) return *a.outside > *b.outside;
        if (a.level != b.level) return a.level < b.level;
        return a.record < b.record;
    };
    std::sort(report.asked.begin(), report.asked.end(), farther);
    std::sort(report.changed.begin(), report.changed.end(),
              [](const QuestionStats& a, const QuestionStats& b) {
                  if (a.level != b.level) return a.level < b.level;
                  if (a.record != b.record) return a.record < b.record;
                  return a.hash < b.hash;
              });
    return report;
}

namespace {

std::string percent_text(const std::optional<double>& share) {
    if (!share) return "-";
    return std::to_string(static_cast<int>(std::lround(*share * 100.0))) + "%";
}

std::int64_t moves_suggested(const StatsReport& report) {
    return std::count_if(report.asked.begin(), report.asked.end(),
                         [](const QuestionStats& s) { return s.move_to.has_value(); });
}

std::string move_text(const QuestionStats& stats) {
    return stats.move_to ? "to " + std::to_string(*stats.move_to) : "";
}

// The table is read in a terminal, often over SSH: no line is wider than this.
constexpr std::size_t table_columns = 80;
// The question column never gets narrower than this, whatever the counts take.
constexpr std::size_t least_question_width = 12;

// Columns of UTF-8 text (one a code point: the questions' characters come from code page 437).
std::size_t columns_of(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

// Cuts a UTF-8 text to at most width columns, marking the cut with "...".
std::string shortened(const std::string& text, std::size_t width) {
    if (columns_of(text) <= width) return text;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > width - 3) return text.substr(0, i) + "...";
    }
    return text;
}

// Rows of cells under headings, each column as wide as its widest cell, one space apart (two
// before the last); the last column, free text, gets what is left of the line and is cut to it.
// Columns in right_aligned are numbers.
std::string aligned(const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows,
                    const std::vector<bool>& right_aligned, const std::string& indent) {
    std::vector<std::size_t> widths(headings.size());
    for (std::size_t c = 0; c + 1 < headings.size(); ++c) {
        widths[c] = headings[c].size();
        for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    std::size_t used = indent.size();
    for (std::size_t c = 0; c + 1 < headings.size(); ++c) used += widths[c] + 1;
    ++used;
    const std::size_t room =
        std::max(least_question_width, used < table_columns ? table_columns - used : 0);
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string out = indent;
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            const std::string fill(widths[c] - cells[c].size(), ' ');
            out += right_aligned[c] ? fill + cells[c] : cells[c] + fill;
            out += c + 2 < cells.size() ? " " : "  ";
        }
        out += shortened(cells.back(), room);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out + "\n";
    };
    std::string out = line(headings);
    for (const auto& row : rows) out += line(row);
    return out;
}

// A line of prose cut at spaces to the table's width, the rest indented by two.
std::string wrapped_line(std::string_view text) {
    std::string out;
    std::size_t width = table_columns;
    while (text.size() > width) {
        std::size_t cut = text.rfind(' ', width);
        if (cut == std::string_view::npos || cut == 0) cut = width;
        out += std::string(text.substr(0, cut)) + "\n  ";
        text.remove_prefix(std::min(text.size(), cut + 1));
        width = table_columns - 2;
    }
    return out + std::string(text) + "\n";
}

// A text cell. A spreadsheet takes a cell that begins with = + - @ (or a tab or carriage
// return before one) as a formula and runs it: an apostrophe in front keeps it text.
std::string csv_field(const std::string& text) {
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    const std::string cell = formula ? "'" + text : text;
    if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string fixed_text(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::string stats_legend() {
    return "lvl, line: the question's level and the line where it starts in levelN.txt\n"
           "answers: right or wrong; share: the part of them right; hard: too-hard presses\n"
           "diff.: its difficulty in logits from all answers; higher is harder, 0 the mean\n"
           "  question; a level's questions lie between its boundaries\n"
           "s.e.: the standard error of diff.: the true difficulty lies within two s.e. of\n"
           "  it 19 times in 20; at " +
           fixed_text(not_known_standard_error, 2) +
           " or more it is not known to within a level yet\n"
           "move: the level it likely belongs to: diff. lies beyond the boundary with that\n"
           "  level by the threshold above or more (" +
           std::to_string(answers_for_a_move) +
           " answers or more)\n"
           "-: no difficulty (always right, always wrong, or no answers), no share (no\n"
           "  answers), no boundary (too few answers to place it)\n";
}

std::string stats_table(const StatsReport& report) {
    std::string out =
        wrapped_line(count_of(report.runs, "run", "runs") + ": " +
                     count_of(report.answers, "answer", "answers") + " right or wrong, and " +
                     count_of(report.too_hard, "too-hard press", "too-hard presses"));
    if (report.duplicates > 0)
        out += count_of(report.duplicates, "duplicate record", "duplicate records") +
               " left out (results files that overlap)\n";
    if (report.runs_all_right_or_wrong > 0)
        out += wrapped_line(count_of(report.runs_all_right_or_wrong, "run", "runs") +
                            " all right or all wrong on the questions with a difficulty (no "
                            "ability of their own)");
    out += "level boundaries:";
    for (std::size_t l = 0; l + 1 < level_count; ++l)
        out += "  " + std::to_string(l + 1) + "|" + std::to_string(l + 2) + " " +
               (report.boundaries[l] ? logits_text(*report.boundaries[l]) : "-");
    out += "\na student who does not know the answer guesses it right " +
           std::to_string(static_cast<int>(std::lround(report.guessing * 100.0))) +
           " % of the time\n";
    if (report.false_move_share)
        out += wrapped_line(count_of(moves_suggested(report), "move", "moves") + " suggested, " +
                            fixed_text(*report.move_threshold, 1) +
                            " s.e. or more beyond a boundary; an estimated " +
                            (*report.false_move_share < 0.005
                                 ? std::string("less than 1")
                                 : std::to_string(static_cast<int>(
                                       std::lround(*report.false_move_share * 100.0)))) +
                            " % false");
    else if (report.level_spread)
        out += "no move suggested: none lies far enough beyond a boundary to be sure\n";
    for (const std::string& limit : report.limits) out += wrapped_line(limit);
    out += stats_legend();
    out += "\n";

    std::vector<std::vector<std::string>> rows;
    for (const QuestionStats& s : report.asked)
        rows.push_back({std::to_string(s.level), std::to_string(s.line), std::to_string(s.answers),
                        std::to_string(s.right), percent_text(s.share),
                        s.difficulty ? logits_text(*s.difficulty) : "-",
                        s.standard_error ? fixed_text(*s.standard_error, 2) : "-",
                        std::to_string(s.too_hard), move_text(s), s.text});
    out += aligned(
        {"lvl", "line", "answers", "right", "share", "diff.", "s.e.", "hard", "move", "question"},
        rows, {true, true, true, true, true, true, true, true, false, false}, "");

    rows.clear();
    for (const QuestionStats& s : report.asked)
        if (s.answers_elsewhere > 0)
            rows.push_back({std::to_string(s.level), std::to_string(s.line),
                            std::to_string(s.answers_elsewhere), std::to_string(s.right_elsewhere),
                            s.text});
    if (!rows.empty()) {
        out += "\nof those, answers given at another level (before a move): " +
               count_of(static_cast<std::int64_t>(rows.size()), "question", "questions") + "\n";
        out += aligned({"lvl", "line", "answers", "right", "question"}, rows,
                       {true, true, true, true, false}, "  ");
    }

    out += "\nnever asked: " + std::to_string(report.never_asked.size()) + "\n";
    rows.clear();
    for (const QuestionStats& s : report.never_asked)
        rows.push_back({std::to_string(s.level), std::to_string(s.line), s.text});
    if (!rows.empty()) out += aligned({"lvl", "line", "question"}, rows, {true, true, false}, "  ");

    out += "\nanswers to questions no longer in the bank (changed or removed): " +
           std::to_string(report.changed.size()) + "\n";
    rows.clear();
    for (const QuestionStats& s : report.changed)
        rows.push_back({std::to_string(s.level), std::to_string(s.record),
                        std::to_string(s.answers), std::to_string(s.right),
                        std::to_string(s.too_hard), question_hash_text(s.hash)});
    if (!rows.empty())
        out += aligned({"lvl", "record", "answers", "right", "hard", "hash"}, rows,
                       {true, true, true, true, true, false}, "  ");
    return out;
}

std::string stats_csv(const StatsReport& report) {
    std::string out = "status,level,file,line,record,hash,answers,right,share,difficulty,"
                      "standard_error,discrimination,too_hard,suggested_level,"
                      "answers_at_other_levels,right_at_other_levels,question\n";
    const auto number = [](const std::optional<double>& value) {
        return value ? fixed_text(*value, 3) : std::string();
    };
    const auto row = [&](const QuestionStats& s) {
        static constexpr const char* names[] = {"asked", "never asked", "changed"};
        out += std::string(names[static_cast<int>(s.status)]) + "," + std::to_string(s.level) +
               "," + csv_field(s.file) + "," + (s.line > 0 ? std::to_string(s.line) : "") + "," +
               std::to_string(s.record) + "," + question_hash_text(s.hash) + "," +
               std::to_string(s.answers) + "," + std::to_string(s.right) + "," + number(s.share) +
               "," + number(s.difficulty) + "," + number(s.standard_error) + "," +
               number(s.discrimination) + "," + std::to_string(s.too_hard) + "," +
               (s.move_to ? std::to_string(*s.move_to) : "") + "," +
               std::to_string(s.answers_elsewhere) + "," + std::to_string(s.right_elsewhere) + "," +
               csv_field(s.text) + "\n";
    };
    for (const QuestionStats& s : report.asked) row(s);
    for (const QuestionStats& s : report.never_asked) row(s);
    for (const QuestionStats& s : report.changed) row(s);
    return out;
}

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

bool comment(const std::string& line) {
    return !line.empty() && line[0] == '#';
}

} // namespace

std::array<std::string, level_count> apply_moves(const std::array<std::string, level_count>& texts,
                                                 const std::vector<QuestionMove>& moves) {
    std::array<std::vector<std::string>, level_count> lines;
    std::array<std::vector<bool>, level_count> removed;
    for (std::size_t i = 0; i < level_count; ++i) {
        lines[i] = split_lines(texts[i]);
        removed[i].assign(lines[i].size(), false);
    }
    std::array<std::vector<std::vector<std::string>>, level_count> arriving;

    for (const QuestionMove& move : moves) {
        const auto from = static_cast<std::size_t>(move.from_level - 1);
        std::vector<std::string>& file = lines[from];
        const auto at = static_cast<std::size_t>(move.line - 1);
        if (at >= file.size() || blank(file[at])) continue;
        std::size_t first = at;
        while (first > 0 && comment(file[first - 1])) --first;
        std::size_t last = at;
        while (last + 1 < file.size() && !blank(file[last + 1])) ++last;
        std::vector<std::string> block(file.begin() + static_cast<std::ptrdiff_t>(first),
                                       file.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        for (std::size_t i = first; i <= last; ++i) removed[from][i] = true;
        // One blank line goes with the question, so the rest keep their spacing.
        if (last + 1 < file.size()) {
            removed[from][last + 1] = true;
        } else if (first > 0 && blank(file[first - 1])) {
            removed[from][first - 1] = true;
        }
        arriving[static_cast<std::size_t>(move.to_level - 1)].push_back(std::move(block));
    }

    std::array<std::string, level_count> result;
    for (std::size_t i = 0; i < level_count; ++i) {
        std::string& out = result[i];
        for (std::size_t j = 0; j < lines[i].size(); ++j)
            if (!removed[i][j]) out += lines[i][j] + "\n";
        for (const std::vector<std::string>& block : arriving[i]) {
            while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
            if (!out.empty()) out += "\n";
            for (const std::string& line : block) out += line + "\n";
        }
    }
    return result;
}
