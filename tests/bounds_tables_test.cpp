// What reads, tables and chunk nodes cost: each shape at two sizes, with the
// work counted (bytes asked of the system, bytes of the heap, bytes charged
// to the check's budget) so that it grows no faster than the bytes the file
// holds.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "TreeFixture.h"
#include "checks/IndexCodeTests.h"
#include "checks/IndexRankTable.h"
#include "engine/CheckBudget.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "fixture/Fixture.h"
#include "fixture/MenuFile.h"
#include "fixture/MenuWriter.h"
#include "fuzz/CheckHarness.h"
#include "menu/MediaReferenceTests.h"
// After the harness, whose helpers have names of their own for the same walks.
#include "checks/ContainerWalks.h"

namespace {

constexpr uint64_t BLOCK = 64 * 1024;

// Bytes the heap holds (glibc's count; the sanitizers' allocator keeps its
// own, so there this reads 0 and the bounds below hold trivially).
size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The process's resident peak since the last reset, and the reset.
size_t kilobytesOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(field), field) == 0) return std::stoul(line.substr(std::strlen(field) + 1));
    return 0;
}
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    return static_cast<bool>(refs);
}

struct Opened {
    zkvharness::MemFile file;
    tree::Tree root;
};

std::unique_ptr<Opened> openBytes(const std::vector<uint8_t>& bytes, bool parse = true) {
    auto o = std::make_unique<Opened>();
    EXPECT_TRUE(o->file.assign(bytes));
    o->root.reset(openZKVFile(o->file.path()));
    EXPECT_TRUE(o->root);
    if (o->root && parse) {
        EXPECT_EQ(o->root->parse(), 0);
    }
    return o;
}

}  // namespace

// ---- the read-ahead of small reads ----

TEST(ReadAhead, SmallReadsCostWhatTheyAskForWhateverPlacesTheyAlternateBetween) {
    // A file of 8 MB; a walk of `reads` steps, each reading the index-like
    // entry at 16·i and, for the patterns with a second place, a few bytes
    // there. What the system is asked for stays within twice what the reads
    // ask for, a block per stream and a block per 16 reads: alternation
    // keeps both blocks, and a read whose block would be thrown away while
    // still in use takes just its own bytes.
    std::vector<uint8_t> bytes(8u << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    struct Pattern {
        const char* name;
        // The second read of step i: its position, or ~0 for none.
        uint64_t (*place)(uint64_t i);
    };
    const Pattern patterns[] = {
        {"one sequential walk", [](uint64_t) -> uint64_t { return ~0ull; }},
        {"two walks 70 kB apart", [](uint64_t i) -> uint64_t { return 70000 + 16 * i; }},
        {"two fixed places 70 kB apart, in turn", [](uint64_t i) -> uint64_t { return 4000000 + (i % 2) * 70000; }},
        {"a place far from the last each time",
         [](uint64_t i) -> uint64_t { return 1000000 + ((i * 2654435761u) % 100) * 70000; }},
    };
    for (const Pattern& p : patterns) {
        for (uint64_t reads : {20000u, 80000u}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(reads) + " steps");
            auto o = openBytes(bytes, false);
            ZKVFileObject* file = o->root.get();
            uint64_t asked = 0;
            uint64_t streams = 1;
            bool ok = true;
            for (uint64_t i = 0; i < reads && ok; ++i) {
                uint8_t entry[16];
                ok = file->read(16 * i, 16, entry) == 16 && std::memcmp(entry, &bytes[16 * i], 16) == 0;
                asked += 16;
                const uint64_t at = p.place(i);
                if (at == ~0ull) continue;
                streams = 2;
                uint8_t field[8];
                ok = ok && file->read(at, 8, field) == 8 && std::memcmp(field, &bytes[at], 8) == 0;
                asked += 8;
            }
            ASSERT_TRUE(ok) << "a read gave other bytes than the file's";
            // A block that has gone unused for 16 reads may be filled again.
            const uint64_t smallReads = streams * reads;
            EXPECT_LE(file->fileBytesRead(), 2 * asked + (2 * streams + smallReads / 16) * BLOCK)
                << file->fileBytesRead() / asked << " bytes read per byte asked";
            if (streams == 1) {
                // The read-ahead stays: one system read per block.
                EXPECT_LE(file->fileReads(), 16 * reads / BLOCK + 2);
            }
        }
    }
}

