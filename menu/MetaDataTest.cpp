#include "menu/MetaDataTest.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ByteOrder.h"
#include "engine/CheckBudget.h"
#include "engine/Format.h"
#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"
#include "menu/MetaDataReader.h"

namespace {

constexpr uint64_t MAX_GRAPH_CHUNK_SIZE = 512000;
constexpr uint64_t MAX_DATA_CHUNK_SIZE = 4294967296ull;
// A value of this many bytes or more is passed over by its length, not read.
constexpr uint32_t READ_VALUE_LIMIT = 1024;

// Reads fields at a running absolute file position through a chunk node; the
// position advances by the bytes each read delivered. Reads stop at the end
// of the chunk's data (or of the file): a field whose bytes are not there
// reads as zero, and the reader remembers that something was cut.
class FieldReader {
public:
    FieldReader(ZKVObject* chunk, uint64_t position, uint64_t end) : chunk_(chunk), pos_(position), end_(end) {}
    uint64_t position() const { return pos_; }
    void seek(uint64_t position) { pos_ = position; }
    // Moves on by count whether or not the chunk holds the bytes.
    void skip(uint64_t count) {
        if (count > room()) cut_ = true;
        pos_ += count;
    }
    // Moves on over count bytes as far as the chunk holds them, as a read
    // that drops them would.
    void pass(uint64_t count) {
        if (count > room()) {
            cut_ = true;
            count = room();
        }
        pos_ += count;
    }
    uint64_t room() const { return pos_ < end_ ? end_ - pos_ : 0; }
    // Whether a field or length ran past the end since the last clearCut().
    bool cut() const { return cut_; }
    void clearCut() { cut_ = false; }

    // Bytes delivered (0 for a refused or failed read).
    uint32_t read(void* buffer, uint32_t count) {
        std::memset(buffer, 0, count);
        if (count == 0) return 0;
        const uint32_t want = count < room() ? count : static_cast<uint32_t>(room());
        int got = want ? chunk_->read(pos_, want, buffer) : 0;
        uint32_t delivered = got > 0 ? std::min(static_cast<uint32_t>(got), want) : 0;
        if (delivered < count) cut_ = true;
        pos_ += delivered;
        return delivered;
    }
    uint8_t u8() {
        unsigned char b[1];
        read(b, 1);
        return b[0];
    }
    uint16_t u16() {
        unsigned char b[2];
        read(b, 2);
        return getLE16(b);
    }
    uint32_t u32() {
        unsigned char b[4];
        read(b, 4);
        return getLE32(b);
    }

private:
    ZKVObject* chunk_;
    uint64_t pos_;
    uint64_t end_;
    bool cut_ = false;
};

// The fields of one graph packet, as read in packet order.
struct GraphFields {
    uint8_t start = 0;
    uint32_t size = 0;
    uint8_t firstByte = 0;
    uint16_t subjectId = 0;
    uint8_t subjectType = 0;
    uint32_t subjectOffset = 0;  // subjectType 0
    uint8_t predicateByte = 0;
    uint16_t predicateId = 0;
    uint16_t objectId = 0;
    uint8_t objectType = 0;
    uint32_t objectOffset = 0;  // objectType 0; objectType 2: the last offset read
    uint8_t valueByte = 0;      // objectType 2 from here
    uint16_t datatype = 0;
    uint16_t alternativeCount = 0;
    std::vector<MetaDataAlternative> alternatives;
};

void readGraphPacket(FieldReader& in, GraphFields& f) {
    f.start = in.u8();
    f.size = in.u32();
    f.firstByte = in.u8();
    f.subjectId = in.u16();
    f.subjectType = in.u8();
    f.subjectOffset = f.subjectType == 0 ? in.u32() : 0;
    f.predicateByte = in.u8();
    f.predicateId = in.u16();
    f.objectId = in.u16();
    f.objectType = in.u8();
    f.objectOffset = 0;
    f.alternatives.clear();
    if (f.objectType == 0) {
        f.objectOffset = in.u32();
    } else if (f.objectType == 2) {
        f.valueByte = in.u8();
        f.datatype = in.u16();
        f.alternativeCount = in.u16();
        if (f.alternativeCount == 0) {
            f.objectOffset = in.u32();
        } else {
            for (uint32_t a = 0; a < f.alternativeCount; ++a) {
                MetaDataAlternative alternative;
                // An alternative the chunk does not hold ends the list.
                if (in.read(alternative.text, 6) != 6) break;
                alternative.offset = in.u32();
                f.alternatives.push_back(alternative);
                f.objectOffset = alternative.offset;
            }
        }
    }
}

// Where the packet after one of size bytes starts: where the packet says it
// ends; a size that ends inside the bytes just read (0 among them) would read
// the same bytes again, so the next packet then starts behind them.
uint64_t nextGraphPacket(uint64_t at, uint32_t size, uint64_t position) {
    return size >= position - at ? at + size : position;
}

// What the records of one graph packet take at most: the triple, its
// predicate, a new subject and object node with their entries in the sharing
// lookups and the subject's arc; an alternative adds its two entries.
constexpr uint64_t GRAPH_PACKET_COST = 512;
constexpr uint64_t ALTERNATIVE_COST = 32;
// A kept data packet record, without its URI text.
constexpr uint64_t DATA_PACKET_COST = 128;

// The information node of the RIFF that holds the graph chunk's list, when it
// is a metadata node.
ZKVMetaDataInfo* metadataInfoOf(ZKVObject* graph) {
    ZKVObject* list = graph ? graph->getParent() : nullptr;
    ZKVObject* riff = list ? list->getParent() : nullptr;
    ZKVInfoNode* info = riff ? riff->getInfoNode() : nullptr;
    if (!info || info->getKind() != ZKV_INFO_METADATA) return nullptr;
    return static_cast<ZKVMetaDataInfo*>(info);
}

int levelOf(const TestLog& log) { return log.failed() ? ERROR_LEVEL_ERROR : ERROR_LEVEL_INFORMATION; }

// An error found once per packet or per chunk: at most TestLog's cap of
// records of one code per scope, the message formatted only when kept.
void reportCapped(TestLog& log, const ZKVObject* scope, ZKVObject* node, int code, const wchar_t* format,
                  std::initializer_list<zkv::FormatArg> args) {
    log.addCappedWith(scope, node, ERROR_LEVEL_ERROR, code, [&] { return zkv::formatArgs(format, args); });
}

}  // namespace

