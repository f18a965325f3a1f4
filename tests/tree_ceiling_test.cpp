// The chunk tree's memory ceiling: the parser makes no node once the nodes it
// made (PARSE_NODE_BYTES each) would pass it. The tree made so far is kept
// and accepted, the container where the parse stopped carries the error,
// and the file size row reports it (11003), so the file fails after row 2.
// The ceiling is set small here through the test hook; a file just within it
// and one node over it sit on either side.
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "checks/ChunkOrderTests.h"
#include "fuzz/CheckHarness.h"

using namespace checks;

namespace {

const wchar_t* const ORDER_ROW = L"Check top level chunk order";
const wchar_t* const SIZE_ROW = L"File size does not exceed 4GB.";

// Sets the tree's ceiling for the life of the object.
struct TreeCeiling {
    explicit TreeCeiling(uint64_t bytes) { ZKVFileObject::setTreeCeilingForTests(bytes); }
    ~TreeCeiling() { ZKVFileObject::setTreeCeilingForTests(0); }
};

// The nodes below the root in pre-order, without recursion.
std::vector<ZKVObject*> preOrder(ZKVObject* root) {
    std::vector<ZKVObject*> out;
    std::vector<ZKVObject*> todo(root->getChildren().rbegin(), root->getChildren().rend());
    while (!todo.empty()) {
        ZKVObject* node = todo.back();
        todo.pop_back();
        out.push_back(node);
        todo.insert(todo.end(), node->getChildren().rbegin(), node->getChildren().rend());
    }
    return out;
}

// Every message of the given code in the tree (the file node's included).
std::vector<std::pair<ZKVObject*, ZKVError>> messagesOf(ZKVObject* root, int code) {
    std::vector<std::pair<ZKVObject*, ZKVError>> out;
    std::vector<ZKVObject*> nodes = preOrder(root);
    nodes.insert(nodes.begin(), root);
    for (ZKVObject* node : nodes)
        for (const ZKVError& m : node->getMessages())
            if (m.getCode() == code) out.push_back({node, m});
    return out;
}

std::wstring ceilingMessage(const std::wstring& tag, uint64_t offset, uint64_t nodes, uint64_t ceiling) {
    return L"Too many chunks for the memory of a check - Tag:" + tag + L"  Offset: " + positionPair(offset) +
           L"  Chunks: " + std::to_wstring(nodes) + L"  Ceiling: " + positionPair(ceiling);
}

// A title of video and MP3 audio with `junks` empty JUNK chunks after its index.
fx::Image titleWithJunk(int junks, std::vector<fx::Item> after = {}) {
    fx::TitleSpec spec;
    spec.frames = 10;
    spec.audio = {fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    for (int k = 0; k < junks; ++k) t.extra.push_back(fx::chunk("JUNK"));
    std::vector<fx::Item> top{t.riff().label("riff")};
    for (fx::Item& item : after) top.push_back(std::move(item));
    return fx::assemble(top);
}

// The nodes an unbounded parse makes of the file.
size_t nodesOfFile(const std::string& path) {
    Parsed parsed(path);
    return parsed.root() ? preOrder(parsed.root()).size() : 0;
}

TEST(TreeCeiling, AFileJustWithinItPassesAndOneNodeOverFailsAtTheSizeRow) {
    fx::Image image = titleWithJunk(40);
    const std::string path = writeScratch(image.bytes);
    const size_t nodes = nodesOfFile(path);
    ASSERT_GT(nodes, 40u);

    {
        // Room for every node: nothing changes.
        TreeCeiling within(nodes * PARSE_NODE_BYTES);
        Parsed parsed(path);
        EXPECT_EQ(preOrder(parsed.root()).size(), nodes);
        EXPECT_EQ(parsed.root()->treeStoppedAt(), nullptr);
        Check c = checkFile(path);
        ASSERT_EQ(c.status, Vetter::VETTER_OK);
        EXPECT_TRUE(c.pass);
    }
    {
        // One byte less: the last JUNK chunk of the RIFF is not made.
        const uint64_t ceiling = nodes * PARSE_NODE_BYTES - 1;
        TreeCeiling over(ceiling);
        Parsed parsed(path);
        ZKVFileObject* root = parsed.root();
        std::vector<ZKVObject*> made = preOrder(root);
        EXPECT_EQ(made.size(), nodes - 1);
        ASSERT_FALSE(root->getChildren().empty());
        ZKVObject* riff = root->getChildren()[0];
        EXPECT_EQ(root->treeStoppedAt(), riff);
        const std::wstring message = ceilingMessage(L"AVI ", image.at("riff").dataPos, nodes - 1, ceiling);
        auto logged = messagesOf(root, 11003);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].first, riff);
        EXPECT_EQ(logged[0].second.getMessage(), message);
        EXPECT_EQ(logged[0].second.getLevel(), ERROR_LEVEL_ERROR);

        // Initialize accepts the tree; the check fails at the size row.
        Check c = checkFile(path);
        ASSERT_EQ(c.status, Vetter::VETTER_OK);
        EXPECT_FALSE(c.pass);
        EXPECT_EQ(c.testsRun(), (std::vector<std::wstring>{ORDER_ROW, SIZE_ROW}));
        std::vector<ZKVError> row = c.of(SIZE_ROW);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].getCode(), 11003);
        EXPECT_EQ(row[0].getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_EQ(row[0].getMessage(), message);
        // With well-formed reports.
        EXPECT_EQ(zkvharness::checkFile(widen(path)).problem, "");
    }
}

