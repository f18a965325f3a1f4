// Row 34 of the test table: the metadata of a file, version 1.0 (MTDA chunks
// holding an RDF store, nine values reported as information) or version 2.0
// (one graph chunk QMGR and one data chunk QMND read packet by packet, a root
// node required, the graph printed into the file-information tree).
// Codes 46001-46003, 46501-46509, 60001-60019.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ZKVTestObject.h"
#include "menu/MetaDataPackets.h"

class ZKVMetaDataInfo;
class TestLog;
class CheckMemoryHold;

class MetaDataTest : public ZKVTestObject {
public:
    MetaDataTest();
    ~MetaDataTest() override;

    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    int checkVersion1(ZKVObject* root, std::vector<ZKVError*>& results);
    int checkVersion2(ZKVObject* root, std::vector<ZKVError*>& results);
    int checkChunks(ZKVObject* root, std::vector<ZKVError*>& results);
    int checkGraph(ZKVObject* root, std::vector<ZKVError*>& results);

    // The packet readers: 1002, or 1000 after an error they reported.
    int parseDataPackets(std::vector<ZKVError*>& results);
    int parseGraphPackets(std::vector<ZKVError*>& results);

    MetaDataDataPacket* findDataPacketByOffset(uint32_t offset) const;
    // The first blank node / data packet node with that identifier / offset
    // among the triples read so far, subject before object.
    MetaDataUriRefPacket* findUriRefPacket(uint16_t identifier) const;
    MetaDataValuePacket* findValuePacket(uint32_t offset) const;

    // Appends the node's spacer and text lines, then those of the objects of
    // its arcs. Walks the graph without recursion; a node reached again (a
    // cycle or a node shared by two arcs) is printed but not expanded again.
    void printGraphNode(const MetaDataPredicate* predicate, MetaDataNode* node, int depth, int siblings, int index);

    const std::vector<std::unique_ptr<MetaDataTriple>>& triples() const { return triples_; }
    // The data packets that the graph chunk names by offset (only those are
    // kept), in payload order.
    const std::vector<std::unique_ptr<MetaDataDataPacket>>& dataPackets() const { return dataPackets_; }
    // The printed lines, until they are handed to the information tree.
    const std::vector<std::string>& graphLines() const { return lines_; }
    // Steps of the last graph print: lines appended and lines visited to
    // join sibling markers.
    uint64_t printWork() const { return printWork_; }
    void setChunks(ZKVObject* graph, ZKVObject* data) {
        graphChunk_ = graph;
        dataChunk_ = data;
    }

    // A printed text line holds at most so many characters, a spacer exactly
    // SPACER_WIDTH.
    static constexpr size_t LINE_CAPACITY = 511;
    static constexpr size_t SPACER_WIDTH = 127;
    // The printed graph stops growing once its lines hold this many characters.
    static constexpr size_t GRAPH_TEXT_BUDGET = 32u << 20;

private:
    // Takes bytes against the check's memory ceiling for as long as the test
    // runs (always granted outside runTest); false once the ceiling refuses,
    // after which the readers stop.
    bool takeMemory(uint64_t bytes);
    void reportNoMemory(TestLog& log, ZKVObject* chunk);
    // The data packet offsets that the graph packets name, sorted.
    void collectWantedOffsets();
    bool wanted(uint64_t offset) const;
    void joinSiblings(size_t column, int first, int last);

    MetaDataValuePacket* valueNode(TestLog& log, uint64_t packetPosition, uint32_t offset, const wchar_t* role);
    MetaDataUriRefPacket* blankNode(uint16_t identifier);
    void remember(MetaDataNode* node);
    void appendLine(std::string line);
    void appendValue(std::string& line, const MetaDataNode* node);

    std::vector<std::unique_ptr<MetaDataTriple>> triples_;
    std::vector<std::unique_ptr<MetaDataDataPacket>> dataPackets_;
    ZKVObject* graphChunk_ = nullptr;
    ZKVObject* dataChunk_ = nullptr;
    ZKVMetaDataInfo* infoNode_ = nullptr;

    // Owners of the nodes and predicates the triples point to.
    std::vector<std::unique_ptr<MetaDataUriRefPacket>> blankNodes_;
    std::vector<std::unique_ptr<MetaDataGraphPacket>> valueNodes_;
    std::vector<std::unique_ptr<MetaDataValuePacket>> referenceNodes_;
    std::vector<std::unique_ptr<MetaDataPredicate>> predicates_;
    // The sharing lookups: the first node of the triple list per identifier
    // (blank nodes) and per data packet offset (data packet references).
    std::unordered_map<uint32_t, MetaDataUriRefPacket*> blankByIdentifier_;
    std::unordered_map<uint32_t, MetaDataValuePacket*> referenceByOffset_;

    std::vector<uint32_t> wanted_;
    bool wantedCollected_ = false;

    // The hold of the running runTest.
    CheckMemoryHold* memory_ = nullptr;
    bool outOfMemory_ = false;

    std::vector<std::string> lines_;
    size_t linesText_ = 0;
    uint64_t printWork_ = 0;
    // Per column, the runs of lines [first, last] that already carry its
    // sibling marker, in line order.
    std::vector<std::vector<std::pair<int, int>>> joined_;
};