MetaDataTest::MetaDataTest() { setName(L"MetaData Test"); }
MetaDataTest::~MetaDataTest() = default;

namespace {

// The most that the store of one MTDA payload of size bytes takes beside the
// payload: every text at most one wide character per byte, and a record per
// text of at most 10 per statement.
uint64_t storeCostOf(uint64_t size) { return size * sizeof(wchar_t) + 10ull * 1024 * 48; }

}  // namespace

ZKVTestObject* MetaDataTest::create() { return new (std::nothrow) MetaDataTest(); }

int MetaDataTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    if (!root) return ERROR_LEVEL_INFORMATION;
    // What the version-2.0 readers build is held against the check's memory
    // ceiling until the test ends.
    CheckMemoryHold hold(root);
    memory_ = &hold;
    struct Forget {
        CheckMemoryHold*& memory;
        ~Forget() { memory = nullptr; }
    } forget{memory_};
    std::vector<ZKVObject*> mtda, graphs;
    root->findAll(ZKV_MTDA, mtda);
    root->findAll(ZKV_QMGR, graphs);
    if (!mtda.empty() && !graphs.empty()) {
        uint64_t one = mtda[0]->getOffset(), two = graphs[0]->getOffset();
        log.warning(root, 60001,
                    zkv::formatW(L"This file contains both a MetaData one chunk at 0x%I64x(%I64d) and MetaData two "
                                 L"chunk at 0x%I64x(%I64d)",
                                 one, one, two, two));
    }
    int level = ERROR_LEVEL_INFORMATION;
    if (!graphs.empty())
        level = checkVersion2(root, results);
    else if (!mtda.empty())
        level = checkVersion1(root, results);
    if (level == ERROR_LEVEL_INFORMATION) {
        log.passed(root);
        return ERROR_LEVEL_INFORMATION;
    }
    return ERROR_LEVEL_ERROR;
}

