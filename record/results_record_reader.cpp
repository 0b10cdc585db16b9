#include "record/results_record.h"

#include "bank/question_bank.h"
#include "bank/question_hash.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <iterator>

static_assert(record_line_padding >= simdjson::SIMDJSON_PADDING);

struct RecordReader::Parser {
    simdjson::dom::parser parser;
};

RecordReader::RecordReader() : parser(std::make_unique<Parser>()) {}
RecordReader::~RecordReader() = default;

namespace {

// Why a line that simdjson refused is not a record, in the teacher's words. A line that does not
// open as an object or list is not JSON at all; one that does was most likely torn by a crash.
std::string refusal(std::string_view line, simdjson::error_code error) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || (line[first] != '{' && line[first] != '['))
        return "not JSON";
    std::string detail;
    switch (error) {
    case simdjson::UNCLOSED_STRING:
        detail = "the line ends inside a text";
        break;
    case simdjson::NUMBER_ERROR:
        detail = "a bad number";
        break;
    case simdjson::STRING_ERROR:
        detail = "a bad escape in a text";
        break;
    case simdjson::UNESCAPED_CHARS:
        detail = "a control character inside a text";
        break;
    case simdjson::UTF8_ERROR:
        detail = "text that is not UTF-8";
        break;
    case simdjson::DEPTH_ERROR:
        detail = "nested too deeply";
        break;
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
        detail = "a bad true, false or null";
        break;
    default: {
        // simdjson says only that the structure is wrong: tell a torn line from one with
        // something after its object by where the outermost brackets close.
        int depth = 0;
        bool in_text = false;
        std::size_t at = first;
        for (; at < line.size(); ++at) {
            const char c = line[at];
            if (in_text) {
                if (c == '\\') {
                    ++at;
                } else if (c == '"') {
                    in_text = false;
                }
            } else if (c == '"') {
                in_text = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                break;
            }
        }
        if (at >= line.size())
            detail = "the line ends inside the record";
        else if (line.find_first_not_of(" \t\r", at + 1) != std::string_view::npos)
            detail = "more after the record";
        else
            detail = "a comma, colon or bracket out of place";
    }
    }
    return "not a complete results record (" + detail + ")";
}

// A whole number in [low, high], also when written with a fraction of zero (2.0).
std::optional<std::int64_t> whole_number(simdjson::dom::element value, std::int64_t low,
                                         std::int64_t high) {
    std::int64_t number = 0;
    if (value.get_int64().get(number) != simdjson::SUCCESS) {
        double real = 0.0;
        if (value.get_double().get(real) != simdjson::SUCCESS || real != std::floor(real) ||
            std::fabs(real) > 1e15)
            return std::nullopt;
        number = static_cast<std::int64_t>(real);
    }
    if (number < low || number > high) return std::nullopt;
    return number;
}

// The content digest: a hash of the values read, not of the bytes, so that spacing, the order
// of the keys, escapes and the spelling of a number (2 or 2.0) do not count. It covers every
// field of the record's form; a member of another name is not part of the run's content.

std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// A multiply per eight bytes: mixed() combines the results.
std::uint64_t text_digest(std::string_view text) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, 8);
        h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = at; i < text.size(); ++i)
        tail = tail << 8 | static_cast<unsigned char>(text[i]);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

// A value of the record's form: a text by its characters, a number by its value, anything else
// by its type alone (a record of another form is refused before it counts).
std::uint64_t value_digest(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) return text_digest(text) ^ 0x27D4EB2Full;
    double number = 0.0;
    if (value.get_double().get(number) == simdjson::SUCCESS) {
        if (number == std::floor(number) && std::fabs(number) < 9.2e18)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        return mixed(bits ^ 0x85EBCA77C2B2AE63ull);
    }
    return 0x61C8864E7A143579ull + static_cast<std::uint64_t>(value.type());
}

// Which field of the form a key names; fields of an answer and of the record each start at 0.
constexpr std::string_view answer_fields[] = {
    results_field::level,  results_field::pool,    results_field::record, results_field::hash,
    results_field::format, results_field::outcome, results_field::target};
constexpr std::string_view record_fields[] = {results_field::start,    results_field::end,
                                              results_field::ended_by, results_field::answered,
                                              results_field::right,    results_field::score};

template <std::size_t count>
int field_of(std::string_view key, const std::string_view (&fields)[count]) {
    for (std::size_t i = 0; i < count; ++i)
        if (key == fields[i]) return static_cast<int>(i);
    return -1;
}

