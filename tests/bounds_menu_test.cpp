// Memory of menu trees: a node and its entry in the validator's table cost a
// few times the node's bytes in the file, the trees kept between the menu
// tests stay within the tables' budget (the others are read again when a
// test asks), and a MENU chunk whose tree would pass the check's memory
// ceiling fails with one record and gives back all it took.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "engine/CheckBudget.h"
#include "engine/Format.h"
#include "engine/MenuObjectTestBase.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"
#include "fixture/Bytes.h"
#include "fixture/Fixture.h"
#include "fixture/MenuFile.h"
#include "fixture/Title.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuModelTest.h"
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

namespace {

using checks::Parsed;

// Bytes of the heap in use (glibc's count; the sanitizers' allocator keeps
// its own, so there this reads 0 and the heap bounds hold trivially).
size_t heapInUse() { return mallinfo2().uordblks; }

// The body of a MENU chunk (no version marker) with objectId idBase and n
// children straight below it: ACTN chunks of 12 bytes (an objectId each), or
// MEDS chunks of 8 bytes whose fields are read from the headers behind them,
// the last one whole so that its fields lie within the chunk.
fx::ByteVec flatMenuBody(const std::string& kind, uint32_t n, uint32_t idBase = 1) {
    fx::Bytes b;
    b.le64(0).le32(idBase).le32(0xFFFFFFFFu).le32(0);
    for (uint32_t i = 0; i < n; ++i) {
        if (kind == "ACTN")
            b.text("ACTN").le32(4).le32(idBase + 1 + i);
        else
            b.text("MEDS").le32(0);
    }
    if (kind == "MEDS") b.text("MEDS").le32(16).le32(idBase + 1 + n).le32(0).le64(0);
    return b.vec();
}

// A title and a menu RIFF holding the MENU chunks with these bodies.
fx::ByteVec fileWithMenus(const std::vector<fx::ByteVec>& bodies) {
    std::vector<fx::Item> menus;
    for (const fx::ByteVec& body : bodies) menus.push_back(fx::chunk("MENU", body));
    return fx::build({fx::title().riff(), fx::menuRiff(menus)});
}

// The whole chunk: header and body.
fx::ByteVec menuChunkBytes(const fx::ByteVec& body) {
    return fx::Bytes().text("MENU").le32(static_cast<uint32_t>(body.size())).append(body).vec();
}

// Counts what the reader takes.
struct CountingGate : MenuMemoryGate {
    bool take(uint64_t bytes) override {
        if (bytes > limit - taken) return false;
        taken += bytes;
        return true;
    }
    uint64_t bytesPerNode() const override { return MenuValidator::BYTES_PER_NODE; }
    uint64_t limit = ~uint64_t{0};
    uint64_t taken = 0;
};

struct FlatShape {
    const char* kind;
    uint32_t bytesPerNode;  // of the file
};
const FlatShape FLAT_SHAPES[] = {{"ACTN", 12}, {"MEDS", 8}};

// A node, its slot in its parent's list and its validator entry take at most
// this many times the node's bytes: well below the check's ceiling of 16
// times the file's length.
const double MAX_BYTES_PER_FILE_BYTE = 12.0;

TEST(MenuBounds, ATreeAndItsValidationTakeAFewTimesTheChunksBytesAtAnySize) {
    for (const FlatShape& shape : FLAT_SHAPES) {
        SCOPED_TRACE(shape.kind);
        double ratios[2] = {0, 0};
        const uint32_t sizes[2] = {50000, 200000};
        for (int s = 0; s < 2; ++s) {
            const fx::ByteVec chunk = menuChunkBytes(flatMenuBody(shape.kind, sizes[s]));
            const size_t before = heapInUse();
            size_t used = 0;
            {
                std::unique_ptr<MenuNode> tree(MenuChunkUtility::parseMenu(chunk.data(), chunk.size()));
                ASSERT_TRUE(tree);
                ASSERT_EQ(tree->getChildCount(), static_cast<int32_t>(sizes[s] + (shape.kind[1] == 'E' ? 1 : 0)));
                UploadMenuValidator validator;
                validator.setMaxLogLength(4096);
                // Children of these kinds are not allowed below the manager.
                EXPECT_FALSE(validator.validateNode(tree.get(), true));
                used = heapInUse() - before;
            }
            ratios[s] = static_cast<double>(used) / chunk.size();
            EXPECT_LE(ratios[s], MAX_BYTES_PER_FILE_BYTE) << used / sizes[s] << " bytes per node";
        }
        // No faster than the bytes: the larger menu costs no more per byte.
        EXPECT_LE(ratios[1], ratios[0] * 1.05 + 0.01);
    }
}

TEST(MenuBounds, TheReaderChargesEveryNodeItBuildsAndRefusesPastItsGate) {
    for (const FlatShape& shape : FLAT_SHAPES) {
        SCOPED_TRACE(shape.kind);
        const fx::ByteVec chunk = menuChunkBytes(flatMenuBody(shape.kind, 100000));
        CountingGate gate;
        const size_t before = heapInUse();
        {
            std::unique_ptr<MenuNode> tree(MenuChunkUtility::parseMenu(chunk.data(), chunk.size(), &gate));
            ASSERT_TRUE(tree);
            // What the tree takes is within what was charged for it.
            if (before) {
                EXPECT_LE(heapInUse() - before, gate.taken);
            }
        }
        EXPECT_LE(static_cast<double>(gate.taken) / chunk.size(), MAX_BYTES_PER_FILE_BYTE);
        // One byte short of what it needs: refused, and nothing stays behind.
        for (uint64_t limit : {gate.taken - 1, gate.taken / 2, uint64_t{0}}) {
            CountingGate small;
            small.limit = limit;
            std::wstring message;
            try {
                delete MenuChunkUtility::parseMenu(chunk.data(), chunk.size(), &small);
            } catch (const MenuException& e) {
                message = e.getMessage();
            }
            EXPECT_EQ(message.rfind(L"MenuChunkUtility::parseChunk the menu tree needs more memory than the check "
                                    L"allows for this file at offset : ",
                                    0),
                      0u)
                << limit;
            EXPECT_LE(heapInUse(), before + 4096);
        }
        // Exactly what it needs: read.
        CountingGate exact;
        exact.limit = gate.taken;
        std::unique_ptr<MenuNode> tree(MenuChunkUtility::parseMenu(chunk.data(), chunk.size(), &exact));
        EXPECT_TRUE(tree);
    }
}

TEST(MenuBounds, StructureLinesPastTheLogLimitAreCountedAsWhenLogged) {
    // A manager with two actions (not allowed below it) sharing the id -70:
    // two "Unexpected child" lines of 49 characters, then one "Non-unique"
    // line of 34. A line is logged while its length + the log's + 1 is below
    // the limit; every line counts.
    const std::wstring unexpected = L"Unexpected child node of ZyphMediaManager: Action";
    const std::wstring repeated = L"Non-unique objectId on Action: -70";
    ASSERT_EQ(unexpected.size(), 49u);
    ASSERT_EQ(repeated.size(), 34u);
    const std::wstring one = unexpected + L"\n\r";
    struct Case {
        uint32_t limit;
        std::wstring log;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, one + one + repeated + L"\n\r"},
        {51 + 51 + 34 + 2, one + one + repeated + L"\n\r"},
        {51 + 51 + 34 + 1, one + one},
        {51, one},
        // The shorter line still fits in an empty log, until it does not.
        {50, repeated + L"\n\r"},
        {36, repeated + L"\n\r"},
        {35, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ZyphMediaManager root;
        for (int k = 0; k < 2; ++k) {
            auto* action = new Action();
            action->setObjectId(-70);
            root.addChild(action);
            action->setParent(&root);
        }
        UploadMenuValidator validator;
        validator.setMaxLogLength(c.limit);
        validator.checkStructure(&root);
        EXPECT_EQ(validator.getMessage(), c.log);
        EXPECT_EQ(validator.getErrorCount(), 3);
    }
}

struct Probe : MenuObjectTestBase {};

TEST(MenuBounds, TreesAreKeptBetweenTestsWithinTheTablesBudgetAndReadAgainWhenDropped) {
    // 1,000 MENU chunks of 200 actions each (2.4 MB): their trees together
    // take more than the tables' budget of 4 times the file's length.
    const uint32_t chunks = 1000, actions = 200;
    std::vector<fx::ByteVec> bodies;
    for (uint32_t k = 0; k < chunks; ++k) bodies.push_back(flatMenuBody("ACTN", actions, k * 1000));
    Parsed p(checks::writeScratch(fileWithMenus(bodies)));
    ASSERT_TRUE(p.root());
    std::vector<ZKVObject*> menus;
    p.root()->findAll(ZKV_MENU_CHUNK, menus);
    ASSERT_EQ(menus.size(), chunks);
    const uint64_t budget = tableBudgetFor(p.root()->getSize());

    p.file->beginCheck();
    const uint64_t tree = checkMemoryTaken(p.root());  // the chunk tree's share, counted from the start
    Probe first, second;
    const size_t before = heapInUse();
    std::vector<const MenuNode*> trees;
    for (ZKVObject* chunk : menus) {
        const MenuNode* tree = first.menuTreeOf(chunk);
        ASSERT_TRUE(tree);
        trees.push_back(tree);
    }
    // The kept trees within the budget, and one more that is not kept; the
    // cache's own entries (a few hundred bytes a chunk) besides.
    const size_t slack = 512 * chunks;
    if (before) {
        EXPECT_LE(heapInUse() - before, budget + slack);
    }
    EXPECT_LE(checkMemoryTaken(p.root()) - tree, budget + 100 * actions);

    // The first tree was kept: every test gets that one.
    EXPECT_EQ(second.menuTreeOf(menus[0]), trees[0]);
    // One that was dropped is read again, as the file holds it.
    for (uint32_t k : {chunks - 2, chunks - 1, 0u, chunks / 2}) {
        const MenuNode* tree = second.menuTreeOf(menus[k]);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->getObjectId(), static_cast<int32_t>(k * 1000));
        EXPECT_EQ(tree->getChildCount(), static_cast<int32_t>(actions));
        EXPECT_EQ(tree->getChild(actions - 1)->getObjectId(), static_cast<int32_t>(k * 1000 + actions));
    }
    if (before) {
        EXPECT_LE(heapInUse() - before, budget + slack);
    }
    p.file->endCheck();
}

