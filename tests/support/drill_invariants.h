#pragma once
// What every answer must leave true of a drill, checked by the long soak tests.

#include "drill/drill_state.h"

#include <string>

// Every level keeps an eligible question, and right_at_level below its count and equal to the
// number of its questions marked right; the levels, the weighted rate and the counts stay in
// range. Fails the calling test with `when` in the message.
void expect_drill_invariants(const DrillState& state, const std::string& when);
