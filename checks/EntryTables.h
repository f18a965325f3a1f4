// The entries of index chunks and the chunk headers of 'movi' lists, decoded
// once per check and shared by every test that walks them (through
// IndexCursor and MoviCursor, checks/ContainerWalks.h).
//
// A table is built on first use and kept in the check's cache (engine/
// CheckCache.h), which drops it when the check ends. All tables of one check
// together stay within a budget (tableBudgetFor); one that would not fit is not
// built, and its cursors decode the same entries block by block from the
// file instead. Memory therefore follows the entries and chunks present,
// never a size field, and no file makes the tables grow past the budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/AviRecords.h"
#include "engine/ByteOrder.h"
#include "engine/CheckBudget.h"
#include "engine/ChunkReaders.h"
#include "engine/CheckCache.h"
#include "engine/TableMemory.h"

class ZKVObject;


// ---- index entries ----

// What the tests derive from an index entry's id, and which of its bytes the
// file holds.
struct IndexEntryInfo {
    int8_t track = 0;   // trackOfChunkId of the id (two characters: -9 to 99)
    uint8_t flags = 0;  // the bits below

    static constexpr uint8_t COMPLETE = 1;   // all 16 bytes are in the file
    static constexpr uint8_t HAS_ID = 2;     // the 4 id bytes are in the file
    static constexpr uint8_t STREAM_ID = 4;  // isStreamChunkId of the id
    // The high bits: in a table with its census, the number of the entry's id
    // among the census's codes (below IndexCensus::MAX_CODES); else 0.
    static constexpr unsigned CODE_SHIFT = 3;
    unsigned code() const { return flags >> CODE_SHIFT; }
};

// Positions of the entries of one index: data offset, +16, ... below
// min(offset + size, end of file).
struct IndexExtent {
    uint64_t start = 0;
    uint64_t end = 0;       // end of the bytes present
    uint64_t fileEnd = 0;
    uint64_t entries = 0;   // entries with at least one byte present
};
IndexExtent indexExtentOf(ZKVObject* index);

// Reads entries [first, first + count) of the index in one read through the
// node into entries, and what their ids give into info. A 4-byte field that
// the file (or the read) does not deliver whole is 0; an entry that the read
// cut short is 0 throughout.
void readIndexEntries(ZKVObject* index, const IndexExtent& extent, uint64_t first, uint32_t count,
                      AviIndexEntry* entries, IndexEntryInfo* info);

// One distinct id of an index: how many entries carry it and the sum of
// their chunk lengths (modulo 2^64).
struct IndexCodeCount {
    char id[4];
    uint64_t entries;
    uint64_t lengths;
};
// The distinct ids of an index in order of first appearance. The tests that
// only count or sum entries by id read it instead of walking every entry.
// It is made only for an index whose entries the file holds whole, and of at
// most MAX_CODES ids; otherwise the tests walk the entries.
struct IndexCensus {
    static constexpr size_t MAX_CODES = 32;
    static_assert(MAX_CODES - 1 <= 0xFFu >> IndexEntryInfo::CODE_SHIFT, "a code's number fits the entry's high bits");
    std::vector<IndexCodeCount> codes;
    char last[4] = {0, 0, 0, 0};  // the id of the last entry (zero for none)
};

// The entries of one index chunk, read once for the check: the entries and
// what their ids give, both in one piece of memory.
struct IndexEntryTable {
    TableMemory memory;
    TableSpan<AviIndexEntry> entries;
    TableSpan<IndexEntryInfo> info;
    bool hasCensus = false;
    IndexCensus census;
    // Room for n entries, zeroed.
    void allocate(size_t n);
};
// The table of one index chunk, or null when the index is not shared this
// check (no cache, or over the budget).
const IndexEntryTable* sharedIndexEntries(ZKVObject* index);
// The table of one index chunk when it has been built already, else null.
const IndexEntryTable* builtIndexEntries(const ZKVObject* index);
// The census of one index, or null (no table, or no census for it).
const IndexCensus* sharedIndexCensus(ZKVObject* index);
// Whether tables are made with their census and 'movi' facts (on unless a
// test turns them off to compare the tests' walks with them; not to be
// changed while checks run on other threads).
void setTableSummaries(bool on);

// ---- 'movi' chunks ----

// One chunk header of a 'movi' list.
struct MoviChunkRecord {
    uint64_t position = 0;      // absolute file position of the id
    char id[4] = {0, 0, 0, 0};  // zero when not in the file
    uint32_t size = 0;          // zero when not in the file
    uint8_t flags = 0;          // the bits below