TEST(ReadAhead, ReadsThatRunPastABlockOrTheFileGiveTheFilesBytes) {
    // Reads that straddle a block's end, that run on from the other block,
    // and that end at or past the end of the file.
    std::vector<uint8_t> bytes(3 * BLOCK + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    auto o = openBytes(bytes, false);
    ZKVFileObject* file = o->root.get();
    const uint64_t length = bytes.size();
    struct Read {
        uint64_t at;
        uint32_t count;
        int got;
    };
    const Read reads[] = {
        {0, 16, 16},          {BLOCK - 4, 8, 8},      {150000, 12, 12},     {BLOCK - 2, 4, 4},
        {2 * BLOCK, 16, 16},  {BLOCK + 10, 4, 4},     {length - 4, 4, 4},   {length - 3, 4, 0},
        {length - 16, 16, 16}, {0, 4, 4},             {2 * BLOCK - 1, 2, 2}, {length, 0, 0},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.at);
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(file->read(r.at, r.count, buffer), r.got);
        for (int k = 0; k < r.got; ++k) EXPECT_EQ(buffer[k], bytes[r.at + k]);
        if (r.got == 0 && r.count) {
            EXPECT_EQ(buffer[0], 0xEE);  // a refused read leaves the buffer
        }
    }
}

// ---- the rank table of row 5 ----

namespace {

// A title RIFF whose index holds `entries` entries, the k-th with an id of
// its own (4 letters from k), each flags k.
std::vector<uint8_t> distinctIdsTitle(uint32_t entries) {
    fx::IndexEntries list;
    list.reserve(entries);
    for (uint32_t k = 0; k < entries; ++k) {
        char id[4] = {static_cast<char>('a' + k % 26), static_cast<char>('a' + k / 26 % 26),
                      static_cast<char>('a' + k / 676 % 26), static_cast<char>('a' + k / 17576 % 26)};
        list.push_back(fx::entry(fx::FourCC(std::string(id, 4)), k, 4, 10));
    }
    return fx::build({fx::riff("AVI ", {fx::list("movi", {}), fx::idx1(list)})});
}

}  // namespace

TEST(IndexRanks, TheTableTakesEightBytesAnEntryChargedToTheBudget) {
    // Distinct ids: before, one map slot each (tens of bytes), uncharged.
    for (uint32_t entries : {30000u, 120000u}) {
        SCOPED_TRACE(entries);
        auto o = openBytes(distinctIdsTitle(entries));
        ZKVObject* index = tree::firstOf(o->root.get(), ZKV_IDX1);
        ASSERT_TRUE(index);
        // The check's shared table of the index's entries, which the walk
        // that makes the rank table reads, is made first.
        for (IndexCursor entry(index); entry.next();) {
        }
        const uint64_t takenBefore = checkMemoryTaken(o->root.get());
        const size_t before = heapInUse();
        const IndexRankTable& table = IndexRankTable::of(index);
        const size_t used = heapInUse() - before;
        ASSERT_TRUE(table.built());
        EXPECT_LE(used, 8 * size_t(entries) + 4096) << used / entries << " bytes per entry";
        EXPECT_GE(checkMemoryTaken(o->root.get()) - takenBefore, 8 * uint64_t(entries));
        // The last entry's own id, rank 0; no second entry of that id.
        const uint32_t k = entries - 1;
        const char id[5] = {static_cast<char>('a' + k % 26), static_cast<char>('a' + k / 26 % 26),
                            static_cast<char>('a' + k / 676 % 26), static_cast<char>('a' + k / 17576 % 26), 0};
        IndexRankTable::Entry e;
        ASSERT_TRUE(table.find(id, 0, e));
        EXPECT_EQ(e.flags, k);
        EXPECT_EQ(e.position, index->getOffset() + 16ull * k);
        EXPECT_FALSE(table.find(id, 1, e));
    }
}

