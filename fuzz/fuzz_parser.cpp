// The container parser and the chunk readers alone: parse the input, then run
// every reader over the nodes it applies to, whether the parse succeeded or not.
#include <cstdlib>

#include "fuzz/CheckHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zkvharness::MemFile file;
    if (!file.assign(data, size)) std::abort();
    (void)zkvharness::parseAndRead(file.path());
    return 0;
}