int MetaDataTest::checkVersion1(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> chunks, titles;
    root->findAll(ZKV_MTDA, chunks);
    root->findAll(ZKV_TITLE_RIFF, titles);
    const uint64_t fileEnd = fileEndOf(root);
    MetaDataReader reader;
    CheckMemoryHold hold(root);
    for (ZKVObject* chunk : chunks) {
        const uint64_t at = chunk->getOffset();
        const uint32_t size = static_cast<uint32_t>(chunk->getSize());
        // The payload must be in the file before a buffer is made for it, and
        // a buffer that cannot be made is a failure to read the chunk.
        std::vector<uint8_t> payload;
        bool read = at <= fileEnd && size <= fileEnd - at;
        hold.release();
        if (read && !hold.take(uint64_t(size) + 1 + storeCostOf(size))) {
            reader.parse(nullptr, 0);  // drops the store of the previous chunk
            reportCapped(log, root, chunk, 46004,
                         L"MetaData chunk at 0x%I64x(%I64d) needs more memory than the check may take", {at, at});
            continue;
        }
        if (read) {
            try {
                payload.assign(static_cast<size_t>(size) + 1, 0);
            } catch (const std::bad_alloc&) {
                read = false;
            }
        }
        if (read) {
            int got = chunk->read(at, size, payload.data());
            read = got >= 0 && static_cast<uint32_t>(got) >= size;
        }
        if (!read) {
            reportCapped(log, root, chunk, 46002, L"Unable to read in MetaData chunk at 0x%I64x(%I64d)", {at, at});
            continue;
        }
        if (!reader.parse(payload.data(), size)) {
            reportCapped(log, root, chunk, 46001, L"Unable to process MetaData chunk at 0x%I64x(%I64d)", {at, at});
            continue;
        }
        if (titles.empty()) {
            reportCapped(log, root, root, 46003, L"No Titles found in this file", {});
            continue;
        }
        const struct {
            int code;
            const wchar_t* label;
            std::wstring value;
        } values[] = {
            {46501, L"Cert Level:\t\t", reader.getCertLevel()},
            {46502, L"Creator Tool:\t", reader.getCreatorTool()},
            {46503, L"Encoder Name:\t", reader.getEncoderName()},
            {46504, L"Encoder URI:\t", reader.getEncoderURI()},
            {46505, L"Genre:\t\t", reader.getGenre()},
            {46506, L"Publisher:\t\t", reader.getPublisher()},
            {46507, L"Rights:\t\t", reader.getRights(L"en")},
            {46508, L"Title\t\t", reader.getTitle(L"en")},
            {46509, L"Type:\t\t", reader.getType()},
        };
        for (const auto& v : values)
            log.addCapped(root, chunk, ERROR_LEVEL_INFORMATION, v.code, std::wstring(v.label) + v.value);
    }
    return levelOf(log);
}

int MetaDataTest::checkVersion2(ZKVObject* root, std::vector<ZKVError*>& results) {
    int chunksLevel = checkChunks(root, results);
    // Past the memory ceiling the readers dropped the graph: nothing to print.
    if (outOfMemory_) return ERROR_LEVEL_ERROR;
    int graphLevel = checkGraph(root, results);
    return chunksLevel == ERROR_LEVEL_ERROR || graphLevel == ERROR_LEVEL_ERROR ? ERROR_LEVEL_ERROR
                                                                                : ERROR_LEVEL_INFORMATION;
}

int MetaDataTest::checkChunks(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> graphs, data;
    root->findAll(ZKV_QMGR, graphs);
    graphChunk_ = graphs.empty() ? nullptr : graphs[0];
    infoNode_ = metadataInfoOf(graphChunk_);
    root->findAll(ZKV_QMND, data);
    if (data.size() != 1) {
        uint64_t at = root->getOffset();
        log.error(root, 60004,
                  zkv::formatW(L"There is not exactly one Metadata data chunk there are : %d at 0x%I64x(%I64d)",
                               static_cast<int>(data.size()), at, at));
        return ERROR_LEVEL_ERROR;
    }
    dataChunk_ = data[0];
    if (graphChunk_ && graphChunk_->getSize() > MAX_GRAPH_CHUNK_SIZE) {
        uint64_t at = graphChunk_->getOffset();
        log.error(graphChunk_, 60002,
                  zkv::formatW(L"MetaData 2.0 graph chunk size: %d exceeds maximum size: at 0x%I64x(%I64d)",
                               static_cast<int>(graphChunk_->getSize()), at, at));
    }
    if (dataChunk_->getSize() > MAX_DATA_CHUNK_SIZE) {
        uint64_t at = dataChunk_->getOffset();
        log.error(dataChunk_, 60003,
                  zkv::formatW(L"MetaData 2.0 data size: %d exceeds maximum size: at 0x%I64x(%I64d)",
                               static_cast<int>(static_cast<uint32_t>(dataChunk_->getSize())), at, at));
    }
    collectWantedOffsets();
    int dataLevel = parseDataPackets(results);
    int graphLevel = parseGraphPackets(results);
    bool failed = log.failed() || dataLevel == ERROR_LEVEL_ERROR || graphLevel == ERROR_LEVEL_ERROR;
    return failed ? ERROR_LEVEL_ERROR : ERROR_LEVEL_INFORMATION;
}

