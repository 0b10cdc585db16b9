/*
 * Checks results files line by line, adds their answers to a tally, and turns that tally into
 * per-question statistics, printed output and edited level files. read_results parses each line
 * with one Reader, whose position runs forward and whose first error decides the line; accepted
 * runs go into a ResultsTally keyed by question hash and level. question_stats then joins the
 * tally with the current source levels into a StatsReport, which stats_table and stats_csv format
 * without changing it. apply_moves depends on none of this state: it takes the level texts and a
 * list of moves and returns new texts.
 */
#include "tools/results_stats.h"

#include "bank/question_hash.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// ---------------------------------------------------------------------------------------------
// A validating JSON reader that keeps only what a results record needs: every other value is
// checked and skipped, and strings are kept as their raw text (a results record's strings hold
// no escapes, so a key or value with one simply does not match).

constexpr int deepest_nesting = 64;

// A position in one line of text that the Reader does not own; views handed out by read_string
// point into that line and last only as long as it does.
struct Reader {
    const char* at;
    const char* end;
    std::string error;

    // Returns false so that a caller can report and leave in one statement. The first message is
    // kept, because the innermost failure is the one nearest the cause.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }
    void skip_blanks() {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) ++at;
    }
    // Blanks are skipped even when c is not there, but nothing else is consumed then, so callers
    // can try one character after another at the same place.
    bool take(char c) {
        skip_blanks();
        if (at < end && *at == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skip_blanks();
        return at < end && *at == c;
    }
};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Escapes are checked for form but not decoded. raw is set only on success, when it spans the text
// between the quotes and the reader stands just past the closing one.
bool read_string(Reader& r, std::string_view& raw) {
    r.skip_blanks();
    if (r.at >= r.end || *r.at != '"') return r.fail("a text was expected");
    const char* start = ++r.at;
    while (r.at < r.end && *r.at != '"') {
        // Without the cast, bytes of 0x80 and up would be negative where char is signed, and UTF-8
        // text would be rejected as control characters.
        const auto c = static_cast<unsigned char>(*r.at);
        if (c < 0x20) return r.fail("a control character inside a text");
        if (c == '\\') {
            ++r.at;
            // A backslash as the last character leaves the loop here and is reported below as a
            // text that does not end.
            if (r.at >= r.end) break;
            const char e = *r.at;
            if (e == 'u') {
                // The reader is on the u, so five characters must be left: the u itself and its
                // four digits.
                if (r.end - r.at < 5 || !is_hex(r.at[1]) || !is_hex(r.at[2]) || !is_hex(r.at[3]) ||
                    !is_hex(r.at[4]))
                    return r.fail("a bad \\u escape");
                // This stops on the last digit; the shared step at the end of the loop goes past
                // it.
                r.at += 4;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return r.fail("a bad escape");
            }
        }
        ++r.at;
    }
    if (r.at >= r.end) return r.fail("the line ends inside a text");
    raw = std::string_view(start, static_cast<std::size_t>(r.at - start));
    ++r.at;
    return true;
}

// The number's form is scanned by hand first, because std::from_chars alone also accepts forms
// that JSON forbids, such as "inf", "nan" and ".5". The reader moves only on success.
bool read_number(Reader& r, double& value) {
    r.skip_blanks();
    const char* start = r.at;
    const char* p = r.at;
    const auto digits = [&] {
        const char* first = p;
        while (p < r.end && *p >= '0' && *p <= '9') ++p;
        return p > first;
    };
    if (p < r.end && *p == '-') ++p;
    // A leading zero stands alone. For "012" the scan ends after the 0, and the caller then fails
    // on the 1, where it expects a comma or a closing bracket.
    if (p < r.end && *p == '0') {
        ++p;
    } else if (!digits()) {
        return r.fail("a value was expected");
    }
    if (p < r.end && *p == '.') {
        ++p;
        if (!digits()) return r.fail("a bad number");
    }
    if (p < r.end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < r.end && (*p == '+' || *p == '-')) ++p;
        if (!digits()) return r.fail("a bad number");
    }
    const auto [last, error] = std::from_chars(start, p, value);
    // A well-formed number can still be too large for a double, as 1e999 is; from_chars reports
    // that as an error.
    if (error != std::errc() || last != p) return r.fail("a number out of range");
    r.at = p;
    return true;
}

