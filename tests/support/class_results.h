#pragma once
// A class's results for tests: level files of plain questions under area comments, results
// records of answers to them, and model classes whose students answer by the Rasch chance of
// known difficulties (two questions a level off), so that stats has something true to find.

#include "tools/source/bank_source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// A level file of count questions ("Question 2.3?", "right 2.3", ...), each under an area
// comment, after a heading comment.
std::string level_text(int level, int count);

// The four texts parsed, expecting no errors.
std::array<SourceLevel, level_count>
parse_levels(const std::array<std::string, level_count>& texts);

// The content hash of a question of levels.
std::uint64_t hash_of(const std::array<SourceLevel, level_count>& levels, int level, int record);

// One answer of a results record.
std::string answer(int level, int record, std::uint64_t hash, const char* outcome,
                   double target = 0.83);

// A results record of the answers, ended by the final report, with its line feed.
std::string run_line(const std::vector<std::string>& answers);

// Uniform in [0, 1) from the generator's bits alone, the same with every standard library.
double uniform(std::mt19937_64& random);

// A model class's results: runs of students of abilities spread evenly over -1.5..1.5 logits,
// each answering per_run questions drawn from all levels, right with the Rasch chance that
// difficulty(level, record) gives; seed fixes the draws.
std::string model_class(const std::array<SourceLevel, level_count>& levels,
                        const std::function<double(int, int)>& difficulty, int runs, int per_run,
                        std::uint64_t seed = 1);

// Levels around -1.8, -0.6, 0.6 and 1.8 logits; question 2.3 is as hard as level 3's, question
// 3.2 as easy as level 2's.
double fixture_difficulty(int level, int record);
