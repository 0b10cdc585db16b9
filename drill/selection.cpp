#include "drill/selection.h"

#include "console/console.h"
#include "drill/drill_state.h"

#include <algorithm>
#include <utility>

namespace {

bool eligible(const DrillState& state, int level, int question) {
    return !state.answered_right[level][question] && !state.answered_wrong[level][question];
}

// A record of the bank; a failed read is kept in bank_error.
Question read_question(DrillState& state, int level, int number) {
    RecordRead read = read_record_of_pool(state.bank, level, number);
    if (read.error) state.bank_error = read.error;
    return std::move(read.question);
}

// The a-th question of 1..n that may_come, walking 1..n round and round as often as needed;
// 0 when none may come.
template <typename MayCome> int walk_to(int n, int a, MayCome may_come) {
    int candidates = 0;
    for (int q = 1; q <= n; ++q)
        if (may_come(q)) ++candidates;
    if (candidates == 0) return 0;
    int left = (std::max(a, 1) - 1) % candidates + 1;
    for (int q = 1; q <= n; ++q)
        if (may_come(q) && --left == 0) return q;
    return 0;
}

} // namespace

int tracked_count(const DrillState& state, int level) {
    return std::clamp(state.bank.pools[level].question_count, 0, max_questions_per_level);
}

void clear_question_marks(DrillState& state) {
    for (int level = 1; level <= level_count; ++level) {
        const int n = tracked_count(state, level);
        for (int question = 1; question <= n; ++question) {
            state.answered_right[level][question] = false;
            state.answered_wrong[level][question] = false;
        }
    }
}

bool select_next_question(DrillState& state) {
    note_question_shown(state);
    const int level = state.question_level;
    const int n = tracked_count(state, level);
    const int f = n - state.right_at_level[level];

    randomize();
    const int a = static_cast<int>(random_real() * f) + 1;

    // The question on screen is not marked until it is answered, so the walk passes over it
    // while the level has another question that can come next; otherwise it would be asked twice
    // in a row.
    const int on_screen =
        !state.first_question_pending && state.current_level == level ? state.current_number : 0;
    const auto other = [&](int k) { return k != on_screen; };
    int q = walk_to(n, a, [&](int k) { return other(k) && eligible(state, level, k); });
    // Every other question is marked. Whatever this answer is, the level's misses are cleared
    // after it, so a missed one can come next.
    if (q == 0 && on_screen != 0) {
        q = walk_to(n, a, [&](int k) {
            return other(k) && state.answered_wrong[level][k] && !state.answered_right[level][k];
        });
    }
    // Every other question is answered right. Below the last level a right answer recycles the
    // level, so one of them can come next; at the last level it completes the drill, and after a
    // miss the question on screen is the only one left to ask.
    if (q == 0 && on_screen != 0 && level < level_count) q = walk_to(n, a, other);
    // Evaluation keeps at least one eligible question per level; without one, question 1.
    if (q == 0) q = walk_to(n, a, [&](int k) { return eligible(state, level, k); });
    if (q == 0) q = 1;

    if (!state.first_question_pending) {
        state.next_number = static_cast<std::int16_t>(q);
        return true;
    }

    // The run's first question is decoded here, before it is shown; every later one is decoded
    // ahead by load_next_question while its predecessor is on screen.
    state.current_number = static_cast<std::int16_t>(q);
    state.current_level = state.question_level;
    state.current_question = read_question(state, state.current_level, q);
    if (state.bank_error) return false;
    state.last_question = state.current_question;
    state.before_last_question = state.current_question;
    const int r = n >= 3 ? random_int(n - 2) : 0;
    state.next_number = static_cast<std::int16_t>(n > 0 ? (q + r) % n + 1 : 1);
    state.first_question_pending = false;
    return true;
}

bool load_next_question(DrillState& state) {
    if (state.first_question_pending) return true;
    state.next_question = read_question(state, state.question_level, state.next_number);
    return !state.bank_error;
}

// Not the uniform shuffle: every position swaps with any of the three, so some orders come up
// five times in 27 and others four.
void shuffle_choices(DrillState& state) {
    state.choice_order = {0, 1, 2, 3};
    for (int i = 1; i <= 3; ++i) {
        const int j = random_int(3) + 1;
        std::swap(state.choice_order[i], state.choice_order[j]);
    }
}

int position_of_right_answer(const DrillState& state) {
    for (int i = 1; i <= 3; ++i)
        if (state.choice_order[static_cast<std::size_t>(i)] == 1) return i;
    return 1;
}

void advance_question(DrillState& state) {
    state.before_last_question = state.last_question;
    state.last_question = state.current_question;
    state.current_question = state.next_question;
    state.current_number = state.next_number;
}
