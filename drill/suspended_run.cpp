#include "drill/suspended_run.h"

#include "bank/question_hash.h"
#include "drill/selection.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first field names the form; a later form gets a new number and this reader refuses it.
constexpr std::string_view form_name = "brindlefax-suspend 1";
// SCORM 1.2 keeps at most this many characters of suspend data.
constexpr std::size_t longest_text = 4096;
constexpr std::size_t longest_format_name = 40;
constexpr std::int32_t most_answers = 1'000'000;
constexpr int highest_colour_scheme = 31;
// Marks go three questions to a character, two bits each (1: right, 2: wrong), in the 64
// characters that need no escaping anywhere.
constexpr std::string_view mark_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int questions_per_digit = 3;

// A double as the 16 hexadecimal digits of its bits: exact, and the same in every locale. (By
// memcpy: the browser edition's library has no std::bit_cast.)
std::string bits_text(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return question_hash_text(bits);
}

std::optional<double> bits_value(std::string_view text) {
    const std::optional<std::uint64_t> bits = question_hash_of_text(text);
    if (!bits) return std::nullopt;
    double value = 0.0;
    std::memcpy(&value, &*bits, sizeof value);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> integer_value(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string level_marks(const SuspendedRun& run, int level, int n) {
    std::string text = std::to_string(n) + "," + std::to_string(run.wrong_at_level[level]) + ",";
    for (int first = 1; first <= n; first += questions_per_digit) {
        unsigned digit = 0;
        for (int j = 0; j < questions_per_digit && first + j <= n; ++j) {
            const unsigned mark = (run.answered_right[level][first + j] ? 1u : 0u) |
                                  (run.answered_wrong[level][first + j] ? 2u : 0u);
            digit |= mark << (2 * j);
        }
        text += mark_digits[digit];
    }
    return text;
}

// One level's marks field, read into run; the problem when it is not one this bank can hold.
std::optional<std::string> read_level_marks(std::string_view text, int level, int n,
                                            SuspendedRun& run) {
    const std::size_t first_comma = text.find(',');
    const std::size_t second_comma =
        first_comma == std::string_view::npos ? first_comma : text.find(',', first_comma + 1);
    if (second_comma == std::string_view::npos) return "its marks of a level are damaged";
    const std::optional<long long> count = integer_value(text.substr(0, first_comma));
    const std::optional<long long> wrong =
        integer_value(text.substr(first_comma + 1, second_comma - first_comma - 1));
    const std::string_view digits = text.substr(second_comma + 1);
    if (!count || *count != n) return "it was kept for a bank of other question counts";
    if (digits.size() !=
        static_cast<std::size_t>((n + questions_per_digit - 1) / questions_per_digit))
        return "its marks of a level are damaged";
    int rights = 0;
    int wrongs = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t digit = mark_digits.find(digits[i]);
        if (digit == std::string_view::npos) return "its marks of a level are damaged";
        for (int j = 0; j < questions_per_digit; ++j) {
            const int question = static_cast<int>(i) * questions_per_digit + j + 1;
            const unsigned mark = (static_cast<unsigned>(digit) >> (2 * j)) & 3u;
            if (question > n) {
                if (mark != 0) return "its marks of a level are damaged";
                continue;
            }
            run.answered_right[level][question] = (mark & 1u) != 0;
            run.answered_wrong[level][question] = (mark & 2u) != 0;
            rights += (mark & 1u) != 0 ? 1 : 0;
            wrongs += (mark & 2u) != 0 ? 1 : 0;
        }
    }
    // As evaluation leaves a level: a question still to be answered right, and the misses
    // counted below the questions left (they are cleared when they reach it).
    if (rights >= n) return "its marks leave a level with no question to ask";
    if (!wrong || *wrong < wrongs || *wrong >= n - rights)
        return "its count of a level's misses is damaged";
    run.wrong_at_level[level] = static_cast<std::int32_t>(*wrong);
    return std::nullopt;
}

SuspendedRunRead refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

} // namespace

