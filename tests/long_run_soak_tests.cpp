// An hour of simulated play on the headless console: the whole program from start-up, then
// episodes that each begin at the main menu and play one thing there (the four formats, the
// colours, the expanded controls and their sliders, the speed slider, both secret words, keys
// the menu does not know), with random answers at random moments. One DrillState lives through
// the hour, as in a real run; between episodes the drill's invariants are checked, and the
// memory in use after the first minute is compared with the memory in use at the end.
#include "support/bank_fixture.h"
#include "support/drill_invariants.h"
#include "support/headless_run.h"
#include "support/sanitizers.h"

#include "shell/start_up.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr std::uint64_t minute_ms = 60 * 1000;
constexpr std::uint64_t hour_ms = 60 * minute_ms;
constexpr std::uint64_t episode_idle_ms = 45 * 1000; // after an episode's last key

enum class Episode {
    multiple_choice,
    bomber,
    racecar,
    sub_game,
    colours,
    expanded_controls,
    speed,
    open_secret_word,
    secret_word,
    unknown_keys,
    count
};

const char* episode_name(Episode e) {
    static const char* const names[] = {
        "multiple choice",   "Bomber", "RaceCar",          "Dezide Ziz Izaz", "colours",
        "expanded controls", "speed",  "open secret word", "secret word",     "unknown keys"};
    return names[static_cast<int>(e)];
}

// Pools of different sizes; level 4 is the largest, so random answers do not complete the drill
// often (a completion ends the run, and the soak then starts the program again).
std::array<std::vector<Question>, 4> soak_bank() {
    std::array<std::vector<Question>, 4> levels = simple_questions(8);
    levels[0].resize(3);
    levels[1].resize(2);
    levels[2].resize(5);
    return levels;
}

struct Soak {
    explicit Soak(std::uint32_t seed) : random(seed) {}
    std::mt19937 random;
    std::string bank = make_temporary_directory();
    std::unique_ptr<RunState> run;
    DrillState* state = nullptr; // run's drill
    std::uint64_t next_key_ms = 0;
    std::array<int, static_cast<int>(Episode::count)> played{};
    int episodes = 0;
    int program_runs = 0;
    std::int32_t answers_before_this_run = 0;
    std::int32_t total_answers = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    // A moment after the last key: quick typing, a pause to read, a slow game.
    std::uint64_t later() {
        const int gaps_ms[] = {100, 250, 500, 1200, 3000};
        return next_key_ms += static_cast<std::uint64_t>(gaps_ms[pick(5)]);
    }
    void press(std::string_view codes) {
        for (const char code : codes) script_key(static_cast<std::uint8_t>(code), later());
    }
    void press_extended(std::uint8_t scan) { script_extended_key(scan, later()); }
    void press_digit() { press(std::string(1, static_cast<char>('1' + pick(3)))); }
    void press_word() {
        const char* const words[] = {"owl", "Badger 7", "", "no secret word has been given", "x"};
        press(words[pick(5)]);
        press("\r");
    }

