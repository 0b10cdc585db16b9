#include "drill/evaluation.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/run_record.h"
#include "drill/selection.h"
#include "drill/sound_cues.h"

namespace {

void clear_marks(LevelFlags& flags, int level, int n) {
    for (int question = 1; question <= n; ++question) flags[level][question] = false;
}

void show_right_verdict(DrillState& state, int level) {
    randomize();
    set_text_colour(state.settings.blink_attribute + 0);
    set_background(15);
    write_line("Very Nice job. You got it right!");
    const int k = static_cast<int>(random_real() * 8) + 1;
    write_text(state.feedback.praise_lines[level][k]);
    write_text(" <<<<<<<<<<<<<<<<<<<<<<<");
    write_line();
    apply_colours(state.settings);
    delete_line();
}

void show_miss_verdict(DrillState& state, int level) {
    set_text_colour(state.settings.blink_attribute + 0);
    set_background(15);
    write_line("You missed this question.");
    write_text("The answer was: ");
    write_text(state.current_question.choices[1]);
    write_text(" ");
    write_line();
    apply_colours(state.settings);
    randomize();
    delete_line();
    write_line(state.feedback.miss_lines[level][random_int(8) + 1]);
}

} // namespace

DrillOutcome evaluate_answer(DrillState& state) {
    const int level = state.current_level;
    const int q = state.current_number;
    const int n = tracked_count(state, level);
    // Only a question the level's marks track is marked and counted towards its level (after the
    // difficulty selector the question on screen may come from a larger pool), and a question
    // already answered right counts once: the level is complete only when each has been.
    const bool tracked = q >= 1 && q <= n;
    const bool first_right = tracked && !state.answered_right[level][q];
    Settings& settings = state.settings;
    record_answer(state, state.answer_was_right ? AnswerOutcome::right : AnswerOutcome::wrong);

    state.answered_count += 1;
    state.weighted_answered = 0.5 * state.weighted_answered + 0.5;

    if (settings.chirp_on) play_level_chirp(level);

    if (state.answer_was_right) {
        // The tone sounds on through the review prompt, whose first key silences it.
        if (settings.sound_on) tone_on(220);
        if (first_right) state.right_at_level[level] += 1;
        state.right_count += 1;
        state.weighted_right = 0.5 * state.weighted_right + 0.5;
        show_right_verdict(state, level);
        if (tracked) state.answered_right[level][q] = true;
    } else {
        if (settings.sound_on) play_falling_scale();
        state.weighted_right = 0.5 * state.weighted_right;
        show_miss_verdict(state, level);
        if (tracked) {
            state.answered_wrong[level][q] = true;
            state.wrong_at_level[level] += 1;
        }
    }

    if (state.right_at_level[level] >= n && level == level_count)
        return DrillOutcome::drill_completed;

    if (state.right_at_level[level] >= n) {
        clear_marks(state.answered_right, level, n);
        clear_marks(state.answered_wrong, level, n);
        state.right_at_level[level] = 0;
    }
    // Once every question not yet answered right has been missed, the misses come round again.
    if (state.wrong_at_level[level] >= n - state.right_at_level[level]) {
        clear_marks(state.answered_wrong, level, n);
        state.wrong_at_level[level] = 0;
    }

    state.score_fraction = state.answered_count != 0
                               ? static_cast<double>(state.right_count) / state.answered_count
                               : 0.0;
    state.weighted_success_rate =
        state.weighted_answered != 0.0 ? state.weighted_right / state.weighted_answered : 0.0;

    // The question decoded ahead was chosen from question_level; a move shows one question later.
    state.current_level = state.question_level;
    const double rate = state.weighted_success_rate;
    const double target = settings.target_success_rate;
    if (rate < target && state.question_level > 1) {
        state.question_level -= 1;
    } else if (rate > target && state.question_level < level_count) {
        state.question_level += 1;
    }
    note_answer_counted(state);

    write_line();
    review_questions(state);
    advance_question(state);
    tone_off();
    return DrillOutcome::goes_on;
}
