#pragma once
// The teacher's results file: when BRINDLEFAX_RESULTS names a file, the run's record is appended
// to it as one JSON line when the program ends. Many students' programs may append to one file
// at once, so each line goes out whole under an exclusive lock, or not at all
// (files/file_write.h).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct DrillState;

inline constexpr const char* results_variable = "BRINDLEFAX_RESULTS";

// The file to append to, made absolute (the program may change its working directory to the
// installed bank); none when the variable is unset or empty.
std::optional<std::string> results_path(const char* variable_value);

// An ISO 8601 UTC time to the second, e.g. "2026-12-20T13:05:09Z".
std::string utc_time_text(std::chrono::system_clock::time_point time);

// Appends line (a complete line, line feed included) to the file at path, creating the file
// when there is none, with append_line. Returns the cause on a failure, in a user's words; the
// file is then as it was.
std::optional<std::string> append_results_line(const std::string& path, std::string_view line);

// Appends the record of state's run when the run reached one of its normal ends; on a failure
// writes one line to stderr, saying that the record was not written and why, and nothing else
// happens.
void write_results_record(DrillState& state, const std::string& path, std::string_view start_utc);

// For the handler of a terminating signal: appends the record of the run so far, ended_by
// "interrupted" (or the end it reached, once the final report is on screen), with
// async-signal-safe calls only (no allocation, no stdio), unless a record of this run was already
// written or is being written, or the run has neither an answer nor an end. A failure is passed
// over: the program is ending and the terminal may be gone.
void write_interrupted_record(DrillState& state, const char* path, std::string_view start_utc);

// Turns on state's record of this run and has it appended to path when the program ends (at
// exit, after the console has given the screen back). The run's start time is taken now.
void keep_results_record(DrillState& state, const std::string& path);

// The run kept by keep_results_record, cut short (a terminating signal, or the browser page
// closing): its answers so far appended as an interrupted run, with write_interrupted_record's
// async-signal-safe calls. Does nothing when no record is kept.
void write_kept_record_interrupted();

// The civil UTC time of seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ" into text (21 bytes),
// without the C library's time functions.
void utc_time_of_seconds(long long seconds, char (&text)[21]);