// One answer of a record, or the reason it is not one; adds the answer to digest.
std::optional<std::string> read_answer(simdjson::dom::element element, ReadAnswer& answer,
                                       std::uint64_t& digest) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) return "an answer that is no object";
    // One pass over the members; the first of a repeated key counts.
    constexpr std::size_t field_count = std::size(answer_fields);
    simdjson::dom::element values[field_count];
    bool found[field_count] = {};
    for (const simdjson::dom::key_value_pair member : object) {
        const int field = field_of(member.key, answer_fields);
        if (field < 0 || found[field]) continue;
        found[field] = true;
        values[field] = member.value;
    }
    enum { level, pool, record, hash, format, outcome, target };
    if (!found[level] || !found[record] || !found[hash] || !found[outcome] || !found[target])
        return "an answer without its level, record, hash, outcome and target";
    if (const auto n = whole_number(values[level], 1, level_count)) {
        answer.level = static_cast<int>(*n);
    } else {
        return "a level outside 1..4";
    }
    if (const auto n = whole_number(values[record], 1, max_questions_per_level)) {
        answer.record = static_cast<int>(*n);
    } else {
        return "a record number outside 1..300";
    }
    std::string_view text;
    const auto parsed = values[hash].get_string().get(text) == simdjson::SUCCESS
                            ? question_hash_of_text(text)
                            : std::optional<std::uint64_t>{};
    if (!parsed) return "a hash that is not 16 hexadecimal digits";
    answer.hash = *parsed;
    if (values[outcome].get_string().get(text) != simdjson::SUCCESS) return "an unknown outcome";
    if (text == outcome_name(AnswerOutcome::right)) {
        answer.outcome = AnswerOutcome::right;
    } else if (text == outcome_name(AnswerOutcome::wrong)) {
        answer.outcome = AnswerOutcome::wrong;
    } else if (text == outcome_name(AnswerOutcome::too_hard)) {
        answer.outcome = AnswerOutcome::too_hard;
    } else {
        return "an unknown outcome";
    }
    double rate = 0.0;
    if (values[target].get_double().get(rate) != simdjson::SUCCESS)
        return "a target that is no number";

    std::uint64_t h = answer.hash;
    h = mixed(h ^ (static_cast<std::uint64_t>(answer.level) << 56 |
                   static_cast<std::uint64_t>(answer.record) << 40 |
                   static_cast<std::uint64_t>(answer.outcome) << 32));
    h = mixed(h ^ value_digest(values[target]));
    for (const int field : {pool, format})
        h = mixed(h ^ (found[field] ? value_digest(values[field]) : 0x52DCE729ull) ^
                  static_cast<std::uint64_t>(field));
    digest = mixed(digest * 31 + h);
    return std::nullopt;
}

} // namespace

std::optional<std::string> read_results_record(RecordReader& reader, std::string_view line,
                                               std::size_t readable_after, ReadRecord& record) {
    record.answers.clear();
    simdjson::dom::element document;
    const bool padded = readable_after >= simdjson::SIMDJSON_PADDING;
    if (const auto error =
            reader.parser->parser.parse(line.data(), line.size(), !padded).get(document))
        return refusal(line, error);
    simdjson::dom::object object;
    simdjson::dom::element marker;
    simdjson::dom::element list;
    if (document.get_object().get(object) != simdjson::SUCCESS ||
        object[results_field::version].get(marker) != simdjson::SUCCESS ||
        object[results_field::answers].get(list) != simdjson::SUCCESS)
        return "not a Brindlefax results record";
    if (!whole_number(marker, results_record_version, results_record_version))
        return "a results record of an unknown version";
    simdjson::dom::array array;
    if (list.get_array().get(array) != simdjson::SUCCESS)
        return "not a complete results record (the answers are not a list)";
    std::uint64_t digest = 0x2545F4914F6CDD1Dull;
    for (const simdjson::dom::element element : array) {
        ReadAnswer answer;
        if (const auto trouble = read_answer(element, answer, digest)) {
            record.answers.clear();
            return "not a complete results record (" + *trouble + ")";
        }
        record.answers.push_back(answer);
    }
    // The record's own fields, in any order.
    std::uint64_t fields = 0;
    bool seen[std::size(record_fields)] = {};
    for (const simdjson::dom::key_value_pair member : object) {
        const int field = field_of(member.key, record_fields);
        if (field < 0 || seen[field]) continue;
        seen[field] = true;
        fields += mixed(value_digest(member.value) * 0x9E3779B97F4A7C15ull +
                        static_cast<std::uint64_t>(field));
    }
    record.digest = mixed(digest ^ mixed(fields));
    return std::nullopt;
}
