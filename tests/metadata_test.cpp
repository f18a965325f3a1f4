// The metadata test (row 34): version-1.0 values, the version-2.0 packet
// readers with their findings, and the graph printed into the information tree.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "engine/Format.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVFileInfo.h"
#include "menu/MetaDataPackets.h"
#include "fixture/MetaDataWriter.h"
#include "menu/MetaDataTest.h"

using checks::Records;

namespace {

const std::string DC = fx::RDF_DC;

// One run of the metadata test on a file, with the information tree built as
// a check builds it.
struct MetaRun {
    // The run's records are copied here by value, so they stay readable after runMeta has deleted
    // the test's own error objects.
    Records records;
    std::vector<std::string> lines;  // the metadata info node's graph lines
    // The value -1 stays in place when no metadata info node is found, which tells "no node" from
    // a node that counts zero packets. GraphChunkInATitleHasNoInformationNode relies on this.
    int counts[4] = {-1, -1, -1, -1};  // graph packets, triples, URI references, values
    // Taken from the test object, not from the info node: this is the number of graph packets
    // actually read, while counts[0] can carry the chunk's claimed count (4 against 0x7FFFFFFF in
    // the test of counts beyond the content).
    size_t triples = 0;
};

// Writes the bytes to a scratch file, parses it, builds the information tree, runs the test and
// gathers what both leave behind. A file that does not parse to a root returns the defaults: no
// records, no lines and counts of -1, so a test that expects records then fails on the list's
// size.
MetaRun runMeta(const fx::ByteVec& bytes) {
    MetaRun out;
    checks::Parsed parsed(checks::writeScratch(bytes));
    if (!parsed.root()) return out;
    // The tree has to exist before runTest: the graph lines read back further down come out of a
    // node of this tree, and the run is what prints them there.
    std::unique_ptr<ZKVInfoNode> info(buildFileInfo(parsed.root()));
    MetaDataTest test;
    test.setName(L"T");
    test.setSeverity(ERROR_LEVEL_ERROR);
    test.setProfile(PROFILE_HOME_THEATER);
    std::vector<ZKVError*> results;
    out.records.result = test.runTest(parsed.root(), results);
    // The caller owns the errors that runTest hands out, so each one is copied and then freed.
    for (ZKVError* e : results) {
        out.records.list.push_back(*e);
        delete e;
    }
    out.triples = test.triples().size();
    // Looks at the direct children of the info root. Were there several metadata nodes, the last
    // one would overwrite the lines and counts of those before it.
    for (ZKVInfoNode* child : info->getChildren()) {
        if (child->getKind() != ZKV_INFO_METADATA) continue;
        auto* meta = static_cast<ZKVMetaDataInfo*>(child);
        out.lines = meta->getGraphLines();
        out.counts[0] = meta->getGraphPacketCount();
        out.counts[1] = meta->getTripleCount();
        out.counts[2] = meta->getUriRefPacketCount();
        out.counts[3] = meta->getValuePacketCount();
    }
    return out;
}

// The title that goes in front of the metadata RIFF in the files below. It is needed because a
// version-1.0 file without any title gives 46003 instead of the outcome under test.
fx::Item title() { return checks::streamsTitle("V"); }

// ---- version 2.0: a small valid graph ----

// root (URI reference of length 0) -Zyph File Content-> blank 5
//   blank 5 -Title-> "A Long Journey" (UTF-8), -Runtime-> 5400 (uint32)
// root -Website URI-> the URI reference "http://example.org/"
struct Graph {
    fx::DataChunk data;
    fx::GraphChunk graph;
    // Offsets of the data packets, counted from the start of the data chunk's content. The first
    // packet stands at 16 and each takes 10 bytes plus its content, so with the empty root URI
    // these are 16, 26 (16 + 10), 50 (26 + 10 + 14) and 64 (50 + 10 + 4).
    uint32_t root, text, runtime, site;
    // The root is recognised by its empty URI, so passing any other text builds a graph without a
    // root, which the findings test uses to get 60011.
    explicit Graph(const std::string& rootUri = "") {
        root = data.add(fx::uriPacket(rootUri));
        text = data.add(fx::valuePacket("A Long Journey"));
        runtime = data.add(fx::valuePacket(fx::Bytes().le32(5400).vec()));
        site = data.add(fx::uriPacket("http://example.org/"));
        // Each arc is subject, predicate, object. The last argument of dataRef and typedValue, and
        // the one of blank, is the identifier that the printed line shows in brackets: this arc
        // leads to the line ending in "[5] BLANK NODE". The tests below change packets by index,
        // so the order of these four calls matters.
        graph.add(fx::arc(fx::dataRef(root, 1), 0x2000, fx::blank(5)));
        graph.add(fx::arc(fx::blank(5), 0x2004, fx::typedValue(0xF000, text, 7)));
        graph.add(fx::arc(fx::blank(5), 0x1007, fx::typedValue(0xF006, runtime, 8)));
        graph.add(fx::arc(fx::dataRef(root, 1), 0x0005, fx::dataRef(site, 9)));
    }
    // Serialises the chunks at the time of the call, so changes made to the packets after
    // construction end up in the file.
    fx::ByteVec file() const { return fx::build({title(), fx::metaRiffV2(graph.write(), data.write())}); }
};

// A line of blanks of the given width with characters placed at columns.
std::string drawn(size_t width, std::vector<std::pair<size_t, char>> marks, const std::string& tail = "") {
    std::string line(width, ' ');
    for (auto [column, c] : marks) line[column] = c;
    return line + tail;
}

// The line printed above each node: 127 blanks with a bar in the column of each branch still open
// at that point. An empty list gives the plain blank line above the root.
std::string spacer(std::vector<size_t> bars) {
    std::vector<std::pair<size_t, char>> marks;
    for (size_t b : bars) marks.push_back({b, '|'});
    return drawn(127, marks);
}

}  // namespace

TEST(MetaDataTest, FileWithoutMetadataOnlyPasses) {
    MetaRun r = runMeta(fx::build(title()));
    EXPECT_TRUE(r.records.passed());
    EXPECT_EQ(r.records.list.size(), 1u);
}

