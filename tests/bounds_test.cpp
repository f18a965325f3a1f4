// Resource bounds: whatever its fields say, a file costs stack, memory and
// time in proportion to the bytes it holds. Deep nesting is refused at a
// fixed depth with an error record; sizes near 4 GB in a small file and huge
// counts of tiny items finish quickly.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <vector>

#include <unistd.h>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/VetterImpl.h"
#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"
#include "fixture/Fixture.h"
#include "fixture/MenuWriter.h"
#include "fuzz/CheckHarness.h"
// After the harness, whose helpers have names of their own for the same walks.
#include "checks/ContainerWalks.h"
#include "checks/HeaderCountTests.h"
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

// The same shape of MENU chunks under a MENU chunk: MDIA chunks (an objectId
// each), or chunks of another kind with fieldBytes bytes of zero fields.
std::vector<uint8_t> overrunningMenuChunks(uint32_t pairs, const char* fourcc = "MDIA", uint32_t fieldBytes = 4) {
    const uint32_t pair = 2 * (8 + fieldBytes);
    fx::Bytes ladder;
    for (uint32_t i = 0; i < pairs; ++i) {
        ladder.text(fourcc).le32(fieldBytes + 8 + fieldBytes);
        if (fieldBytes == 4) ladder.le32(100 + 2 * i); else ladder.zeros(fieldBytes);
        ladder.text(fourcc).le32(fieldBytes + pair * (pairs - i - 1));
        if (fieldBytes == 4) ladder.le32(101 + 2 * i); else ladder.zeros(fieldBytes);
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

    // MENU chunks: small chunks read again and again run into the bound on
    // their number (a chunk a header, 748 / 8 of them here); larger ones into
    // the bound on the bytes decoded (4 times the bytes given) long before.
    struct MenuCase {
        const char* label;
        std::vector<uint8_t> bytes;
        std::wstring message;
    };
    const MenuCase menus[] = {
        // 30 pairs of MDIA chunks, 748 bytes: the 94th chunk read is a copy
        // of the first chunk of the 29th pair, at 28 + 24 * 28.
        {"chunks", overrunningMenuChunks(30),
         L"MenuChunkUtility::parseChunk more chunks than 748 bytes can hold at offset : 700\n"},
        // 12 pairs of BMEN chunks (32 bytes of fields), 988 bytes: decoding
        // passes 3952 bytes at the id of a copy of the last pair's first
        // chunk, at 28 + 80 * 11.
        {"bytes", overrunningMenuChunks(12, "BMEN", 32),
         L"MenuChunkUtility decoded more than 3952 bytes (4 times the 988 bytes of the menu chunk) at offset : 908\n"},
    };
    for (const MenuCase& c : menus) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.bytes.size(), c.label[0] == 'c' ? 748u : 988u);
        std::wstring message = L"<no exception>";
        try {
            delete MenuChunkUtility::parseMenu(c.bytes.data(), c.bytes.size());
        } catch (const MenuException& e) {
            message = e.getMessage();
        }
        EXPECT_EQ(message, c.message);
    }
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
    expectCleanCheck(
        fx::build({fx::title().riff(), fx::menuRiff({fx::menuItem(fx::menuWithSharedSelect(7000, 2200))})}), 0);
}

// Bytes of the heap in use (glibc's count; the sanitizers' allocator keeps
// its own, so there this reads 0 and the byte bounds below hold trivially).
size_t heapInUse() { return mallinfo2().uordblks; }

TEST(ResourceBounds, EveryParsedItemCostsAFixedFewBytesWhateverItsLogLines) {
    // 200,000 empty JUNK chunks (8 bytes each) in a title RIFF (a node and a
    // log line each) and at the top of the file (a node, the top-level
    // warning and a log line each): within 20 times the item's 8 bytes.
    const size_t items = 200000;
    fx::Title title = fx::title(fx::TitleSpec());
    title.extra.assign(items, fx::junk(0));
    std::vector<fx::Item> top{fx::title(fx::TitleSpec()).riff()};
    top.insert(top.end(), items, fx::junk(0));
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t lines;
    };
    const Case cases[] = {
        {"in a title", fx::build(title.riff()), 1},
        {"at the top", fx::build(top), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = heapInUse();
        auto p = parse(c.bytes);
        ASSERT_EQ(p->result, 0);
        const size_t used = heapInUse() - before;
        std::vector<ZKVObject*> junk;
        p->root->findAll(ZKV_JUNK, junk);
        ASSERT_EQ(junk.size(), items);
        for (ZKVObject* node : junk) ASSERT_EQ(node->getMessageCount(), c.lines);
        EXPECT_LE(used, 20 * 8 * items) << used / items << " bytes per item";
        // Formatted when asked, the lines read as the parser wrote them.
        ZKVObject* last = junk.back();
        std::vector<ZKVError> lines = last->getMessages();
        EXPECT_EQ(lines.back().getMessage(), zkv::formatW(L"Junk Chunk - Offset: 0x%I64x(%I64i) Size: 0x0(0)",
                                                         last->getOffset(), last->getOffset()));
        if (c.lines == 2) {
            EXPECT_EQ(lines[0].getMessage(), L"Warning: Junk Chunk detected at top most file level");
        }
    }
}

