// Resource bounds: whatever its fields say, a file costs stack, memory and
// time in proportion to the bytes it holds. Deep nesting is refused at a
// fixed depth with an error record; sizes near 4 GB in a small file and huge
// counts of tiny items finish quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"
#include "fixture/Fixture.h"
#include "fixture/MenuWriter.h"
#include "fuzz/CheckHarness.h"
#include "menu/MenuChunkUtility.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far above what a linear walk of the inputs below needs, far below what a
// walk driven by their size fields, or one quadratic in their items, takes.
const double TIME_LIMIT_SECONDS = 10.0;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ParsedFile {
    zkvharness::MemFile file;
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root;
    int result = 1;
};

std::unique_ptr<ParsedFile> parse(const std::vector<uint8_t>& bytes) {
    auto p = std::make_unique<ParsedFile>();
    if (!p->file.assign(bytes)) return p;
    p->root.reset(openZKVFile(p->file.path()));
    if (p->root) p->result = p->root->parse();
    return p;
}

// The deepest node of the tree and whether it carries an error record,
// found without recursion.
struct Deepest {
    int depth = 0;
    bool hasError = false;
};

Deepest deepestNode(ZKVObject* root) {
    Deepest d;
    std::vector<std::pair<ZKVObject*, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        if (depth > d.depth) {
            d.depth = depth;
            d.hasError = false;
            for (const ZKVError& m : node->getMessages())
                if (m.getLevel() == ERROR_LEVEL_ERROR) d.hasError = true;
        }
        for (ZKVObject* child : node->getChildren()) todo.push_back({child, depth + 1});
    }
    return d;
}

// A menu RIFF holding `pairs` levels of LIST QMNU { MRIF "AVI " { ... } },
// written front to back with the sizes each level needs (24 bytes a pair).
std::vector<uint8_t> nestedMenuAvis(uint32_t pairs) {
    fx::Bytes b;
    b.text("RIFF").le32(4 + 24 * pairs).text("MENU");
    for (uint32_t k = 0; k < pairs; ++k) {
        uint32_t inner = 24 * (pairs - k - 1);
        b.text("LIST").le32(16 + inner).text("QMNU");
        b.text("MRIF").le32(4 + inner).text("AVI ");
    }
    return b.vec();
}

void expectCleanCheck(const std::vector<uint8_t>& bytes, int expectedStatus) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.assign(bytes));
    Clock::time_point start = Clock::now();
    zkvharness::CheckOutcome outcome = zkvharness::checkFile(file.path());
    EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(outcome.status, expectedStatus);
}

TEST(ResourceBounds, DeepNestingIsRefusedAtTheDepthLimitWithAnErrorRecord) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // 100,000 LISTs of type hdrl, each the only item of the one before.
        {"hdrl lists", fx::build(fx::riff("AVI ", {fx::deepLists(100000, "hdrl")}))},
        // MRIF and QMNU lists taking turns, 50,000 of each.
        {"menu avis", nestedMenuAvis(50000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::time_point start = Clock::now();
        auto p = parse(c.bytes);
        ASSERT_TRUE(p->root);
        EXPECT_EQ(p->result, -2);
        Deepest d = deepestNode(p->root.get());
        EXPECT_EQ(d.depth, ZKV_MAX_NESTING + 1);
        EXPECT_TRUE(d.hasError);
        p.reset();
        EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
        expectCleanCheck(c.bytes, 2);
    }
}

// `pairs` levels of two items each: P_i holds nothing but the header of C_i,
// and C_i runs to the end of the bytes, so that C_i's items (P_i+1, P_i+2,
// ...) lie past the end of P_i, where P_i's parent goes on reading them too.
// Read literally, the work doubles with every level (2^30 here).
std::vector<uint8_t> overrunningLists(uint32_t pairs) {
    fx::Bytes ladder;
    for (uint32_t i = 0; i < pairs; ++i) {
        ladder.text("LIST").le32(16).text("hdrl");
        ladder.text("LIST").le32(4 + 24 * (pairs - i - 1)).text("hdrl");
    }
    fx::Bytes hdrl = fx::Bytes().text("LIST").le32(static_cast<uint32_t>(4 + ladder.size())).text("hdrl").append(ladder);
    return fx::Bytes().text("RIFF").le32(static_cast<uint32_t>(4 + hdrl.size())).text("AVI ").append(hdrl).vec();
}

// The same shape of MENU chunks: MDIA chunks (an objectId each) under a MENU chunk.
std::vector<uint8_t> overrunningMenuChunks(uint32_t pairs) {
    fx::Bytes ladder;
    for (uint32_t i = 0; i < pairs; ++i) {
        ladder.text("MDIA").le32(16).le32(100 + 2 * i);
        ladder.text("MDIA").le32(4 + 24 * (pairs - i - 1)).le32(101 + 2 * i);
    }
    fx::Bytes fields = fx::Bytes().le64(0).le32(1).le32(2).le32(0);
    return fx::Bytes().text("MENU").le32(static_cast<uint32_t>(fields.size() + ladder.size())).append(fields).append(ladder).vec();
}

