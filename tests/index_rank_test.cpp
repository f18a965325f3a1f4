// The per-id rank table of an index answers as a walk of the index from its
// first entry would (findIndexEntry), and is built once per check.
#include <gtest/gtest.h>

#include <memory>

#include "CheckHelpers.h"
#include "checks/IndexRankTable.h"
#include "engine/CheckBudget.h"
#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"
#include "TreeFixture.h"
#include "fixture/Fixture.h"

namespace {

struct IndexCase {
    const char* name;
    fx::IndexEntries entries;
    int64_t sizeField;  // -1: the entries' size
    bool atFileEnd;     // nothing follows the index
};

AviIndexEntry entryOf(const std::string& id, uint32_t flags) {
    AviIndexEntry e = fx::entry(fx::FourCC(id), flags, 4, 10);
    return e;
}

}  // namespace

TEST(IndexRankTable, AnswersAsTheWalkFromTheFirstEntry) {
    const IndexCase cases[] = {
        {"ids of two tracks",
         {entryOf("00dc", 0x10), entryOf("01wb", 0), entryOf("00dc", 0), entryOf("01wb", 0x10)},
         -1,
         false},
        {"ids that end at a NUL",
         {entryOf(std::string("00\0x", 4), 1), entryOf(std::string("00\0y", 4), 2), entryOf("00dc", 3)},
         -1,
         false},
        // 40 bytes: the third entry reads 8 bytes beyond the index, which the file holds.
        {"a size that cuts the last entry", {entryOf("00dc", 1), entryOf("00dc", 2), entryOf("00dc", 3)}, 40, false},
        // The last entry is cut by the end of the file: neither sees it.
        {"an entry cut by the end of the file", {entryOf("00dc", 1), entryOf("00dc", 2)}, -1, true},
    };
    const char* const ids[] = {"00dc", "01wb", "00", "00dc\x01", "dc00"};
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Item index = fx::idx1(c.entries).label("index");
        if (c.sizeField >= 0) index.size(static_cast<uint32_t>(c.sizeField));
        std::vector<fx::Item> top{fx::riff("AVI ", {fx::list("movi", {}), index}).label("riff")};
        fx::Image image = fx::assemble(top);
        if (c.atFileEnd) {
            // Cut the file 8 bytes into the last entry; the RIFF's size follows.
            image.bytes.resize(image.bytes.size() - 8);
            image.setSize("riff", image.at("riff").sizeField - 8);
        }
        tree::Tree file = tree::open(image.write("ranks.zkv"));
        ASSERT_TRUE(file);
        file->parse();
        ZKVObject* idx = tree::firstOf(file.get(), ZKV_IDX1);
        ASSERT_TRUE(idx);
        const IndexRankTable& table = IndexRankTable::of(idx);
        // Without room in the budget the lookups are answered by a walk of
        // the index instead: the same answers.
        checks::takeAllTableMemory(file.get());
        const IndexRankTable walkedTable(idx);
        ASSERT_TRUE(table.built());
        ASSERT_FALSE(walkedTable.built());
        for (const char* id : ids) {
            for (uint32_t rank = 0; rank < 5; ++rank) {
                uint64_t position = 0;
                uint32_t count = 0;
                std::unique_ptr<AviIndexEntry> walked(findIndexEntry(rank, idx, id, position, count));
                IndexRankTable::Entry found;
                ASSERT_EQ(table.find(id, rank, found), walked != nullptr) << id << " rank " << rank;
                IndexRankTable::Entry foundByWalk;
                ASSERT_EQ(walkedTable.find(id, rank, foundByWalk), walked != nullptr) << id << " rank " << rank;
                if (!walked) continue;
                EXPECT_EQ(found.position, position);
                EXPECT_EQ(found.flags, walked->dwFlags);
                EXPECT_EQ(foundByWalk.position, position);
                EXPECT_EQ(foundByWalk.flags, walked->dwFlags);
            }
        }
    }
}

TEST(IndexRankTable, BuiltOncePerCheck) {
    fx::Image image = fx::assemble(fx::title().riff());
    tree::Tree file = tree::parseImage(image, "ranks-once.zkv");
    ZKVObject* idx = tree::firstOf(file.get(), ZKV_IDX1);
    const IndexRankTable* first = &IndexRankTable::of(idx);
    EXPECT_EQ(&IndexRankTable::of(idx), first);
    IndexRankTable::Entry e;
    EXPECT_TRUE(first->find("00dc", 49, e));
    EXPECT_FALSE(first->find("00dc", 50, e));
    EXPECT_FALSE(first->find("00dc", 0xFFFFFFFFu, e));  // rank -1 of a chapter that runs to the end
}

TEST(IndexRankTable, AnIndexOfSizeZeroHasNoEntries) {
    // The bytes behind it (the next chunk) are not taken for entries.
    fx::Image image = fx::assemble(fx::riff(
        "AVI ", {fx::list("movi", {}), fx::idx1().size(0).label("index"), fx::chunk("00dc", fx::Bytes().zeros(12))}));
    tree::Tree file = tree::open(image.write("ranks-empty.zkv"));
    ASSERT_TRUE(file);
    file->parse();
    ZKVObject* idx = tree::firstOf(file.get(), ZKV_IDX1);
    ASSERT_TRUE(idx);
    IndexRankTable::Entry e;
    EXPECT_FALSE(IndexRankTable::of(idx).find("00dc", 0, e));
}
