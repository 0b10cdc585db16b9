// Time from the answer key to the next question's screen, headless, median over 1,000 answers.
//
// A headless run stops with ScriptExhausted at the first key wait that finds no key, which is the
// moment a question's screen is complete (and its successor decoded, the work done while the
// student reads). Each answer is timed as two runs of the format back to back:
//   entry  - entering the format up to the question's key wait;
//   answer - entering it again, the answer key and the review key, up to the next question's wait.
// Their difference is the answer key to the next screen, plus the one look-ahead decode that
// follows that screen; the decode alone is timed too so it can be told apart.
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include "bank/question_bank.h"
#include "games/multiple_choice.h"
#include "shell/bank_checks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_us(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace

int main() {
    constexpr int answers = 1000;
    console_start_headless();
    console().virtual_time_limit_ms = std::numeric_limits<std::uint64_t>::max() / 2;

    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(50));
    auto state = make_started_state();
    load_test_bank(*state, directory);
    // Above any rate, so the level stays low and the drill never completes.
    state->settings.target_success_rate = 1.1;

    std::uint64_t next_key_ms = 0;
    auto run_format = [&] { return run_headless([&] { play_multiple_choice(*state); }).end; };

    std::vector<double> entry_us;
    std::vector<double> answer_us;
    std::vector<double> difference_us;
    std::vector<double> decode_us;
    for (int i = 0; i < answers; ++i) {
        auto started = Clock::now();
        if (run_format() != RunEnd::script_exhausted) return 1;
        const double entry = elapsed_us(started);

        script_key(static_cast<std::uint8_t>('1' + i % 3), next_key_ms += 1000);
        script_key('x', next_key_ms += 1000); // the review prompt
        started = Clock::now();
        if (run_format() != RunEnd::script_exhausted) return 1;
        const double answer = elapsed_us(started);
        console().sound_events.clear();

        started = Clock::now();
        const Question decoded =
            read_record(state->bank, state->question_level, state->next_number);
        decode_us.push_back(elapsed_us(started));
        if (decoded.text.empty()) return 1;

        entry_us.push_back(entry);
        answer_us.push_back(answer);
        difference_us.push_back(answer - entry);
    }
    if (state->answered_count != answers) return 1;

    std::printf("answers timed:                          %d\n", answers);
    std::printf("answer key to next screen (median):     %.1f us\n", median(difference_us));
    std::printf("answer key to next screen (90th pct):   %.1f us\n",
                percentile(difference_us, 0.9));
    std::printf("  of which the look-ahead decode after the screen (median): %.1f us\n",
                median(decode_us));
    std::printf("entering the format to its first screen (median):        %.1f us\n",
                median(entry_us));
    return 0;
}