bool hasRecord(ZKVObject* root, int level, int code) {
    std::vector<ZKVObject*> todo{root};
    while (!todo.empty()) {
        ZKVObject* node = todo.back();
        todo.pop_back();
        for (const ZKVError& m : node->getMessages())
            if (m.getLevel() == level && m.getCode() == code) return true;
        for (ZKVObject* child : node->getChildren()) todo.push_back(child);
    }
    return false;
}

TEST(ResourceBounds, ContainersOverrunningTheirParentsAreNotReadAgainAndAgain) {
    std::vector<uint8_t> lists = overrunningLists(30);
    Clock::time_point start = Clock::now();
    auto p = parse(lists);
    ASSERT_TRUE(p->root);
    EXPECT_EQ(p->result, -2);
    EXPECT_TRUE(hasRecord(p->root.get(), ERROR_LEVEL_ERROR, -2));
    // No more nodes than the bytes have room for.
    std::vector<ZKVObject*> all;
    p->root->findAll(ZKV_HDRL, all);
    EXPECT_LE(all.size(), lists.size() / 8 + 2);
    p.reset();
    EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    expectCleanCheck(lists, 2);

    std::vector<uint8_t> menu = overrunningMenuChunks(30);
    start = Clock::now();
    EXPECT_THROW(delete MenuChunkUtility::parseMenu(menu.data(), menu.size()), MenuException);
    EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
}

// A title whose last item claims nearly 4 GB, with the RIFF's size grown to
// hold it: the parse accepts the file and every test sees a size field far
// beyond the bytes present.
std::vector<uint8_t> titleEndingInHugeItem(bool withIndex) {
    fx::Title t = fx::title(fx::TitleSpec());
    std::vector<fx::Item> parts{t.hdrl(), t.moviList()};
    if (withIndex) parts.push_back(t.idx1);
    fx::Image image = fx::assemble(fx::riff("AVI ", parts).label("riff"));
    const fx::Placement& last = image.at(withIndex ? "idx1" : "movi");
    const uint32_t huge = 0xFFFF0000u;
    image.setSize(withIndex ? "idx1" : "movi", huge);
    image.setSize("riff", static_cast<uint32_t>(last.dataPos + huge - image.at("riff").dataPos));
    return image.bytes;
}

TEST(ResourceBounds, HugeIndexOrMoviInASmallFileFinishesQuickly) {
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "idx1" : "movi");
        std::vector<uint8_t> bytes = titleEndingInHugeItem(withIndex);
        expectCleanCheck(bytes, 0);
        auto p = parse(bytes);
        ASSERT_EQ(p->result, 0);
        Clock::time_point start = Clock::now();
        zkvharness::exerciseReaders(p->root.get());
        std::vector<ZKVObject*> indexes;
        p->root->findAll(ZKV_IDX1, indexes);
        for (ZKVObject* index : indexes) {
            uint64_t position = 0;
            uint32_t count = 0;
            // Far more entries than the file holds: the walk ends with the bytes.
            EXPECT_EQ(findIndexEntry(100000000u, index, "00dc", position, count), nullptr);
            EXPECT_LE(position, p->root->getSize());
        }
        EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    }
}

TEST(ResourceBounds, ManyTinyItemsFinishInTimeProportionalToTheFile) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // 20,000 one-byte video frames, each with its index entry.
    fx::TitleSpec frames;
    frames.frames = 20000;
    frames.keyframeBytes = 1;
    frames.frameBytes = 1;
    // 4,000 stream lists in one header list.
    fx::Title streams = fx::title(fx::TitleSpec());
    streams.streams.assign(4000, fx::xvidVideo());
    // 50,000 empty JUNK chunks in the title RIFF.
    fx::Title junk = fx::title(fx::TitleSpec());
    junk.extra.assign(50000, fx::junk(0));
    const Case cases[] = {
        {"frames", fx::build(fx::title(frames).riff())},
        {"stream lists", fx::build(streams.riff())},
        {"junk chunks", fx::build(junk.riff())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCleanCheck(c.bytes, 0);
        Clock::time_point start = Clock::now();
        auto p = parse(c.bytes);
        EXPECT_EQ(p->result, 0);
        zkvharness::exerciseReaders(p->root.get());
        EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    }
}

// One select container of 7,000 plays shared by 2,200 buttons: 15 million
// findings of the menu model test from a MENU chunk of 230 kB.
TEST(ResourceBounds, AMenuWhoseFindingsGrowWithTheSquareOfItsSize) {
    std::vector<uint8_t> chunk = fx::menuWithSharedSelect(7000, 2200).write();
    expectCleanCheck(fx::build({fx::title().riff(), fx::menuRiff({fx::chunk("MENU", fx::ByteVec(chunk.begin() + 8,
                                                                                              chunk.end()))})}),
                     0);
}

}  // namespace
