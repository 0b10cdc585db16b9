#include "bank/bank_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

std::string parse_subject(std::string_view bytes) {
    std::string subject;
    for (const char c : bytes.substr(0, bytes.find('\n'))) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F || (byte == ' ' && subject.empty())) continue;
        if (subject.size() == subject_limit) break;
        subject += c;
    }
    while (!subject.empty() && subject.back() == ' ') subject.pop_back();
    return subject;
}

Exercises parse_exercises(std::string_view bytes) {
    Exercises exercises;
    std::vector<std::string> exercise;
    const auto close_exercise = [&] {
        if (!exercise.empty() && exercises.size() < exercise_count_limit)
            exercises.push_back(std::move(exercise));
        exercise.clear();
    };
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line;
        for (const char c : bytes.substr(start, end - start)) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (byte < 0x20 || byte == 0x7F) continue;
            if (line.size() < exercise_line_limit) line += c;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty())
            close_exercise();
        else if (exercise.size() < exercise_lines_limit)
            exercise.push_back(std::move(line));
        start = end + 1;
    }
    close_exercise();
    return exercises;
}

std::string exercises_file_text(const Exercises& exercises) {
    std::string text;
    for (const std::vector<std::string>& exercise : exercises) {
        if (!text.empty()) text += '\n';
        for (const std::string& line : exercise) text += line + '\n';
    }
    return text;
}

std::string pool_file_name(int level) {
    return bank_file_names[static_cast<std::size_t>(level)];
}

// ---------------------------------------------------------------------------------------------
// The code table
// ---------------------------------------------------------------------------------------------

namespace {

// Reads decimal values the way a text file of one number per line is read: blanks and line ends
// before a value are skipped, the value ends at a blank or line end, the rest of its line is
// skipped afterwards. At the end of the text a value reads as 0.
struct NumberReader {
    std::string_view text;
    std::size_t position = 0;
    int line = 1;
    int error_number = 0;
    int error_line = 0;
    bool ran_out = false; // the last value asked for lay past the end of the text

    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    std::int32_t next() {
        while (position < text.size() && (is_blank(text[position]) || text[position] == '\n')) {
            if (text[position] == '\n') ++line;
            ++position;
        }
        std::int32_t value = 0;
        ran_out = position >= text.size();
        if (!ran_out) {
            const std::size_t start = position;
            while (position < text.size() && !is_blank(text[position]) && text[position] != '\n')
                ++position;
            const std::string_view item = text.substr(start, position - start);
            // The run stops at the first bad value, so that is the one to report.
            if (!parse(item, value) && error_number == 0) {
                error_number = error_invalid_number;
                error_line = line;
            }
        }
        while (position < text.size() && text[position] != '\n') ++position;
        if (position < text.size()) {
            ++position;
            ++line;
        }
        return value;
    }

    static bool parse(std::string_view item, std::int32_t& value) {
        std::string_view digits = item;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty()) return false;
        std::int64_t magnitude = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
                return false;
        }
        const std::int64_t signed_value = negative ? -magnitude : magnitude;
        if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
        value = static_cast<std::int32_t>(signed_value);
        return true;
    }
};

} // namespace

CodeTableText parse_code_table(std::string_view text) {
    CodeTableText result;
    NumberReader reader{text};
    const auto failed = [&] {
        if (reader.error_number == 0) return false;
        result.error_number = reader.error_number;
        result.bad_line = reader.error_line;
        return true;
    };

    reader.next(); // the first value is not used
    result.pair_count = reader.next();
    if (failed()) return result;
    result.table.entries.fill(inner_node);
    for (std::int32_t pair = 1; pair <= result.pair_count; ++pair) {
        const std::int32_t node = reader.next();
        const bool node_missing = reader.ran_out;
        const std::int32_t code = reader.next();
        if (failed()) return result;
        if (node < 1 || node > code_table_size) {
            result.bad_pair = static_cast<int>(pair);
            result.bad_node = node;
            result.ends_before_pair = node_missing;
            return result;
        }
        result.table.entries[static_cast<std::size_t>(node)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(code) & 0xFFu);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The decoder
// ---------------------------------------------------------------------------------------------

namespace {

inline constexpr std::size_t working_capacity = 255;

// The decoder's working text: at most 255 characters, a character appended to a full text is
// lost. It remembers where its first "@@@@" starts so the between-bytes test costs nothing.
struct WorkingText {
    std::array<char, working_capacity> characters{};
    std::size_t length = 0;
    std::size_t at_run = 0;       // "@" characters at the end of the text
    std::size_t separator_at = 0; // 1-based start of the first "@@@@", 0 while there is none

    void append(char c) {
        if (length == working_capacity) return;
        characters[length++] = c;
        if (c != '@') {
            at_run = 0;
            return;
        }
        ++at_run;
        if (at_run == 4 && separator_at == 0) separator_at = length - 3;
    }

    // The first count characters without their "@".
    std::string field(std::size_t count) const {
        std::string out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            if (characters[i] != '@') out.push_back(characters[i]);
        return out;
    }

    // Drops the first count characters and every "@" of the rest.
    void keep_after(std::size_t count) {
        std::size_t kept = 0;
        for (std::size_t i = count; i < length; ++i)
            if (characters[i] != '@') characters[kept++] = characters[i];
        length = kept;
        at_run = 0;
        separator_at = 0;
    }
};

} // namespace

DecodedRecord decode_record_bytes(const CodeTable& table, const std::uint8_t* bytes,
                                  std::size_t valid_bytes) {
    DecodedRecord result;
    if (valid_bytes > record_buffer_size) valid_bytes = record_buffer_size;
    const std::uint8_t* entries = table.entries.data();
    WorkingText working;
    unsigned node = 1;
    std::size_t byte_position = 0; // 0-based here
    std::array<std::string*, 6> fields{nullptr,
                                       &result.question.text,
                                       &result.question.choices[1],
                                       &result.question.choices[2],
                                       &result.question.choices[3],
                                       &result.question.hint};

    for (int k = 1; k <= 5; ++k) {
        while (working.separator_at == 0 && byte_position < valid_bytes) {
            const unsigned byte = bytes[byte_position];
            for (unsigned bit = 0; bit < 8; ++bit) {
                node = 2 * node + ((byte >> bit) & 1u);
                if (node > code_table_size) return result; // the table has no such node
                const std::uint8_t entry = entries[node];
                if (entry != inner_node) {
                    working.append(static_cast<char>(entry));
                    node = 1;
                }
            }
            ++byte_position;
        }
        if (working.separator_at == 0) return result; // no separator within the bytes read
        const std::size_t p = working.separator_at;
        *fields[static_cast<std::size_t>(k)] = working.field(p - 1);
        working.keep_after(p + 4 < working.length ? p + 4 : working.length);
    }
    result.well_formed = true;
    return result;
}

Question unreadable_question(std::string_view file_name, int number) {
    Question q;
    std::string where = "this record";
    if (!file_name.empty())
        where = "record " + std::to_string(number) + " of " + std::string(file_name);
    q.text = "This question could not be read: " + where + " is damaged.";
    q.choices[1] = "The question bank is damaged";
    q.choices[2] = "The question was read";
    q.choices[3] = "There is no question";
    q.hint = "The question bank needs repair: pack it again with brindlefax-bank.";
    return q;
}
