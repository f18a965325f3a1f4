// The whole check over one input: the bytes become a file, a Vetter checks it
// and is destroyed. Aborts when the interface breaks a promise (a status out of
// range, a failed check after a good parse, a malformed report). The rows are
// then run again, each whatever the earlier ones found, so that inputs an
// early row fails (a cut file stops at the file size row) reach every row.
#include <cstdio>
#include <cstdlib>

#include "fuzz/CheckHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zkvharness::MemFile file;
    if (!file.assign(data, size)) std::abort();
    for (auto check : {zkvharness::checkFile, zkvharness::checkEveryRow}) {
        zkvharness::CheckOutcome outcome = check(file.path());
        if (!outcome.problem.empty()) {
            std::fprintf(stderr, "zkvcheck: %s\n", outcome.problem.c_str());
            std::abort();
        }
    }
    return 0;
}