// Each of the nine values comes out as one information record, in a fixed order with consecutive
// codes, and the pass record follows as the tenth. The labels, their tabs included, are part of
// the expected text.
TEST(MetaDataTest, Version1ReportsTheNineValues) {
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV1(fx::rdfPayload(fx::sampleValues()).write())}));
    const std::vector<std::pair<int, std::wstring>> expected = {
        {46501, L"Cert Level:\t\tCertified"},
        {46502, L"Creator Tool:\tEncoder Suite 3"},
        {46503, L"Encoder Name:\tJane Doe"},
        {46504, L"Encoder URI:\thttp://example.org/jane"},
        {46505, L"Genre:\t\tDocumentary"},
        {46506, L"Publisher:\t\tExample Pictures"},
        {46507, L"Rights:\t\t(c) 2006 Example Pictures"},
        {46508, L"Title\t\tA Long Journey"},
        {46509, L"Type:\t\tFeature"},
    };
    ASSERT_EQ(r.records.list.size(), 10u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.records.list[i].getCode(), expected[i].first);
        EXPECT_EQ(r.records.list[i].getMessage(), expected[i].second);
        EXPECT_EQ(r.records.list[i].getLevel(), ERROR_LEVEL_INFORMATION);
    }
    EXPECT_TRUE(r.records.passed());
    EXPECT_EQ(r.records.result, ERROR_LEVEL_INFORMATION);
}

// Each metadata chunk gives its own set of nine records, whether or not its values are present,
// and one pass record closes the run: 2 * 9 + 1 = 19. The second set starts at index 9, so its
// genre is at 9 + 4 and its type at 9 + 8.
TEST(MetaDataTest, Version1MissingValuesLeaveTheLabelAndTwoChunksGiveTwoSets) {
    fx::MetaDataValues some;
    some.genre = "Drama";
    fx::ByteVec none = fx::RdfPayload().write();
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV1({fx::rdfPayload(some).write(), none})}));
    ASSERT_EQ(r.records.list.size(), 19u);
    EXPECT_EQ(r.records.list[4].getMessage(), L"Genre:\t\tDrama");
    EXPECT_EQ(r.records.list[7].getMessage(), L"Title\t\t");
    EXPECT_EQ(r.records.list[9 + 4].getMessage(), L"Genre:\t\t");
    EXPECT_EQ(r.records.list[9 + 8].getMessage(), L"Type:\t\t");
    EXPECT_TRUE(r.records.passed());
}

