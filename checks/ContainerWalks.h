// Walks and pairings shared by the container tests.
//
// The container tests look at the same few structures in slightly different
// ways: the stream headers paired with the stream formats (over the whole
// file, per RIFF or per header list), the entries of an index chunk, and the
// data chunks of a 'movi' list. Each is written once here:
//
//   riffsToCheck   the RIFFs a per-title test visits: every title RIFF, then
//                  (optionally) every menu AVI (MRIF), each in tree order.
//   StreamTable    the strh and strf nodes under one node, paired by position.
//   IndexCursor    the 16-byte entries of one index chunk.
//   MoviCursor     the data chunks of one 'movi' list.
//   TestLog        the records of one run of a test, and its result level.
//
// Every walk is bounded by the bytes present: it ends at the end of its chunk
// or at the end of the file, whichever comes first, so a size field that runs
// past the file costs nothing. Every field whose bytes are not in the file
// reads as zero.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/AviRecords.h"
#include "engine/FourCC.h"
#include "zkvcheck/ZKVError.h"

class ZKVObject;
class ZKVTestObject;

// ---- nodes ----

// Every node of the given type in the subtree of node, in pre-order.
std::vector<ZKVObject*> nodesOf(ZKVObject* node, int type);

enum RiffSelection {
    TITLES_ONLY,             // every title RIFF (type 1)
    TITLES_AND_MENU_AVIS     // every title RIFF, then every MRIF (type 12)
};
// The RIFFs a per-title test checks, titles first, each group in tree order.
std::vector<ZKVObject*> riffsToCheck(ZKVObject* root, RiffSelection which);

// Length of the file the node was parsed from (0 for a detached node).
uint64_t fileEndOf(const ZKVObject* node);
// End of the node's data as far as the file holds it:
// min(offset + size, end of file).
uint64_t dataEndOf(const ZKVObject* node);
// The node's data offset as printed by "Offset(0x%X)" (low 32 bits).
uint32_t offset32(const ZKVObject* node);

// ---- four-character codes ----

// FourCC::read(node, rel) into a 5-byte buffer: the 4 bytes, then NUL; all
// NUL when the bytes are not in the file. Codes are otherwise FourCC values.
void readCode(ZKVObject* node, uint64_t rel, char out[5]);

// ---- streams ----

// The stream headers (strh) and stream formats (strf) of a subtree, each in
// pre-order. Stream i is the pair (headers[i], formats[i]); the pairing is by
// position in the subtree, not by strl list, so it matches the i-th header
// with the i-th format even when a list lacks one of them.
class StreamTable {
public:
    explicit StreamTable(ZKVObject* node);

    const std::vector<ZKVObject*>& headers() const { return headers_; }
    const std::vector<ZKVObject*>& formats() const { return formats_; }
    // Number of complete pairs: the smaller of the two counts.
    size_t pairCount() const;
    // Whether stream t has both a header and a format (false for t < 0).
    bool hasPair(int t) const;

    // Fields of stream i; i must be below the count of the list read.
    AviStreamHeader header(size_t i) const;
    AviAudioFormat audioFormat(size_t i) const;
    // The stream type of header i (streamTypeOf).
    FourCC streamType(size_t i) const;

private:
    std::vector<ZKVObject*> headers_;
    std::vector<ZKVObject*> formats_;
};

// ---- index entries ----

// The entries of one index chunk: positions data offset, +16, +32, ... while
// below the index's end and the end of the file. An entry that the file cuts
// short is still visited, with the missing fields zero and complete() false;
// a test that stops at a short read checks complete().
//
//     for (IndexCursor entry(index); entry.next();)
//         if (FourCC(entry->ckid).is("00dc")) ...
class IndexCursor {
public:
    explicit IndexCursor(ZKVObject* index);
    // Moves to the next entry; false when there is none.
    bool next();

    const AviIndexEntry& operator*() const { return entry_; }
    const AviIndexEntry* operator->() const { return &entry_; }
    // Absolute file position of the current entry.
    uint64_t position() const { return position_; }
    // Number of the current entry in the index, from 0.
    uint32_t number() const { return number_; }
    // Whether all 16 bytes of the current entry are in the file.
    bool complete() const { return complete_; }
    // Position behind the last entry visited (the index's data offset before
    // the first): where the walk ended once next() gave false.
    uint64_t endPosition() const { return start_ + uint64_t(AVI_INDEX_ENTRY_BYTES) * visited_; }

private:
    ZKVObject* index_;
    uint64_t start_;
    uint64_t end_;
    uint64_t position_;
    uint32_t number_ = 0;
    uint64_t visited_ = 0;
    bool complete_ = false;
    AviIndexEntry entry_;
};

