// libFuzzer target: a GIFT file read for import, each question that fits read back from its block.
#include "support/input_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_gift(data, size);
    return 0;
}
