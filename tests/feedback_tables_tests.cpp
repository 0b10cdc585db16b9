// The 64 praise and consolation lines.
#include "drill/feedback_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(FeedbackTables, HoldsExactEntriesAtTheirLevelAndLine) {
    FeedbackTables tables;
    fill_feedback_tables(tables);

    struct Entry {
        bool praise;
        int level;
        int line;
        const char* text;
    };
    const Entry entries[] = {
        {true, 1, 1, "Neatly done"},
        {true, 2, 2, "good"},
        {true, 2, 1, "ok"},
        {true, 3, 6, "You`ve just earned a slice of Quiby pizza"},
        {true, 4, 1, "you`re hot tonight. Very impressive Quib!"},
        {true, 4, 8, "This Quib is worth a Grumbleton jelly doughnut treat!"},
        {false, 1, 2, "Errors are a healthy requirement for growth and improvement"},
        {false, 1, 5, "You`ll get this Quib`er right when it comes up again"},
        {false, 2, 8, "Remember this program will FORCE you to miss a few questions"},
        {false, 3, 6, "You`re Quibing better all the time, but you missed this tough one"},
        {false, 4, 5, "This was a question even Quib experts would often blow."},
        {false, 4, 8, "This Quib was designed to challenge you (and it did)"},
    };
    for (const Entry& e : entries) {
        // The flag picks the table, since praise and miss lines share the same level and line
        // numbers.
        const std::string& actual =
            e.praise ? tables.praise_lines[e.level][e.line] : tables.miss_lines[e.level][e.line];
        EXPECT_EQ(actual, e.text) << (e.praise ? "praise " : "miss ") << e.level << "/" << e.line;
    }
}

TEST(FeedbackTables, EveryEntryIsNonEmptyFitsOneRowAndDiffersAcrossLevels) {
    FeedbackTables tables;
    fill_feedback_tables(tables);

    // Starts above the 80 characters a line may have, so the first line read replaces it.
    std::size_t shortest = 1000;
    std::set<std::string> distinct;
    // Both tables feed one set, so a praise line that is also a miss line would be noticed.
    for (const auto* table : {&tables.praise_lines, &tables.miss_lines}) {
        for (int level = 1; level <= 4; ++level) {
            for (int line = 1; line <= 8; ++line) {
                const std::string& text = (*table)[level][line];
                EXPECT_FALSE(text.empty()) << level << "/" << line;
                // A row has 80 columns; a longer line would run on into the next.
                EXPECT_LE(text.size(), 80u) << text;
                // The lines write a backtick for the apostrophe, as in "You`ve".
                EXPECT_EQ(text.find('\''), std::string::npos) << "apostrophe in: " << text;
                shortest = std::min(shortest, text.size());
                distinct.insert(text);
            }
        }
    }
    EXPECT_EQ(shortest, 2u); // "ok"
    // 2 tables of 4 levels with 8 lines make 64, so one repeated line would leave 63.
    EXPECT_EQ(distinct.size(), 64u);
}

} // namespace