// The data chunks of one 'movi' list: from the list's data offset + 4 (behind
// the list type), each chunk an id, a 32-bit size and its data, plus one pad
// byte when the size is odd; while below the list's end and the end of the
// file. A chunk inside the list (a grouping LIST) is stepped over whole.
//
//     for (MoviCursor chunk(movi); chunk.next();)
//         if (!isStreamChunkId(chunk.id())) ...
class MoviCursor {
public:
    explicit MoviCursor(ZKVObject* movi);
    // Moves to the next chunk; false when the walk is done.
    bool next();

    // Absolute file position of the current chunk's id.
    uint64_t position() const { return position_; }
    // Position relative to the list's data offset (its list type), as index
    // entries give it.
    uint64_t relative() const { return position_ - base_; }
    // The current chunk's id (NUL-terminated) and size field.
    const char* id() const { return id_; }
    uint32_t size() const { return size_; }

private:
    uint64_t base_;
    uint64_t end_;
    uint64_t position_;
    uint64_t nextPosition_;
    ZKVObject* movi_;
    char id_[5] = {0, 0, 0, 0, 0};
    uint32_t size_ = 0;
};

// ---- records ----

// The records of one run of a test: every finding goes through the test's
// report operation with the test's name and keep-level set.
class TestLog {
public:
    TestLog(ZKVTestObject& test, std::vector<ZKVError*>& results) : test_(test), results_(results) {}

    // A finding at the given level, logged on node (the root, a RIFF, a chunk).
    void add(ZKVObject* node, int level, int code, const std::wstring& message);
    void error(ZKVObject* node, int code, const std::wstring& message) { add(node, ERROR_LEVEL_ERROR, code, message); }
    void warning(ZKVObject* node, int code, const std::wstring& message) { add(node, ERROR_LEVEL_WARNING, code, message); }
    // "Test Passed" (level 1003, code -1) on the root; passed records are not
    // logged on a node.
    void passed(ZKVObject* root);

    // Whether an error was reported; whether anything was.
    bool failed() const { return failed_; }
    bool anyReported() const { return reported_; }

    // Findings made once per index entry, 'movi' chunk or overlap: at most
    // MAX_RECORDS_PER_CODE records of one code per RIFF (or other scope node)
    // are kept; past that the finding still counts (an error still fails the
    // run) but makes no record. A damaged index of millions of entries would
    // otherwise cost memory and report text in proportion to its entries.
    static constexpr uint32_t MAX_RECORDS_PER_CODE = 100;
    // Whether a record of this code in this scope would still be kept; lets a
    // caller skip formatting a message that would be dropped.
    bool keeps(int code, const ZKVObject* scope) const;
    // add() under the cap; returns whether a record was made.
    bool addCapped(const ZKVObject* scope, ZKVObject* node, int level, int code, const std::wstring& message);
    // Counts a capped finding without a record (the caller saw keeps() false).
    void countDropped(int level);

    // What runTest returns: after a failure the test's severity when that is
    // 1000 or 1001, otherwise 1002.
    int result() const;

private:
    ZKVTestObject& test_;
    std::vector<ZKVError*>& results_;
    bool failed_ = false;
    bool reported_ = false;
    std::map<std::pair<int, const ZKVObject*>, uint32_t> perCode_;
};

// The opening of the tests that pair every stream header of the file with
// every stream format: an error for no headers, for no formats, and for
// unequal counts ("nFormatHeaders(%d) != nStreamHeaders(%d). Riff
// Offset(0x%X)", with the root's offset). Each test has its own codes and its
// own text for a file without formats. Returns true when every check passed.
struct StreamCountFindings {
    int noHeadersCode;
    const wchar_t* noHeadersText;
    int noFormatsCode;
    const wchar_t* noFormatsText;
    int mismatchCode;
};
bool checkStreamCounts(TestLog& log, ZKVObject* root, const StreamTable& streams, const StreamCountFindings& findings);