int MetaDataTest::checkGraph(ZKVObject* root, std::vector<ZKVError*>& results) {
    (void)root;
    TestLog log(*this, results);
    MetaDataNode* top = nullptr;
    for (const auto& triple : triples_) {
        MetaDataNode* subject = triple->subject;
        if (!subject || !subject->dataPacket) continue;
        const MetaDataDataPacket* packet = subject->dataPacket;
        if (packet->packetType == METADATA_URI_PACKET && packet->uriLength == 0) {
            top = subject;
            break;
        }
    }
    if (!top) {
        if (graphChunk_) {
            uint64_t at = graphChunk_->getOffset();
            log.error(graphChunk_, 60011,
                      zkv::formatW(L"MetaData There is no root node with a URI reference length of zero at "
                                   L"0x%I64x(%I64d)",
                                   at, at));
        }
        return ERROR_LEVEL_ERROR;
    }
    lines_.clear();
    linesText_ = 0;
    printWork_ = 0;
    joined_.clear();
    try {
        printGraphNode(nullptr, top, 0, static_cast<int>(top->arcs.size()), 0);
    } catch (const std::exception&) {
        // Standard error: a host's standard output may be its own report.
        std::cerr << "ERROR CRASHED!!!" << std::endl;
    }
    joined_.clear();
    joined_.shrink_to_fit();
    // The information tree keeps the one copy of the lines.
    if (infoNode_) {
        infoNode_->takeGraphLines(lines_);
        lines_.clear();
        lines_.shrink_to_fit();
    }
    return ERROR_LEVEL_INFORMATION;
}

// ---- packet readers ----

MetaDataDataPacket* MetaDataTest::findDataPacketByOffset(uint32_t offset) const {
    // The packets are read front to back, so their offsets only grow.
    auto it = std::lower_bound(dataPackets_.begin(), dataPackets_.end(), offset,
                               [](const std::unique_ptr<MetaDataDataPacket>& p, uint64_t o) { return p->offset < o; });
    return it != dataPackets_.end() && (*it)->offset == offset ? it->get() : nullptr;
}

MetaDataUriRefPacket* MetaDataTest::findUriRefPacket(uint16_t identifier) const {
    auto it = blankByIdentifier_.find(identifier);
    return it == blankByIdentifier_.end() ? nullptr : it->second;
}

MetaDataValuePacket* MetaDataTest::findValuePacket(uint32_t offset) const {
    auto it = referenceByOffset_.find(offset);
    return it == referenceByOffset_.end() ? nullptr : it->second;
}

// Enters a node of a triple just appended into the sharing lookups, unless an
// earlier node already holds its identifier or offset. Identifiers of blank
// nodes and offsets of data packet references never change once a node is
// made, so the first node entered is the first a walk of the triples finds.
void MetaDataTest::remember(MetaDataNode* node) {
    if (!node) return;
    if (node->kind == METADATA_URI_REF_NODE)
        blankByIdentifier_.emplace(node->identifier, static_cast<MetaDataUriRefPacket*>(node));
    else if (node->kind == METADATA_VALUE_NODE)
        referenceByOffset_.emplace(static_cast<MetaDataValuePacket*>(node)->dataPacketOffset,
                                   static_cast<MetaDataValuePacket*>(node));
}

