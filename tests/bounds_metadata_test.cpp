// Resource bounds of the metadata test: the work of the graph printer, the
// records kept for data and graph packets, and the printed lines, each at two
// sizes of one shape, grow no faster than the bytes the file holds; and the
// check's memory ceiling stops the test with an error record.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "engine/CheckBudget.h"
#include "engine/Format.h"
#include "engine/ZKVFileInfo.h"
#include "fixture/MetaDataWriter.h"
#include "menu/MetaDataTest.h"

namespace {

using checks::Records;

// Bytes of the heap in use (glibc's count; the sanitizers' allocator keeps
// its own, so there this reads 0 and the byte bounds below hold trivially).
size_t heapInUse() { return mallinfo2().uordblks; }

// One metadata test on a parsed file within a check (so that the memory
// ledger counts), with the information tree built.
struct MetaCheck {
    explicit MetaCheck(const fx::ByteVec& bytes) : parsed(checks::writeScratch(bytes)) {
        length = bytes.size();
        if (!parsed.root()) return;
        info.reset(buildFileInfo(parsed.root()));
        parsed.file->beginCheck();
        test.setName(L"T");
        test.setSeverity(ERROR_LEVEL_ERROR);
    }
    ~MetaCheck() {
        for (ZKVError* e : results) delete e;
        if (parsed.root()) parsed.file->endCheck();
    }
    void run() {
        records.result = test.runTest(parsed.root(), results);
        for (ZKVError* e : results) records.list.push_back(*e);
    }
    std::vector<std::string> lines() const {
        for (ZKVInfoNode* child : info->getChildren())
            if (child->getKind() == ZKV_INFO_METADATA) return static_cast<ZKVMetaDataInfo*>(child)->getGraphLines();
        return {};
    }

    checks::Parsed parsed;
    std::unique_ptr<ZKVInfoNode> info;
    MetaDataTest test;
    std::vector<ZKVError*> results;
    Records records;
    size_t length = 0;
};

fx::ByteVec withMeta(fx::Item meta) { return fx::build({checks::streamsTitle("V"), meta}); }

// A chain of `count` blank nodes below the root, each also pointing at one
// shared leaf: every node's first arc holds the rest of the chain, so the
// marker column of its arcs runs down all the lines below it.
fx::ByteVec chainWithLeaf(uint16_t count) {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    uint32_t leaf = data.add(fx::uriPacket("urn:leaf"));
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0000, fx::blank(0)));
    for (uint16_t k = 0; k < count; ++k) {
        graph.add(fx::arc(fx::blank(k), 0x0000, fx::blank(uint16_t(k + 1))));
        graph.add(fx::arc(fx::blank(k), 0x0001, fx::dataRef(leaf, 2)));
    }
    return withMeta(fx::metaRiffV2(graph.write(), data.write()));
}

TEST(MetaDataBounds, SiblingMarkersCostAFewStepsPerLineWhateverTheDepth) {
    // Past a few dozen levels every line is at its capacity and the marker
    // column is the same for all deeper nodes; each line is still visited
    // once per column, not once per node above it.
    double perLine[2] = {0, 0};
    const uint16_t sizes[2] = {3000, 6000};
    for (int i = 0; i < 2; ++i) {
        MetaCheck r(chainWithLeaf(sizes[i]));
        r.run();
        ASSERT_TRUE(r.records.passed());
        const std::vector<std::string> lines = r.lines();
        // Root, the chain's nodes and the leaf once per chain node.
        ASSERT_EQ(lines.size(), 2u * (1 + (sizes[i] + 1u) + sizes[i]));
        // The first leaf line (of the next-to-deepest chain node) is at the
        // capacity; its "+" is joined over by the marker column of the node
        // above, whose two arcs share that column.
        const std::string& leaf = lines[2 + 2 * (sizes[i] + 1u) + 1];
        ASSERT_EQ(leaf.size(), 511u);
        EXPECT_EQ(leaf.substr(509), "|-");
        perLine[i] = double(r.test.printWork()) / double(lines.size());
        EXPECT_LE(r.test.printWork(), 64u * lines.size()) << sizes[i];
    }
    EXPECT_LE(perLine[1], perLine[0] * 1.1 + 1);
}

