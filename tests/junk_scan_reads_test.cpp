// The JUNK scan reads each byte of the file about once, however many JUNK
// chunks overlap the same bytes.
#include <cstring>

#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "checks/IndexCodeTests.h"

using namespace checks;

namespace {

// A title with `lists` header lists, each holding a JUNK chunk of 16 bytes
// (a video id 4 bytes in) that claims to run on over every later list into
// a filler chunk of `filler` bytes behind them.
fx::ByteVec overlappingJunk(uint32_t lists, uint32_t filler) {
    fx::TitleSpec spec;
    spec.frames = 10;
    spec.audio = {fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    const uint32_t listBytes = 8 + 4 + 8 + 16;
    std::vector<fx::Item> items{t.hdrl()};
    for (uint32_t k = 0; k < lists; ++k) {
        fx::ByteVec data = fx::Bytes().zeros(4).text("00dc").zeros(8);
        // From the data on: the rest of this list, the later lists, the
        // filler's header and half of its data.
        const uint32_t size = 16 + (lists - 1 - k) * listBytes + 8 + filler / 2;
        items.push_back(fx::list("hdrl", {fx::junk(data).size(size)}));
    }
    items.push_back(fx::junk(filler));
    items.push_back(t.moviList());
    items.push_back(t.idx1);
    return fx::build(fx::riff("AVI ", items));
}

}  // namespace

TEST(JunkScanReads, OverlappingChunksReadTheirBytesOnce) {
    // Each chunk finds its own id at once; the bytes after the id, read in the
    // same read, serve the next chunk rather than being read again for it.
    for (uint32_t lists : {1u, 1000u}) {
        SCOPED_TRACE(lists);
        const fx::ByteVec bytes = overlappingJunk(lists, 1u << 20);
        Parsed parsed(writeScratch(bytes));
        ASSERT_TRUE(parsed.root());
        const uint64_t before = parsed.root()->fileBytesRead();
        JunkChunkTest test;
        test.setName(L"T");
        test.setSeverity(ERROR_LEVEL_ERROR);
        std::vector<ZKVError*> results;
        test.runTest(parsed.root(), results);
        size_t videoIds = 0;
        for (ZKVError* e : results) {
            videoIds += e->getCode() == 44002;
            delete e;
        }
        // One finding per chunk: past the cap of a RIFF, 100 kept and the
        // notice of the rest.
        EXPECT_EQ(videoIds, lists == 1 ? 1u : TestLog::MAX_RECORDS_PER_CODE + 1);
        EXPECT_LE(parsed.root()->fileBytesRead() - before, 2 * bytes.size());
    }
}