    void script_episode(Episode e) {
        next_key_ms = console_now_ms();
        switch (e) {
        case Episode::multiple_choice:
            press("m");
            for (int turn = 0, turns = 3 + pick(12); turn < turns; ++turn) {
                switch (pick(10)) {
                case 0:
                    press("h ");
                    break;
                case 1:
                    press("s ");
                    break;
                case 2:
                    press("q");
                    break;
                case 3:
                    press("\r "); // too hard: the answer is shown, then the review
                    continue;
                default:
                    break;
                }
                press_digit();
                const char* const review[] = {" ", " ", " ", "a ", "l b ", "x"};
                press(review[pick(6)]);
            }
            press("#");
            break;
        case Episode::bomber:
        case Episode::racecar:
        case Episode::sub_game:
            press(e == Episode::bomber ? "b" : e == Episode::racecar ? "r" : "a");
            for (int key = 0, keys = 5 + pick(30); key < keys; ++key) {
                switch (pick(8)) {
                case 0:
                    press_extended(scan_left);
                    break;
                case 1:
                    press_extended(scan_right);
                    break;
                case 2:
                    press(" ");
                    break;
                case 3:
                    press(pick(4) == 0 ? "h" : "s");
                    break;
                default:
                    press_digit();
                }
            }
            press("#");
            press(" ");
            press("#");
            break;
        case Episode::colours: {
            press("c");
            if (pick(2) == 0) press("z9"); // not colour letters: the menu asks again
            const char* const letters = "WKBGCRMELDY";
            press(std::string(1, letters[pick(11)]));
            break;
        }
        case Episode::expanded_controls: {
            press("e");
            const char* const choices = "BDESCX";
            const char choice = choices[pick(6)];
            press(std::string(1, choice));
            if (choice == 'D' || choice == 'S') {
                for (int step = 0, steps = pick(20); step < steps; ++step)
                    press_extended(pick(2) == 0 ? scan_left : scan_right);
                press("\r");
            } else if (choice != 'X') {
                press(" ");
            }
            break;
        }
        case Episode::speed:
            press("s");
            for (int step = 0, steps = pick(20); step < steps; ++step)
                press_extended(pick(2) == 0 ? scan_left : scan_right);
            press("\r");
            break;
        case Episode::open_secret_word:
            press("h");
            press_word();
            press(" "); // closes the refusal once a word has been given
            break;
        case Episode::secret_word:
            press("u");
            // A wrong code only while it cannot end the run: after five entries of any kind the
            // next wrong one does.
            if (run->access_code.entries < 5 && pick(3) == 0) {
                press("PELICAM\r ");
            } else {
                press(pick(2) == 0 ? "pelican\r" : "PELICAN\r");
                press_word();
            }
            break;
        case Episode::unknown_keys:
            for (int key = 0, keys = 1 + pick(6); key < keys; ++key) {
                const char* const unknown = "1234567890 \r#qwyz";
                if (pick(4) == 0)
                    press_extended(pick(2) == 0 ? scan_left : scan_down);
                else
                    press(std::string(1, unknown[pick(17)]));
            }
            break;
        case Episode::count:
            break;
        }
    }

    // Start-up from the bank, through the three opening screens.
    RunResult start_program() {
        run = std::make_unique<RunState>();
        state = &run->drill;
        ++program_runs;
        answers_before_this_run = total_answers;
        next_key_ms = console_now_ms();
        press("   ");
        ScopedWorkingDirectory in_bank(bank);
        return run_headless([&] { start_up(*run); });
    }
};

void expect_invariants(const RunState& run, const std::string& when) {
    const DrillState& s = run.drill;
    expect_drill_invariants(s, when);
    if (::testing::Test::HasFatalFailure()) return;
    if (s.answered_count > 0) {
        ASSERT_DOUBLE_EQ(s.score_fraction, static_cast<double>(s.right_count) / s.answered_count)
            << when;
    }
    ASSERT_GE(run.access_code.entries, 0) << when;
}

// Memory the heap has handed out and not had back.
std::size_t heap_in_use_bytes() {
    return mallinfo2().uordblks;
}

// The console's test records grow with every tone; they are the test's, not the program's.
void drop_console_records() {
    std::vector<SoundEvent>().swap(console().sound_events);
    std::deque<ScriptedKey>().swap(console().keys);
}

struct HourResult {
    std::size_t heap_after_first_minute = 0;
    std::size_t heap_at_end = 0;
};