TEST(MetaDataBounds, SiblingMarkersMatchAWalkOfEveryLine) {
    // The joined markers are those of a plain walk over every line between
    // two siblings, on a graph that mixes nesting, capped depth and shared
    // nodes.
    MetaCheck r(chainWithLeaf(120));
    r.run();
    const std::vector<std::string> lines = r.lines();
    ASSERT_EQ(lines.size(), 2u * (1 + 121 + 120));
    // Node k's line carries its marker at column c - 2 of its parent's depth;
    // between a chain node's two arcs (the next node and the leaf) every line
    // long enough carries "|" at that column.
    size_t checked = 0;
    for (size_t l = 3; l + 2 < lines.size(); l += 2) {
        const std::string& text = lines[l];
        const size_t dash = text.find('-');
        if (dash == std::string::npos || dash == 0 || text[dash - 1] != '|') continue;
        // A non-last sibling: the lines down to its next sibling (the leaf
        // with '+' in the same column) carry '|' there.
        size_t m = l + 1;
        for (; m < lines.size(); ++m) {
            if (lines[m].size() <= dash - 1) continue;
            if (lines[m][dash - 1] == '+') break;
            EXPECT_EQ(lines[m][dash - 1], '|') << "line " << m << " below line " << l;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

// A data chunk of the root and `count` empty value packets (10 bytes each)
// that the graph does not name (written here, one after the other).
fx::ByteVec manyDataPackets(uint32_t count) {
    fx::Bytes data;
    data.le32(1).le32(count).zeros(8).append(fx::uriPacket("").write());
    const fx::ByteVec empty = fx::valuePacket(fx::ByteVec()).write();
    for (uint32_t k = 0; k < count; ++k) data.append(empty);
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(16, 1), 0x0000, fx::blank(2)));
    return withMeta(fx::metaRiffV2(graph.write(), data.vec()));
}

TEST(MetaDataBounds, DataPacketsTheGraphDoesNotNameCostNothingKept) {
    for (uint32_t count : {100000u, 200000u}) {
        SCOPED_TRACE(count);
        const size_t before = heapInUse();
        MetaCheck r(manyDataPackets(count));
        r.run();
        ASSERT_TRUE(r.records.passed());
        EXPECT_EQ(r.test.dataPackets().size(), 1u);
        const size_t used = heapInUse() - before;
        // Well under the file's bytes (a record per packet took 8.6 times them).
        EXPECT_LE(used, r.length / 4) << used / count << " bytes per packet";
    }
}

// A graph of `count` packets, a chain of blank nodes below the root.
fx::ByteVec manyGraphPackets(uint32_t count) {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0000, fx::blank(0)));
    for (uint32_t k = 0; k < count; ++k)
        graph.add(fx::arc(fx::blank(uint16_t(k)), 0x0000, fx::blank(uint16_t(k + 1))));
    return withMeta(fx::metaRiffV2(graph.write(), data.write()));
}

TEST(MetaDataBounds, GraphRecordsAndLinesFollowTheGraphsBytes) {
    // Records of the triples and one copy of the printed lines: within the
    // lines' text and a fixed cost per packet, the same at both sizes.
    double perByte[2] = {0, 0};
    const uint32_t sizes[2] = {4000, 8000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sizes[i]);
        const size_t before = heapInUse();
        MetaCheck r(manyGraphPackets(sizes[i]));
        r.run();
        ASSERT_TRUE(r.records.passed());
        size_t text = 0;
        const std::vector<std::string> lines = r.lines();
        for (const std::string& line : lines) text += line.size();
        const size_t total = heapInUse() - before, lineBytes = text + lines.size() * sizeof(std::string);
        const size_t used = total > lineBytes ? total - lineBytes : 0;
        // Deep lines hold 511 characters: the text is most of what is kept,
        // and it is kept once.
        EXPECT_LE(used, text + 512u * sizes[i]) << used / sizes[i] << " bytes per packet beside the text";
        perByte[i] = double(heapInUse() - before) / double(r.length);
    }
    EXPECT_LE(perByte[1], perByte[0] * 1.2 + 1);
}