bool skip_value(Reader& r, int depth);

// Called with the opening bracket already consumed. The empty container is handled before the
// loop, so after a comma another member has to follow and "[1,]" is refused.
bool skip_members(Reader& r, int depth, char close, bool with_keys) {
    if (r.take(close)) return true;
    for (;;) {
        if (with_keys) {
            std::string_view key;
            if (!read_string(r, key)) return false;
            if (!r.take(':')) return r.fail("\":\" was expected");
        }
        if (!skip_value(r, depth + 1)) return false;
        if (r.take(close)) return true;
        if (!r.take(',')) return r.fail("\",\" was expected");
    }
}

// Calls itself through skip_members, one level deeper for each container; the depth limit keeps a
// long run of opening brackets from exhausting the stack.
bool skip_value(Reader& r, int depth) {
    if (depth > deepest_nesting) return r.fail("nested too deeply");
    r.skip_blanks();
    if (r.at >= r.end) return r.fail("the line ends where a value was expected");
    const char c = *r.at;
    if (c == '{') {
        ++r.at;
        return skip_members(r, depth, '}', true);
    }
    if (c == '[') {
        ++r.at;
        return skip_members(r, depth, ']', false);
    }
    if (c == '"') {
        std::string_view ignored;
        return read_string(r, ignored);
    }
    // Only the start is compared, so "truex" passes as true here and fails in the caller, which
    // finds the x instead of a comma or closing bracket.
    for (const std::string_view word : {"true", "false", "null"}) {
        if (std::string_view(r.at, static_cast<std::size_t>(r.end - r.at)).starts_with(word)) {
            r.at += word.size();
            return true;
        }
    }
    double ignored = 0;
    return read_number(r, ignored);
}

// Reads the members of an object, calling on_member(key) with the reader at each value; the
// callback reads the value or returns false to have it skipped.
template <typename OnMember> bool read_object(Reader& r, int depth, OnMember on_member) {
    if (!r.take('{')) return r.fail("an object was expected");
    if (r.take('}')) return true;
    for (;;) {
        std::string_view key;
        if (!read_string(r, key)) return false;
        if (!r.take(':')) return r.fail("\":\" was expected");
        // Three results are possible: true means the value has been read, false that the reader
        // still stands before it and it must be skipped, and nullopt that reading failed with the
        // message already stored in the reader.
        const std::optional<bool> handled = on_member(key);
        if (!handled) return false;
        if (!*handled && !skip_value(r, depth + 1)) return false;
        if (r.take('}')) return true;
        if (!r.take(',')) return r.fail("\",\" was expected");
    }
}

// Reads through a double, so 3.0 and 3e0 count as 3. The limit of 1e15 lies below 2^53, where a
// double still holds whole numbers exactly, and it keeps the cast within range.
bool read_whole_number(Reader& r, std::int64_t& value) {
    double number = 0;
    if (!read_number(r, number)) return false;
    if (number != std::floor(number) || std::fabs(number) > 1e15)
        return r.fail("a whole number was expected");
    value = static_cast<std::int64_t>(number);
    return true;
}

enum class Outcome { right, wrong, too_hard };

// One parsed answer. The defaults are no sign of a missing member; read_answer keeps separate
// flags for that.
struct ReadAnswer {
    int level = 0;
    int record = 0;
    std::uint64_t hash = 0;
    Outcome outcome = Outcome::wrong;
    double target = 0.0;
};

