// The check's memory ledger: the tables' soft budget and the ceiling on all
// a check builds, each refusing exactly what would pass its limit.
#include <gtest/gtest.h>

#include "CheckHelpers.h"
#include "engine/CheckBudget.h"
#include "fixture/Fixture.h"
#include "fixture/ValidFile.h"

namespace {

using checks::Parsed;

TEST(CheckBudget, LimitsFollowTheFileLength) {
    // Small files: 4 x length + 64 KiB for tables, 32 MB + 16 x length in all.
    EXPECT_EQ(tableBudgetFor(1000), 4000u + 65536u);
    EXPECT_EQ(memoryCeilingFor(1000), (32ull << 20) + 16000u);
    // Large files: the fixed caps.
    EXPECT_EQ(tableBudgetFor(1ull << 30), 64ull << 20);
    EXPECT_EQ(memoryCeilingFor(4ull << 30), 768ull << 20);
    // The tables reach their cap where 4 x length + 64 KiB is 64 MiB.
    const uint64_t tableKnee = ((64ull << 20) - (64u << 10)) / 4;
    EXPECT_EQ(tableBudgetFor(tableKnee - 1), (64ull << 20) - 4);
    EXPECT_EQ(tableBudgetFor(tableKnee), 64ull << 20);
    EXPECT_EQ(tableBudgetFor(16ull << 20), 64ull << 20);
    EXPECT_EQ(tableBudgetFor((16ull << 20) + 1), 64ull << 20);
    // The ceiling reaches its cap at (768 - 32) MiB / 16.
    const uint64_t knee = ((768ull - 32) << 20) / 16;
    EXPECT_EQ(memoryCeilingFor(knee - 1), (32ull << 20) + 16 * (knee - 1));
    EXPECT_EQ(memoryCeilingFor(knee), 768ull << 20);
}

// The nodes of a tree below its root, counted without recursion.
uint64_t nodesBelow(ZKVObject* root) {
    uint64_t n = 0;
    std::vector<ZKVObject*> todo(root->getChildren().begin(), root->getChildren().end());
    while (!todo.empty()) {
        ZKVObject* node = todo.back();
        todo.pop_back();
        ++n;
        todo.insert(todo.end(), node->getChildren().begin(), node->getChildren().end());
    }
    return n;
}

TEST(CheckBudget, TakesUpToTheLimitAndNotAByteMore) {
    Parsed p(fx::writeFile(fx::validFile(), "budget_ledger.avi"));
    ASSERT_TRUE(p.root());
    ZKVObject* node = p.root();
    // Outside a file's tree nothing is counted: tables are not built, other
    // memory is not refused.
    EXPECT_FALSE(takeTableMemory(nullptr, 1));
    EXPECT_TRUE(takeCheckMemory(nullptr, 1ull << 40));

    p.file->beginCheck();
    const uint64_t length = p.root()->getSize();
    const uint64_t tables = tableBudgetFor(length);
    const uint64_t ceiling = memoryCeilingFor(length);
    // The chunk tree is taken from the start, at its nodes' cost.
    const uint64_t tree = PARSE_NODE_BYTES * nodesBelow(p.root());
    EXPECT_EQ(checkMemoryTaken(node), tree);
    EXPECT_FALSE(takeTableMemory(node, tables + 1));
    EXPECT_TRUE(takeTableMemory(node, tables));
    EXPECT_FALSE(takeTableMemory(node, 1));
    // The tables' bytes count against the ceiling too.
    EXPECT_EQ(checkMemoryTaken(node), tree + tables);
    EXPECT_FALSE(takeCheckMemory(node, ceiling - tree - tables + 1));
    {
        CheckMemoryHold hold(node);
        EXPECT_TRUE(hold.take(ceiling - tree - tables));
        EXPECT_FALSE(hold.take(1));
        EXPECT_EQ(checkMemoryTaken(node), ceiling);
    }
    EXPECT_EQ(checkMemoryTaken(node), tree + tables);
    giveTableMemory(node, tables);
    EXPECT_EQ(checkMemoryTaken(node), tree);
    EXPECT_TRUE(takeTableMemory(node, tables));
    p.file->endCheck();

    // A new check starts with the tree alone taken.
    p.file->beginCheck();
    EXPECT_EQ(checkMemoryTaken(node), tree);
    EXPECT_TRUE(takeTableMemory(node, tables));
    p.file->endCheck();
}

TEST(CheckBudget, ReadWorkStopsAtItsLimitForTheRestOfTheCheck) {
    // 32 x length + 4 MiB; no overflow for the longest lengths.
    EXPECT_EQ(readWorkFor(1000), 32000u + (4u << 20));
    const uint64_t longest = (UINT64_MAX - (4u << 20)) / 32;
    EXPECT_EQ(readWorkFor(longest), 32 * longest + (4u << 20));
    EXPECT_EQ(readWorkFor(longest + 1), UINT64_MAX);
    EXPECT_TRUE(spendReadWork(nullptr, UINT64_MAX));

    Parsed p(fx::writeFile(fx::validFile(), "budget_read_work.avi"));
    ASSERT_TRUE(p.root());
    ZKVObject* node = p.root();
    const uint64_t limit = readWorkFor(node->getSize());
    p.file->beginCheck();
    // Up to the limit every walk reads; the byte after it is refused, and so
    // is every walk after that, however small.
    EXPECT_TRUE(spendReadWork(node, limit - 1));
    EXPECT_TRUE(spendReadWork(node, 1));
    EXPECT_FALSE(takeReadWorkNotice(node));
    EXPECT_EQ(readWorkDone(node), limit);
    EXPECT_FALSE(spendReadWork(node, 1));
    EXPECT_FALSE(spendReadWork(node, 0));
    EXPECT_EQ(readWorkDone(node), limit);
    // The runner hears of it once.
    EXPECT_TRUE(takeReadWorkNotice(node));
    EXPECT_FALSE(takeReadWorkNotice(node));
    p.file->endCheck();

    // A new check reads afresh; one walk over the limit is refused whole.
    p.file->beginCheck();
    EXPECT_EQ(readWorkDone(node), 0u);
    EXPECT_FALSE(spendReadWork(node, limit + 1));
    EXPECT_EQ(readWorkDone(node), 0u);
    EXPECT_TRUE(takeReadWorkNotice(node));
    p.file->endCheck();
}

}  // namespace