// Each of these failures ends with a single error: no value records and no pass record beside it.
// The messages are given as prefixes because the rest holds file positions, which
// Version1ChunkOffsetsInTheMessages compares in full.
TEST(MetaDataTest, Version1Failures) {
    const fx::ByteVec good = fx::rdfPayload(fx::sampleValues()).write();
    struct Case {
        const char* name;
        std::function<fx::ByteVec()> file;
        int code;
        std::wstring message;
    };
    const Case cases[] = {
        {"payload that does not parse",
         [&] { return fx::build({title(), fx::metaRiffV1(fx::ByteVec{0, 1, 0})}); }, 46001,
         L"Unable to process MetaData chunk at 0x"},
        {"chunk that runs past the end of the file",
         [&] {
             fx::Image img = fx::assemble({title(), fx::metaRiffV1(good)});
             // The size field is changed after assembly, so the file itself keeps its short length
             // while the chunk claims almost 4 GB. That makes the read fail (46002) before there
             // is any payload to parse (46001).
             img.setSize("mtda", 0xFFFFFFF0u);
             return img.bytes;
         },
         46002, L"Unable to read in MetaData chunk at 0x"},
        {"no title RIFF", [&] { return fx::build({fx::metaRiffV1(good)}); }, 46003, L"No Titles found in this file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaRun r = runMeta(c.file());
        ASSERT_EQ(r.records.list.size(), 1u);
        EXPECT_EQ(r.records.list[0].getCode(), c.code);
        EXPECT_EQ(r.records.list[0].getLevel(), ERROR_LEVEL_ERROR);
        // rfind with start position 0 can match only at the beginning, so this is a "starts with"
        // comparison; narrow makes the wide message printable when it fails.
        EXPECT_EQ(r.records.list[0].getMessage().rfind(c.message, 0), 0u) << narrow(r.records.list[0].getMessage());
        EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
    }
}

TEST(MetaDataTest, Version1ChunkOffsetsInTheMessages) {
    fx::Image img = fx::assemble({title(), fx::metaRiffV1(fx::ByteVec{0, 1})});
    // The position named in the message is that of the chunk's content, not of its header, and it
    // appears twice, in hex and in decimal.
    uint64_t at = img.at("mtda").dataPos;
    MetaRun r = runMeta(img.bytes);
    ASSERT_EQ(r.records.list.size(), 1u);
    EXPECT_EQ(r.records.list[0].getMessage(),
              zkv::formatW(L"Unable to process MetaData chunk at 0x%I64x(%I64d)", at, at));
}

// Four arcs are read as four triples, and the data chunk holds two URI references (the root and
// the site) and two values (the title and the runtime).
TEST(MetaDataTest, Version2PrintsTheGraphIntoTheInformationTree) {
    Graph g;
    MetaRun r = runMeta(g.file());
    EXPECT_EQ(r.records.list.size(), 1u);
    EXPECT_TRUE(r.records.passed());
    EXPECT_EQ(r.counts[0], 4);
    EXPECT_EQ(r.counts[1], 4);
    EXPECT_EQ(r.counts[2], 2);
    EXPECT_EQ(r.counts[3], 2);
    // Each node takes two lines, a spacer and its own line, so the root and four arcs give ten. A
    // bar stands under the last digit of the parent's identifier: column 1 for "[1]", column 25
    // for the "5" of "[5]". A node with a later sibling is drawn with '|' and the last one with
    // '+'; below the last one that column stays blank.
    const std::vector<std::string> expected = {
        spacer({}),
        "[1]",
        spacer({1}),
        " |- <Zyph File Content> [5] BLANK NODE",
        spacer({1, 25}),
        drawn(27, {{1, '|'}, {25, '|'}, {26, '-'}}, " <Title> [7] A Long Journey"),
        spacer({1, 25}),
        drawn(27, {{1, '|'}, {25, '+'}, {26, '-'}}, " <Runtime> [8] 5400"),
        spacer({1}),
        " +- <Website URI> [9] http://example.org/",
    };
    EXPECT_EQ(r.lines, expected);
}

// Each case damages one thing in the valid graph and lists every code that must result. Most of
// the graph changes go to packet 3, the website arc, which no other arc depends on, so one fault
// does not pull in further findings.
TEST(MetaDataTest, Version2Findings) {
    struct Case {
        const char* name;
        // Works on the Graph before it is serialised. A case may also replace the whole object, as
        // the one with the non-empty root URI does.
        std::function<void(Graph&)> change;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"data start code", [](Graph& g) { g.data.packets[1].startCode = 0xFD; }, {60005}},
        {"graph start code", [](Graph& g) { g.graph.packets[3].startCode = 0x00; }, {60005}},
        {"subjectType 3", [](Graph& g) { g.graph.packets[3].subject.type = 3; }, {60006}},
        {"packetType 2", [](Graph& g) { g.data.packets[3].packetType = 2; }, {60007, 60009}},
        {"objectType 3", [](Graph& g) { g.graph.packets[3].object.type = 3; }, {60008}},
        {"data packet size 2 too large", [](Graph& g) { g.data.packets[1].size = 10 + 14 + 2; }, {60009}},
        {"graph packet size 2 too large",
         [](Graph& g) { g.graph.packets[3].size = uint32_t(g.graph.packets[3].write().size() + 2); }, {60010}},
        {"root URI not empty", [](Graph& g) { g = Graph("urn:x"); }, {60011}},
        {"object offset", [](Graph& g) { g.graph.packets[3].object.offset = 999; }, {60012}},
        {"subject offset", [](Graph& g) { g.graph.packets[3].subject.offset = 17; }, {60012}},
        {"typed value offset", [](Graph& g) { g.graph.packets[1].value.offset = 0; }, {60012}},
        // With alternatives the last one's offset names the value's packet.
        {"alternatives, the last one a packet",
         [](Graph& g) { g.graph.packets[1].value.alternatives = {{"en", 999}, {"fr", g.text}}; }, {}},
        {"alternatives, the last one no packet",
         [](Graph& g) { g.graph.packets[1].value.alternatives = {{"en", g.text}, {"fr", 999}}; }, {60012}},
        {"predicate", [](Graph& g) { g.graph.packets[3].predicate = 0x7777; }, {60013}},
        {"datatype", [](Graph& g) { g.graph.packets[1].value.datatype = 0x1234; }, {60014}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh graph for each case, so that no change carries over into the next one.
        Graph g;
        c.change(g);
        MetaRun r = runMeta(g.file());
        EXPECT_EQ(r.records.findingCodes(), c.codes);
        // An empty code list marks a variation that is still valid. Such a run ends in a pass
        // record, whose level is not an error, so it must skip the checks below.
        if (c.codes.empty()) {
            EXPECT_TRUE(r.records.passed());
            continue;
        }
        for (const ZKVError& e : r.records.list) EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_FALSE(r.records.passed());
        EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
    }
}

// Puts several faults into one file to pin down the order of the records as well as their texts:
// the data chunk's findings come first, then those of the graph packets in file order. Within
// packet 3 the predicate comes before the object, and the size mismatch comes last.
TEST(MetaDataTest, Version2MessagesCarryThePositions) {
    Graph g;
    g.data.packets[1].startCode = 0xAB;
    g.data.packets[1].size = 10 + 14 + 2;
    g.graph.packets[3].predicate = 0x7777;
    g.graph.packets[3].object.offset = 999;
    g.graph.packets[2].value.datatype = 0xF0FF;
    // The real length is measured before the size field is overwritten; the message needs both
    // numbers, the claimed one and the actual one.
    const uint32_t lastSize = uint32_t(g.graph.packets[3].write().size());
    g.graph.packets[3].size = lastSize + 2;
    fx::Image img = fx::assemble({title(), fx::metaRiffV2(g.graph.write(), g.data.write())});
    // The start code message names the beginning of the data chunk's content (dataAt), although
    // the damaged packet is the second one; the size message names the packet itself (textPacket,
    // which is dataAt + 26).
    const uint64_t graphAt = img.at("qmgr").dataPos, dataAt = img.at("qmnd").dataPos;
    const uint64_t textPacket = dataAt + g.text;
    // Packet positions: 16, then behind the packets before.
    const uint64_t p2 = graphAt + 16 + g.graph.packets[0].write().size() + g.graph.packets[1].write().size();
    const uint64_t p3 = p2 + g.graph.packets[2].write().size();
    MetaRun r = runMeta(img.bytes);
    // The messages print the numbers in decimal: 0xF0FF is 61695 and 0x7777 is 30583. The data
    // size is 10 + 14 + 2 = 26 against the 24 bytes the packet really takes.
    const std::vector<std::wstring> expected = {
        zkv::formatW(L"MetaData startcode: 0xab is not 0xFE: at 0x%I64x(%I64d)", dataAt, dataAt),
        zkv::formatW(L"MetaData data packet size: 26 does not match actual size: 24  at 0x%I64x(%I64d)", textPacket,
                     textPacket),
        zkv::formatW(L"MetaData graph packet at: 0x%I64x(%I64d) The valueDataTypeURIRefIdentifier 61695 is not in "
                     L"the vocabulary",
                     p2, p2),
        zkv::formatW(L"MetaData graph packet at: 0x%I64x(%I64d) The predicateURIRefIdentifier 30583 is not in the "
                     L"vocabulary",
                     p3, p3),
        zkv::formatW(L"MetaData graph packet at: 0x%I64x(%I64d) The object has an invalid data packet offset: 999", p3,
                     p3),
        zkv::formatW(L"MetaData 2.0 graph packet size: %d does not match actual size: %d  at 0x%I64x(%I64d)",
                     int(lastSize + 2), int(lastSize), p3, p3),
    };
    EXPECT_EQ(r.records.messages(), expected);
}

TEST(MetaDataTest, ChunkCountsAndSizes) {
    Graph g;
    const fx::ByteVec graph = g.graph.write(), data = g.data.write();
    auto meta = [&](std::vector<fx::Item> items) { return fx::build({title(), fx::riff("META", {fx::list("QMTA", items)})}); };
    // Zeros behind the four real packets bring the chunk to the wanted size. They cause no finding
    // because reading ends with the packet count, so the two cases below differ just in the size
    // limit: 512000 bytes are accepted, 512001 are not.
    auto padded = [&](size_t size) {
        fx::ByteVec bytes = graph;
        bytes.resize(size, 0);
        return bytes;
    };
    struct Case {
        const char* name;
        fx::ByteVec file;
        std::vector<int> codes;
    };
    // Without exactly one data chunk there are no data packets to resolve the root from, which is
    // why 60011 follows 60004 in the first two cases. An oversized graph chunk gives 60002 alone.
    const Case cases[] = {
        {"no data chunk", meta({fx::chunk("QMGR", graph)}), {60004, 60011}},
        {"two data chunks", meta({fx::chunk("QMGR", graph), fx::chunk("QMND", data), fx::chunk("QMND", data)}),
         {60004, 60011}},
        {"graph chunk of 512000 bytes", meta({fx::chunk("QMGR", padded(512000)), fx::chunk("QMND", data)}), {}},
        {"graph chunk of 512001 bytes", meta({fx::chunk("QMGR", padded(512001)), fx::chunk("QMND", data)}), {60002}},
        {"only blank subjects",
         [&] {
             Graph b;
             // Removes the first and the last arc, the two whose subject is the root. The root's
             // packet is still in the data chunk, but no arc starts from it, and that is enough
             // for 60011.
             b.graph.packets.erase(b.graph.packets.begin());
             b.graph.packets.pop_back();
             return b.file();
         }(),
         {60011}},
        {"both versions",
         fx::build({title(), fx::riff("META", {fx::list("QMTA", {fx::chunk("QMGR", graph), fx::chunk("QMND", data)}),
                                               fx::list("QZDT", {fx::chunk("MTDA", fx::ByteVec{1})})})}),
         {60001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaRun r = runMeta(c.file);
        EXPECT_EQ(r.records.findingCodes(), c.codes);
        // 60001 is a warning, so a file with both versions still passes; the other codes in this
        // table are errors.
        EXPECT_EQ(r.records.passed(), c.codes.empty() || c.codes == std::vector<int>{60001});
    }
    // The indexes 1 and 5 refer to the rows "two data chunks" and "both versions" of the table
    // above, so rows must not be inserted before them without adjusting these lines. The count
    // finding concerns no single chunk, and its message gives position 0.
    MetaRun two = runMeta(cases[1].file);
    EXPECT_EQ(two.records.list[0].getMessage(), L"There is not exactly one Metadata data chunk there are : 2 at 0x0(0)");
    MetaRun both = runMeta(cases[5].file);
    EXPECT_EQ(both.records.list[0].getLevel(), ERROR_LEVEL_WARNING);
    EXPECT_EQ(both.records.list[0].getMessage().rfind(L"This file contains both a MetaData one chunk at 0x", 0), 0u);
}

// Checks which packets end up as the same node, by comparing pointers. The root has data offset 16
// and the leaf 26.
TEST(MetaDataTest, SharingOfBlankNodesAndDataPackets) {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    uint32_t leaf = data.add(fx::uriPacket("urn:leaf"));
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0000, fx::blank(2)));
    graph.add(fx::arc(fx::blank(30), 0x0001, fx::blank(30)));  // one identifier twice in a new packet
    graph.add(fx::arc(fx::blank(2), 0x0002, fx::dataRef(leaf, 3)));
    graph.add(fx::arc(fx::dataRef(leaf, 4), 0x0003, fx::blank(2)));
    checks::Parsed parsed(checks::writeScratch(fx::build({title(), fx::metaRiffV2(graph.write(), data.write())})));
    MetaDataTest test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    test.runTest(parsed.root(), results);
    // The records can go at once; the triples compared below belong to the test object, which
    // lives until the end of this function.
    for (ZKVError* e : results) delete e;
    const auto& t = test.triples();
    ASSERT_EQ(t.size(), 4u);
    // Packets 3 and 4 share the blank node that packet 1 made as its object,
    // which then has an arc and is an object twice; inside packet 2 the two
    // new blank nodes of one identifier are two nodes.
    EXPECT_NE(t[1]->object, t[1]->subject);
    EXPECT_EQ(t[2]->subject, t[0]->object);
    EXPECT_EQ(t[3]->object, t[0]->object);
    EXPECT_EQ(t[0]->object->arcs.size(), 1u);
    // The two references carry different identifiers, 3 and 4, but name the same data offset, so
    // they are one node. References to data are matched by offset, blank nodes by identifier.
    EXPECT_EQ(t[3]->subject, t[2]->object);
    EXPECT_EQ(t[3]->subject->arcs.size(), 1u);
    // The first lookup goes by identifier and finds the blank node 2; the second goes by data
    // offset. A data packet is found by the exact offset of its start: 17 lies inside the packet
    // at 16 and gives null, as does an unknown identifier.
    EXPECT_EQ(test.findUriRefPacket(2), t[0]->object);
    EXPECT_EQ(test.findValuePacket(leaf), t[2]->object);
    EXPECT_EQ(test.findDataPacketByOffset(16), test.dataPackets()[0].get());
    EXPECT_EQ(test.findDataPacketByOffset(17), nullptr);
    EXPECT_EQ(test.findUriRefPacket(77), nullptr);
}

// The value's bytes are read little-endian according to the datatype: FE FF is 0xFFFE, shown as
// 65534 under 0xF004 and as -2 under 0xF005. ASCII text ends at the first zero byte and long text
// is cut at 256 characters. The last two rows print nothing after the identifier, not even the
// separating blank.
TEST(MetaDataTest, PrintedValuesByDatatype) {
    struct Case {
        uint16_t datatype;
        fx::ByteVec value;
        std::string shown;
    };
    const Case cases[] = {
        {0xF001, fx::Bytes().text("abc").u8(0).text("def"), " abc"},
        {0xF000, fx::Bytes().fill(300, 'x'), " " + std::string(256, 'x')},
        {0xF002, {0xFF}, " 255"},
        {0xF003, {0xFF}, " -1"},
        {0xF004, {0xFE, 0xFF}, " 65534"},
        {0xF005, {0xFE, 0xFF}, " -2"},
        {0xF006, {0x00, 0x00, 0x00, 0x80}, " -2147483648"},
        {0xF007, {0x01, 0x00, 0x00, 0x00}, " 1"},
        {0xF008, fx::Bytes().le64(0xFFFFFFFFFFFFFFFFull), " -1"},
        {0xF009, fx::Bytes().le64(1234567890123ull), " 1234567890123"},
        {0xF00A, fx::Bytes().le32(0x3FC00000u), " 1.500000"},
        {0xF00B, fx::Bytes().le64(0xC004000000000000ull), " -2.500000"},
        {0xF00C, {0xFF, 0xD8}, ""},
        {0x0004, {0x31}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datatype);
        fx::DataChunk data;
        uint32_t root = data.add(fx::uriPacket(""));
        uint32_t value = data.add(fx::valuePacket(c.value));
        fx::GraphChunk graph;
        graph.add(fx::arc(fx::dataRef(root, 1), 0x1001, fx::typedValue(c.datatype, value, 2)));
        MetaRun r = runMeta(fx::build({title(), fx::metaRiffV2(graph.write(), data.write())}));
        // The four lines are a spacer, the root, a spacer and the value's line, so the value is at
        // index 3. Its label comes from the predicate (0x1001) and is the same for every datatype.
        ASSERT_EQ(r.lines.size(), 4u);
        std::string expected = drawn(3, {{1, '+'}, {2, '-'}}, " <File Size> [2]" + c.shown);
        if (expected.size() > 511) expected.resize(511);
        EXPECT_EQ(r.lines[3], expected);
    }
}

TEST(MetaDataTest, LongUrisPrintAsMuchAsALineHolds) {
    // The object's line is " +- <Website URI> [9] " (22 characters) and its
    // URI, up to the URI's first zero and 511 characters in all.
    std::string zeroInside(600, 'z');
    zeroInside[300] = '\0';
    struct Case {
        std::string uri;
        std::string shown;
    };
    // The lengths surround two limits: the room left on the line, 511 - 22 = 489, and the line's
    // whole capacity of 511. A URI of 490 characters loses one, and a cut URI is no finding, so
    // the run still passes.
    const Case cases[] = {
        {std::string(488, 'u'), std::string(488, 'u')},
        {std::string(489, 'u'), std::string(489, 'u')},
        {std::string(490, 'u'), std::string(489, 'u')},
        {std::string(511, 'u'), std::string(489, 'u')},
        {std::string(512, 'u'), std::string(489, 'u')},
        {std::string(4000, 'u'), std::string(489, 'u')},
        {zeroInside, std::string(300, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.size());
        fx::DataChunk data;
        const uint32_t root = data.add(fx::uriPacket(""));
        const uint32_t site = data.add(fx::uriPacket(c.uri));
        fx::GraphChunk graph;
        graph.add(fx::arc(fx::dataRef(root, 1), 0x0005, fx::dataRef(site, 9)));
        MetaRun r = runMeta(fx::build({title(), fx::metaRiffV2(graph.write(), data.write())}));
        EXPECT_TRUE(r.records.passed());
        const std::vector<std::string> expected = {spacer({}), "[1]", spacer({1}),
                                                   " +- <Website URI> [9] " + c.shown};
        EXPECT_EQ(r.lines, expected);
    }
}

TEST(MetaDataTest, RootWithoutArcsAndThreeSiblings) {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    fx::GraphChunk alone;
    alone.add(fx::arc(fx::dataRef(root, 4), 0x0000, fx::blank(5)));
    // The arc is left without a usable object, which gives 60008. Its subject still counts as the
    // root, so the graph prints with that one node.
    alone.packets[0].object.type = 7;  // no object: the root prints alone
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV2(alone.write(), data.write())}));
    EXPECT_EQ(r.lines, (std::vector<std::string>{spacer({}), "[4]"}));
    EXPECT_EQ(r.records.findingCodes(), std::vector<int>{60008});

    fx::GraphChunk three;
    for (uint16_t k = 0; k < 3; ++k) three.add(fx::arc(fx::dataRef(root, 4), 0x0000, fx::blank(uint16_t(10 + k))));
    // This arc is added last but printed directly below node 10 and before its siblings 11 and 12:
    // the printing goes down each branch before it moves to the next sibling.
    three.add(fx::arc(fx::blank(10), 0x0001, fx::blank(20)));
    r = runMeta(fx::build({title(), fx::metaRiffV2(three.write(), data.write())}));
    const std::string b = " BLANK NODE";
    // The child's marker stands in column 13, under the "0" of "[10]": with an identifier of two
    // digits the bar follows the last digit. The bar in column 1 stays open on that line because
    // the root still has the nodes 11 and 12 to print.
    const std::vector<std::string> expected = {
        spacer({}),
        "[4]",
        spacer({1}),
        " |- <Name> [10]" + b,
        spacer({1, 13}),
        drawn(15, {{1, '|'}, {13, '+'}, {14, '-'}}, " <Description> [20]" + b),
        spacer({1}),
        " |- <Name> [11]" + b,
        spacer({1}),
        " +- <Name> [12]" + b,
    };
    EXPECT_EQ(r.lines, expected);
}