// Members may come in any order, unknown ones are skipped, and a repeated one overwrites the
// earlier value. The answer is usable only when this returns true.
bool read_answer(Reader& r, int depth, ReadAnswer& answer) {
    bool have_level = false, have_record = false, have_hash = false, have_outcome = false,
         have_target = false;
    const bool read = read_object(r, depth, [&](std::string_view key) -> std::optional<bool> {
        std::int64_t number = 0;
        std::string_view text;
        if (key == "level") {
            if (!read_whole_number(r, number)) return std::nullopt;
            // The comma stores the message and then returns nullopt. Returning fail's plain false
            // would mean "not handled" and have the reader try to skip a value it has already
            // read.
            if (number < 1 || number > level_count)
                return r.fail("a level outside 1..4"), std::nullopt;
            answer.level = static_cast<int>(number);
            have_level = true;
        } else if (key == "record") {
            if (!read_whole_number(r, number)) return std::nullopt;
            if (number < 1 || number > max_questions_per_level)
                return r.fail("a record number outside 1..300"), std::nullopt;
            answer.record = static_cast<int>(number);
            have_record = true;
        } else if (key == "hash") {
            if (!read_string(r, text)) return std::nullopt;
            const auto hash = question_hash_of_text(text);
            if (!hash) return r.fail("a hash that is not 16 hexadecimal digits"), std::nullopt;
            answer.hash = *hash;
            have_hash = true;
        } else if (key == "outcome") {
            if (!read_string(r, text)) return std::nullopt;
            if (text == "right") {
                answer.outcome = Outcome::right;
            } else if (text == "wrong") {
                answer.outcome = Outcome::wrong;
            } else if (text == "too hard") {
                answer.outcome = Outcome::too_hard;
            } else {
                return r.fail("an unknown outcome"), std::nullopt;
            }
            have_outcome = true;
        } else if (key == "target") {
            // Any number is accepted as a target here; shares_of clamps the mean to 0..1 later.
            if (!read_number(r, answer.target)) return std::nullopt;
            have_target = true;
        } else {
            return false;
        }
        return true;
    });
    if (!read) return false;
    if (!have_level || !have_record || !have_hash || !have_outcome || !have_target)
        return r.fail("an answer without its level, record, hash, outcome and target");
    return true;
}

// One line: a results record, or the reason it is not one. answers is filled only for a record.
bool read_run(std::string_view line, std::vector<ReadAnswer>& answers, std::string& reason) {
    Reader r{line.data(), line.data() + line.size(), {}};
    // read_results passes the same vector for each line, so the previous run's answers must go
    // first. After a failure it can hold the answers read before the error, so the caller must not
    // use them.
    answers.clear();
    bool have_marker = false, have_answers = false;
    const bool read = read_object(r, 0, [&](std::string_view key) -> std::optional<bool> {
        if (key == "brindlefax_results") {
            std::int64_t version = 0;
            if (!read_whole_number(r, version)) return std::nullopt;
            // Another version may give its members other meanings, so the whole line is refused
            // rather than counted in part.
            if (version != 1) return r.fail("a results record of an unknown version"), std::nullopt;
            have_marker = true;
            return true;
        }
        if (key != "answers") return false;
        if (!r.take('[')) return r.fail("the answers are not a list"), std::nullopt;
        have_answers = true;
        if (r.take(']')) return true;
        for (;;) {
            ReadAnswer answer;
            // Depth 2, because the record is at depth 0 and the list at 1; the nesting limit thus
            // counts from the start of the line.
            if (!read_answer(r, 2, answer)) return std::nullopt;
            answers.push_back(answer);
            if (r.take(']')) return true;
            if (!r.take(',')) return r.fail("\",\" was expected"), std::nullopt;
        }
    });
    if (read) {
        r.skip_blanks();
        // The result of fail is not needed: the stored error makes the next test refuse the line,
        // for instance when two records stand on one line.
        if (r.at != r.end) r.fail("more after the record");
    }
    if (!r.error.empty()) {
        reason = "not a complete results record (" + r.error + ")";
        return false;
    }
    // Tested only after the whole object is read, since the marker may come after the answers.
    // Such a line is well-formed JSON but something else, hence the different reason.
    if (!have_marker || !have_answers) {
        reason = "not a Brindlefax results record";
        return false;
    }
    return true;
}

} // namespace