MetaDataValuePacket* MetaDataTest::valueNode(TestLog& log, uint64_t packetPosition, uint32_t offset,
                                             const wchar_t* role) {
    if (MetaDataValuePacket* shared = findValuePacket(offset)) return shared;
    referenceNodes_.push_back(std::make_unique<MetaDataValuePacket>());
    MetaDataValuePacket* node = referenceNodes_.back().get();
    node->dataPacketOffset = offset;
    node->dataPacket = findDataPacketByOffset(offset);
    if (!node->dataPacket) {
        std::wstring format = std::wstring(L"MetaData graph packet at: 0x%I64x(%I64d) The ") + role +
                              L" has an invalid data packet offset: %d";
        reportCapped(log, graphChunk_, graphChunk_, 60012, format.c_str(),
                     {packetPosition, packetPosition, static_cast<int>(offset)});
    }
    return node;
}

MetaDataUriRefPacket* MetaDataTest::blankNode(uint16_t identifier) {
    if (MetaDataUriRefPacket* shared = findUriRefPacket(identifier)) return shared;
    blankNodes_.push_back(std::make_unique<MetaDataUriRefPacket>());
    return blankNodes_.back().get();
}

bool MetaDataTest::takeMemory(uint64_t bytes) {
    if (outOfMemory_) return false;
    if (memory_ && !memory_->take(bytes)) outOfMemory_ = true;
    return !outOfMemory_;
}

// The readers stop when the check's memory ceiling refuses what they would
// build, and drop what they built, so the file fails without the memory.
void MetaDataTest::reportNoMemory(TestLog& log, ZKVObject* chunk) {
    triples_.clear();
    triples_.shrink_to_fit();
    dataPackets_.clear();
    dataPackets_.shrink_to_fit();
    blankNodes_.clear();
    blankNodes_.shrink_to_fit();
    valueNodes_.clear();
    valueNodes_.shrink_to_fit();
    referenceNodes_.clear();
    referenceNodes_.shrink_to_fit();
    predicates_.clear();
    predicates_.shrink_to_fit();
    blankByIdentifier_ = {};
    referenceByOffset_ = {};
    wanted_.clear();
    wanted_.shrink_to_fit();
    if (memory_) memory_->release();
    const uint64_t at = chunk->getOffset();
    reportCapped(log, chunk, chunk, 60019,
                 L"MetaData 2.0 chunk at 0x%I64x(%I64d) needs more memory than the check may take", {at, at});
}

void MetaDataTest::collectWantedOffsets() {
    wantedCollected_ = true;
    wanted_.clear();
    ZKVObject* chunk = graphChunk_;
    if (!chunk) return;
    const uint64_t chunkAt = chunk->getOffset();
    const uint64_t end = dataEndOf(chunk);
    FieldReader in(chunk, chunkAt, end);
    const int32_t total = static_cast<int32_t>(in.u32());
    in.skip(12);
    GraphFields f;
    for (int32_t k = 0; k < total && in.position() < end && !outOfMemory_; ++k) {
        const uint64_t at = in.position();
        readGraphPacket(in, f);
        if (!takeMemory(2 * sizeof(uint32_t))) break;
        if (f.subjectType == 0) wanted_.push_back(f.subjectOffset);
        if (f.objectType == 0 || f.objectType == 2) wanted_.push_back(f.objectOffset);
        in.seek(nextGraphPacket(at, f.size, in.position()));
    }
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
}

bool MetaDataTest::wanted(uint64_t offset) const {
    return !wantedCollected_ || std::binary_search(wanted_.begin(), wanted_.end(), offset);
}

