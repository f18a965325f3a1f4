// The walks of one check read at most READ_WORK_PER_BYTE times the file's
// length (and 4 MiB) outside the shared tables. Indexes that each claim the
// rest of the file would otherwise be read whole by every row that walks
// indexes, at a cost of the square of their count; past the limit the walk
// ends, the runner records it as an error of the row that ran out, and the
// file fails.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CheckHelpers.h"
#include "SubtitleBoundShapes.h"
#include "TestPaths.h"
#include "engine/CheckBudget.h"
#include "engine/VetterImpl.h"
#include "engine/Format.h"
#include "fuzz/CheckHarness.h"
#include "zkvcheck/UploadTester.h"

namespace {

struct CheckRun {
    uint64_t length = 0;
    uint64_t bytesRead = 0;  // asked of the system, parse included
    std::vector<ZKVError> records;
    bool passed = false;
};

// A check of the file, stopping at the first row with an error or running
// every row whatever the earlier ones found.
CheckRun check(const std::vector<uint8_t>& bytes, bool everyRow) {
    CheckRun run;
    zkvharness::MemFile file;
    EXPECT_TRUE(file.assign(bytes));
    VetterImpl impl;
    EXPECT_EQ(impl.Initialize(file.path().c_str()), 0);
    EXPECT_EQ(impl.PerformCheck(!everyRow), 0);
    run.length = bytes.size();
    run.bytesRead = impl.getFile()->fileBytesRead();
    for (const ZKVError* e : impl.getTester()->getErrorList()) run.records.push_back(*e);
    run.passed = impl.PassCheck();
    return run;
}

size_t countOf(const std::vector<ZKVError>& records, int code) {
    size_t n = 0;
    for (const ZKVError& e : records) n += e.getCode() == code;
    return n;
}

}  // namespace

TEST(ReadWork, OverlappingIndexesStopAtTheLimitWithAnError) {
    // Menu AVIs whose indexes each claim the rest of the menu RIFF, with no
    // subtitle entry to stop the check early: at 100 (some 160 kB of entries
    // in all) the walks of every row stay within the limit; at 16,000 they
    // would read about 4 GB for each row that walks the indexes.
    for (uint32_t count : {100u, 16000u}) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> bytes = shapes::overlappingMenuIndexes(count, {"00dc", "01wb"});
        for (bool everyRow : {false, true}) {
            SCOPED_TRACE(everyRow);
            const CheckRun r = check(bytes, everyRow);
            EXPECT_LE(r.bytesRead, readWorkFor(r.length) + 16 * r.length + (4u << 20));
            const size_t stops = countOf(r.records, READ_WORK_CODE);
            if (count == 100) {
                EXPECT_EQ(stops, 0u);
                continue;
            }
            if (!everyRow && stops == 0) continue;  // an earlier row failed the file first
            ASSERT_EQ(stops, 1u);
            EXPECT_FALSE(r.passed);
            for (const ZKVError& e : r.records)
                if (e.getCode() == READ_WORK_CODE) {
                    EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
                    EXPECT_EQ(e.getMessage(),
                              zkv::formatW(L"The indexes and lists of the file overlap: walking them would read more "
                                           L"than %I64d bytes, %I64d times its length; the check stops here",
                                           readWorkFor(r.length), READ_WORK_PER_BYTE));
                }
        }
    }
}

TEST(ReadWork, SamplesReadAFewTimesTheirLength) {
    // Real files read far below the limit, and never meet it.
    for (const char* name : {"xvid-mp3-named.avi", "xvid-mp3.avi", "xvid-ac3.avi"}) {
        SCOPED_TRACE(name);
        std::ifstream in(testDataPath(name), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const CheckRun r = check(bytes, true);
        EXPECT_EQ(countOf(r.records, READ_WORK_CODE), 0u);
        EXPECT_LE(r.bytesRead, 4 * r.length + (1u << 20));
    }
}