TEST(MetaDataTest, CyclesDiamondsAndLongChainsPrintInBoundedLines) {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    // A cycle back to the root through a blank node, and a diamond of blank
    // nodes ten levels deep (each level two arcs to the next node).
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0000, fx::blank(2)));
    graph.add(fx::arc(fx::blank(2), 0x0000, fx::dataRef(root, 1)));
    // From 100 to 110 there are 2 to the power of 10 paths. Printing each of them would give 2 + 4
    // + ... + 1024 = 2046 nodes for these 20 arcs; the line count below holds because a node's
    // arcs are followed just once.
    for (uint16_t level = 0; level < 10; ++level) {
        graph.add(fx::arc(fx::blank(uint16_t(100 + level)), 0x0000, fx::blank(uint16_t(101 + level))));
        graph.add(fx::arc(fx::blank(uint16_t(100 + level)), 0x0001, fx::blank(uint16_t(101 + level))));
    }
    graph.add(fx::arc(fx::blank(2), 0x0002, fx::blank(100)));
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV2(graph.write(), data.write())}));
    EXPECT_TRUE(r.records.passed());
    // Every arc prints one node: 1 root + 23 arcs, two lines each.
    EXPECT_EQ(r.lines.size(), 2u * 24);
    for (const std::string& line : r.lines) EXPECT_LE(line.size(), 511u);

    // A chain of 30000 blank nodes.
    fx::GraphChunk chain;
    chain.add(fx::arc(fx::dataRef(root, 1), 0x0000, fx::blank(0)));
    // Each identifier is the object of one arc and the subject of the next. The casts keep the
    // values 16 bits wide, and 30000 is well within that range.
    for (uint16_t k = 0; k < 30000; ++k) chain.add(fx::arc(fx::blank(k), 0x0000, fx::blank(uint16_t(k + 1))));
    r = runMeta(fx::build({title(), fx::metaRiffV2(chain.write(), data.write())}));
    EXPECT_TRUE(r.records.passed());
    // The root, node 0 and 30000 further nodes make 30002, with two lines for each.
    ASSERT_EQ(r.lines.size(), 2u * 30002);
    // Indentation stops at the line's capacity, so the deepest lines hold
    // their markers in the last columns and no text.
    EXPECT_EQ(r.lines.back(), drawn(511, {{509, '+'}, {510, '-'}}));
}

