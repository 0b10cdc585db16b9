// Replays the fuzz corpus through the fuzz targets' own bodies, so every ordinary test run (and
// the sanitizer run) covers the damaged banks and source files kept there.

#include "support/bank_fuzz_entries.h"
#include "support/input_fuzz_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Each file in the folder becomes one byte vector, read in binary so no byte is changed. The
// folder is found from the source directory fixed at build time, so the working directory does not
// matter. Directory order is unspecified; a missing folder throws and fails the test.
std::vector<std::vector<std::uint8_t>> corpus(const std::string& name) {
    std::vector<std::vector<std::uint8_t>> inputs;
    const std::filesystem::path folder =
        std::filesystem::path(BRINDLEFAX_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

} // namespace

TEST(BankFuzzCorpus, BankLoadInputsRunClean) {
    const auto inputs = corpus("bank_load");
    // The minimum count keeps the test from passing on an empty folder, where the loop would run
    // no input.
    ASSERT_GE(inputs.size(), 5u);
    // No result is compared: the test passes when the body returns for each input.
    for (const auto& input : inputs) fuzz_bank_load(input.data(), input.size());
}

TEST(BankFuzzCorpus, SourceInputsRunClean) {
    const auto inputs = corpus("bank_source");
    ASSERT_GE(inputs.size(), 3u);
    for (const auto& input : inputs) fuzz_bank_source(input.data(), input.size());
}

TEST(InputFuzzCorpus, ResultsGiftAndAikenInputsRunClean) {
    struct Target {
        const char* corpus;
        void (*body)(const std::uint8_t*, std::size_t);
    };
    for (const Target& target : {Target{"results", fuzz_results}, Target{"gift", fuzz_gift},
                                 Target{"aiken", fuzz_aiken}}) {
        // Names the corpus in a failure, since three targets share this loop.
        SCOPED_TRACE(target.corpus);
        const auto inputs = corpus(target.corpus);
        ASSERT_GE(inputs.size(), 2u);
        for (const auto& input : inputs) target.body(input.data(), input.size());
    }
}
