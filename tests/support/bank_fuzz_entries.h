#pragma once
// The bodies of the bank's fuzz targets, shared by the libFuzzer programs and by the ordinary test
// that replays their corpus. Each aborts on a wrong result; the sanitizers catch the rest.

#include <cstddef>
#include <cstdint>

// Input: two bytes (little-endian) giving the length of a code-table text, that text, then the
// bytes of a pool file used for all four levels. Writes the bank to a scratch folder and loads it
// as start-up does, then reads every record.
void fuzz_bank_load(const std::uint8_t* data, std::size_t size);

// Input: the text of a level source file. Parses and checks it; when it has no errors, packs it
// and checks that every record decodes to the question written.
void fuzz_bank_source(const std::uint8_t* data, std::size_t size);