TEST(MetaDataTest, CountsBeyondTheContentStopAtTheEndOfTheChunkAndFail) {
    // Counts of more packets than the chunks hold: reading stops at the end
    // of each chunk, and each count that claims more fails the row.
    Graph g;
    g.data.uriCount = 0x7FFFFFFF;
    g.graph.packetCount = 0x7FFFFFFF;
    fx::Image img = fx::assemble({title(), fx::metaRiffV2(g.graph.write(), g.data.write())});
    MetaRun r = runMeta(img.bytes);
    EXPECT_EQ(r.triples, 4u);
    // The info node shows the count as the chunk claims it, while the triples above are the
    // packets really read.
    EXPECT_EQ(r.counts[0], 0x7FFFFFFF);
    EXPECT_EQ(r.records.findingCodes(), (std::vector<int>{60017, 60018}));
    EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
    const uint64_t data = img.at("qmnd").dataPos, graph = img.at("qmgr").dataPos;
    ASSERT_EQ(r.records.list.size(), 2u);
    // 0x7FFFFFFF URI references and the file's 2 value packets; 4 are there.
    EXPECT_EQ(r.records.list[0].getMessage(),
              zkv::formatW(L"MetaData data chunk holds 4 packets, not the 2147483649 its counts claim at "
                           L"0x%I64x(%I64d)",
                           data, data));
    EXPECT_EQ(r.records.list[1].getMessage(),
              zkv::formatW(L"MetaData 2.0 graph chunk holds 4 packets, not the 2147483647 its count claims at "
                           L"0x%I64x(%I64d)",
                           graph, graph));

    // Counts that claim exactly what the chunks hold, or fewer, pass.
    for (uint32_t fewer : {0u, 1u}) {
        Graph exact;
        exact.data.uriCount = 2 - fewer;
        exact.graph.packetCount = 4 - fewer;
        r = runMeta(exact.file());
        EXPECT_TRUE(r.records.passed()) << fewer;
    }

    // Graph packets whose size is 0 are each read once, the next one read
    // behind the bytes the last one took: each 60010 names its own packet.
    // With a count of 2^31 - 1 the walk still ends at the chunk's end.
    for (uint32_t count : {4u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        Graph z;
        std::vector<size_t> lengths;
        // Writing the packet after setting its size field to 0 still gives all its bytes, so the
        // lengths collected here are the real ones; they yield the expected positions below.
        for (auto& p : z.graph.packets) {
            p.size = 0;
            lengths.push_back(p.write().size());
        }
        z.graph.packetCount = count;
        fx::Image zi = fx::assemble({title(), fx::metaRiffV2(z.graph.write(), z.data.write())});
        r = runMeta(zi.bytes);
        EXPECT_EQ(r.triples, 4u);
        std::vector<int> codes(4, 60010);
        if (count > 4) codes.push_back(60018);
        ASSERT_EQ(r.records.findingCodes(), codes);
        // The packets start 16 bytes into the chunk's content, and each further position is the
        // sum of the real lengths before it.
        uint64_t at = zi.at("qmgr").dataPos + 16;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.records.list[i].getMessage(),
                      zkv::formatW(L"MetaData 2.0 graph packet size: 0 does not match actual size: %d  at "
                                   L"0x%I64x(%I64d)",
                                   static_cast<int>(lengths[i]), at, at));
            at += lengths[i];
        }
    }
}