TEST(TreeCeiling, AStopAtTheTopLevelIsCarriedByTheFileNode) {
    // The title, then a top-level JUNK chunk that does not fit.
    fx::Image image = titleWithJunk(0, {fx::chunk("JUNK")});
    const std::string path = writeScratch(image.bytes);
    const size_t nodes = nodesOfFile(path);
    const uint64_t ceiling = (nodes - 1) * PARSE_NODE_BYTES;
    TreeCeiling over(ceiling);
    Parsed parsed(path);
    ZKVFileObject* root = parsed.root();
    EXPECT_EQ(root->getChildren().size(), 1u);
    EXPECT_EQ(root->treeStoppedAt(), root);
    Check c = checkFile(path);
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_FALSE(c.pass);
    // The one title left passes the order row; the size row fails.
    EXPECT_EQ(c.of(ORDER_ROW).at(0).getMessage(), L"Test Passed");
    std::vector<ZKVError> row = c.of(SIZE_ROW);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].getMessage(), ceilingMessage(L"", 0, nodes - 1, ceiling));
}

TEST(TreeCeiling, AStreamListThatStopsStopsTheWholeParseWithOneRecord) {
    // A strl returns 0 whatever happened inside it: the containers above it
    // still stop at their next item, without another record.
    fx::Image image = titleWithJunk(5);
    const std::string path = writeScratch(image.bytes);
    size_t before = 0;  // nodes in file order before the first strf
    {
        Parsed parsed(path);
        std::vector<ZKVObject*> all = preOrder(parsed.root());
        while (before < all.size() && all[before]->getType() != ZKV_STRF) ++before;
        ASSERT_LT(before, all.size());
    }
    TreeCeiling over(before * PARSE_NODE_BYTES);
    Parsed parsed(path);
    ZKVFileObject* root = parsed.root();
    std::vector<ZKVObject*> made = preOrder(root);
    EXPECT_EQ(made.size(), before);
    ASSERT_TRUE(root->treeStoppedAt());
    EXPECT_EQ(root->treeStoppedAt()->getType(), ZKV_STRL);
    EXPECT_EQ(messagesOf(root, 11003).size(), 1u);
    EXPECT_EQ(runOn(new FileSizeTest(), path).only().getCode(), 11003);
}

}  // namespace

namespace {

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

TEST(TreeCeiling, ANodeCostsNoMoreThanItIsCountedAt) {
    // The dearest nodes measured: unknown items of a menu list (each node
    // also leaves a message on its list), then empty lists inside a title,
    // then JUNK items; with the check's table of nodes by type. The heap
    // the tree and the table take stays below what the parse counts them at.
    const size_t n = 100000;
    std::vector<fx::Item> unknown(n, fx::chunk("XXXX", fx::Bytes()));
    fx::Title lists = fx::title(fx::TitleSpec());
    lists.extra.assign(n, fx::list("ABCD", {}));
    fx::Title junk = fx::title(fx::TitleSpec());
    junk.extra.assign(n, fx::junk(0));
    const std::vector<std::vector<uint8_t>> files = {fx::build({fx::riff("MENU", {fx::list("QMNU", unknown)})}),
                                                     fx::build(lists.riff()), fx::build(junk.riff())};
    for (const std::vector<uint8_t>& bytes : files) {
        zkvharness::MemFile file;
        ASSERT_TRUE(file.assign(bytes));
        const size_t before = heapInUse();
        {
            std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
            ASSERT_TRUE(root);
            ASSERT_GE(root->parse(), 0);
            ASSERT_GE(root->nodesMade(), n);
            root->beginCheck();
            std::vector<ZKVObject*> any;
            root->findAll(ZKV_JUNK, any);
            const size_t used = heapInUse() - before;
            EXPECT_LE(used, root->treeBytes()) << used / root->nodesMade() << " bytes a node";
            root->endCheck();
        }
    }
}