SuspendedRun suspend_run(const DrillState& state, std::uint64_t bank_fingerprint) {
    SuspendedRun run;
    run.bank_fingerprint = bank_fingerprint;
    run.format = std::string(state.active_format.name);
    run.question_level = state.question_level;
    run.answered_count = state.answered_count;
    run.right_count = state.right_count;
    run.weighted_right = state.weighted_right;
    run.weighted_answered = state.weighted_answered;
    run.answered_right = state.answered_right;
    run.answered_wrong = state.answered_wrong;
    run.wrong_at_level = state.wrong_at_level;
    for (int level = 1; level <= level_count; ++level)
        run.question_counts[level] = tracked_count(state, level);
    return with_settings(std::move(run), state.settings);
}

SuspendedRun with_settings(SuspendedRun run, const Settings& settings) {
    run.colour_scheme = settings.colour_scheme;
    run.blink_attribute = settings.blink_attribute;
    run.sound_on = settings.sound_on;
    run.chirp_on = settings.chirp_on;
    run.target_success_rate = settings.target_success_rate;
    run.game_speed = settings.game_speed;
    return run;
}

std::string suspended_run_text(const SuspendedRun& run) {
    std::string text(form_name);
    const auto add = [&](std::string_view key, const std::string& value) {
        text += ';';
        text += key;
        text += '=';
        text += value;
    };
    add("bank", question_hash_text(run.bank_fingerprint));
    add("format", run.format);
    add("level", std::to_string(run.question_level));
    add("answered", std::to_string(run.answered_count));
    add("right", std::to_string(run.right_count));
    add("weights", bits_text(run.weighted_right) + "," + bits_text(run.weighted_answered));
    add("target", bits_text(run.target_success_rate));
    add("speed", bits_text(run.game_speed));
    add("colours", std::to_string(run.colour_scheme));
    add("blink", run.blink_attribute != 0 ? "1" : "0");
    add("sound", run.sound_on ? "1" : "0");
    add("chirp", run.chirp_on ? "1" : "0");
    for (int level = 1; level <= level_count; ++level)
        add("marks" + std::to_string(level), level_marks(run, level, run.question_counts[level]));
    return text;
}