// Plays an hour; fails the calling test at the first broken invariant.
HourResult play_an_hour(Soak& soak) {
    HourResult result;
    console_start_headless();
    console().virtual_time_limit_ms = hour_ms;
    write_test_bank(soak.bank, soak_bank());

    RunResult run = soak.start_program();
    EXPECT_EQ(run.end, RunEnd::returned) << run.message << "\n" << screen_dump();
    if (run.end != RunEnd::returned) return result;

    while (console_now_ms() < hour_ms) {
        const auto episode = static_cast<Episode>(soak.pick(static_cast<int>(Episode::count)));
        const std::int16_t entries_before = soak.run->access_code.entries;
        soak.script_episode(episode);
        // A game animates for as long as no key comes; the student comes back after a while.
        console().virtual_time_limit_ms = std::min(hour_ms, soak.next_key_ms + episode_idle_ms);
        run = run_headless([&] { main_loop(*soak.run); });
        drop_console_records();
        ++soak.episodes;
        ++soak.played[static_cast<int>(episode)];
        soak.total_answers = soak.answers_before_this_run + soak.state->answered_count;

        const std::string when = "after episode " + std::to_string(soak.episodes) + " (" +
                                 episode_name(episode) + ") at " +
                                 std::to_string(console_now_ms() / 1000) + " s";
        if (run.end == RunEnd::time_limit && console_now_ms() > hour_ms) break;
        if (run.end == RunEnd::program_ended) {
            // Only a completed drill ends the program here: no X is typed, and no wrong access
            // code is typed once it could lock the student out.
            EXPECT_TRUE(soak.state->drill_completed) << when << "\n" << screen_dump();
            EXPECT_EQ(run.exit_code, 0) << when;
            EXPECT_TRUE(run.message.empty()) << run.message;
            if (testing::Test::HasFailure()) return result;
            console().virtual_time_limit_ms = hour_ms;
            run = soak.start_program();
            if (run.end == RunEnd::time_limit) break;
            EXPECT_EQ(run.end, RunEnd::returned) << when;
            continue;
        }
        EXPECT_TRUE(run.end == RunEnd::script_exhausted || run.end == RunEnd::time_limit)
            << when << "\n"
            << screen_dump();
        expect_invariants(*soak.run, when);
        EXPECT_GE(soak.run->access_code.entries, entries_before) << when;
        if (testing::Test::HasFailure()) return result;

        if (result.heap_after_first_minute == 0 && console_now_ms() >= minute_ms)
            result.heap_after_first_minute = heap_in_use_bytes();
    }
    drop_console_records();
    result.heap_at_end = heap_in_use_bytes();
    return result;
}

void print_summary(const Soak& soak) {
    std::printf("%d episodes, %d answers, %d program run(s) in %llu s of simulated play\n",
                soak.episodes, soak.total_answers, soak.program_runs,
                static_cast<unsigned long long>(console_now_ms() / 1000));
    for (int e = 0; e < static_cast<int>(Episode::count); ++e)
        std::printf("  %s %d%s", episode_name(static_cast<Episode>(e)), soak.played[e],
                    e + 1 < static_cast<int>(Episode::count) ? "," : "\n");
}

// Each seed is another student's hour.
TEST(LongRunSoak, AnHourOfPlayInEveryFormatAndScreenKeepsTheInvariants) {
    for (const std::uint32_t seed : {20261220u, 1u, 77u, 4096u, 31337u, 90210u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Soak soak(seed);
        play_an_hour(soak);
        if (HasFailure()) return;
        print_summary(soak);
        EXPECT_GE(console_now_ms(), hour_ms);
        for (int e = 0; e < static_cast<int>(Episode::count); ++e)
            EXPECT_GE(soak.played[e], 5) << episode_name(static_cast<Episode>(e));
        EXPECT_GE(soak.total_answers, 100);
    }
}

TEST(LongRunSoak, MemoryInUseDoesNotGrowAfterTheFirstMinute) {
#ifdef BRINDLEFAX_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine and its own allocator "
                    "does not report through mallinfo2; the plain build measures this";
#endif
    Soak soak(20261220u);
    const HourResult hour = play_an_hour(soak);
    if (HasFailure()) return;
    std::printf("heap in use: %zu bytes after the first minute, %zu bytes after the hour\n",
                hour.heap_after_first_minute, hour.heap_at_end);
    ASSERT_GT(hour.heap_after_first_minute, 0u);
    // Texts of different lengths in the questions held and the words typed move the figure by
    // some bytes; a leak of even a few tens of bytes per answer or per screen passes the slack.
    constexpr std::size_t slack_bytes = 4 * 1024;
    EXPECT_LE(hour.heap_at_end, hour.heap_after_first_minute + slack_bytes);
}

} // namespace