TEST(IndexRanks, WithoutRoomInTheBudgetNoTableIsMadeAndTheWalkAnswersTheSame) {
    auto o = openBytes(distinctIdsTitle(20000));
    ZKVObject* index = tree::firstOf(o->root.get(), ZKV_IDX1);
    ASSERT_TRUE(index);
    // Every id of 26 letters repeats each 26 entries in its first letter only
    // when the others agree: "baaa" is entry 1, "bbaa" entry 27.
    std::vector<IndexRankTable::Query> queries;
    for (const char* id : {"baaa", "bbaa", "zzzz", "aaaa", "baaa", "abaa"}) {
        IndexRankTable::Query q;
        std::memcpy(q.id, id, 4);
        q.rank = 0;
        queries.push_back(q);
    }
    queries[4].rank = 1;  // no second "baaa"
    std::vector<IndexRankTable::Query> walked = queries;
    {
        const IndexRankTable table(index);
        ASSERT_TRUE(table.built());
        table.answer(queries);
    }
    checks::takeAllTableMemory(o->root.get());
    const size_t before = heapInUse();
    const IndexRankTable table(index);
    EXPECT_FALSE(table.built());
    EXPECT_LE(heapInUse() - before, 4096u);
    table.answer(walked);
    const bool expected[] = {true, true, false, true, false, true};
    const uint32_t entryOf[] = {1, 27, 0, 0, 0, 26};
    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].id);
        EXPECT_EQ(queries[i].found, expected[i]);
        EXPECT_EQ(walked[i].found, expected[i]);
        if (!expected[i]) continue;
        EXPECT_EQ(queries[i].entry.position, index->getOffset() + 16ull * entryOf[i]);
        EXPECT_EQ(walked[i].entry.position, queries[i].entry.position);
        EXPECT_EQ(queries[i].entry.flags, entryOf[i]);
        EXPECT_EQ(walked[i].entry.flags, entryOf[i]);
    }
}

namespace {

// Row 5 on the file, with the table budget given away first or not.
checks::Records rowFive(const std::vector<uint8_t>& bytes, bool budgetTaken) {
    auto o = openBytes(bytes);
    checks::Records out;
    if (budgetTaken) checks::takeAllTableMemory(o->root.get());
    MediaTrackReferenceTest test;
    test.setName(L"T");
    test.setSeverity(ERROR_LEVEL_ERROR);
    std::vector<ZKVError*> results;
    out.result = test.runTest(o->root.get(), results);
    for (ZKVError* e : results) {
        out.list.push_back(*e);
        delete e;
    }
    ZKVObject* index = tree::firstOf(o->root.get(), ZKV_IDX1);
    EXPECT_EQ(IndexRankTable::of(index).built(), !budgetTaken);
    return out;
}

}  // namespace

TEST(IndexRanks, RowFiveGivesTheSameRecordsWithAndWithoutTheTable) {
    // The first title holds 100 frames, key frames every 25: chapter (1, 100)
    // starts on no key frame, ends past the index and past the next start,
    // chapter (200, 50) starts past it; (0, 0) and the frames 25 and 75 are
    // found.
    fx::MenuFile file = fx::validMenuFile();
    fx::setChapters(file, {{0, 0}, {1, 100}, {200, 50}, {25, 75}});
    const std::vector<uint8_t> bytes = file.assemble().bytes;
    const checks::Records withTable = rowFive(bytes, false);
    const checks::Records walked = rowFive(bytes, true);
    EXPECT_EQ(withTable.findingCodes(), (std::vector<int>{14007, 14008, 14010, 14006}));
    EXPECT_EQ(withTable.messages(), walked.messages());
    EXPECT_EQ(withTable.codes(), walked.codes());
    EXPECT_EQ(withTable.result, walked.result);
}

// ---- chunk nodes and the JUNK scan ----