// A run counts whole or not at all: read_run finishes the line before the tally is touched, so a
// torn line leaves no partial counts. The tally is added to, never reset, so several files can
// share one.
void read_results(std::string_view file, std::string_view text, ResultsTally& tally,
                  std::vector<Diagnostic>& skipped) {
    std::vector<ReadAnswer> answers;
    std::string reason;
    int line_number = 0;
    while (!text.empty()) {
        // Counted before the blank test, so the number in a diagnostic matches the line's place in
        // the file.
        ++line_number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and
        // keep the loop running forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (!read_run(line, answers, reason)) {
            skipped.push_back(Diagnostic{std::string(file), line_number, false, reason});
            continue;
        }
        ++tally.runs;
        for (const ReadAnswer& answer : answers) {
            AnswerTally& counts = tally.questions[TallyKey{answer.hash, answer.level}];
            // 0 means not yet set, which is unambiguous because read_answer accepts record numbers
            // from 1 only.
            if (counts.record == 0) counts.record = answer.record;
            // This total includes the too-hard presses, unlike the answers field of QuestionStats.
            ++tally.answers;
            switch (answer.outcome) {
            case Outcome::right:
                ++counts.right;
                counts.target_sum += answer.target;
                break;
            case Outcome::wrong:
                ++counts.wrong;
                counts.target_sum += answer.target;
                break;
            // A too-hard press adds no target rate, so that target_sum covers exactly the answers
            // that the share right is computed from.
            case Outcome::too_hard:
                ++counts.too_hard;
                break;
            }
        }
    }
}

namespace {

std::string first_line_utf8(const SourceQuestion& q) {
    return q.text_lines.empty() ? std::string() : utf8_of_cp437(q.text_lines.front());
}

// The share right (right / answers) and the expected one (the mean target rate) of a tally.
struct Shares {
    std::int64_t answers = 0;
    double share = 0.0;
    double expected = 0.0;
};
// Gives nothing when there are only too-hard presses, which also avoids dividing by zero. With 8
// right, 2 wrong and a target sum of 8.3, the share is 0.80 and the expected share 0.83.
std::optional<Shares> shares_of(const AnswerTally& counts) {
    const std::int64_t answers = counts.right + counts.wrong;
    if (answers == 0) return std::nullopt;
    const auto n = static_cast<double>(answers);
    // The clamp keeps the product under the square root in suggested_move from going negative: a
    // mean of 1.2 would give 1.2 x -0.2.
    return Shares{answers, static_cast<double>(counts.right) / n,
                  std::clamp(counts.target_sum / n, 0.0, 1.0)};
}

// The counts and shares of a question, from its tally.
void judge(QuestionStats& stats, const AnswerTally& counts) {
    stats.answers = counts.right + counts.wrong;
    stats.right = counts.right;
    stats.too_hard = counts.too_hard;
    // Both shares are set together or both stay empty; distance relies on this when it reads
    // expected after testing only share.
    if (const auto shares = shares_of(counts)) {
        stats.share = shares->share;
        stats.expected = shares->expected;
    }
}

// The level move that the answers given at the question's own level support, if any. Answers
// given at another level (before a move) judge that level, not this one.
std::optional<int> suggested_move(int level, const AnswerTally& at_level) {
    const auto shares = shares_of(at_level);
    if (!shares || shares->answers < answers_for_a_move) return std::nullopt;
    // With 25 answers at an expected 0.83 the standard error is sqrt(0.83 x 0.17 / 25), about
    // 0.075, so the share must be off by more than 0.15. 25 right (off by 0.17) suggest a move; 24
    // right (off by 0.13) do not.
    const double standard_error = std::sqrt(shares->expected * (1.0 - shares->expected) /
                                            static_cast<double>(shares->answers));
    if (std::fabs(shares->share - shares->expected) <= standard_errors_for_a_move * standard_error)
        return std::nullopt;
    // Right more often than the level's share: easier than its level, and the other way round.
    const int to = shares->share > shares->expected ? level - 1 : level + 1;
    // A question that is too easy for level 1, or too hard for the last level, has nowhere to go.
    if (to < 1 || to > level_count) return std::nullopt;
    return to;
}

// Real distances are 0 or more, so -1 sorts questions with too-hard presses but no answers behind
// the rest.
double distance(const QuestionStats& stats) {
    return stats.share ? std::fabs(*stats.share - *stats.expected) : -1.0;
}

} // namespace