// A title, a menu RIFF and `count` empty titles.
std::vector<uint8_t> manyTitles(uint32_t count) {
    std::vector<fx::Item> top{fx::title(fx::TitleSpec()).riff(), fx::riff("MENU", {})};
    for (uint32_t i = 0; i < count; ++i) top.push_back(fx::riff("AVI ", {}));
    return fx::build(top);
}

TEST(ResourceBounds, TitleLookupsOfAReportAreLinearInTheTitles) {
    // Walking the i-th titles of the information tree looks at each child a
    // few times, not once per title asked.
    for (uint32_t count : {1000u, 4000u}) {
        SCOPED_TRACE(count);
        zkvharness::MemFile file;
        ASSERT_TRUE(file.assign(manyTitles(count)));
        VetterImpl impl;
        ASSERT_EQ(impl.Initialize(file.path().c_str()), Vetter::VETTER_OK);
        ZKVFileInfo* info = impl.getInfo();
        ASSERT_NE(info, nullptr);
        const uint64_t start = ZKVInfoNode::kindLookupSteps();
        int titles = 0;
        for (int i = 0; i < info->getTitleCount(); ++i) titles += info->getTitle(i) != nullptr;
        EXPECT_EQ(titles, static_cast<int>(count) + 1);
        impl.infoReport();
        char fourcc[5];
        int width = 0, height = 0;
        impl.GetConversionStats(fourcc, width, height);
        const uint64_t children = info->getChildren().size();
        EXPECT_LE(ZKVInfoNode::kindLookupSteps() - start, 4 * children);
    }
}

// K menu AVIs, each an empty 'movi' list and an index that runs from its own
// place to the end of the menu RIFF: over the headers of the later ones and a
// region of T entries that name no stream. Read literally, rows 15 and 17
// make a record per entry of every index, about K x T.
std::vector<uint8_t> overlappingMenuIndexes(uint32_t k, uint32_t t) {
    const uint32_t unit = 44;                // LIST QMNU, MRIF, LIST movi, idx1 header
    const uint32_t region = 12 + 16 * t;     // LIST "zzzz" and the entries
    fx::Bytes b;
    b.text("RIFF").le32(4 + unit * k + region).text("MENU");
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t behind = unit * (k - i - 1) + region;  // behind this idx1 header
        b.text("LIST").le32(36).text("QMNU");
        b.text("MRIF").le32(4 + 12 + 8 + behind).text("AVI ");
        b.text("LIST").le32(4).text("movi");
        b.text("idx1").le32(behind);
    }
    b.text("LIST").le32(4 + 16 * t).text("zzzz");
    for (uint32_t i = 0; i < t; ++i) b.text("XXXX").le32(0).le32(0).le32(0);
    return b.vec();
}

