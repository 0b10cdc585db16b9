// Dezide Ziz Izaz: the sub's descents and their delays, torpedo hits, duds and misses, the
// first-try rule, the screen pieces and the reflex-speed lines.
#include "console/console.h"
#include "drill/drill_state.h"
#include "games/arctic_sub.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

double pick(int value, int n) {
    return (value + 0.5) / n;
}

// Positive gaps between consecutive tone_off events: every step of a descent ends with one.
std::vector<std::uint64_t> step_gaps() {
    std::vector<std::uint64_t> gaps;
    std::uint64_t previous = 0;
    bool first = true;
    for (const SoundEvent& event : console().sound_events) {
        if (event.kind != SoundEventKind::tone_off) continue;
        if (!first && event.time_ms > previous) gaps.push_back(event.time_ms - previous);
        previous = event.time_ms;
        first = false;
    }
    return gaps;
}

class SubAttackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state();
        sub = ArcticSubGame{};
        state->current_question.choices = {"", "the right answer is long enough", "wrong one",
                                           "wrong two"};
        state->choice_order = {0, 1, 2, 3};
        // What the attack loop gives at speed 0.5 for the first question: 88 -> 58.
        sub.sub_step_delay = 58;
        sub.hit_delay = 88;
        sub.average_hit_delay = 88;
        show_choices_at_rows(*state, sub);
        // Every descent waits 0 ms after its start.
        for (int i = 0; i < 20; ++i) console().scripted_uniforms.push_back(pick(0, 100));
        start_ms = console().virtual_now_ms;
    }

    // When the first descent's step with the hull on row r takes its key (43 ms a step).
    std::uint64_t first_descent_key_time(int row) const {
        return start_ms + 800 + static_cast<std::uint64_t>((row - 3) * 43);
    }
    // The same for the second descent (64 ms a step), when it starts with the flashing DIVE!.
    std::uint64_t second_descent_key_time(int row) const {
        return start_ms + 800 + 22 * 43 + 800 + static_cast<std::uint64_t>((row - 3) * 64);
    }

    RunResult attack() {
        return run_headless([&] { run_sub_attack(*state, sub); });
    }

    std::unique_ptr<DrillState> state;
    ArcticSubGame sub;
    std::uint64_t start_ms = 0;
};

TEST_F(SubAttackTest, EachDescentSinksSlowerUntil158) {
    console().virtual_time_limit_ms = start_ms + 20000;
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    std::vector<std::uint64_t> gaps = step_gaps();
    std::vector<std::uint64_t> expected;
    for (int delay : {43, 64, 96, 144, 158, 158}) {
        if (!expected.empty())
            expected.push_back(800 + static_cast<std::uint64_t>(delay)); // the DIVE! flashes
        for (int step = 1; step < 22; ++step) expected.push_back(static_cast<std::uint64_t>(delay));
    }
    ASSERT_GE(gaps.size(), expected.size());
    gaps.resize(expected.size());
    EXPECT_EQ(gaps, expected);
}

TEST_F(SubAttackTest, TheSubSinksWithItsTowerAndTheDiveSignFlashes) {
    console().virtual_time_limit_ms = start_ms + 100; // during the first DIVE! flash
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    EXPECT_EQ(screen_row(4).substr(69, 5), "DIVE!");
    console_start_headless();
    console().scripted_uniforms.push_back(pick(0, 100));
    sub.sub_step_delay = 58;
    console().virtual_time_limit_ms = first_descent_key_time(12) + 1; // hull drawn on row 12
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    EXPECT_EQ(screen_row(4).substr(69, 5), "     ");
    EXPECT_EQ(screen_row(12).substr(69, 6), sub.hull_sprite);
    EXPECT_EQ(screen_row(11).substr(69, 6), sub.tower_sprite);
    EXPECT_EQ(screen_row(10).substr(69, 6), "      ");
}

