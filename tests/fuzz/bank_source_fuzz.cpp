// libFuzzer target: a level source file, parsed, checked, and when valid packed and decoded.
#include "support/bank_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bank_source(data, size);
    return 0;
}