TEST(ResourceBounds, OverlappingMenuIndexesMakeRecordsUpToTheCapsOnly) {
    const uint32_t k = 1000, t = 5000;
    std::vector<uint8_t> bytes = overlappingMenuIndexes(k, t);
    ASSERT_LT(bytes.size(), 130000u);
    std::string path = checks::writeScratch(bytes);
    Clock::time_point start = Clock::now();
    checks::Records row15 = checks::runOn(new IndexTrackTest(), path);
    checks::Records row17 = checks::runOn(new MoviIndexCountTest(), path);
    EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    // Both fail, each with its first records of the per-entry code only.
    EXPECT_EQ(row15.result, ERROR_LEVEL_ERROR);
    EXPECT_EQ(row17.result, ERROR_LEVEL_ERROR);
    EXPECT_EQ(capnotice::findings(row15.list, 24003).size(), TestLog::MAX_RECORDS_PER_CODE_PER_RUN);
    EXPECT_EQ(capnotice::findings(row17.list, 26004).size(), TestLog::MAX_RECORDS_PER_CODE_PER_RUN);
    // Index i claims its entries up to the end of the menu RIFF (a part
    // entry counts as one), every one a finding. The first nine AVIs keep
    // 100 records each and note the rest; the tenth fills the run's cap, which
    // notes every finding after it.
    auto claimedBy = [&](uint32_t i) { return (44ull * (k - i - 1) + 12 + 16ull * t + 15) / 16; };
    const uint32_t full = TestLog::MAX_RECORDS_PER_CODE_PER_RUN / TestLog::MAX_RECORDS_PER_CODE;
    unsigned long long pastRunCap = claimedBy(full - 1) - TestLog::MAX_RECORDS_PER_CODE;
    for (uint32_t i = full; i < k; ++i) pastRunCap += claimedBy(i);
    for (const checks::Records* row : {&row15, &row17}) {
        const int code = row == &row15 ? 24003 : 26004;
        std::vector<std::wstring> expected, noted;
        for (uint32_t i = 0; i + 1 < full; ++i) expected.push_back(capnotice::ofScope(claimedBy(i) - 100));
        for (const ZKVError& e : capnotice::notices(row->list, code)) noted.push_back(e.getMessage());
        // The walks end once they have read what a check may read outside
        // the tables (engine/CheckBudget.h): the run's notice counts the
        // findings up to there, some of the pastRunCap a whole walk finds.
        ASSERT_EQ(noted.size(), expected.size() + 1) << code;
        const std::wstring run = noted.back();
        noted.pop_back();
        EXPECT_EQ(noted, expected) << code;
        const unsigned long long counted = std::stoull(run.substr(0, run.find(L' ')));
        EXPECT_EQ(run, capnotice::ofRun(counted)) << code;
        EXPECT_GT(counted, 0u) << code;
        EXPECT_LT(counted, pastRunCap) << code;
    }
    EXPECT_EQ(row15.list.size(), TestLog::MAX_RECORDS_PER_CODE_PER_RUN + full);
    // 26005 once per menu AVI: one record per RIFF, not per entry.
    EXPECT_EQ(row17.list.size(), TestLog::MAX_RECORDS_PER_CODE_PER_RUN + full + k);
    expectCleanCheck(bytes, 0);
}

TEST(ResourceBounds, IndexOverASparseHoleMakesRecordsUpToTheCapOnly) {
    // A title whose index stands last and claims 16 MiB, which the file
    // holds as a hole: a million entries of zeros.
    fx::Title title = fx::title(fx::TitleSpec());
    fx::Image image = fx::assemble(fx::riff("AVI ", title.parts()).label("riff"));
    const fx::Placement& idx = image.at("idx1");
    const uint32_t claimed = 16u << 20;
    const uint64_t held = idx.dataSize / 16;  // the title's own entries, all good
    image.setSize("idx1", claimed);
    image.setSize("riff", static_cast<uint32_t>(idx.dataPos - image.at("riff").dataPos) + claimed);
    std::string path = checks::writeScratch(image.bytes);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(idx.dataPos + claimed)), 0);
    Clock::time_point start = Clock::now();
    checks::Records row17 = checks::runOn(new MoviIndexCountTest(), path);
    EXPECT_LT(secondsSince(start), TIME_LIMIT_SECONDS);
    EXPECT_EQ(row17.result, ERROR_LEVEL_ERROR);
    // Every entry of zeros is a finding: 100 records, the notice of the
    // rest, and the count.
    capnotice::expectCapped(row17.list, 26004, TestLog::MAX_RECORDS_PER_CODE,
                            claimed / 16 - held - TestLog::MAX_RECORDS_PER_CODE);
    EXPECT_EQ(row17.list.back().getCode(), 26005);
    EXPECT_EQ(row17.list.size(), TestLog::MAX_RECORDS_PER_CODE + 2);
    // Entries of zeros name stream 0, which the title has.
    EXPECT_TRUE(checks::runOn(new IndexTrackTest(), path).passed());
    checks::Check whole = checks::checkFile(path);
    EXPECT_EQ(whole.status, Vetter::VETTER_OK);
    EXPECT_FALSE(whole.pass);
    EXPECT_LE(whole.records.size(), 200u);
}

}  // namespace
