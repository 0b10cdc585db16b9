#pragma once
// A run's place, kept as a short text while the student is away (a learning platform's suspend
// data, at most 4,096 characters), so that the next session goes on where this one stopped: the
// question level, the scores, the marks of the questions answered at each level, the weighted
// success rate and the settings a student chooses. It holds no question text, no secret word and
// no access code.
//
// The text is versioned and tied to its bank: a text of another version or another bank, or a
// damaged one, is refused with the reason, and the run starts afresh.

#include "drill/drill_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The part of a DrillState that a resumed run takes over.
struct SuspendedRun {
    std::uint64_t bank_fingerprint = 0; // the bank the marks' record numbers refer to
    std::string format;                 // the name of the format of the last answer
    int question_level = 1;
    std::int32_t answered_count = 0;
    std::int32_t right_count = 0;
    double weighted_right = 0.0;
    double weighted_answered = 0.0;
    // Per level: how many questions the marks cover (the bank's count), the questions marked
    // right or wrong, and the misses counted since the level's misses were last cleared (the
    // rights counted are the marks).
    LevelCounters question_counts{};
    LevelFlags answered_right{};
    LevelFlags answered_wrong{};
    LevelCounters wrong_at_level{};
    // The settings a student changes; not the secret words or the access code.
    int colour_scheme = 31;
    int blink_attribute = 128;
    bool sound_on = false;
    bool chirp_on = false;
    double target_success_rate = 0.83;
    double game_speed = 0.5;
};

// What reading a text gave: the run, or why it cannot be taken up.
struct SuspendedRunRead {
    std::optional<SuspendedRun> run;
    std::string problem; // for a run that is refused, e.g. "it was kept for another question bank"
};

// The run as it stands between two answers (after an answer is counted), for the bank whose
// fingerprint is given (bank_fingerprint, bank/question_hash.h).
SuspendedRun suspend_run(const DrillState& state, std::uint64_t bank_fingerprint);
// The run with the settings as they are now (a setting changed since the last answer is kept).
SuspendedRun with_settings(SuspendedRun run, const Settings& settings);

// The text form: one line of printable ASCII. With 300 questions a level it stays under 700
// characters.
std::string suspended_run_text(const SuspendedRun& run);
// Reads a text back against the bank the run now has (its question counts read, its fingerprint
// given): refuses another version, another bank, and any field out of range.
SuspendedRunRead read_suspended_run(std::string_view text, const DrillState& state,
                                    std::uint64_t bank_fingerprint);

// Takes the run over into a started state: scores, marks, level and settings (colours applied);
// the next question is chosen afresh at the kept level.
void resume_run(DrillState& state, const SuspendedRun& run);
