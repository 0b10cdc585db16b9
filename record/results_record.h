#pragma once
// The results record: one run of the drill as one line of JSON, appended to the teacher's
// results file and read back by brindlefax-bank stats. Its field names, its writer and its
// reader are all here, so that a field is added in one place and a test reads back what was
// written.
//
//   {"brindlefax_results":1,"start":"2026-12-20T13:00:00Z","end":"...","ended_by":"final report",
//    "answers":[{"level":2,"pool":"QIB.hfE","record":17,"hash":"0123456789abcdef",
//                "format":"multiple choice","outcome":"right","target":0.830},...],
//    "answered":12,"right":9,"score":75}
//
// Sections:
//   1. Field names and values
//   2. Writing a record
//   3. Reading records (brindlefax_record_reader)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Field names and values
// ---------------------------------------------------------------------------------------------

namespace results_field {
inline constexpr std::string_view version = "brindlefax_results"; // marks a record; its version
inline constexpr std::string_view start = "start";
inline constexpr std::string_view end = "end";
inline constexpr std::string_view ended_by = "ended_by";
inline constexpr std::string_view answers = "answers";
inline constexpr std::string_view answered = "answered";
inline constexpr std::string_view right = "right";
inline constexpr std::string_view score = "score";
// Of each answer.
inline constexpr std::string_view level = "level";
inline constexpr std::string_view pool = "pool";
inline constexpr std::string_view record = "record";
inline constexpr std::string_view hash = "hash";
inline constexpr std::string_view format = "format";
inline constexpr std::string_view outcome = "outcome";
inline constexpr std::string_view target = "target";
} // namespace results_field

inline constexpr int results_record_version = 1;

enum class AnswerOutcome { right, wrong, too_hard };

// The normal ends of a run. A run cut short by a terminating signal is written as
// "interrupted"; a fatal error records nothing.
enum class RunEnding { final_report, lockout };

// "right", "wrong", "too hard".
std::string_view outcome_name(AnswerOutcome outcome);
// "final report", "lockout".
std::string_view ending_name(RunEnding ending);
inline constexpr std::string_view ended_by_interrupted = "interrupted";

// ---------------------------------------------------------------------------------------------
// 2. Writing a record
// ---------------------------------------------------------------------------------------------

// One answer as the record lists it.
struct RecordedAnswer {
    int level = 1;
    std::string_view pool; // the pool file's name
    int record = 0;
    std::uint64_t hash = 0;
    std::string_view format; // the format's name
    AnswerOutcome outcome = AnswerOutcome::wrong;
    double target_rate = 0.0;
};

// The record around its answers.
struct RecordedRun {
    std::string_view start_utc; // ISO 8601 UTC times
    std::string_view end_utc;
    std::string_view ended_by; // ending_name, or ended_by_interrupted
    long long answered = 0;
    long long right = 0;
    long long score = 0; // percent
};

// {"level":2,"pool":"QIB.hfE",...}. Every text written is a format's or pool's name, a fixed
// name, a hexadecimal hash or a time, none of which needs JSON escaping.
std::string answer_json(const RecordedAnswer& answer);

// The record as one line ending in a line feed; answers_json is the answers' answer_json joined
// by commas.
std::string results_record_line(const RecordedRun& run, std::string_view answers_json);

// The same line into buffer, without allocating (a signal handler writes it); returns its
// length, 0 when it does not fit.
std::size_t results_record_line_into(char* buffer, std::size_t size, const RecordedRun& run,
                                     std::string_view answers_json);

// ---------------------------------------------------------------------------------------------
// 3. Reading records (brindlefax_record_reader)
// ---------------------------------------------------------------------------------------------

// One answer as a reader needs it.
struct ReadAnswer {
    int level = 0;
    int record = 0;
    std::uint64_t hash = 0;
    AnswerOutcome outcome = AnswerOutcome::wrong;
};

// A line read as a record.
struct ReadRecord {
    std::vector<ReadAnswer> answers;
    // The same for the same run however it is spaced, its keys ordered or its texts escaped, so
    // that a run handed in twice is counted once.
    std::uint64_t digest = 0;
};

// Reads lines one after another, keeping its parser's memory from line to line.
struct RecordReader {
    struct Parser;
    std::unique_ptr<Parser> parser;
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
};

// The bytes a line must be followed by in memory to be read where it lies; a line with fewer
// after it is copied first.
inline constexpr std::size_t record_line_padding = 64;

// Reads one line (without its line feed) as a record into record; returns the reason when it is
// not one, in a teacher's words: "not JSON", "not a Brindlefax results record", "not a complete
// results record (the line ends inside a text)". readable_after is how many bytes after the line
// may be read.
std::optional<std::string> read_results_record(RecordReader& reader, std::string_view line,
                                               std::size_t readable_after, ReadRecord& record);