// Indexes the source questions by hash, adds each tally entry to one question or to the changed
// list, then builds one row per source question and sorts. Levels count from 1 and the arrays from
// 0, hence the repeated level - 1.
StatsReport question_stats(const std::array<SourceLevel, level_count>& levels,
                           const ResultsTally& tally) {
    StatsReport report;
    report.runs = tally.runs;
    report.answers = tally.answers;

    // Answers count for the question with their hash, at the level they were asked at when it
    // is still there, else wherever it is now (a question moved to another level keeps its
    // answers).
    struct Place {
        int level;
        std::size_t index;
    };
    // A list per hash, because the same question can stand in the bank more than once.
    std::unordered_map<std::uint64_t, std::vector<Place>> places;
    for (int level = 1; level <= level_count; ++level) {
        const SourceLevel& source = levels[static_cast<std::size_t>(level - 1)];
        for (std::size_t i = 0; i < source.questions.size(); ++i)
            places[question_hash(source.questions[i].question)].push_back({level, i});
    }
    // All of a question's answers, and those given at the level it is at now.
    std::array<std::vector<AnswerTally>, level_count> counts;
    std::array<std::vector<AnswerTally>, level_count> counts_at_level;
    for (int level = 1; level <= level_count; ++level) {
        const std::size_t size = levels[static_cast<std::size_t>(level - 1)].questions.size();
        counts[static_cast<std::size_t>(level - 1)].resize(size);
        counts_at_level[static_cast<std::size_t>(level - 1)].resize(size);
    }

    for (const auto& [key, tallied] : tally.questions) {
        const auto found = places.find(key.hash);
        // One row per hash and asked level, so a removed question answered at two levels appears
        // twice. File, line, text and suggested move stay empty.
        if (found == places.end()) {
            QuestionStats stats;
            stats.status = QuestionStatus::changed;
            stats.level = key.level;
            stats.record = tallied.record;
            stats.hash = key.hash;
            judge(stats, tallied);
            report.changed.push_back(stats);
            continue;
        }
        // Places were added in rising level order, so the fallback is the lowest level. If a
        // question stands at levels 2 and 3, answers given at 3 go to 3 and answers given at 1 go
        // to 2.
        Place place = found->second.front();
        for (const Place& candidate : found->second)
            if (candidate.level == key.level) place = candidate;
        AnswerTally& into = counts[static_cast<std::size_t>(place.level - 1)][place.index];
        into.right += tallied.right;
        into.wrong += tallied.wrong;
        into.too_hard += tallied.too_hard;
        into.target_sum += tallied.target_sum;
        // A question moved from level 2 to 3 after 30 answers still shows those 30, but gets no
        // new suggestion until enough answers have been given at level 3.
        if (place.level == key.level) {
            AnswerTally& here =
                counts_at_level[static_cast<std::size_t>(place.level - 1)][place.index];
            here.right += tallied.right;
            here.wrong += tallied.wrong;
            here.too_hard += tallied.too_hard;
            here.target_sum += tallied.target_sum;
        }
    }

    for (int level = 1; level <= level_count; ++level) {
        const SourceLevel& source = levels[static_cast<std::size_t>(level - 1)];
        const std::string file = std::filesystem::path(source.file).filename().string();
        for (std::size_t i = 0; i < source.questions.size(); ++i) {
            const SourceQuestion& q = source.questions[i];
            QuestionStats stats;
            stats.level = level;
            stats.file = file;
            stats.line = q.line;
            // The question's present position, which may differ from the number its answers were
            // recorded under; only changed questions show that older number.
            stats.record = static_cast<int>(i) + 1;
            stats.hash = question_hash(q.question);
            stats.text = first_line_utf8(q);
            judge(stats, counts[static_cast<std::size_t>(level - 1)][i]);
            stats.move_to =
                suggested_move(level, counts_at_level[static_cast<std::size_t>(level - 1)][i]);
            // Too-hard presses alone are enough to count as asked; such a row has no share.
            if (stats.answers == 0 && stats.too_hard == 0) {
                stats.status = QuestionStatus::never_asked;
                report.never_asked.push_back(stats);
            } else {
                report.asked.push_back(stats);
            }
        }
    }
    // Equal distances fall back to level and record, which no two source questions share, so the
    // order is the same on each run.
    const auto farther = [](const QuestionStats& a, const QuestionStats& b) {
        const double da = distance(a), db = distance(b);
        if (da != db) return da > db;
        if (a.level != b.level) return a.level < b.level;
        return a.record < b.record;
    };
    std::sort(report.asked.begin(), report.asked.end(), farther);
    // The tally's hash map has no defined order. Level, record and hash together fix one, since no
    // two entries have both the same hash and the same level.
    std::sort(report.changed.begin(), report.changed.end(),
              [](const QuestionStats& a, const QuestionStats& b) {
                  if (a.level != b.level) return a.level < b.level;
                  if (a.record != b.record) return a.record < b.record;
                  return a.hash < b.hash;
              });
    return report;
}

