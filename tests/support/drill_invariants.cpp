#include "support/drill_invariants.h"

#include <gtest/gtest.h>

void expect_drill_invariants(const DrillState& s, const std::string& when) {
    for (int level = 1; level <= 4; ++level) {
        const int n = s.bank.pools[level].question_count;
        ASSERT_GE(s.right_at_level[level], 0) << when;
        ASSERT_LT(s.right_at_level[level], n) << "level " << level << " " << when;
        ASSERT_GE(s.wrong_at_level[level], 0) << when;
        int eligible = 0;
        int marked_right = 0;
        for (int q = 1; q <= n; ++q) {
            if (!s.answered_right[level][q] && !s.answered_wrong[level][q]) ++eligible;
            if (s.answered_right[level][q]) ++marked_right;
        }
        ASSERT_GE(eligible, 1) << "level " << level << " " << when;
        // Each question counts once towards its level, so the count is the number marked right.
        ASSERT_EQ(s.right_at_level[level], marked_right) << "level " << level << " " << when;
    }
    ASSERT_GE(s.question_level, 1) << when;
    ASSERT_LE(s.question_level, 4) << when;
    ASSERT_GE(s.current_level, 1) << when;
    ASSERT_LE(s.current_level, 4) << when;
    ASSERT_GE(s.weighted_success_rate, 0.0) << when;
    ASSERT_LE(s.weighted_success_rate, 1.0) << when;
    ASSERT_GE(s.right_count, 0) << when;
    ASSERT_LE(s.right_count, s.answered_count) << when;
}
