#include "shell/results_file.h"

#include "drill/drill_state.h"
#include "drill/run_record.h"
#include "files/file_write.h"
#include "files/shown_name.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <time.h>

namespace {

// The interrupted record is put together here: a handler cannot allocate.
char interrupted_line[answers_text_capacity + 1024];

void two_digits(char* at, long long value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

} // namespace

void utc_time_of_seconds(long long seconds, char (&text)[21]) {
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar, in eras of 400
    // years of 146097 days each, the year counted from March).
    long long days = seconds / 86400;
    long long second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        days -= 1;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long shifted_month = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const long long month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    text[0] = static_cast<char>('0' + year / 1000 % 10);
    text[1] = static_cast<char>('0' + year / 100 % 10);
    two_digits(text + 2, year % 100);
    text[4] = '-';
    two_digits(text + 5, month);
    text[7] = '-';
    two_digits(text + 8, day);
    text[10] = 'T';
    two_digits(text + 11, second_of_day / 3600);
    text[13] = ':';
    two_digits(text + 14, second_of_day / 60 % 60);
    text[16] = ':';
    two_digits(text + 17, second_of_day % 60);
    text[19] = 'Z';
    text[20] = '\0';
}

std::optional<std::string> results_path(const char* variable_value) {
    if (variable_value == nullptr || *variable_value == '\0') return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(variable_value, error);
    return error ? std::string(variable_value) : absolute.string();
}

std::string utc_time_text(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::string> append_results_line(const std::string& path, std::string_view line) {
    if (const auto failure = append_line(path.c_str(), line))
        return append_failure_text(path, *failure);
    return std::nullopt;
}

void write_results_record(DrillState& state, const std::string& path, std::string_view start_utc) {
    if (!state.results.ending || state.results.written) return;
    state.results.written = 1;
    const std::string line =
        run_record_line(state, start_utc, utc_time_text(std::chrono::system_clock::now()));
    if (const auto failure = append_results_line(path, line))
        std::fprintf(stderr, "brindlefax: the record of this run was not written to %s: %s\n",
                     shown_name(path).c_str(), failure->c_str());
}

void write_interrupted_record(DrillState& state, const char* path, std::string_view start_utc) {
    const RunRecord& record = state.results;
    // A run left before its first answer has nothing to tell, unless it reached its end (the
    // final report on screen): then it is that end that is recorded.
    if (record.written || (record.published_length == 0 && !record.ending)) return;
    state.results.written = 1;
    const auto published = static_cast<std::size_t>(record.published_length);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char end_utc[21];
    utc_time_of_seconds(static_cast<long long>(now.tv_sec), end_utc);
    const RecordedRun run{start_utc,
                          std::string_view(end_utc, 20),
                          record.ending ? ending_name(*record.ending) : ended_by_interrupted,
                          state.answered_count,
                          state.right_count,
                          state.answered_count > 0
                              ? (200ll * state.right_count + state.answered_count) /
                                    (2ll * state.answered_count)
                              : 0};
    const std::size_t length = results_record_line_into(
        interrupted_line, sizeof interrupted_line, run,
        std::string_view(published > 0 ? record.answers_text.data() : "", published));
    if (length == 0) return;
    append_line(path, std::string_view(interrupted_line, length));
}

namespace {

// The strings are made before the run, so a signal handler only reads them.
struct ResultsTarget {
    DrillState* state = nullptr;
    std::string path;
    std::string start_utc;
};
ResultsTarget results_target;

void write_kept_record_at_exit() {
    if (results_target.state != nullptr)
        write_results_record(*results_target.state, results_target.path, results_target.start_utc);
}

} // namespace

void keep_results_record(DrillState& state, const std::string& path) {
    state.results.enabled = true;
    const bool first = results_target.state == nullptr;
    results_target = {&state, path, utc_time_text(std::chrono::system_clock::now())};
    if (first) std::atexit(write_kept_record_at_exit);
}

void write_kept_record_interrupted() {
    if (results_target.state != nullptr)
        write_interrupted_record(*results_target.state, results_target.path.c_str(),
                                 results_target.start_utc);
}