TEST(ChunkNodes, EmptyJunkItemsInATitleCostWellUnderTwelveTimesTheirBytes) {
    for (size_t items : {100000u, 400000u}) {
        SCOPED_TRACE(items);
        fx::Title title = fx::title(fx::TitleSpec());
        title.extra.assign(items, fx::junk(0));
        const std::vector<uint8_t> bytes = fx::build(title.riff());
        const size_t before = heapInUse();
        auto o = openBytes(bytes);
        const size_t used = heapInUse() - before;
        std::vector<ZKVObject*> junk;
        o->root->findAll(ZKV_JUNK, junk);
        ASSERT_EQ(junk.size(), items);
        EXPECT_LE(used, 11 * 8 * items) << used / items << " bytes per 8-byte item";
        // Each keeps its log line, as the parser wrote it.
        ZKVObject* last = junk.back();
        ASSERT_EQ(last->getMessageCount(), 1u);
        EXPECT_EQ(last->getMessages().at(0).getMessage(),
                  zkv::formatW(L"Junk Chunk - Offset: 0x%I64x(%I64i) Size: 0x0(0)", last->getOffset(),
                               last->getOffset()));
        EXPECT_EQ(last->getMessages().at(0).getLevel(), ERROR_LEVEL_INFORMATION);
    }
}

TEST(ChunkNodes, ANodesOwnLineComesFirstAndLaterLinesFollowIt) {
    // Lines that are not the node's own (another offset, another level) are
    // kept as they were logged, in order after it.
    fx::Image image = fx::assemble({fx::title(fx::TitleSpec()).riff()});
    auto o = openBytes(image.bytes);
    ZKVObject* idx = tree::firstOf(o->root.get(), ZKV_IDX1);
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->getMessageCount(), 1u);
    idx->logLine(L"Index Chunk - FourCC:%S  Offset: 0x%I64x(%I64i)   Length: 0x%I64x(%I64i)", LogArgs::TagPairs,
                 "idx1", idx->getOffset(), idx->getSize(), ERROR_LEVEL_INFORMATION, 0);
    idx->addMessage(L"text", ERROR_LEVEL_ERROR, 7);
    idx->logLine(L"at 0x%I64x(%I64i) and 0x%I64x(%I64i)", LogArgs::Pairs, nullptr, 1, 2, ERROR_LEVEL_WARNING, 3);
    const std::vector<ZKVError> lines = idx->getMessages();
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(idx->getMessageCount(), 4u);
    const std::wstring own = zkv::formatW(L"Index Chunk - FourCC:%S  Offset: 0x%I64x(%I64i)   Length: 0x%I64x(%I64i)",
                                          "idx1", idx->getOffset(), idx->getOffset(), idx->getSize(), idx->getSize());
    EXPECT_EQ(lines[0].getMessage(), own);
    EXPECT_EQ(lines[1].getMessage(), own);
    EXPECT_EQ(lines[2].getMessage(), L"text");
    EXPECT_EQ(lines[2].getCode(), 7);
    EXPECT_EQ(lines[3].getMessage(), L"at 0x1(1) and 0x2(2)");
    EXPECT_EQ(lines[3].getLevel(), ERROR_LEVEL_WARNING);
    for (const ZKVError& e : lines) EXPECT_EQ(e.getTestName(), L"Parser");
}

TEST(JunkScan, AChunkFullOfStreamIdsCostsNoMemoryForThem) {
    // A JUNK chunk of "00dc" repeated: one 44002 record, then "Test Passed";
    // the resident peak of the scan does not grow with the chunk.
    size_t growth[2] = {0, 0};
    const uint32_t sizes[2] = {4u << 20, 16u << 20};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(sizes[s]);
        fx::ByteVec ids(sizes[s]);
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint8_t>("00dc"[i % 4]);
        fx::Title title = fx::title(fx::TitleSpec());
        title.extra.push_back(fx::junk(ids).label("junk"));
        ids = fx::ByteVec();
        fx::Image image = fx::assemble({title.riff()});
        auto o = openBytes(image.bytes);
        image = fx::Image();
        JunkChunkTest test;
        test.setName(L"T");
        test.setSeverity(ERROR_LEVEL_ERROR);
        std::vector<ZKVError*> results;
        malloc_trim(0);  // what was freed leaves the resident set, so the peak shows the scan
        const size_t resident = kilobytesOf("VmRSS:");
        if (!resetPeak()) GTEST_SKIP() << "no resident peak to reset";
        test.runTest(o->root.get(), results);
        growth[s] = kilobytesOf("VmHWM:") - std::min(resident, kilobytesOf("VmHWM:"));
        ASSERT_EQ(results.size(), 2u);
        ZKVObject* junk = tree::firstOf(o->root.get(), ZKV_JUNK);
        const uint64_t at = junk->getOffset();
        EXPECT_EQ(results[0]->getCode(), 44002);
        EXPECT_EQ(results[0]->getMessage(),
                  zkv::formatW(L"Video Stream 4CC detected in JunkChunk at %I64x(%I64d)", at, at));
        EXPECT_EQ(results[1]->getMessage(), L"Test Passed");
        for (ZKVError* e : results) delete e;
    }
    EXPECT_LE(growth[0], 4096u) << growth[0] << " kB";
    EXPECT_LE(growth[1], 4096u) << growth[1] << " kB";
    EXPECT_LE(growth[1], growth[0] + 2048) << growth[1] << " kB against " << growth[0] << " kB";
}