TEST(MetaDataTest, LengthsTheChunkCannotHoldFail) {
    // A data chunk of the root (a URI reference of length 0, 10 bytes) and
    // one more packet, the last bytes of the chunk; the graph names both.
    struct Case {
        const char* name;
        fx::DataPacket last;
        bool typed;                  // the graph names the last packet as a typed value
        std::vector<int> codes;
    };
    fx::DataPacket hugeValue = fx::valuePacket(fx::ByteVec());
    hugeValue.length = 0xFFFFFFF0;
    // 10 + 0xFFFFFFF0 is 0xFFFFFFFA, so the size and the length agree with each other and just the
    // end of the chunk shows that the packet cannot be there.
    hugeValue.size = 0xFFFFFFFA;  // what its length claims
    fx::DataPacket hugeUri = fx::uriPacket("");
    // In 32 bits, 10 + 0xFFFFFFFF wraps around to 9, which would look like a packet that fits. The
    // expected 60015 holds the reader to a wider sum.
    hugeUri.length = 0xFFFFFFFF;
    hugeUri.size = 10;
    // The URI's bytes are there, its length claims far more, and its size
    // counts the bytes there: the size agrees with what the chunk holds.
    fx::DataPacket overBytes = fx::uriPacket("http://example.org/");
    overBytes.length = 0xFFFFFFFF;
    fx::DataPacket fits = fx::valuePacket(fx::ByteVec(8, 0x41));
    // Values of 1023 and 1024 bytes, whole or with only 1000 of their bytes
    // in the chunk (their sizes count the whole value): a value below 1024
    // bytes is read, as far as the chunk holds it, so the packet comes up
    // short of its size; a longer one is passed over by its length, so the
    // packet runs past the chunk's end.
    auto valueOf = [](uint32_t length, size_t present) {
        fx::DataPacket p = fx::valuePacket(fx::ByteVec(present, 0x42));
        p.length = length;
        p.size = 10 + length;
        return p;
    };
    const Case cases[] = {
        {"a whole value of 1023 bytes", valueOf(1023, 1023), true, {}},
        {"a whole value of 1024 bytes", valueOf(1024, 1024), true, {}},
        {"1000 bytes of a 1023-byte value", valueOf(1023, 1000), true, {60009}},
        {"1000 bytes of a 1024-byte value", valueOf(1024, 1000), true, {60015}},
        {"value length 0xFFFFFFF0 in a 36-byte chunk", hugeValue, true, {60015}},
        {"URI length 0xFFFFFFFF, size 10", hugeUri, false, {60015}},
        {"URI length 0xFFFFFFFF over 19 bytes", overBytes, false, {60015}},
        {"a value the chunk holds", fits, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::DataChunk data;
        uint32_t root = data.add(fx::uriPacket(""));
        uint32_t last = data.add(c.last);
        fx::GraphChunk graph;
        if (c.typed)
            graph.add(fx::arc(fx::dataRef(root, 1), 0x2004, fx::typedValue(0xF000, last, 2)));
        else
            graph.add(fx::arc(fx::dataRef(root, 1), 0x0005, fx::dataRef(last, 2)));
        const fx::ByteVec payload = data.write();
        // Confirms the 36 bytes in the case's name: 16 before the packets, 10 for the root and 10
        // for the value packet without content.
        if (c.typed && c.codes.size() && c.last.length == 0xFFFFFFF0u) {
            EXPECT_EQ(payload.size(), 36u);
        }
        fx::Image img = fx::assemble({title(), fx::metaRiffV2(graph.write(), payload)});
        MetaRun r = runMeta(img.bytes);
        EXPECT_EQ(r.records.findingCodes(), c.codes);
        EXPECT_EQ(r.records.result, c.codes.empty() ? ERROR_LEVEL_INFORMATION : ERROR_LEVEL_ERROR);
        if (c.codes.empty()) continue;
        // The damaged packet is the last in its chunk, so its position and the end of the payload
        // are the two places the 60015 message names.
        const uint64_t at = img.at("qmnd").dataPos + last, end = img.at("qmnd").dataPos + payload.size();
        if (c.codes[0] == 60009) {
            // 10 bytes of fields and the 1000 bytes there.
            EXPECT_EQ(r.records.list[0].getMessage(),
                      zkv::formatW(L"MetaData data packet size: %d does not match actual size: %d  at 0x%I64x(%I64d)",
                                   static_cast<int>(*c.last.size), 1010, at, at));
            continue;
        }
        EXPECT_EQ(r.records.list[0].getMessage(),
                  zkv::formatW(L"MetaData data packet at 0x%I64x(%I64d) runs past the end of its chunk at "
                               L"0x%I64x(%I64d)",
                               at, at, end, end));
    }
}

TEST(MetaDataTest, UriPastTheEndOfItsChunkIsNotReadFromTheNextChunk) {
    // The last URI claims 8 bytes more than its data chunk (of an even size,
    // so no pad byte follows) holds, and a JUNK chunk follows in the list:
    // its size (10 + the length) is not what the chunk lets the packet
    // consume, and the next chunk's bytes are never printed.
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    fx::DataPacket uri = fx::uriPacket("urn:ab");
    // The 8 bytes claimed beyond the chunk are exactly the header of the next one, its identifier
    // and its size field. A read that went on past the end would therefore put "JUNK" into the
    // printed line.
    uri.length = 6 + 8;
    uri.size = 10 + 6 + 8;
    uint32_t last = data.add(uri);
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0005, fx::dataRef(last, 2)));
    const fx::ByteVec payload = data.write();
    // RIFF chunks of odd size are followed by a pad byte, which would shift the next chunk by one.
    // Here the payload is 16 + 10 + 16 = 42 bytes.
    ASSERT_EQ(payload.size() % 2, 0u);
    fx::Item meta = fx::riff("META", {fx::list("QMTA", {fx::chunk("QMGR", graph.write()),
                                                        fx::chunk("QMND", payload).label("qmnd"),
                                                        fx::chunk("JUNK", fx::Bytes().text("NEXTNEXT").vec())})});
    fx::Image img = fx::assemble({title(), meta});
    MetaRun r = runMeta(img.bytes);
    EXPECT_EQ(r.records.findingCodes(), std::vector<int>{60009});
    const uint64_t at = img.at("qmnd").dataPos + last;
    ASSERT_EQ(r.records.list.size(), 1u);
    EXPECT_EQ(r.records.list[0].getMessage(),
              zkv::formatW(L"MetaData data packet size: 24 does not match actual size: 16  at 0x%I64x(%I64d)", at, at));
    ASSERT_EQ(r.lines.size(), 4u);
    for (const std::string& line : r.lines) EXPECT_EQ(line.find("JUNK"), std::string::npos) << line;
    // A URI the chunk does not hold whole is not shown.
    EXPECT_EQ(r.lines[3], drawn(3, {{1, '+'}, {2, '-'}}, " <Website URI> [2] "));
}

