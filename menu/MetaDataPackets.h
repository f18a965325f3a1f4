// Version-2.0 metadata: the records that the metadata test builds from the
// packets of the graph chunk (QMGR) and the data chunk (QMND), and the fixed
// vocabulary of predicate and datatype identifiers.
//
// Graph chunk: graph packet count (4), triple count (4), 8 bytes not read,
// then graph packets, each one triple:
//   0xEF, size (4, the whole packet), first byte, subject identifier (2),
//   subjectType (1: 0 data packet reference + offset (4), 1 blank node),
//   predicate byte, predicate identifier (2), object identifier (2),
//   objectType (1: 0 data packet reference + offset (4), 1 blank node,
//   2 typed value: value byte, datatype identifier (2), alternative count A
//   (2), then one offset (4) when A is 0, else A x {6 text bytes, offset (4)}).
// Data chunk: URI reference packet count (4), value packet count (4), 8 bytes
// not read, then data packets one after the other:
//   0xFE, size (4), packetType (1: 0 URI reference, 1 value), length L (4),
//   L bytes of URI text or value.
// A data packet offset counts from the start of the data chunk's payload.
// All numbers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MetaDataVocabularyEntry {
    const char* label;
    const char* uri;
    uint16_t identifier;
};

constexpr int METADATA_VOCABULARY_SIZE = 45;
extern const MetaDataVocabularyEntry MetaDataVocabulary[METADATA_VOCABULARY_SIZE];

// The label of the vocabulary row with that identifier, or null.
const char* lookupVocabulary(uint16_t identifier);

enum : int32_t {
    METADATA_URI_REF_NODE = 1000,  // a blank node
    METADATA_GRAPH_NODE = 1001,    // a typed value
    METADATA_VALUE_NODE = 1002,    // a node given by a data packet offset
};

enum : uint8_t { METADATA_URI_PACKET = 0, METADATA_VALUE_PACKET = 1 };

// The bytes of a URI that a record keeps: as many as a printed line can show.
constexpr uint32_t METADATA_URI_KEPT = 511;

struct MetaDataDataPacket {
    uint8_t packetType = 0;
    uint32_t uriLength = 0;
    std::string uri;             // up to its first zero and METADATA_URI_KEPT bytes; empty when the length is 0
    uint32_t valueLength = 0;
    uint64_t valuePosition = 0;  // absolute file position of the value bytes
    uint64_t offset = 0;         // position of the start code in the payload
};

struct MetaDataPredicate;

// What the three node records share.
struct MetaDataNode {
    std::vector<MetaDataPredicate*> arcs;  // outgoing predicates, in packet order
    uint32_t identifier = 0;
    MetaDataDataPacket* dataPacket = nullptr;
    uint8_t nodeType = 0;
    int32_t kind = 0;
    int32_t line = 0;  // number of its text line in the printed graph

protected:
    explicit MetaDataNode(int32_t k) : kind(k) {}
};

struct MetaDataUriRefPacket : MetaDataNode {
    MetaDataUriRefPacket() : MetaDataNode(METADATA_URI_REF_NODE) {}
};

struct MetaDataAlternative {
    char text[7] = {0, 0, 0, 0, 0, 0, 0};  // up to six characters
    uint32_t offset = 0;
};

struct MetaDataGraphPacket : MetaDataNode {
    MetaDataGraphPacket() : MetaDataNode(METADATA_GRAPH_NODE) {}
    void addAlternative(const MetaDataAlternative& alternative) {
        offsets.push_back(alternative.offset);
        alternatives.push_back(alternative);
    }
    std::vector<uint32_t> offsets;
    std::vector<MetaDataAlternative> alternatives;
    uint16_t alternativeCount = 0;
    uint8_t valueByte = 0;
    uint16_t valueDataTypeURIRefIdentifier = 0;
};

struct MetaDataValuePacket : MetaDataNode {
    MetaDataValuePacket() : MetaDataNode(METADATA_VALUE_NODE) {}
    uint32_t dataPacketOffset = 0xFFFFFFFFu;
};

struct MetaDataPredicate {
    uint8_t predicateByte = 0;
    uint16_t predicateURIRefIdentifier = 0;
    MetaDataNode* object = nullptr;
};

struct MetaDataTriple {
    uint32_t firstByte = 0;
    MetaDataNode* subject = nullptr;
    MetaDataPredicate* predicate = nullptr;
    MetaDataNode* object = nullptr;
};
