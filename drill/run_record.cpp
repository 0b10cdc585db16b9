#include "drill/run_record.h"

#include "bank/question_hash.h"
#include "console/console.h"
#include "drill/drill_state.h"
#include "drill/score.h"

void note_question_shown(DrillState& state) {
    state.results.question_shown_ms = console_now_ms();
}

void record_answer(DrillState& state, AnswerOutcome outcome) {
    RunRecord& record = state.results;
    if (!record.enabled) return;
    const int position = state.chosen_position;
    const int choice = outcome != AnswerOutcome::too_hard && position >= 1 && position <= 3
                           ? state.choice_order[static_cast<std::size_t>(position)]
                           : 0;
    const std::uint64_t now_ms = console_now_ms();
    record.answers.push_back(JudgedAnswer{
        state.current_level, state.current_number, question_hash(state.current_question),
        state.active_format.name, outcome, state.settings.target_success_rate, choice,
        now_ms >= record.question_shown_ms ? now_ms - record.question_shown_ms : 0});
    if (record.listener.answer_judged != nullptr)
        record.listener.answer_judged(state, record.answers.back());

    // The text grows only within the room reserved at the first answer, so it never moves.
    std::vector<char>& text = record.answers_text;
    if (text.capacity() < answers_text_capacity) text.reserve(answers_text_capacity);
    // The comma as a character, not a literal: GCC 12 at -O3 reports a false -Wrestrict for it.
    std::string piece = answer_json(state, record.answers.back());
    if (!text.empty()) piece.insert(0, 1, ',');
    if (text.size() + piece.size() > answers_text_capacity) return;
    text.insert(text.end(), piece.begin(), piece.end());
    record.published_length = static_cast<std::sig_atomic_t>(text.size());
}

void note_answer_counted(const DrillState& state) {
    if (state.results.enabled && state.results.listener.answer_counted != nullptr)
        state.results.listener.answer_counted(state);
}

void record_run_end(DrillState& state, RunEnding ending) {
    if (!state.results.enabled) return;
    state.results.ending = ending;
    if (state.results.listener.run_ended != nullptr)
        state.results.listener.run_ended(state, ending);
}

std::string answer_json(const DrillState& state, const JudgedAnswer& answer) {
    const bool known_level = answer.level >= 1 && answer.level <= level_count;
    return answer_json(RecordedAnswer{
        answer.level, known_level ? std::string_view(state.bank.pools[answer.level].file_name) : "",
        answer.record, answer.hash, answer.format, answer.outcome, answer.target_rate});
}

std::string interaction_id(const DrillState& state, const JudgedAnswer& answer) {
    std::string id;
    if (answer.level >= 1 && answer.level <= level_count)
        for (const char ch : state.bank.pools[answer.level].file_name) id += ch == '.' ? '_' : ch;
    id += '-';
    id += std::to_string(answer.record);
    id += '-';
    id += question_hash_text(answer.hash);
    return id;
}

std::string run_record_line(const DrillState& state, std::string_view start_utc,
                            std::string_view end_utc) {
    const RunRecord& record = state.results;
    std::string answers;
    for (const JudgedAnswer& answer : record.answers) {
        if (!answers.empty()) answers += ',';
        answers += answer_json(state, answer);
    }
    const RecordedRun run{start_utc,
                          end_utc,
                          record.ending ? ending_name(*record.ending) : ended_by_interrupted,
                          state.answered_count,
                          state.right_count,
                          percentage(state.score_fraction)};
    return results_record_line(run, answers);
}