TEST_F(SubAttackTest, TheTorpedoMovesSixColumnsAStepWithABlankBehindIt) {
    script_key('A', first_descent_key_time(8));
    console().virtual_time_limit_ms = first_descent_key_time(8) + 1; // before the next step
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    // Drawn at columns 69 down to 64; each drawing's trailing blank wiped the one before.
    EXPECT_EQ(screen_row(8).substr(63, 10), sub.torpedo_sprite + " ");
    EXPECT_EQ(screen_row_trimmed(8).size(), 72u);

    console_start_headless();
    console().scripted_uniforms.push_back(pick(0, 100));
    sub.sub_step_delay = 58;
    script_key('A', first_descent_key_time(8));
    console().virtual_time_limit_ms = first_descent_key_time(9) + 1;
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    EXPECT_EQ(screen_row(8).substr(57, 10), sub.torpedo_sprite + " ");
    // The tower drawn on row 8 before the torpedo moved was wiped by its trailing blanks.
    EXPECT_EQ(screen_row_trimmed(8).size(), 66u);
}

TEST_F(SubAttackTest, TheWavesAreDrawnFourTimesAtADiveAndAtEveryFifthRow) {
    sub.wave_phase = 0;
    // First descent: four drawings at the flashes, five at rows 5, 10, 15, 20 and 25; then the
    // next descent's first flash.
    console().virtual_time_limit_ms = start_ms + 800 + 22 * 43 + 100;
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    EXPECT_EQ(sub.wave_phase, 10);
    EXPECT_EQ(screen_row(4).substr(69, 5), "DIVE!");
    EXPECT_EQ(screen_row(5).substr(0, 2), "\\/");
}

TEST_F(SubAttackTest, AFirstShotAlongTheRightAnswerHits) {
    script_key('a', first_descent_key_time(10));
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_EQ(sub.game_key, 'A');
    EXPECT_TRUE(state->answer_was_right);
    EXPECT_FALSE(sub.first_try);
    EXPECT_EQ(state->correct_position, 1);
    EXPECT_EQ(sub.hit_delay, 43);
    // Twelve steps of flight from row 10's step, then the explosion's 600 ms.
    EXPECT_EQ(console().virtual_now_ms, first_descent_key_time(10) + 11 * 43 + 600);
}

TEST_F(SubAttackTest, AShotAlongAWrongAnswerIsADudAndTheSubSinksOn) {
    state->choice_order = {0, 2, 1, 3}; // the right answer is in slot 2, row 14
    show_choices_at_rows(*state, sub);
    script_key('A', first_descent_key_time(10));
    script_key('#', first_descent_key_time(24));
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_EQ(sub.game_key, '#');
    EXPECT_FALSE(state->answer_was_right);
    EXPECT_FALSE(sub.first_try);
    EXPECT_EQ(sub.hit_delay, 43);
    // The torpedo's trailing blank wiped the row as it flew; the result covers what its last
    // drawings left on columns 1 to 19.
    EXPECT_EQ(screen_row_trimmed(10), "DUD... try again");
}

TEST_F(SubAttackTest, AShotOffTheAnswerRowsMissesAndKeepsTheFirstTry) {
    script_key('A', first_descent_key_time(8));
    script_key('#', first_descent_key_time(24));
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_TRUE(sub.first_try);
    EXPECT_FALSE(state->answer_was_right);
    EXPECT_EQ(sub.hit_delay, 88);
    EXPECT_EQ(screen_row_trimmed(8), "<missed>");
}

TEST_F(SubAttackTest, OnlyTheFirstShotAtAnAnswerRowCounts) {
    state->choice_order = {0, 2, 1, 3}; // right answer on row 14
    show_choices_at_rows(*state, sub);
    script_key('A', first_descent_key_time(10));  // a dud; its flight ends on row 21's step
    script_key('A', second_descent_key_time(14)); // the right answer, in the next descent
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_FALSE(state->answer_was_right);
    EXPECT_EQ(sub.hit_delay, 43); // from the dud, the first shot along an answer row
    EXPECT_EQ(console().virtual_now_ms, second_descent_key_time(14) + 11 * 64 + 600);
}

TEST_F(SubAttackTest, KeysPressedWhileATorpedoRunsAreDiscarded) {
    state->choice_order = {0, 2, 1, 3};
    show_choices_at_rows(*state, sub);
    script_key('A', first_descent_key_time(8));  // a miss, ending on row 19's step
    script_key('H', first_descent_key_time(12)); // not read while the torpedo runs
    script_key('A', second_descent_key_time(14));
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_TRUE(state->answer_was_right);
    EXPECT_EQ(sub.hit_delay, 64);
}