int MetaDataTest::parseDataPackets(std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    ZKVObject* chunk = dataChunk_;
    if (!chunk) return ERROR_LEVEL_INFORMATION;
    const uint64_t chunkAt = chunk->getOffset();
    const uint64_t end = dataEndOf(chunk);
    FieldReader in(chunk, chunkAt, end);
    const uint32_t uriCount = in.u32();
    const uint32_t valueCount = in.u32();
    if (infoNode_) {
        infoNode_->setUriRefPacketCount(static_cast<int>(uriCount));
        infoNode_->setValuePacketCount(static_cast<int>(valueCount));
    }
    in.skip(8);
    const int64_t total = int64_t(static_cast<int32_t>(uriCount)) + int64_t(static_cast<int32_t>(valueCount));
    // Every packet moves on by at least its start code, and none starts at or
    // past the end of the chunk, whatever the counts say. Only the packets
    // that the graph names are kept; the others are read for their findings.
    int64_t read = 0;
    MetaDataDataPacket packet;
    // The walk stops once the memory ceiling refuses (here or in the first
    // pass over the graph).
    for (; read < total && in.position() < end && !outOfMemory_; ++read) {
        const uint64_t at = in.position();
        in.clearCut();
        packet = MetaDataDataPacket();
        packet.offset = at - chunkAt;
        const uint8_t start = in.u8();
        if (start != 0xFE)
            reportCapped(log, chunk, chunk, 60005, L"MetaData startcode: 0x%I2x is not 0xFE: at 0x%I64x(%I64d)",
                         {start, chunkAt, chunkAt});
        const uint32_t size = in.u32();
        packet.packetType = in.u8();
        const bool keep = wanted(packet.offset);
        if (packet.packetType == METADATA_URI_PACKET) {
            packet.uriLength = in.u32();
            // A URI the chunk cannot hold whole is not kept; of one it holds,
            // what a printed line can show.
            if (packet.uriLength > in.room()) {
                in.pass(packet.uriLength);
            } else if (packet.uriLength > 0) {
                const uint32_t kept = keep ? std::min(packet.uriLength, METADATA_URI_KEPT) : 0;
                if (kept) {
                    char text[METADATA_URI_KEPT];
                    uint32_t got = in.read(text, kept);
                    packet.uri.assign(text, strnlen(text, got));
                }
                in.pass(packet.uriLength - kept);
            }
        } else if (packet.packetType == METADATA_VALUE_PACKET) {
            packet.valueLength = in.u32();
            packet.valuePosition = in.position();
            // A value of fewer than READ_VALUE_LIMIT bytes is read and
            // dropped, a longer one passed over by its length.
            if (packet.valueLength < READ_VALUE_LIMIT)
                in.pass(packet.valueLength);
            else
                in.skip(packet.valueLength);
        } else {
            reportCapped(log, chunk, chunk, 60007, L"MetaData 2.0 invalid packetType: 0x%I2x at 0x%I64x(%I64d)",
                         {packet.packetType, chunkAt, chunkAt});
        }
        const uint64_t consumed = in.position() - at;
        if (consumed != size) {
            reportCapped(log, chunk, chunk, 60009,
                         L"MetaData data packet size: %d does not match actual size: %d  at 0x%I64x(%I64d)",
                         {static_cast<int>(size), static_cast<int>(consumed), at, at});
        } else if (in.cut()) {
            // Its size agrees with its fields, but they claim bytes past the
            // end of the chunk.
            reportCapped(log, chunk, chunk, 60015,
                         L"MetaData data packet at 0x%I64x(%I64d) runs past the end of its chunk at 0x%I64x(%I64d)",
                         {at, at, end, end});
        }
        if (keep && takeMemory(DATA_PACKET_COST + packet.uri.size()))
            dataPackets_.push_back(std::make_unique<MetaDataDataPacket>(std::move(packet)));
    }
    if (outOfMemory_) {
        reportNoMemory(log, chunk);
        return levelOf(log);
    }
    if (read < total)
        reportCapped(log, chunk, chunk, 60017,
                     L"MetaData data chunk holds %I64d packets, not the %I64d its counts claim at 0x%I64x(%I64d)",
                     {read, total, chunkAt, chunkAt});
    return levelOf(log);
}

