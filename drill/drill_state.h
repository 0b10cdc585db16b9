#pragma once
// The run's whole state: one DrillState lives from start-up to the end of the program.
//
// Arrays indexed by level (1..4), question (1..300), choice position (1..3) or line (1..8)
// keep index 0 unused, so code reads with the numbering the screens use.

#include "bank/question_bank.h"
#include "drill/feedback_tables.h"
#include "drill/run_record.h"
#include "drill/run_settings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

// Format letters held in active_format.
inline constexpr char format_multiple_choice = 'm';
inline constexpr char format_sub = 's';
inline constexpr char format_bomber = 'b';
inline constexpr char format_racecar = 'r';

using LevelFlags = std::array<std::array<bool, max_questions_per_level + 1>, level_count + 1>;
using LevelCounters = std::array<std::int32_t, level_count + 1>;

struct DrillState {
    // The bank, the settings and the feedback lines.
    QuestionBank bank{};
    Settings settings{};
    FeedbackTables feedback{};

    // Main menu.
    char menu_choice = ' ';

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

    // Scores.
    bool answer_was_right = false;
    std::int32_t answered_count = 0;
    std::int32_t right_count = 0;
    double score_fraction = 0.0;
    double weighted_right = 0.0;
    double weighted_answered = 0.0;
    double weighted_success_rate = 0.0;
    bool drill_completed = false;

    // Display: the running format and how many line marks each format's screen takes.
    char active_format = format_multiple_choice;
    bool question_too_long = false;
    int line_limit_m = 18;
    int line_limit_s = 2;
    int line_limit_b = 3;
    int line_limit_r = 5;

    // Formats.
    int correct_position = 1;       // screen position 1..3 of the right answer
    int chosen_position = 0;        // screen position 1..3 of the answer taken, 0 for none
    std::uint8_t too_hard_key = 13; // Enter
    double bomb_pitch_ratio = std::exp(std::log(2.0) / 24.0); // a quarter tone up, 2^(1/24)
    double semitone_down_ratio = 1.0 / std::exp(std::log(2.0) / 12.0); // a semitone down, 2^(-1/12)

    // Dezide Ziz Izaz.
    std::int16_t sub_step_delay = 0;
    std::int16_t average_hit_delay = 0;
    std::int16_t hit_delay = 0;
    std::int16_t wave_phase = 0;
    std::array<std::int16_t, 4> choice_row{0, 10, 14, 18};
    bool torpedo_on_choice = false;
    bool torpedo_on_answer = false;
    bool first_try = true;
    std::uint8_t game_key = '?';
    std::string torpedo_sprite;
    std::string hull_sprite;
    std::string tower_sprite;

    // A failed read of the question bank, for the shell to end the program with.
    std::optional<BankError> bank_error;

    // Secret word and access code.
    std::int16_t access_code_entries = 0;
    std::string access_code_entry;

    // The results record for the teacher, when one was asked for.
    RunRecord results{};
};

// The line limit of a format letter (m, s, b, r).
inline int line_limit(const DrillState& state, char format) {
    switch (format) {
    case format_sub:
        return state.line_limit_s;
    case format_bomber:
        return state.line_limit_b;
    case format_racecar:
        return state.line_limit_r;
    default:
        return state.line_limit_m;
    }
}

// apply_colours(Settings&) for code that holds the whole state.
inline void apply_colours(DrillState& state) {
    apply_colours(state.settings);
}