// Runs the metadata test on bytes twice: with the whole ceiling of the check
// free, and with only 1 MB of it left. Each run gives back all it took; the
// second stops with one error record of `code`, whose message is `format`
// filled with the offset of the first chunk of `kind`.
void expectCeilingStops(const fx::ByteVec& bytes, int kind, int code, const wchar_t* format,
                        const std::function<void(MetaCheck&)>& whenFree) {
    for (bool free : {true, false}) {
        SCOPED_TRACE(free);
        MetaCheck r(bytes);
        ZKVObject* root = r.parsed.root();
        CheckMemoryHold hold(root);
        if (!free) {
            ASSERT_TRUE(hold.take(memoryCeilingFor(root->getSize()) - checkMemoryTaken(root) - (1u << 20)));
        }
        const uint64_t taken = checkMemoryTaken(root);
        r.run();
        EXPECT_EQ(checkMemoryTaken(root), taken);
        if (free) {
            whenFree(r);
            continue;
        }
        ASSERT_EQ(r.records.findingCodes(), std::vector<int>{code});
        EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
        EXPECT_TRUE(r.test.triples().empty());
        EXPECT_TRUE(r.lines().empty());
        std::vector<ZKVObject*> chunks;
        root->findAll(kind, chunks);
        const uint64_t at = chunks.at(0)->getOffset();
        EXPECT_EQ(r.records.list[0].getMessage(), zkv::formatW(format, at, at));
    }
}

TEST(MetaDataBounds, TheMemoryCeilingStopsTheGraphWithAnErrorRecord) {
    // 20,000 packets take more than 1 MB of records.
    expectCeilingStops(manyGraphPackets(20000), ZKV_QMGR, 60019,
                       L"MetaData 2.0 chunk at 0x%I64x(%I64d) needs more memory than the check may take",
                       [](MetaCheck& r) { EXPECT_TRUE(r.records.passed()); });
}

TEST(MetaDataBounds, TheMemoryCeilingStopsTheDataPacketsWithAnErrorRecord) {
    // 10,000 values, each named by the graph, take more than 1 MB of records
    // before a graph packet is read.
    const uint16_t count = 10000;
    const fx::ByteVec root = fx::uriPacket("").write(), value = fx::valuePacket("v").write();
    fx::Bytes data;
    data.le32(1).le32(count).zeros(8).append(root);
    fx::GraphChunk graph;
    for (uint16_t k = 0; k < count; ++k) {
        const uint32_t at = static_cast<uint32_t>(16 + root.size() + k * value.size());
        data.append(value);
        graph.add(fx::arc(fx::dataRef(16, 1), 0x1001, fx::typedValue(0xF000, at, k)));
    }
    expectCeilingStops(withMeta(fx::metaRiffV2(graph.write(), data.vec())), ZKV_QMND, 60019,
                       L"MetaData 2.0 chunk at 0x%I64x(%I64d) needs more memory than the check may take",
                       [](MetaCheck& r) {
                           EXPECT_TRUE(r.records.passed());
                           EXPECT_EQ(r.test.dataPackets().size(), 10001u);
                       });
}

TEST(MetaDataBounds, TheMemoryCeilingStopsAVersion1ChunkWithAnErrorRecord) {
    // The payload and its texts as wide characters take more than 1 MB.
    fx::MetaDataValues v = fx::sampleValues();
    v.title = std::string(1u << 20, 'T');
    expectCeilingStops(withMeta(fx::metaRiffV1(fx::rdfPayload(v).write())), ZKV_MTDA, 46004,
                       L"MetaData chunk at 0x%I64x(%I64d) needs more memory than the check may take",
                       [](MetaCheck& r) {
                           EXPECT_EQ(r.records.list.size(), 10u);
                           EXPECT_TRUE(r.records.passed());
                       });
}

}  // namespace
