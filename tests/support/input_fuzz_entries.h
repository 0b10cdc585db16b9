#pragma once
// The bodies of the fuzz targets for the files that come from elsewhere: results files (from the
// students' machines) and GIFT and Aiken files (from anywhere). Shared, like the bank's, by the
// libFuzzer programs and the test that replays their corpus; each aborts on a wrong result.

#include <cstddef>
#include <cstdint>

// Input: a results file. Reads it, calibrates its answers against a small bank and prints the
// table and the CSV: every skipped line lies in the file, every estimate is finite with a
// positive standard error, and every table line fits 80 columns.
void fuzz_results(const std::uint8_t* data, std::size_t size);

// Input: a GIFT file, then the same bytes as an Aiken file. Every question taken has a level of
// 1..4, and one that fits the bank reads back from its source block as the same question.
void fuzz_gift(const std::uint8_t* data, std::size_t size);
void fuzz_aiken(const std::uint8_t* data, std::size_t size);
