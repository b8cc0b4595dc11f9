// libFuzzer's entry point for one target; the build names the harness it calls.
#include <cstddef>
#include <cstdint>

#include "harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZELVO_FUZZ_HARNESS(data, size);
    return 0;
}
