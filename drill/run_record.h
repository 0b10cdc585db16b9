#pragma once
// The results record of one run: every judged answer and how the run ended, collected while the
// drill runs so that the shell can append it to the teacher's results file at the end. It holds
// no secret word and no access code.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DrillState;

enum class AnswerOutcome { right, wrong, too_hard };

// The normal ends of a run. A run cut short by a terminating signal is written by the shell as
// "interrupted", from the answers text below; a fatal error records nothing.
enum class RunEnding { final_report, lockout };

// Room for the answers text, reserved once so that the text never moves while a signal handler
// may be reading it: some 30,000 answers, far more than a run gives.
inline constexpr std::size_t answers_text_capacity = std::size_t{4} << 20;

// One judged answer: which question (its pool, record number and content hash), how it was put
// to the student, and what came of it.
struct JudgedAnswer {
    int level = 1;
    int record = 0;
    std::uint64_t hash = 0;
    std::string_view format; // the format's name, as the record shows it
    AnswerOutcome outcome = AnswerOutcome::wrong;
    double target_rate = 0.0; // the target success rate the level moved against at that answer
};

struct RunRecord {
    bool enabled = false; // set by the shell when a results file was asked for
    std::vector<JudgedAnswer> answers;
    std::optional<RunEnding> ending;
    // The answers as they appear in the record's list, comma-separated, for a record written
    // from a signal handler; only the first published_length bytes are complete.
    std::vector<char> answers_text;
    volatile std::sig_atomic_t published_length = 0;
    // Set by the shell once the record is on its way out, so a signal during the normal write
    // adds no second record.
    volatile std::sig_atomic_t written = 0;
};

// Notes the answer to current_question (current_number of current_level) in active_format.
void record_answer(DrillState& state, AnswerOutcome outcome);
// Notes how the run ends; the shell writes the record only for a run with an ending.
void record_run_end(DrillState& state, RunEnding ending);

std::string_view outcome_name(AnswerOutcome outcome);
std::string_view ending_name(RunEnding ending);

// One answer as the record lists it: {"level":2,"pool":"QIB.hfE",...}.
std::string answer_json(const DrillState& state, const JudgedAnswer& answer);

// The record as one JSON object on one line, ending in a line feed; start_utc and end_utc are
// ISO 8601 UTC times.
std::string run_record_line(const DrillState& state, std::string_view start_utc,
                            std::string_view end_utc);