TEST(MetaDataTest, TypedValuePastTheEndOfItsChunkPrintsOnlyTheChunksBytes) {
    // The last packet of the data chunk is a typed value of which 2 or 4
    // bytes are there; its length claims them or 8 bytes more. A JUNK chunk
    // follows in the list: its bytes are never printed, the value's missing
    // bytes read as zero.
    struct Case {
        uint16_t datatype;
        fx::ByteVec held;
        uint32_t length;
        std::string shown;
        std::vector<int> codes;
    };
    // In the fourth row the two bytes held are 01 02 and the missing two read as zero, so the
    // number is 0x0201 = 513. In the last row all four bytes are there and the longer length
    // changes nothing in the number shown, but the packet still comes up short of its size and
    // gives 60009.
    const Case cases[] = {
        {0xF000, fx::Bytes().text("ab"), 2, " ab", {}},
        {0xF000, fx::Bytes().text("ab"), 10, " ab", {60009}},
        {0xF006, {0x01, 0x00, 0x00, 0x00}, 4, " 1", {}},
        {0xF006, {0x01, 0x02}, 4, " 513", {60009}},
        {0xF006, {0x01, 0x02, 0x00, 0x00}, 12, " 513", {60009}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datatype);
        SCOPED_TRACE(c.length);
        fx::DataChunk data;
        const uint32_t root = data.add(fx::uriPacket(""));
        fx::DataPacket value = fx::valuePacket(c.held);
        value.length = c.length;
        value.size = 10 + c.length;
        const uint32_t last = data.add(value);
        fx::GraphChunk graph;
        graph.add(fx::arc(fx::dataRef(root, 1), 0x1001, fx::typedValue(c.datatype, last, 2)));
        const fx::ByteVec payload = data.write();
        ASSERT_EQ(payload.size() % 2, 0u);  // no pad byte behind the chunk
        fx::Item meta = fx::riff("META", {fx::list("QMTA", {fx::chunk("QMGR", graph.write()),
                                                            fx::chunk("QMND", payload),
                                                            fx::chunk("JUNK", fx::Bytes().text("NEXTNEXT").vec())})});
        MetaRun r = runMeta(fx::build({title(), meta}));
        EXPECT_EQ(r.records.findingCodes(), c.codes);
        ASSERT_EQ(r.lines.size(), 4u);
        EXPECT_EQ(r.lines[3], drawn(3, {{1, '+'}, {2, '-'}}, " <File Size> [2]" + c.shown));
    }
}

TEST(MetaDataTest, GraphPacketPastTheEndOfItsChunkFails) {
    // The last graph packet is cut to its first 12 bytes, and its size says
    // 12: its object's fields are not in the chunk.
    Graph g;
    fx::ByteVec bytes = g.graph.write();
    const size_t lastSize = g.graph.packets.back().write().size();
    const size_t at = bytes.size() - lastSize;
    bytes.resize(at + 12);
    // The size field is the four little-endian bytes behind the start code. Writing 12 there makes
    // the size match the bytes left, so the finding comes from the end of the chunk and not from a
    // size mismatch.
    bytes[at + 1] = 12;
    bytes[at + 2] = bytes[at + 3] = bytes[at + 4] = 0;
    fx::Image img = fx::assemble({title(), fx::metaRiffV2(bytes, g.data.write())});
    MetaRun r = runMeta(img.bytes);
    ASSERT_FALSE(r.records.list.empty());
    // Just the last finding is compared: the cut packet is the last one read, so its 60016 closes
    // the list whatever comes before it.
    EXPECT_EQ(r.records.findingCodes().back(), 60016);
    EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
    const uint64_t packet = img.at("qmgr").dataPos + at, end = img.at("qmgr").dataPos + bytes.size();
    EXPECT_EQ(r.records.list.back().getMessage(),
              zkv::formatW(L"MetaData 2.0 graph packet at 0x%I64x(%I64d) runs past the end of its chunk at "
                           L"0x%I64x(%I64d)",
                           packet, packet, end, end));
}

// Each of the 500 packets is whole apart from its start code, so they all give the same code. The
// list must hold 101 records of 60005: the first 100 and a notice that stands for the other 400.
TEST(MetaDataTest, RecordsOfOneCodeAreCapped) {
    fx::DataChunk data;
    data.add(fx::uriPacket(""));
    for (int k = 0; k < 500; ++k) {
        fx::DataPacket p = fx::uriPacket("u");
        p.startCode = 0;
        data.add(p);
    }
    fx::GraphChunk graph;
    // The literal 16 is the root's offset, as it is the first packet of the chunk.
    graph.add(fx::arc(fx::dataRef(16, 1), 0x0000, fx::blank(2)));
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV2(graph.write(), data.write())}));
    // 500 packets of a bad start code: 100 records, one notice of the rest.
    EXPECT_EQ(r.records.findingCodes(), std::vector<int>(101, 60005));
    capnotice::expectCapped(r.records.list, 60005, 100, 400);
    EXPECT_EQ(r.records.result, ERROR_LEVEL_ERROR);
}

