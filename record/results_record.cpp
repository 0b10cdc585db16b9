#include "record/results_record.h"

#include "bank/question_hash.h"

#include <cstdio>
#include <cstring>

std::string_view outcome_name(AnswerOutcome outcome) {
    switch (outcome) {
    case AnswerOutcome::right:
        return "right";
    case AnswerOutcome::too_hard:
        return "too hard";
    default:
        return "wrong";
    }
}

std::string_view ending_name(RunEnding ending) {
    return ending == RunEnding::lockout ? "lockout" : "final report";
}

namespace {

// Text put into a fixed buffer; once something does not fit, nothing more goes in. Only memcpy
// and arithmetic, so that a signal handler may use it.
struct LineBuffer {
    char* at;
    char* end;
    bool full = false;

    void add(std::string_view text) {
        if (full || static_cast<std::size_t>(end - at) < text.size()) {
            full = true;
            return;
        }
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void add_number(long long value) {
        char digits[24];
        std::size_t n = 0;
        const bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) digits[sizeof digits - 1 - n++] = '-';
        add(std::string_view(digits + sizeof digits - n, n));
    }
    // "key":
    void add_key(std::string_view key) {
        add("\"");
        add(key);
        add("\":");
    }
    void add_text(std::string_view key, std::string_view value) {
        add_key(key);
        add("\"");
        add(value);
        add("\"");
    }
    void add_number(std::string_view key, long long value) {
        add_key(key);
        add_number(value);
    }
};

// What the line holds besides its answers and times, at most.
constexpr std::size_t record_frame_bytes = 512;

} // namespace

std::string answer_json(const RecordedAnswer& answer) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", answer.target_rate);
    std::string text(answer.pool.size() + answer.format.size() + record_frame_bytes, '\0');
    LineBuffer line{text.data(), text.data() + text.size()};
    line.add("{");
    line.add_number(results_field::level, answer.level);
    line.add(",");
    line.add_text(results_field::pool, answer.pool);
    line.add(",");
    line.add_number(results_field::record, answer.record);
    line.add(",");
    line.add_text(results_field::hash, question_hash_text(answer.hash));
    line.add(",");
    line.add_text(results_field::format, answer.format);
    line.add(",");
    line.add_text(results_field::outcome, outcome_name(answer.outcome));
    line.add(",");
    line.add_key(results_field::target);
    line.add(rate);
    line.add("}");
    text.resize(static_cast<std::size_t>(line.at - text.data()));
    return text;
}

std::size_t results_record_line_into(char* buffer, std::size_t size, const RecordedRun& run,
                                     std::string_view answers_json) {
    LineBuffer line{buffer, buffer + size};
    line.add("{");
    line.add_number(results_field::version, results_record_version);
    line.add(",");
    line.add_text(results_field::start, run.start_utc);
    line.add(",");
    line.add_text(results_field::end, run.end_utc);
    line.add(",");
    line.add_text(results_field::ended_by, run.ended_by);
    line.add(",");
    line.add_key(results_field::answers);
    line.add("[");
    line.add(answers_json);
    line.add("],");
    line.add_number(results_field::answered, run.answered);
    line.add(",");
    line.add_number(results_field::right, run.right);
    line.add(",");
    line.add_number(results_field::score, run.score);
    line.add("}\n");
    return line.full ? 0 : static_cast<std::size_t>(line.at - buffer);
}

std::string results_record_line(const RecordedRun& run, std::string_view answers_json) {
    std::string line(answers_json.size() + run.start_utc.size() + run.end_utc.size() +
                         run.ended_by.size() + record_frame_bytes,
                     '\0');
    line.resize(results_record_line_into(line.data(), line.size(), run, answers_json));
    return line;
}