    static constexpr uint8_t HAS_ID = 1;    // the 4 id bytes are in the file
    static constexpr uint8_t HAS_SIZE = 2;  // the 4 size bytes are in the file
    static constexpr uint8_t WHOLE = HAS_ID | HAS_SIZE;
};

// One chunk header of a 'movi' table: its id and size.
struct MoviChunkRow {
    char id[4];
    uint32_t size;
};

// Reads the chunk headers of a 'movi' list in order with large sequential
// reads: from the list's data offset + 4 while below min(list end, end of
// file), each step 8 bytes plus the size field plus its pad byte.
class MoviScanner {
public:
    // Bytes read at a time from the header wanted on: a window that stays in
    // the processor's second-level cache while its headers are walked.
    static constexpr uint32_t WINDOW = 1u << 18;
    explicit MoviScanner(ZKVObject* movi);
    // The next chunk header; false when the walk is done.
    bool next(MoviChunkRecord& out) {
        if (next_ >= end_) return false;
        const uint64_t p = next_;
        if (p < windowStart_ || p - windowStart_ + 8 > windowLength_) return nextFilled(out);
        // The whole header is in the window (the common case).
        const unsigned char* bytes = base_ + (p - windowStart_);
        out.position = p;
        std::memcpy(out.id, bytes, 4);
        out.size = getLE32(bytes + 4);
        out.flags = MoviChunkRecord::WHOLE;
        next_ = p + 8 + out.size + (out.size & 1);
        return true;
    }
    // The headers next() would give next, as long as each lies whole in
    // the data already read (each then WHOLE), into rows[0, room): how many.
    // A table builder takes most headers this way, a window at a time.
    size_t nextWholeRows(MoviChunkRow* rows, size_t room) {
        uint64_t p = next_;
        if (p < windowStart_ || windowLength_ < 8) return 0;
        // Headers start below both the walk's end and the last position
        // whose 8 bytes the window holds.
        const uint64_t below = std::min(end_, windowStart_ + windowLength_ - 7);
        size_t n = 0;
        while (n < room && p < below) {
            const unsigned char* bytes = base_ + (p - windowStart_);
            std::memcpy(rows[n].id, bytes, 4);
            const uint32_t size = getLE32(bytes + 4);
            rows[n].size = size;
            p += 8 + uint64_t(size) + (size & 1);
            ++n;
        }
        next_ = p;
        return n;
    }
    // Where the walk stands: the position of the next chunk (once next()
    // gave false, where the walk ended).
    uint64_t position() const { return next_; }

private:
    // Makes the bytes [at, at + 8) available as far as the file holds them.
    void fill(uint64_t at);
    // next() once the window has been moved to the header.
    bool nextFilled(MoviChunkRecord& out);
    static constexpr uint32_t PAGE = 4096;
    ZKVObject* movi_;
    uint64_t end_;
    uint64_t fileEnd_;
    uint64_t next_;
    TableArray<unsigned char> window_;
    unsigned char* base_ = nullptr;  // page-aligned start of the window's bytes
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = 0;
    bool refused_ = false;  // the check may read no more
};

// The chunk headers of one 'movi' list in walk order, 8 bytes a chunk (its id
// and size). Positions follow from the sizes; the few headers that the file
// cuts short are listed apart with what they lack.
class MoviChunkTable {
public:
    using Row = MoviChunkRow;

    uint64_t count() const { return count_; }
    const Row& row(uint64_t i) const { return rows_[static_cast<size_t>(i)]; }
    // (chunk number, flags) of every chunk whose header is not whole, in order.
    const std::vector<std::pair<uint64_t, uint8_t>>& partial() const { return partial_; }
    // Where the walk ended (the position of the chunk it would visit next).
    uint64_t endPosition = 0;

    // Whether every header is whole and every id a stream chunk id
    // (isStreamChunkId), known once the table is built; false when the
    // summaries are off.
    bool allStreamChunks() const { return summaries_ && firstOther_ == count_ && partial_.empty(); }

