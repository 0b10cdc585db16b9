// The speaker patterns, read back from the console's record of tone changes and bells.
#include "support/headless_run.h"

#include "drill/sound_cues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One recorded event cut down to a number and a time, so that a whole pattern can be compared step
// by step; the markers 0 and -1 cannot be mistaken for a played frequency.
struct Step {
    int frequency_hz; // 0 for tone_off, -1 for a bell
    std::uint64_t at_ms;
};

std::vector<Step> recorded_steps() {
    std::vector<Step> steps;
    for (const SoundEvent& event : console().sound_events) {
        const int frequency = event.kind == SoundEventKind::tone_on ? event.frequency_hz
                              : event.kind == SoundEventKind::bell  ? -1
                                                                    : 0;
        steps.push_back({frequency, event.time_ms});
    }
    return steps;
}

class SoundCues : public ::testing::Test {
  protected:
    void SetUp() override { console_start_headless(); }
    // A member initializer runs before SetUp, so the state is made first and the console restarted
    // after it; every pattern is then recorded from time 0 on an empty event list.
    std::unique_ptr<DrillState> state = make_started_state();
};

TEST_F(SoundCues, FallingScalePlaysTheTwentySevenTruncatedSemitones) {
    play_falling_scale();

    // Each value comes from the one before after truncation, not from an exact scale: 118 x 0.9439
    // = 111.4 gives 111, and 111 x 0.9439 = 104.8 gives 104. The lost fractions add up, so twelve
    // steps down from 118 stand at 55, not at the octave, 59.
    const std::vector<int> scale_hz{118, 111, 104, 98, 92, 86, 81, 76, 71, 67, 63, 59, 55, 51,
                                    48,  45,  42,  39, 36, 33, 31, 29, 27, 25, 23, 21, 19};
    std::vector<Step> expected{{19, 0}};
    std::uint64_t t = 50;
    for (int f : scale_hz) {
        expected.push_back({f, t});
        t += 20;
    }
    // By now t is 50 + 27 * 20 = 590, so the closing 19 Hz tone runs from 590 to 640 ms.
    expected.push_back({19, t});
    expected.push_back({0, t + 50});

    const std::vector<Step> steps = recorded_steps();
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].frequency_hz, expected[i].frequency_hz) << "step " << i;
        EXPECT_EQ(steps[i].at_ms, expected[i].at_ms) << "step " << i;
    }
    EXPECT_EQ(console().virtual_now_ms, 50u + 27 * 20 + 50);
}

TEST_F(SoundCues, FallingStepsPlayTenTonesOf50MsThenSilence) {
    play_falling_steps();
    const std::vector<Step> steps = recorded_steps();
    ASSERT_EQ(steps.size(), 11u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(steps[k].frequency_hz, 110 - 10 * k);
        EXPECT_EQ(steps[k].at_ms, static_cast<std::uint64_t>(50 * k));
    }
    EXPECT_EQ(steps[10].frequency_hz, 0);
    EXPECT_EQ(steps[10].at_ms, 500u);
}

TEST_F(SoundCues, RisingSweepStepsOneHertzFrom19To3000AndLastsAFewTenthsOfASecond) {
    play_rising_sweep();
    const std::vector<Step> steps = recorded_steps();
    // 19 to 3000 inclusive makes 2982 tones, and the final tone_off is one more event.
    ASSERT_EQ(steps.size(), 2982u + 1);
    for (int i = 0; i < 2982; ++i) ASSERT_EQ(steps[i].frequency_hz, 19 + i);
    EXPECT_EQ(steps.back().frequency_hz, 0);
    // With 2982 tones in at most 400 ms, many share a millisecond, so only the length and the
    // midpoint are checked, not each time.
    const std::uint64_t length_ms = steps.back().at_ms - steps.front().at_ms;
    EXPECT_GE(length_ms, 100u);
    EXPECT_LE(length_ms, 400u);
    // The time is spread over the sweep, not one pause at either end.
    EXPECT_GT(steps[1491].at_ms, length_ms / 4);
    EXPECT_LT(steps[1491].at_ms, 3 * length_ms / 4);
}

TEST_F(SoundCues, LowClickLeavesA19HzToneSounding) {
    play_low_click();
    const std::vector<Step> steps = recorded_steps();
    // A single event means no tone_off follows: the cue waits 50 ms and returns with the tone on.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].frequency_hz, 19);
    EXPECT_EQ(console().tone_hz, 19);
    EXPECT_EQ(console().virtual_now_ms, 50u);
}

TEST_F(SoundCues, ResultCueIsTheSweepForARightAnswerAndTheClickOtherwise) {
    state->answer_was_right = true;
    play_result_cue(*state);
    EXPECT_EQ(console().sound_events.size(), 2983u);
    EXPECT_EQ(console().tone_hz, 0);

    // Restarting empties the event list; otherwise the sweep's 2983 events would be counted with
    // the click.
    console_start_headless();
    state->answer_was_right = false;
    play_result_cue(*state);
    ASSERT_EQ(console().sound_events.size(), 1u);
    EXPECT_EQ(console().tone_hz, 19);
}

TEST_F(SoundCues, LevelChirpRingsOneBellPerLevel50MsApart) {
    for (int level = 1; level <= 4; ++level) {
        console_start_headless();
        play_level_chirp(level);
        const std::vector<Step> steps = recorded_steps();
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(level));
        for (int k = 0; k < level; ++k) {
            EXPECT_EQ(steps[k].frequency_hz, -1);
            EXPECT_EQ(steps[k].at_ms, static_cast<std::uint64_t>(50 * k));
        }
        // A pause follows the last bell too: level 3 rings at 0, 50 and 100 ms and returns at 150.
        EXPECT_EQ(console().virtual_now_ms, static_cast<std::uint64_t>(50 * level));
        // The bell writes nothing into the screen.
        EXPECT_EQ(screen_row_trimmed(1), "");
    }
}

} // namespace