TEST_F(SubAttackTest, AShotOnSlotThreeEndsInTheNextDescentWhichStartsWithDiveQuestion) {
    state->choice_order = {0, 2, 3, 1}; // right answer in slot 3, row 18
    show_choices_at_rows(*state, sub);
    script_key('A', first_descent_key_time(18));
    const std::uint64_t first_descent_end = start_ms + 800 + 22 * 43;
    console().virtual_time_limit_ms =
        first_descent_end + 10; // no flashing: the next step comes first
    ASSERT_EQ(attack().end, RunEnd::time_limit);
    EXPECT_EQ(screen_row(4).substr(69, 5), "DIVE?");

    console_start_headless();
    console().scripted_uniforms.push_back(pick(0, 100));
    console().scripted_uniforms.push_back(pick(0, 100));
    sub.first_try = true;
    sub.sub_step_delay = 58;
    script_key('A', first_descent_key_time(18));
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_TRUE(state->answer_was_right);
    EXPECT_EQ(sub.hit_delay, 64); // the step delay when the shot ended
    EXPECT_EQ(console().virtual_now_ms, first_descent_end + 4 * 64 + 600);
}

TEST_F(SubAttackTest, CommandKeysEndTheAttack) {
    for (std::uint8_t key : {'#', 'h', 'Q', 's'}) {
        SCOPED_TRACE(key);
        console_start_headless();
        console().scripted_uniforms.push_back(pick(0, 100));
        sub.sub_step_delay = 58;
        script_key(key, first_descent_key_time(6));
        script_key('x', first_descent_key_time(6)); // for a press-any-key prompt
        ASSERT_EQ(attack().end, RunEnd::returned);
        EXPECT_EQ(sub.game_key, upper_case_key(key));
        EXPECT_TRUE(sub.first_try);
        EXPECT_EQ(key_pressed(), key == '#'); // H, Q and S leave no key waiting
    }
}

TEST_F(SubAttackTest, AnArrowKeyFiresAndItsScanCodeIsDroppedWhenTheShotEnds) {
    script_extended_key(75, first_descent_key_time(10)); // left arrow, hull on the right answer
    ASSERT_EQ(attack().end, RunEnd::returned);
    EXPECT_EQ(sub.game_key, 0);
    EXPECT_TRUE(state->answer_was_right);
    EXPECT_FALSE(key_pressed());
}

TEST_F(SubAttackTest, WithSoundOffEvenTheExplosionIsSilent) {
    script_key('A', first_descent_key_time(10));
    ASSERT_EQ(attack().end, RunEnd::returned);
    ASSERT_TRUE(state->answer_was_right);
    for (const SoundEvent& event : console().sound_events)
        EXPECT_EQ(event.kind, SoundEventKind::tone_off) << event.time_ms;
}

TEST_F(SubAttackTest, TheTorpedoToneSoundsAtEachStepOfItsFlightOnlyWithSoundOn) {
    script_key('A', first_descent_key_time(8)); // a miss
    script_key('#', first_descent_key_time(24));
    ASSERT_EQ(attack().end, RunEnd::returned);
    for (const SoundEvent& event : console().sound_events)
        EXPECT_NE(event.kind, SoundEventKind::tone_on);

    console_start_headless();
    console().scripted_uniforms.push_back(pick(0, 100));
    state->settings.sound_on = true;
    sub.sub_step_delay = 58;
    script_key('A', first_descent_key_time(8));
    script_key('#', first_descent_key_time(24));
    ASSERT_EQ(attack().end, RunEnd::returned);
    std::vector<std::uint64_t> torpedo_tones;
    const std::vector<SoundEvent>& events = console().sound_events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != SoundEventKind::tone_on || events[i].frequency_hz != 1117) continue;
        torpedo_tones.push_back(events[i].time_ms);
        ASSERT_LT(i + 1, events.size());
        // Off again at the end of the step; after the last, the miss cue's first step.
        if (torpedo_tones.size() < 12) {
            EXPECT_EQ(events[i + 1].kind, SoundEventKind::tone_off);
        } else {
            EXPECT_EQ(events[i + 1].frequency_hz, 110);
        }
    }
    ASSERT_EQ(torpedo_tones.size(), 12u);
    EXPECT_EQ(torpedo_tones.front(), first_descent_key_time(8));
    EXPECT_EQ(torpedo_tones.back(), first_descent_key_time(19));
}

