// The stream name, preload, index values, junk, index code and frame count
// tests run on their own over damaged files: cuts at every item boundary and
// size fields set to extreme values in every item, of the fixture samples and
// the named ffmpeg sample. A whole check stops at the first error and rarely
// reaches these rows; here each runs on whatever tree the parse left, and
// must end with records of its own codes only, a bounded number of them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "SweepHelpers.h"
#include "TestPaths.h"
#include "checks/IndexCodeTests.h"
#include "checks/PreloadIndexTests.h"
#include "checks/StrnFormatTest.h"
#include "fuzz/CheckHarness.h"
#include "fuzz/SampleFiles.h"

namespace {

struct Row {
    const char* name;
    ZKVTestObject* (*create)();
    int firstCode, lastCode;
};

const Row kRows[] = {
    {"strn format", StrnFormatTest::create, 25001, 25019},
    {"audio preload", AudioPreloadTest::create, 37001, 37008},
    {"index values", IndexValuesTest::create, 38001, 38006},
    {"junk", JunkChunkTest::create, 44001, 44003},
    {"index codes", ReverseFourCCTest::create, 45001, 45004},
    {"frame count", MainHeaderFrameCountTest::create, 40001, 40004},
};

// Runs every row on the bytes; returns the first problem found, or "".
std::string runRows(zkvharness::MemFile& file, const std::vector<uint8_t>& bytes) {
    if (!file.assign(bytes)) return "cannot write the file";
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
    if (!root) return "";
    (void)root->parse();
    for (const Row& row : kRows) {
        std::unique_ptr<ZKVTestObject> test(row.create());
        test->setName(L"T");
        test->setSeverity(ERROR_LEVEL_ERROR);
        std::vector<ZKVError*> results;
        int level = test->runTest(root.get(), results);
        root->checkCache().clear();
        std::string problem;
        if (level < ERROR_LEVEL_ERROR || level > ERROR_LEVEL_PASSED) problem = "level " + std::to_string(level);
        // Every record is capped or bounded per RIFF and index: a few hundred at most here.
        if (results.size() > 1000) problem = std::to_string(results.size()) + " records";
        for (ZKVError* e : results) {
            int code = e->getCode();
            bool own = code == -1 || (code >= row.firstCode && code <= row.lastCode);
            if (!own && problem.empty()) problem = "code " + std::to_string(code);
            delete e;
        }
        if (!problem.empty()) return std::string(row.name) + ": " + problem;
    }
    return "";
}

std::vector<zkvharness::Sample> sweptFiles() {
    std::vector<zkvharness::Sample> files = zkvharness::fixtureSamples();
    for (zkvharness::Sample& s : zkvharness::realSamples(testDataPath("")))
        if (s.name == "xvid-mp3-named.avi") files.push_back(std::move(s));
    return files;
}

}  // namespace

TEST(RowsSweep, CutsAndSizeFieldsOfEveryItem) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.ok());
    std::vector<zkvharness::Sample> files = sweptFiles();
    ASSERT_EQ(files.back().name, "xvid-mp3-named.avi");
    auto problemOf = [&](const std::vector<uint8_t>& bytes) { return runRows(file, bytes); };
    sweepSamples(files, problemOf, [](const zkvharness::Sample& s, const std::vector<zkvharness::Span>& spans, auto check) {
        for (const zkvharness::Span& span : spans) {
            zkvharness::eachCutAt(s.bytes, span, check);
            uint32_t size = zkvharness::le32At(s.bytes, span.idPos + 4);
            zkvharness::eachSizeOf(s.bytes, span, {0u, 1u, 3u, size + 1, size - 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu},
                                   check);
        }
    });
}
