#pragma once
// The results record of one run: every judged answer and how the run ended, collected while the
// drill runs so that the shell can append it to the teacher's results file at the end. It holds
// no secret word and no access code.

#include "record/results_record.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DrillState;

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
    double target_rate = 0.0;     // the target success rate the level moved against at that answer
    int choice = 0;               // the choice taken, 1..3 as the bank holds them (1 the right
                                  // one); 0 for none (too hard, or a game shot that met no answer)
    std::uint64_t latency_ms = 0; // from the question shown to the answer
};

// Told of the run as it happens, for a report to a learning platform (the browser page): each
// judged answer as it is recorded, once an answer that goes on is counted (the scores, the marks
// and the level include it: the run can be kept from here), and the run's end once its score is
// final.
struct RunListener {
    void (*answer_judged)(const DrillState& state, const JudgedAnswer& answer) = nullptr;
    void (*answer_counted)(const DrillState& state) = nullptr;
    void (*run_ended)(const DrillState& state, RunEnding ending) = nullptr;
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
    // When the question now on screen was first shown (console time).
    std::uint64_t question_shown_ms = 0;
    RunListener listener{};
};

// Notes that a question comes on screen, for the latency of its answer.
void note_question_shown(DrillState& state);

// Notes the answer to current_question (current_number of current_level) in active_format; the
// choice taken is the one at screen position chosen_position.
void record_answer(DrillState& state, AnswerOutcome outcome);
// Tells the listener that an answer is counted and the drill goes on.
void note_answer_counted(const DrillState& state);
// Notes how the run ends; the shell writes the record only for a run with an ending.
void record_run_end(DrillState& state, RunEnding ending);

// The answer's identifier for a learning platform: pool, record number and hash, e.g.
// "QIB_hfE-17-0123456789abcdef" (the pool's dot as an underscore: SCORM 1.2 identifiers allow
// letters, digits, "-" and "_" only).
std::string interaction_id(const DrillState& state, const JudgedAnswer& answer);

// One answer as the record lists it (record/results_record.h): {"level":2,"pool":"QIB.hfE",...}.
std::string answer_json(const DrillState& state, const JudgedAnswer& answer);

// The record as one JSON object on one line, ending in a line feed; start_utc and end_utc are
// ISO 8601 UTC times. The run's ending must be set.
std::string run_record_line(const DrillState& state, std::string_view start_utc,
                            std::string_view end_utc);