// The records of the menu rows (3-9) run one after the other in one check of
// the file, with the tables' budget free or all taken beforehand.
std::vector<std::vector<ZKVError>> menuRowRecords(const std::string& path, bool budgetTaken) {
    Parsed p(path);
    std::vector<std::vector<ZKVError>> rows;
    if (!p.root()) return rows;
    p.file->beginCheck();
    if (budgetTaken) {
        EXPECT_TRUE(takeTableMemory(p.root(), tableBudgetFor(p.root()->getSize())));
    }
    for (int row = 2; row <= 8; ++row) {
        std::unique_ptr<ZKVTestObject> test(TestTable[row].factory());
        test->setName(TestTable[row].title);
        test->setSeverity(TestTable[row].severity);
        test->setProfile(PROFILE_HOME_THEATER);
        std::vector<ZKVError*> results;
        test->runTest(p.root(), results);
        rows.emplace_back();
        for (ZKVError* e : results) {
            rows.back().push_back(*e);
            delete e;
        }
    }
    p.file->endCheck();
    return rows;
}

TEST(MenuBounds, MenuRowsGiveTheSameRecordsWhetherTreesAreKeptOrReadAgain) {
    // A valid menu: every menu row passes, however the tree is had.
    const std::string path = checks::writeScratch(fx::validMenuFile().assemble().bytes);
    const auto kept = menuRowRecords(path, false);
    const auto readAgain = menuRowRecords(path, true);
    ASSERT_EQ(kept.size(), 7u);
    ASSERT_EQ(readAgain.size(), 7u);
    for (size_t row = 0; row < kept.size(); ++row) {
        SCOPED_TRACE(row + 3);
        ASSERT_EQ(kept[row].size(), 1u);
        EXPECT_EQ(kept[row][0].getMessage(), L"Test Passed");
        ASSERT_EQ(readAgain[row].size(), 1u);
        EXPECT_EQ(readAgain[row][0].getMessage(), L"Test Passed");
        EXPECT_EQ(readAgain[row][0].getLevel(), ERROR_LEVEL_PASSED);
    }
}