SuspendedRunRead read_suspended_run(std::string_view text, const DrillState& state,
                                    std::uint64_t bank_fingerprint) {
    if (text.empty()) return refused("it is empty");
    if (text.size() > longest_text) return refused("it is longer than a platform keeps");
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(';', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (fields.front() != form_name) return refused("it is not a form this page reads");

    // Every key once, none unknown.
    const std::vector<std::string_view> keys = {
        "bank",    "format", "level", "answered", "right",  "weights", "target", "speed",
        "colours", "blink",  "sound", "chirp",    "marks1", "marks2",  "marks3", "marks4"};
    std::vector<std::optional<std::string_view>> values(keys.size());
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t equals = fields[i].find('=');
        const std::string_view key = fields[i].substr(0, equals);
        std::size_t k = 0;
        while (k < keys.size() && keys[k] != key) ++k;
        if (equals == std::string_view::npos || k == keys.size() || values[k])
            return refused("it is damaged");
        values[k] = fields[i].substr(equals + 1);
    }
    for (const std::optional<std::string_view>& value : values)
        if (!value) return refused("it is damaged");
    const auto value = [&](std::string_view key) {
        std::size_t k = 0;
        while (keys[k] != key) ++k;
        return *values[k];
    };

    const std::optional<std::uint64_t> bank = question_hash_of_text(value("bank"));
    if (!bank || *bank != bank_fingerprint) return refused("it was kept for another question bank");

    SuspendedRun run;
    run.bank_fingerprint = *bank;
    run.format = std::string(value("format"));
    if (run.format.empty() || run.format.size() > longest_format_name)
        return refused("it is damaged");

    const std::optional<long long> kept_level = integer_value(value("level"));
    const std::optional<long long> answered = integer_value(value("answered"));
    const std::optional<long long> right = integer_value(value("right"));
    const std::optional<long long> colours = integer_value(value("colours"));
    if (!kept_level || *kept_level < 1 || *kept_level > level_count || !answered || *answered < 0 ||
        *answered > most_answers || !right || *right < 0 || *right > *answered || !colours ||
        *colours < 0 || *colours > highest_colour_scheme)
        return refused("it is damaged");
    run.question_level = static_cast<int>(*kept_level);
    run.answered_count = static_cast<std::int32_t>(*answered);
    run.right_count = static_cast<std::int32_t>(*right);
    run.colour_scheme = static_cast<int>(*colours);

    const std::string_view weights = value("weights");
    const std::size_t comma = weights.find(',');
    const std::optional<double> weighted_right =
        comma == std::string_view::npos ? std::nullopt : bits_value(weights.substr(0, comma));
    const std::optional<double> weighted_answered =
        comma == std::string_view::npos ? std::nullopt : bits_value(weights.substr(comma + 1));
    // Each answer halves both weights and adds a half to what was answered, and to what was
    // right when it was: 0 <= right <= answered <= 1 (rounding reaches 1 after some 54
    // answers), and answered 0 only before any answer.
    if (!weighted_right || !weighted_answered || *weighted_right < 0.0 ||
        *weighted_right > *weighted_answered || *weighted_answered > 1.0 ||
        (*weighted_answered == 0.0) != (run.answered_count == 0))
        return refused("it is damaged");
    run.weighted_right = *weighted_right;
    run.weighted_answered = *weighted_answered;

    const std::optional<double> target = bits_value(value("target"));
    const std::optional<double> speed = bits_value(value("speed"));
    if (!target || *target < 0.0 || *target > 1.0 || !speed || *speed < 0.0 || *speed > 1.0)
        return refused("it is damaged");
    run.target_success_rate = *target;
    run.game_speed = *speed;

    const auto flag = [&](std::string_view key) -> std::optional<bool> {
        const std::string_view text_value = value(key);
        if (text_value == "0") return false;
        if (text_value == "1") return true;
        return std::nullopt;
    };
    const std::optional<bool> blink = flag("blink");
    const std::optional<bool> sound = flag("sound");
    const std::optional<bool> chirp = flag("chirp");
    if (!blink || !sound || !chirp) return refused("it is damaged");
    run.blink_attribute = *blink ? 128 : 0;
    run.sound_on = *sound;
    run.chirp_on = *chirp;

    for (int level = 1; level <= level_count; ++level) {
        const int n = tracked_count(state, level);
        run.question_counts[level] = n;
        if (const std::optional<std::string> problem =
                read_level_marks(value("marks" + std::to_string(level)), level, n, run))
            return refused(*problem);
    }
    return {std::move(run), {}};
}

void resume_run(DrillState& state, const SuspendedRun& run) {
    state.question_level = run.question_level;
    state.current_level = run.question_level;
    state.answered_count = run.answered_count;
    state.right_count = run.right_count;
    state.score_fraction =
        run.answered_count != 0 ? static_cast<double>(run.right_count) / run.answered_count : 0.0;
    state.weighted_right = run.weighted_right;
    state.weighted_answered = run.weighted_answered;
    state.weighted_success_rate =
        run.weighted_answered != 0.0 ? run.weighted_right / run.weighted_answered : 0.0;
    state.answered_right = run.answered_right;
    state.answered_wrong = run.answered_wrong;
    state.wrong_at_level = run.wrong_at_level;
    for (int level = 1; level <= level_count; ++level) {
        state.right_at_level[level] = 0;
        for (int q = 1; q <= tracked_count(state, level); ++q)
            state.right_at_level[level] += state.answered_right[level][q] ? 1 : 0;
    }
    Settings& settings = state.settings;
    settings.colour_scheme = run.colour_scheme;
    settings.blink_attribute = run.blink_attribute;
    settings.sound_on = run.sound_on;
    settings.chirp_on = run.chirp_on;
    settings.target_success_rate = run.target_success_rate;
    settings.game_speed = run.game_speed;
    apply_colours(settings);
}