    // The index whose entries the chunks were compared with as the table was
    // built (null for none), and whether chunk i has the relative offset (to
    // the list's data offset), id and size of entry i for every i below both
    // counts: then a comparison of the two finds nothing.
    const ZKVObject* comparedIndex() const { return compared_; }
    bool agreesWithIndex() const { return compared_ && agreeing_ == std::min(count_, compareCount_); }
    // Compares the rows with entries [0, count) of index as they are taken,
    // until endComparison().
    void compareWith(const ZKVObject* index, const AviIndexEntry* entries, uint64_t count) {
        compared_ = index;
        compareEntries_ = entries;
        compareCount_ = count;
        compare();
    }
    void endComparison() { compareEntries_ = nullptr; }
    // Whether row has the id and size of entry and lies at its chunk offset,
    // given the row's offset relative to the list's data offset.
    static bool agrees(const Row& row, const AviIndexEntry& entry, uint64_t relative) {
        return relative == entry.dwChunkOffset && std::memcmp(row.id, entry.ckid, 4) == 0 &&
               row.size == entry.dwChunkLength;
    }
    // The relative offset of the chunk that follows row.
    static uint64_t after(const Row& row, uint64_t relative) { return relative + 8 + uint64_t(row.size) + (row.size & 1); }

    uint64_t capacity() const { return rows_.size(); }
    bool full() const { return count_ == rows_.size(); }
    // Room for capacity rows (at least count()), the rows so far kept.
    void reserve(uint64_t capacity);
    // Where rows go next, and how many more fit.
    Row* end() { return rows_.data() + count_; }
    size_t room() const { return static_cast<size_t>(rows_.size() - count_); }
    // Takes the n whole rows written at end().
    void addWhole(size_t n) {
        const uint64_t to = count_ + n;
        for (uint64_t i = count_; firstOther_ == i && i < to; ++i) countStreamChunk(rows_[static_cast<size_t>(i)].id);
        count_ = to;
        if (compareEntries_) compare();
    }
    void add(const MoviChunkRecord& chunk) {
        Row& row = rows_[static_cast<size_t>(count_)];
        std::memcpy(row.id, chunk.id, 4);
        row.size = chunk.size;
        if (chunk.flags != MoviChunkRecord::WHOLE) partial_.emplace_back(count_, chunk.flags);
        if (firstOther_ == count_) countStreamChunk(chunk.id);
        ++count_;
        if (compareEntries_) compare();
    }
    void clear();
    // Whether allStreamChunks() may answer (see setTableSummaries).
    void keepSummaries(bool on) { summaries_ = on; }

private:
    // Moves agreeing_ over the rows taken that agree with their entries;
    // the comparison ends at the first that does not.
    void compare() {
        const uint64_t to = std::min(count_, compareCount_);
        uint64_t i = agreeing_, relative = nextRelative_;
        for (; i < to; ++i) {
            const Row& row = rows_[static_cast<size_t>(i)];
            if (!agrees(row, compareEntries_[i], relative)) {
                compareEntries_ = nullptr;
                break;
            }
            relative = after(row, relative);
        }
        agreeing_ = i;
        nextRelative_ = relative;
    }
    const ZKVObject* compared_ = nullptr;
    const AviIndexEntry* compareEntries_ = nullptr;  // null once the comparison ended
    uint64_t compareCount_ = 0;
    uint64_t agreeing_ = 0;
    uint64_t nextRelative_ = 4;  // of chunk agreeing_: the first follows the list type

    // Moves firstOther_ past the chunk firstOther_ when its id is a stream
    // chunk id. The last two such ids are remembered: a list alternates a few.
    void countStreamChunk(const char* chunkId) {
        uint32_t id;
        std::memcpy(&id, chunkId, 4);
        if (id == streamIds_[0] || id == streamIds_[1]) {
            ++firstOther_;
        } else if (isStreamChunkId(chunkId)) {
            ++firstOther_;
            streamIds_[1] = streamIds_[0];
            streamIds_[0] = id;
        }
    }
    bool summaries_ = true;
    uint64_t firstOther_ = 0;  // chunks before the first that is not a stream chunk
    // Two ids known to be stream chunk ids, "00dc" and "01wb" at first.
    uint32_t streamIds_[2] = {idValue("00dc"), idValue("01wb")};
    static uint32_t idValue(const char* id) {
        uint32_t v;
        std::memcpy(&v, id, 4);
        return v;
    }
    TableArray<Row> rows_;
    std::vector<std::pair<uint64_t, uint8_t>> partial_;
    uint64_t count_ = 0;
};
// The table of one 'movi' list, or null when the list is not shared this
// check (no cache, or over the budget).
const MoviChunkTable* sharedMoviChunks(ZKVObject* movi);