TEST(MenuBounds, AMenuWhoseTreeWouldPassTheCeilingFailsWithOneRecordAndGivesBackItsMemory) {
    const fx::ByteVec body = flatMenuBody("ACTN", 50000);
    Parsed p(checks::writeScratch(fileWithMenus({body})));
    ASSERT_TRUE(p.root());
    std::vector<ZKVObject*> menus;
    p.root()->findAll(ZKV_MENU_CHUNK, menus);
    ASSERT_EQ(menus.size(), 1u);
    // What the chunk's bytes and its tree take from the ceiling.
    const fx::ByteVec chunk = menuChunkBytes(body);
    CountingGate gate;
    delete MenuChunkUtility::parseMenu(chunk.data(), chunk.size(), &gate);
    const uint64_t need = MenuNode::heapBlockBytes(chunk.size()) + gate.taken;
    const uint64_t ceiling = memoryCeilingFor(p.root()->getSize());
    ASSERT_GT(ceiling, need);
    ASSERT_EQ(chunk.size(), 600028u);  // 28 bytes of the manager, 12 an action

    struct Case {
        uint64_t room;
        int code;
        const wchar_t* why;  // how the reader's message begins
    };
    const wchar_t* const treeTooLarge =
        L"MenuChunkUtility::parseChunk the menu tree needs more memory than the check allows for this file at offset : ";
    // With room for it the tree is read and validated (its actions are not
    // allowed below the manager); one byte less and the read is refused;
    // with no room for the chunk's bytes they are not even read.
    const Case cases[] = {{need, 12002, nullptr},
                          {need - 1, 12001, treeTooLarge},
                          {need / 2, 12001, treeTooLarge},
                          {1000, 12001,
                           L"MenuChunkUtility::parseMenu the menu chunk needs more memory than the check allows for this "
                           L"file : 600028 bytes\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        p.file->beginCheck();
        // What the rest of the check holds, the chunk tree's share included.
        const uint64_t others = ceiling - c.room;
        ASSERT_TRUE(takeCheckMemory(p.root(), others - checkMemoryTaken(p.root())));
        const size_t before = heapInUse();
        std::unique_ptr<ZKVTestObject> test(MenuModelTest::create());
        test->setName(L"T");
        test->setSeverity(ERROR_LEVEL_ERROR);
        std::vector<ZKVError*> results;
        EXPECT_EQ(test->runTest(p.root(), results), ERROR_LEVEL_ERROR);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_EQ(results[0]->getCode(), c.code);
        if (c.code == 12001) {
            const uint64_t at = menus[0]->getOffset();
            const std::wstring lead = L"unable to parse MENU at : 0x" + std::wstring(zkv::formatW(L"%I64x(%I64i) ", at, at));
            EXPECT_EQ(results[0]->getMessage().rfind(lead + c.why, 0), 0u)
                << std::string(results[0]->getMessage().begin(), results[0]->getMessage().end());
            // All it took is given back.
            EXPECT_EQ(checkMemoryTaken(p.root()), others);
            if (before) {
                EXPECT_LE(heapInUse(), before + 64 * 1024);
            }
        }
        for (ZKVError* e : results) delete e;
        p.file->endCheck();
    }
}

}  // namespace