int MetaDataTest::parseGraphPackets(std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    ZKVObject* chunk = graphChunk_;
    if (!chunk || outOfMemory_) return levelOf(log);
    const uint64_t chunkAt = chunk->getOffset();
    const uint64_t end = dataEndOf(chunk);
    FieldReader in(chunk, chunkAt, end);
    const uint32_t packetCount = in.u32();
    const uint32_t tripleCount = in.u32();
    if (infoNode_) {
        infoNode_->setGraphPacketCount(static_cast<int>(packetCount));
        infoNode_->setTripleCount(static_cast<int>(tripleCount));
    }
    in.skip(8);
    const int32_t total = static_cast<int32_t>(packetCount);
    int32_t read = 0;
    GraphFields f;
    for (; read < total && in.position() < end; ++read) {
        const uint64_t at = in.position();
        in.clearCut();
        readGraphPacket(in, f);
        if (!takeMemory(GRAPH_PACKET_COST + ALTERNATIVE_COST * f.alternatives.size())) {
            reportNoMemory(log, chunk);
            return levelOf(log);
        }
        auto triple = std::make_unique<MetaDataTriple>();
        if (f.start != 0xEF)
            reportCapped(log, chunk, chunk, 60005, L"MetaData startcode: 0x%I2x is not 0xEF: at 0x%I64x(%I64d)",
                         {f.start, chunkAt, chunkAt});
        triple->firstByte = f.firstByte;
        MetaDataNode* subject = nullptr;
        if (f.subjectType == 0) {
            subject = valueNode(log, at, f.subjectOffset, L"subject");
        } else if (f.subjectType == 1) {
            subject = blankNode(f.subjectId);
        } else {
            reportCapped(log, chunk, chunk, 60006, L"MetaData 2.0 invalid subjectType: 0x%I2x at 0x%I64x(%I64d)",
                         {f.subjectType, chunkAt, chunkAt});
        }
        if (subject) {
            subject->identifier = f.subjectId;
            subject->nodeType = f.subjectType;
        }
        triple->subject = subject;

        predicates_.push_back(std::make_unique<MetaDataPredicate>());
        MetaDataPredicate* predicate = predicates_.back().get();
        triple->predicate = predicate;
        if (subject) subject->arcs.push_back(predicate);
        predicate->predicateByte = f.predicateByte;
        predicate->predicateURIRefIdentifier = f.predicateId;
        if (!lookupVocabulary(predicate->predicateURIRefIdentifier))
            reportCapped(log, chunk, chunk, 60013,
                         L"MetaData graph packet at: 0x%I64x(%I64d) The predicateURIRefIdentifier %d is not in the "
                         L"vocabulary",
                         {at, at, static_cast<int>(predicate->predicateURIRefIdentifier)});

        MetaDataNode* object = nullptr;
        if (f.objectType == 0) {
            object = valueNode(log, at, f.objectOffset, L"object");
        } else if (f.objectType == 1) {
            object = blankNode(f.objectId);
        } else if (f.objectType == 2) {
            valueNodes_.push_back(std::make_unique<MetaDataGraphPacket>());
            MetaDataGraphPacket* value = valueNodes_.back().get();
            value->valueByte = f.valueByte;
            value->valueDataTypeURIRefIdentifier = f.datatype;
            if (!lookupVocabulary(value->valueDataTypeURIRefIdentifier))
                reportCapped(log, chunk, chunk, 60014,
                             L"MetaData graph packet at: 0x%I64x(%I64d) The valueDataTypeURIRefIdentifier %d is not "
                             L"in the vocabulary",
                             {at, at, static_cast<int>(value->valueDataTypeURIRefIdentifier)});
            value->alternativeCount = f.alternativeCount;
            for (const MetaDataAlternative& alternative : f.alternatives) value->addAlternative(alternative);
            value->dataPacket = findDataPacketByOffset(f.objectOffset);
            if (!value->dataPacket)
                reportCapped(log, chunk, chunk, 60012,
                             L"MetaData graph packet at: 0x%I64x(%I64d) The object has an invalid data packet offset: %d",
                             {at, at, static_cast<int>(f.objectOffset)});
            object = value;
        } else {
            reportCapped(log, chunk, chunk, 60008, L"MetaData 2.0 invalid objectType: 0x%I2x at 0x%I64x(%I64d)",
                         {f.objectType, chunkAt, chunkAt});
        }
        predicate->object = object;
        triple->object = object;
        if (object) object->identifier = f.objectId;
        remember(subject);
        remember(object);
        triples_.push_back(std::move(triple));

        const uint64_t consumed = in.position() - at;
        if (consumed != f.size)
            reportCapped(log, chunk, chunk, 60010,
                         L"MetaData 2.0 graph packet size: %d does not match actual size: %d  at 0x%I64x(%I64d)",
                         {static_cast<int>(f.size), static_cast<int>(consumed), at, at});
        else if (in.cut())
            reportCapped(log, chunk, chunk, 60016,
                         L"MetaData 2.0 graph packet at 0x%I64x(%I64d) runs past the end of its chunk at "
                         L"0x%I64x(%I64d)",
                         {at, at, end, end});
        in.seek(nextGraphPacket(at, f.size, in.position()));
    }
    if (read < total)
        reportCapped(log, chunk, chunk, 60018,
                     L"MetaData 2.0 graph chunk holds %d packets, not the %d its count claims at 0x%I64x(%I64d)",
                     {static_cast<int>(read), static_cast<int>(total), chunkAt, chunkAt});
    return levelOf(log);
}