namespace {

// A dash keeps "no answers" apart from a real 0%. Otherwise it rounds to the nearest whole
// percent, so 0.826 gives 83%.
std::string percent_text(const std::optional<double>& share) {
    if (!share) return "-";
    return std::to_string(static_cast<int>(std::lround(*share * 100.0))) + "%";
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
    // Counts each byte that does not continue a character (binary 10xxxxxx), so a two-byte letter
    // is one column.
    std::size_t columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

// Cuts a UTF-8 text to at most width columns, marking the cut with "...".
std::string shortened(const std::string& text, std::size_t width) {
    // width must be at least 3 or the subtraction below wraps; aligned never passes less than
    // least_question_width. At width 12 the cut falls where the tenth character starts, leaving
    // nine and the dots, and never splits a character.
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
    // Each row needs as many cells as there are headings. All columns but the last are measured in
    // bytes, so they must hold plain ASCII; the last one's width stays 0 and is not used.
    std::vector<std::size_t> widths(headings.size());
    for (std::size_t c = 0; c + 1 < headings.size(); ++c) {
        widths[c] = headings[c].size();
        for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    std::size_t used = indent.size();
    for (std::size_t c = 0; c + 1 < headings.size(); ++c) used += widths[c] + 1;
    // The second space before the last column. With an indent of 2 and columns 3 and 4 wide, used
    // is 2 + 4 + 5 + 1 = 12, which leaves 68 for the question.
    ++used;
    // The inner test keeps the unsigned subtraction from wrapping when the counts alone fill the
    // line; the least width then applies, even if the line grows past table_columns.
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

// Quotes a field only when it has to, doubling the quotes inside: a "b" becomes "a ""b""".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// An empty field, not 0.000, stands for a question without answers.
std::string share_csv(const std::optional<double>& share) {
    if (!share) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", *share);
    return text;
}

} // namespace

std::string stats_table(const StatsReport& report) {
    std::string out = std::to_string(report.runs) + " runs, " + std::to_string(report.answers) +
                      " judged answers\n"
                      "line: first line in levelN.txt; exp.: expected share; hard: too-hard "
                      "presses\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const QuestionStats& s : report.asked)
        rows.push_back({std::to_string(s.level), std::to_string(s.line), std::to_string(s.answers),
                        std::to_string(s.right), percent_text(s.share), percent_text(s.expected),
                        std::to_string(s.too_hard), move_text(s), s.text});
    // The alignment flags pair with the headings by position, so a new column needs a heading, a
    // cell and a flag at the same index.
    out += aligned({"lvl", "line", "answers", "right", "share", "exp.", "hard", "move", "question"},
                   rows, {true, true, true, true, true, true, true, false, false}, "");

    out += "\nnever asked: " + std::to_string(report.never_asked.size()) + "\n";
    rows.clear();
    for (const QuestionStats& s : report.never_asked)
        rows.push_back({std::to_string(s.level), std::to_string(s.line), s.text});
    // An empty list prints only its count above, without a table heading.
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

// All three lists share one set of columns and the status tells them apart. For a changed
// question, level and record are those it was asked under.
std::string stats_csv(const StatsReport& report) {
    std::string out = "status,level,file,line,record,hash,answers,right,share,expected,too_hard,"
                      "suggested_level,question\n";
    const auto row = [&](const QuestionStats& s) {
        // Indexed by the numeric value of QuestionStatus, so the order must follow the enum.
        static constexpr const char* names[] = {"asked", "never asked", "changed"};
        out += std::string(names[static_cast<int>(s.status)]) + "," + std::to_string(s.level) +
               "," + csv_field(s.file) + "," + (s.line > 0 ? std::to_string(s.line) : "") + "," +
               std::to_string(s.record) + "," + question_hash_text(s.hash) + "," +
               std::to_string(s.answers) + "," + std::to_string(s.right) + "," +
               share_csv(s.share) + "," + share_csv(s.expected) + "," + std::to_string(s.too_hard) +
               "," + (s.move_to ? std::to_string(*s.move_to) : "") + "," + csv_field(s.text) + "\n";
    };
    for (const QuestionStats& s : report.asked) row(s);
    for (const QuestionStats& s : report.never_asked) row(s);
    for (const QuestionStats& s : report.changed) row(s);
    return out;
}

namespace {

// A final newline adds no empty line: "a\n" gives one line, "a\n\nb" three with an empty one in
// the middle. A carriage return stays part of its line.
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

// Only a # in the first column counts; an indented one is treated as question text.
bool comment(const std::string& line) {
    return !line.empty() && line[0] == '#';
}

} // namespace

// Works in two phases: collect the blocks to move and mark their lines, then write each file from
// its remaining lines followed by the blocks arriving there, in the order of moves. The levels in
// moves must lie in 1..level_count, and each question should be listed once; neither is checked.
std::array<std::string, level_count> apply_moves(const std::array<std::string, level_count>& texts,
                                                 const std::vector<QuestionMove>& moves) {
    std::array<std::vector<std::string>, level_count> lines;
    // Lines are marked here instead of erased, so the line numbers of later moves still fit the
    // original texts.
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
            // The line after the block is known to be blank, because the search above stops only
            // there or at the end. For the last question in a file, the blank line before it goes
            // instead.
            removed[from][last + 1] = true;
        } else if (first > 0 && blank(file[first - 1])) {
            removed[from][first - 1] = true;
        }
        arriving[static_cast<std::size_t>(move.to_level - 1)].push_back(std::move(block));
    }

    std::array<std::string, level_count> result;
    for (std::size_t i = 0; i < level_count; ++i) {
        // Each kept line is written with its newline, so a file that lacked the final one gains
        // it.
        std::string& out = result[i];
        for (std::size_t j = 0; j < lines[i].size(); ++j)
            if (!removed[i][j]) out += lines[i][j] + "\n";
        // Trailing blank lines are cut before one is added, so exactly one separates the block
        // from what precedes it: "a\n\n\n" shrinks to "a\n" and then becomes "a\n\n". In a file
        // left empty, the block starts on the first line.
        for (const std::vector<std::string>& block : arriving[i]) {
            while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
            if (!out.empty()) out += "\n";
            for (const std::string& line : block) out += line + "\n";
        }
    }
    return result;
}
