// libFuzzer target: a bank's code table and pool file, loaded and read record by record.
#include "support/bank_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bank_load(data, size);
    return 0;
}
