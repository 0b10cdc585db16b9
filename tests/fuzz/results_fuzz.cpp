// libFuzzer target: a results file, read, calibrated and printed.
#include "support/input_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_results(data, size);
    return 0;
}