TEST_F(SubAttackTest, ADudSoundsTheFallingScaleAndDropsAKeyPressedMeanwhile) {
    state->settings.sound_on = true;
    state->choice_order = {0, 2, 1, 3}; // row 10 holds a wrong answer
    show_choices_at_rows(*state, sub);
    script_key('A', first_descent_key_time(10));
    script_key('A', first_descent_key_time(21) + 100); // pressed during the scale: dropped
    script_key('#', 10000);
    ASSERT_EQ(attack().end, RunEnd::returned);
    const std::vector<SoundEvent>& events = console().sound_events;
    std::size_t last_torpedo_tone = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == SoundEventKind::tone_on && events[i].frequency_hz == 1117)
            last_torpedo_tone = i;
    ASSERT_LT(last_torpedo_tone + 2, events.size());
    EXPECT_EQ(events[last_torpedo_tone + 1].frequency_hz, 19); // the scale opens at 19 Hz
    EXPECT_EQ(events[last_torpedo_tone + 2].frequency_hz, 118);
    for (int row = 4; row <= 25; ++row) EXPECT_NE(screen_row(row).rfind("<missed>", 0), 0u) << row;
}

TEST(SubScreen, TheKeyLineOffersQOnlyForATooLongQuestion) {
    console_start_headless();
    auto state = make_started_state();
    show_fire_prompt(*state);
    EXPECT_EQ(screen_row_trimmed(1),
              "Press a key to fire torpedo:      [S:score H:Hint #:Exit to Menu]");
    EXPECT_EQ(console().cursor_row, 2);
    state->question_too_long = true;
    show_fire_prompt(*state);
    EXPECT_EQ(screen_row_trimmed(2),
              "Press a key to fire torpedo:      [S:score H:Hint Q:Question #:Exit to Menu]");
}

TEST(SubScreen, TheWavesRippleFromDrawingToDrawing) {
    console_start_headless();
    ArcticSubGame sub;
    std::string even_phase;
    for (int x = 1; x <= 80; ++x) even_phase += (x % 2 != 0) ? '/' : '\\';
    draw_waves(sub);
    EXPECT_EQ(screen_row(5), even_phase);
    EXPECT_EQ(sub.wave_phase, 1);
    draw_waves(sub);
    EXPECT_EQ(screen_row(5).substr(0, 4), "\\/\\/");
    EXPECT_EQ(sub.wave_phase, 2);
}

TEST(SubScreen, TheAnswersStandOnRows10To18InTheShuffledOrder) {
    console_start_headless();
    auto state = make_started_state();
    ArcticSubGame sub;
    state->current_question.choices = {"", "right", "wrong a", "wrong b"};
    state->choice_order = {0, 3, 1, 2};
    sub.choice_row = {0, 0, 0, 0};
    show_choices_at_rows(*state, sub);
    EXPECT_EQ(sub.choice_row, (std::array<std::int16_t, 4>{0, 10, 14, 18}));
    EXPECT_EQ(screen_row_trimmed(10), "wrong b");
    EXPECT_EQ(screen_row_trimmed(14), "right");
    EXPECT_EQ(screen_row_trimmed(18), "wrong a");
}

TEST(SubScreen, TheReflexSpeedLines) {
    struct Case {
        int hit_delay, average_hit_delay;
        const char* reflex;
        const char* average;
    };
    for (const Case& c :
         {Case{43, 88, "23", "15"}, Case{1, 1, "1000", "1000"}, Case{158, 96, "6", "7"},
          // No delay to divide by: the stated maximum.
          Case{0, 1, "1000", "1000"}, Case{0, 3, "1000", "1000"}}) {
        SCOPED_TRACE(c.hit_delay);
        console_start_headless();
        ArcticSubGame sub;
        sub.hit_delay = static_cast<std::int16_t>(c.hit_delay);
        sub.average_hit_delay = static_cast<std::int16_t>(c.average_hit_delay);
        go_to(1, 11);
        show_reflex_speed(sub);
        EXPECT_EQ(screen_row_trimmed(11), "");
        EXPECT_EQ(screen_row_trimmed(12),
                  std::string("Your reflex speed was: ") + c.reflex + " (1000 maximum possible)");
        EXPECT_EQ(screen_row_trimmed(13), std::string("Weighted average speed: ") + c.average);
        EXPECT_EQ(sub.average_hit_delay, c.average_hit_delay); // the display stores nothing
    }
}