// The graph list sits inside the title RIFF instead of a META RIFF. The test accepts it, but the
// information tree has no metadata node to print into, so the lines stay empty and the counts keep
// their -1.
TEST(MetaDataTest, GraphChunkInATitleHasNoInformationNode) {
    Graph g;
    fx::ByteVec bytes = fx::build({checks::streamsTitle("V", {fx::list("QMTA", {fx::chunk("QMGR", g.graph.write()),
                                                                                 fx::chunk("QMND", g.data.write())})})});
    MetaRun r = runMeta(bytes);
    EXPECT_TRUE(r.records.passed());
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.counts[0], -1);
}

// Goes through a whole file check instead of calling the test directly. The records are picked by
// the test's name; the check's overall verdict covers the title as well, so the title is built
// from a full specification here.
TEST(MetaDataTest, FullChecksOfValidFilesPassRow34) {
    struct Case {
        const char* name;
        fx::Item meta;
        size_t records;
    };
    Graph g;
    const Case cases[] = {
        {"version 1.0", fx::metaRiffV1(fx::rdfPayload(fx::sampleValues()).write()), 10},
        {"version 2.0", fx::metaRiffV2(g.graph.write(), g.data.write()), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Item t = fx::title(fx::TitleSpec()).riff();
        std::string path = checks::writeScratch(fx::build({t, c.meta}));
        checks::Check check = checks::checkFile(path);
        ASSERT_EQ(check.status, Vetter::VETTER_OK);
        std::vector<ZKVError> row = check.of(L"Check MetaData chunks");
        EXPECT_EQ(row.size(), c.records);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row.back().getMessage(), L"Test Passed");
        EXPECT_TRUE(check.pass);
    }
}

TEST(MetaDataTest, ValuesAreTextNeverFormats) {
    fx::MetaDataValues v;
    // Percent signs would be taken for directives if the value were used as a format string, and
    // the characters <&> have to survive the way through the payload. The record must show the
    // text unchanged.
    v.title = "100% %s %n <&>";
    MetaRun r = runMeta(fx::build({title(), fx::metaRiffV1(fx::rdfPayload(v).write())}));
    ASSERT_EQ(r.records.list.size(), 10u);
    EXPECT_EQ(r.records.list[7].getMessage(), L"Title\t\t100% %s %n <&>");
}

TEST(MetaDataTest, DataChunkOverFourGigabytes) {
    // No size field of a chunk inside a list reaches 2^32 bytes, so the node
    // is swapped for one of that size after the parse.
    Graph g;
    fx::Image img = fx::assemble({title(), fx::metaRiffV2(g.graph.write(), g.data.write())});
    checks::Parsed parsed(checks::writeScratch(img.bytes));
    std::vector<ZKVObject*> data;
    parsed.root()->findAll(ZKV_QMND, data);
    ASSERT_EQ(data.size(), 1u);
    ZKVObject* list = data[0]->getParent();
    // The new node keeps the old one's offset and parent. Its size is 2^32 + 5, whose low 32 bits
    // are 5, the number that appears in the message; a comparison of those low bits alone would
    // find nothing too large.
    ZKVObject* big = new ZKVQmndChunk(data[0]->getOffset(), 0x100000005ull, list, "QMND");
    // The pointer in the parent's list is replaced before the old node is destroyed, so the list
    // holds no pointer to a destroyed node when the test walks it.
    for (ZKVObject*& child : list->getChildren())
        if (child == data[0]) child = big;
    data[0]->destroy();
    MetaDataTest test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    EXPECT_EQ(test.runTest(parsed.root(), results), ERROR_LEVEL_ERROR);
    ASSERT_EQ(results.size(), 1u);
    const uint64_t at = img.at("qmnd").dataPos;
    EXPECT_EQ(results[0]->getCode(), 60003);
    EXPECT_EQ(results[0]->getMessage(),
              zkv::formatW(L"MetaData 2.0 data size: 5 exceeds maximum size: at 0x%I64x(%I64d)", at, at));
    for (ZKVError* e : results) delete e;
}

TEST(MetaDataVocabulary, EveryIdentifierGivesItsLabel) {
    // The 45 rows, identifier and label.
    const std::pair<uint16_t, const char*> rows[] = {
        {0x0000, "Name"},
        {0x0001, "Description"},
        {0x0002, "Language Tag"},
        {0x0003, "Country Tag"},
        {0x0004, "Version"},
        {0x0005, "Website URI"},
        {0x1000, "Zyph File Structure"},
        {0x1001, "File Size"},
        {0x1002, "RIFF"},
        {0x1003, "RIFF Identifier"},
        {0x1004, "RIFF Stream"},
        {0x1005, "RIFF Stream Identifier"},
        {0x1006, "Zyph Profile"},
        {0x1007, "Runtime"},
        {0x1008, "Codec"},
        {0x1009, "Codec Format"},
        {0x100A, "Rate"},
        {0x100B, "Scale"},
        {0x100C, "Bitrate"},
        {0x100D, "Audio Channels"},
        {0x100E, "Sampling Frequency"},
        {0x100F, "PAR Width"},
        {0x1010, "PAR Height"},
        {0x1011, "DAR Width"},
        {0x1012, "DAR Height"},
        {0x2000, "Zyph File Content"},
        {0x2001, "Preview"},
        {0x2002, "Image"},
        {0x2003, "Interactive"},
        {0x2004, "Title"},
        {0x2005, "Genre"},
        {0x2006, "Tagline"},
        {0xF000, "UTF-8"},
        {0xF001, "ASCII"},
        {0xF002, "8-bit Unsigned Integer"},
        {0xF003, "8-bit Signed Integer"},
        {0xF004, "16-bit Unsigned Integer"},
        {0xF005, "16-bit Signed Integer"},
        {0xF006, "32-bit Unsigned Integer"},
        {0xF007, "32-bit Signed Integer"},
        {0xF008, "64-bit Unsigned Integer"},
        {0xF009, "64-bit Signed Integer"},
        {0xF00A, "32-bit Floating Point Number"},
        {0xF00B, "64-bit Floating Point Number"},
        {0xF00C, "JFIF"},
    };
    // Ties this list to the table's size: a row added to the vocabulary and not here makes the
    // test stop before the labels are compared.
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(METADATA_VOCABULARY_SIZE));
    for (const auto& [id, label] : rows) {
        SCOPED_TRACE(id);
        const char* got = lookupVocabulary(id);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, label);
    }
    // Identifiers next to the rows are not in it.
    for (uint16_t id : {0x0006, 0x0FFF, 0x1013, 0x1FFF, 0x2007, 0xEFFF, 0xF00D, 0xFFFF})
        EXPECT_EQ(lookupVocabulary(id), nullptr) << id;
}
