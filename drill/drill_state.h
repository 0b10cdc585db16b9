#pragma once
// What the drill itself reads and writes: the bank, the settings, the question selection, the
// scores, the running format and the results record. One DrillState lives from start-up to the
// end of the program, inside the shell's record of the whole run (shell/run_state.h).
//
// Arrays indexed by level (1..4), question (1..300), choice position (1..3) or line (1..8)
// keep index 0 unused, so code reads with the numbering the screens use.

#include "bank/question_bank.h"
#include "drill/feedback_tables.h"
#include "drill/run_record.h"
#include "drill/run_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

using LevelFlags = std::array<std::array<bool, max_questions_per_level + 1>, level_count + 1>;
using LevelCounters = std::array<std::int32_t, level_count + 1>;

// What the drill must know of the format being played. The main loop hands it down from its
// table of formats as a format starts; the too-long check and the results record read it.
struct DrillFormat {
    std::string_view name;        // in the results record; a text that lasts as long as the program
    int line_limit = 0;           // a question with this many line marks no longer fits the screen
    bool numbered_choices = true; // the too-long screen numbers the choices, as the format does
};

struct DrillState {
    // The bank, the settings and the feedback lines.
    QuestionBank bank{};
    Settings settings{};
    FeedbackTables feedback{};

    // Question selection: the question on screen, the one decoded ahead, the two before.
    Question current_question{};
    Question next_question{};
    Question last_question{};
    Question before_last_question{};
    std::int16_t current_number = 0;
    std::int16_t next_number = 0;
    int current_level = 1;
    int question_level = 1;
    bool first_question_pending = true;
    LevelFlags answered_right{};
    LevelFlags answered_wrong{};
    LevelCounters right_at_level{};
    LevelCounters wrong_at_level{};
    std::array<int, 4> choice_order{0, 1, 2, 3}; // position i shows choices[choice_order[i]]

    // Scores: the format judges the answer (the screen position 1..3 that showed the right
    // answer, the one the student chose, 0 for none, and whether it was the right one);
    // evaluation scores it.
    int correct_position = 1;
    int chosen_position = 0;
    bool answer_was_right = false;
    std::int32_t answered_count = 0;
    std::int32_t right_count = 0;
    double score_fraction = 0.0;
    double weighted_right = 0.0;
    double weighted_answered = 0.0;
    double weighted_success_rate = 0.0;
    bool drill_completed = false;

    // Display: the running format and whether the question on screen is too long for it.
    DrillFormat active_format{};
    bool question_too_long = false;

    // A failed read of the question bank, for the shell to end the program with.
    std::optional<BankError> bank_error;

    // The results record for the teacher, when one was asked for.
    RunRecord results{};
};

// apply_colours(Settings&) for code that holds the whole state.
inline void apply_colours(DrillState& state) {
    apply_colours(state.settings);
}