// The whole format on a small bank.
class SubGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state('A');
        sub = ArcticSubGame{};
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(3));
        load_test_bank(*state, directory);
    }
    std::unique_ptr<DrillState> state;
    ArcticSubGame sub;
};

TEST_F(SubGameTest, TheFirstAttackAtHalfSpeedStepsAt43ThenAt64) {
    script_key('#', 3000); // during the second descent
    ASSERT_EQ(run_headless([&] { play_arctic_sub_wars(*state, sub); }).end, RunEnd::returned);
    EXPECT_EQ(sub.average_hit_delay, 88);
    EXPECT_EQ(sub.sub_step_delay, 64);
    const std::vector<std::uint64_t> gaps = step_gaps();
    ASSERT_GE(gaps.size(), 24u);
    for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(gaps[i], 43u) << i;
    EXPECT_GE(gaps[21], 800u + 64u); // the flashes and the pause before the second descent
    EXPECT_EQ(gaps[22], 64u);
    EXPECT_EQ(gaps[23], 64u);
    EXPECT_EQ(screen_row_trimmed(1),
              "Press a key to fire torpedo:      [S:score H:Hint #:Exit to Menu]");
    EXPECT_EQ(screen_row_trimmed(2), state->current_question.text);
    for (std::size_t slot = 1; slot <= 3; ++slot) {
        const std::string& answer =
            state->current_question.choices[static_cast<std::size_t>(state->choice_order[slot])];
        EXPECT_EQ(screen_row(sub.choice_row[slot]).substr(0, answer.size()), answer);
    }
}

TEST_F(SubGameTest, EachEntryStartsFromTheSpeedSetting) {
    state->settings.game_speed = 0.0; // base 701: 467, halved to 233, which no longer grows
    sub.hit_delay = 5;
    script_key('#', 5000);
    ASSERT_EQ(run_headless([&] { play_arctic_sub_wars(*state, sub); }).end, RunEnd::returned);
    EXPECT_EQ(sub.average_hit_delay, 701);
    EXPECT_EQ(sub.hit_delay, 701);
    const std::vector<std::uint64_t> gaps = step_gaps();
    ASSERT_GE(gaps.size(), 2u);
    EXPECT_EQ(gaps[0], 233u);
    EXPECT_EQ(gaps[1], 233u);
}

TEST_F(SubGameTest, EachCommandKeyRedrawsTheAnswersInANewOrder) {
    for (std::uint8_t key : {'H', 'Q', 'S'}) {
        SCOPED_TRACE(key);
        SetUp(); // a fresh run, whose first question takes two draws
        // The question's two draws, a shuffle to 3 1 2 and no pause before the first descent;
        // after the key, a shuffle that gives 1 2 3 and again no pause.
        script_uniforms({pick(0, 3), pick(0, 1), pick(0, 3), pick(0, 3), pick(0, 3), pick(0, 100),
                         pick(0, 3), pick(1, 3), pick(2, 3), pick(0, 100)});
        script_key(key, 1000);
        script_key('x', 1000); // a press-any-key prompt, if the key shows one
        script_key('#', 1500);
        ASSERT_EQ(run_headless([&] { play_arctic_sub_wars(*state, sub); }).end, RunEnd::returned);
        EXPECT_EQ(state->choice_order, (std::array<int, 4>{0, 1, 2, 3}));
        EXPECT_EQ(screen_row_trimmed(10), state->current_question.choices[1]);
    }
}

TEST_F(SubGameTest, HintRedrawsTheAttackAndHashLeaves) {
    script_key('h', 1000);
    script_key('x', 1000); // the hint screen's press-any-key
    script_key('#', 3000);
    ASSERT_EQ(run_headless([&] { play_arctic_sub_wars(*state, sub); }).end, RunEnd::returned);
    EXPECT_EQ(sub.game_key, '#');
    EXPECT_TRUE(sub.first_try);
    EXPECT_EQ(screen_row_trimmed(1),
              "Press a key to fire torpedo:      [S:score H:Hint #:Exit to Menu]");
}

} // namespace