namespace {

// One JUNK of 64 bytes holding "01wb" at 8 and "00dc" at 40, in a title, and
// further JUNK nodes over the same bytes (as overlapping lists would make),
// added in the given order at offsets from the big one's data; the codes of
// the JUNK row's records, in order.
struct ExtraJunk {
    uint64_t offset, size;
    int code;  // -1: none
};
std::vector<int> junkRowOverOneChunk(const std::vector<ExtraJunk>& extras) {
    fx::ByteVec data(64, 'x');
    std::memcpy(&data[8], "01wb", 4);
    std::memcpy(&data[40], "00dc", 4);
    fx::Image image = fx::assemble({fx::riff("AVI ", {fx::junk(data).label("big"), fx::list("movi", {})})});
    auto o = openBytes(image.bytes);
    ZKVObject* riff = tree::firstOf(o->root.get(), ZKV_TITLE_RIFF);
    EXPECT_TRUE(riff);
    if (!riff) return {};
    const uint64_t big = image.at("big").dataPos;
    for (const ExtraJunk& e : extras) riff->addChild(new ZKVJunkChunk(big + e.offset, e.size, riff, "JUNK"));
    JunkChunkTest test;
    test.setName(L"T");
    test.setSeverity(ERROR_LEVEL_ERROR);
    std::vector<ZKVError*> results;
    test.runTest(o->root.get(), results);
    std::vector<int> got;
    for (ZKVError* r : results) {
        got.push_back(r->getCode());
        delete r;
    }
    return got;
}

}  // namespace

TEST(JunkScan, OverlappingChunksEachGetTheFirstIdAtOrBehindTheirOffset) {
    // JUNK chunks inside a list that starts within the big one's data: the
    // chunk at offset 12 of the first sees "00dc" (the "01wb" lies before
    // it), one ending before 40 sees nothing: each chunk reports the first id
    // that lies wholly inside it.
    const std::vector<ExtraJunk> extras = {{12, 40, 44002}, {12, 30, -1}, {4, 8, 44003}, {41, 20, -1}};
    std::vector<int> expected{44003};  // the big chunk: "01wb" comes first
    for (const ExtraJunk& e : extras)
        if (e.code > 0) expected.push_back(e.code);
    expected.push_back(-1);
    EXPECT_EQ(junkRowOverOneChunk(extras), expected);
}

TEST(JunkScan, ChunksInOffsetOrderGiveWhatTheSameChunksOutOfOrderGive) {
    // The same JUNK nodes in the order of their offsets (scanned as the tree
    // gives them) and out of it (scanned after sorting): each chunk gets the
    // same finding, the records following the tree's order.
    const std::vector<ExtraJunk> sorted = {{4, 8, 44003}, {12, 30, -1}, {12, 40, 44002}, {41, 20, -1}};
    const std::vector<ExtraJunk> shuffled = {{41, 20, -1}, {12, 40, 44002}, {4, 8, 44003}, {12, 30, -1}};
    for (const auto* extras : {&sorted, &shuffled}) {
        std::vector<int> expected{44003};
        for (const ExtraJunk& e : *extras)
            if (e.code > 0) expected.push_back(e.code);
        expected.push_back(-1);
        EXPECT_EQ(junkRowOverOneChunk(*extras), expected) << (extras == &sorted ? "in order" : "out of order");
    }
}
