// The stream name, preload, index, junk and frame count rows on the ffmpeg
// samples, each run on its own: the AC-3 samples stop a whole check before
// them. The expected records follow from the facts in tests/data/README.md.
#include "CheckHelpers.h"
#include "TestPaths.h"
#include "checks/IndexCodeTests.h"
#include "checks/PreloadIndexTests.h"
#include "checks/StrnFormatTest.h"
#include "engine/Format.h"

using namespace checks;

namespace {

struct Sample {
    const char* file;
    std::vector<uint64_t> unnamedLists;  // positions of the strl lists without strn
    uint64_t videoJunk;                  // data offsets of the JUNK chunks holding "00dc" and "01wb"
    uint64_t audioJunk;
};

const Sample kSamples[] = {
    {"xvid-mp3.avi", {88, 4416}, 220, 4538},
    {"xvid-ac3.avi", {88, 4416}, 220, 4526},
    // The third list's JUNK holds "02wb", which is not looked for.
    {"xvid-mp3-ac3.avi", {88, 4416, 8658}, 220, 4538},
    {"xvid-mp3-named.avi", {}, 244, 4584},
};

template <class Test>
Records runOnSample(const Sample& s) {
    return runOn(new Test(), testDataPath(s.file));
}

}  // namespace

TEST(SampleRows, StreamNames) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        Records r = runOnSample<StrnFormatTest>(s);
        ASSERT_EQ(r.list.size(), s.unnamedLists.size() + 1);
        for (size_t i = 0; i < s.unnamedLists.size(); ++i) {
            EXPECT_EQ(r.list[i].getCode(), 25001);
            EXPECT_EQ(r.list[i].getLevel(), ERROR_LEVEL_WARNING);
            EXPECT_EQ(r.list[i].getMessage(), zkv::formatW(L"No Stream Name on ZKVStreamList at offset 0x%I64x(%I64i)",
                                                           s.unnamedLists[i], s.unnamedLists[i]));
        }
        EXPECT_TRUE(r.passed());
    }
}

TEST(SampleRows, PreloadIndexValuesIndexCodesAndFrameCountPass) {
    // At most ten MP3 frames (240 ms) before the first video chunk; every entry
    // matches its chunk in 'movi' order; one forward "idx1"; avih frames equal
    // the "00dc" entries.
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        for (Records r : {runOnSample<AudioPreloadTest>(s), runOnSample<IndexValuesTest>(s),
                          runOnSample<ReverseFourCCTest>(s), runOnSample<MainHeaderFrameCountTest>(s)}) {
            EXPECT_EQ(r.list.size(), 1u) << ::testing::PrintToString(r.codes());
            EXPECT_TRUE(r.passed());
        }
    }
}

TEST(SampleRows, StreamIdsInTheJunkOfTheStreamLists) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        Records r = runOnSample<JunkChunkTest>(s);
        ASSERT_EQ(r.findingCodes(), (std::vector<int>{44002, 44003}));
        EXPECT_EQ(r.list[0].getMessage(),
                  zkv::formatW(L"Video Stream 4CC detected in JunkChunk at %I64x(%I64d)", s.videoJunk, s.videoJunk));
        EXPECT_EQ(r.list[1].getMessage(),
                  zkv::formatW(L"Audio Stream 4CC detected in JunkChunk at %I64x(%I64d)", s.audioJunk, s.audioJunk));
        EXPECT_TRUE(r.passed());
    }
    // Offsets in lower-case hexadecimal without prefix, then decimal.
    Records named = runOnSample<JunkChunkTest>(kSamples[3]);
    EXPECT_EQ(named.list.at(0).getMessage(), L"Video Stream 4CC detected in JunkChunk at f4(244)");
    EXPECT_EQ(named.list.at(1).getMessage(), L"Audio Stream 4CC detected in JunkChunk at 11e8(4584)");
}
