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
// past the file costs nothing. A field whose bytes are not in the file reads
// as zero, and the cursors say which fields were there (hasId, hasSize,
// complete). A test whose rule counts by the size field alone (positions
// below offset + size, a failed read leaving the previous id and size in
// place) gets that count without reading past the file: the index entries
// past the file are claimed() - visited() of IndexCursor, each with the last
// id read; the 'movi' steps past the file each move 8 bytes plus the last size
// read and its pad byte, and stepsBefore() counts them from where the walk
// ended to the list's declared end (MoviCursor::declaredEnd()). Rows 15 and
// 17 count that way.
//
// IndexCursor and MoviCursor walk the check's shared tables of decoded entries
// and chunk headers (checks/EntryTables.h), built on first use, so each index
// and 'movi' list is read once per check; a list too large for the tables'
// budget is read in blocks instead, with the same results.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checks/EntryTables.h"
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
// The RIFF (title, menu, META) or menu AVI that holds the node, the node
// itself when it is one; the file node for a top-level chunk. The scope of
// the record caps below.
const ZKVObject* riffOf(const ZKVObject* node);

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
// a test that stops at a short read checks complete(). An entry that only the
// index's end cuts short is read whole from the file, as a read through the
// node would.
//
//     for (IndexCursor entry(index); entry.next();)
//         if (FourCC(entry->ckid).is("00dc")) ...
class IndexCursor {
public:
    explicit IndexCursor(ZKVObject* index);
    // Moves to the next entry; false when there is none.
    bool next() {
        if (visited_ >= extent_.entries) return false;
        if (visited_ - first_ >= count_ && !fetch()) return false;
        current_ = static_cast<uint32_t>(visited_ - first_);
        number_ = static_cast<uint32_t>(visited_++);
        return true;
    }

    const AviIndexEntry& operator*() const { return entries_[current_]; }
    const AviIndexEntry* operator->() const { return &entries_[current_]; }
    // Absolute file position of the current entry.
    uint64_t position() const { return extent_.start + uint64_t(AVI_INDEX_ENTRY_BYTES) * number_; }
    // Number of the current entry in the index, from 0.
    uint32_t number() const { return number_; }
    // Whether all 16 bytes of the current entry are in the file; whether its
    // 4 id bytes are.
    bool complete() const { return (info_[current_].flags & IndexEntryInfo::COMPLETE) != 0; }
    bool hasId() const { return (info_[current_].flags & IndexEntryInfo::HAS_ID) != 0; }
    // trackOfChunkId and isStreamChunkId of the current entry's id.
    int track() const { return info_[current_].track; }
    bool isStreamId() const { return (info_[current_].flags & IndexEntryInfo::STREAM_ID) != 0; }
    // Position behind the last entry visited (the index's data offset before
    // the first): where the walk ended once next() gave false.
    uint64_t endPosition() const { return extent_.start + uint64_t(AVI_INDEX_ENTRY_BYTES) * visited_; }
    // Entries visited so far.
    uint64_t visited() const { return visited_; }
    // Ends the walk as though every entry had been visited, for a test that
    // has what it needs of them from the index's census.
    void skipToEnd() { visited_ = extent_.entries; }
    // The walk a block at a time instead of an entry at a time: the entries
    // [first, first + count) and what their ids give, the whole table at
    // once when the index has one; false when none are left. For a loop
    // that goes through hundreds of thousands of entries.
    bool nextBlock(uint64_t& first, uint64_t& count, const AviIndexEntry*& entries, const IndexEntryInfo*& info) {
        if (visited_ >= extent_.entries) return false;
        if (visited_ - first_ >= count_ && !fetch()) return false;
        first = visited_;
        count = first_ + count_ - visited_;
        entries = entries_ + (visited_ - first_);
        info = info_ + (visited_ - first_);
        visited_ += count;
        return true;
    }
    // Entries that the index's size claims, present or not: positions data
    // offset, +16, ... below offset + size.
    uint64_t claimed() const;

private:
    // Reads the block of entries from visited_ on (when the index is not
    // shared); false, and the walk ended, when the check may read no more.
    bool fetch();
    ZKVObject* index_;
    IndexExtent extent_;
    // The entries [first_, first_ + count_): the check's table, or a block
    // read from the file.
    const AviIndexEntry* entries_;
    const IndexEntryInfo* info_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
    std::vector<AviIndexEntry> blockEntries_;
    std::vector<IndexEntryInfo> blockInfo_;
    uint64_t visited_ = 0;
    uint32_t number_ = 0;
    uint32_t current_ = 0;
};

// How many entries of the index have an id for which byId(const char* id)
// holds: from the check's census of the index when it has one, else by
// walking the entries.
template <class ById>
uint64_t countEntriesWhere(ZKVObject* index, ById byId) {
    uint64_t count = 0;
    if (const IndexCensus* census = sharedIndexCensus(index)) {
        for (const IndexCodeCount& code : census->codes)
            if (byId(code.id)) count += code.entries;
        return count;
    }
    for (IndexCursor entry(index); entry.next();)
        if (byId(entry->ckid)) ++count;
    return count;
}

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
    bool next() {
        if (!shared_ || i_ >= shared_->count()) return nextUnshared();
        const MoviChunkTable::Row& row = shared_->row(i_);
        current_.position = nextPosition_;
        std::memcpy(id_, row.id, 4);
        current_.size = row.size;
        current_.flags = MoviChunkRecord::WHOLE;
        if (partial_ < shared_->partial().size() && shared_->partial()[partial_].first == i_)
            current_.flags = shared_->partial()[partial_++].second;
        nextPosition_ += 8 + uint64_t(row.size) + (row.size & 1);
        ++i_;
        return true;
    }

    // Absolute file position of the current chunk's id; once next() gave
    // false, the position where the walk ended (of the chunk it would visit
    // next).
    uint64_t position() const { return ended_ ? endPosition_ : current_.position; }
    // Position relative to the list's data offset (its list type), as index
    // entries give it.
    uint64_t relative() const { return position() - base_; }
    // The current chunk's id (NUL-terminated) and size field, zero where the
    // file does not hold them; whether it does.
    const char* id() const { return id_; }
    uint32_t size() const { return current_.size; }
    bool hasId() const { return (current_.flags & MoviChunkRecord::HAS_ID) != 0; }
    bool hasSize() const { return (current_.flags & MoviChunkRecord::HAS_SIZE) != 0; }
    // The list's end as its size declares it, wherever the file ends.
    uint64_t declaredEnd() const { return declaredEnd_; }
    // Ends a walk of the check's table as though every chunk had been
    // visited, for a test that has what it needs from the table's summary;
    // a walk without a table goes on as before.
    void skipToEnd() {
        if (!shared_) return;
        i_ = shared_->count();
        partial_ = shared_->partial().size();
    }

private:
    // The end of a shared walk, or a step of the scanner.
    bool nextUnshared();
    uint64_t base_;
    uint64_t declaredEnd_;
    const MoviChunkTable* shared_ = nullptr;  // the check's table, or null
    std::unique_ptr<MoviScanner> scanner_;    // reads the list otherwise
    uint64_t i_ = 0;                          // next chunk of the table
    size_t partial_ = 0;                      // next of the table's partial()
    uint64_t nextPosition_ = 0;
    bool ended_ = false;
    uint64_t endPosition_ = 0;
    MoviChunkRecord current_;
    char id_[5] = {0, 0, 0, 0, 0};
};

// Steps of `step` bytes (at least 1) from `from` while below `end`: how many
// positions a walk visits there.
uint64_t stepsBefore(uint64_t from, uint64_t end, uint64_t step);

// ---- records ----

// The records of one run of a test: every finding goes through the test's
// report operation with the test's name and keep-level set.
class TestLog {
public:
    TestLog(ZKVTestObject& test, std::vector<ZKVError*>& results) : test_(test), results_(results) {}
    // Writes the final counts into the notices (in room they already have).
    ~TestLog();
    TestLog(const TestLog&) = delete;
    TestLog& operator=(const TestLog&) = delete;

    // A finding at the given level, logged on node (the root, a RIFF, a chunk).
    void add(ZKVObject* node, int level, int code, const std::wstring& message);
    void error(ZKVObject* node, int code, const std::wstring& message) { add(node, ERROR_LEVEL_ERROR, code, message); }
    void warning(ZKVObject* node, int code, const std::wstring& message) { add(node, ERROR_LEVEL_WARNING, code, message); }
    // A finding that does not make the run fail, whatever its level (an
    // error that the test reports but does not count).
    void note(ZKVObject* node, int level, int code, const std::wstring& message);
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
    // The first finding a cap drops adds one notice after the records kept: a
    // record of the same test name, code and level as the last one kept,
    // "N further findings of this code were not recorded for this RIFF, list
    // or chunk" (or "... in this run of the test" for the run's cap). Each
    // finding dropped after it only adds to N, which the log writes into the
    // notice when it ends. Findings a test drops for another reason (the text
    // of its records) are counted the same way.
    static constexpr uint32_t MAX_RECORDS_PER_CODE = 100;
    // And at most this many of one code in the whole run, however many RIFFs
    // there are, for every finding of the run (add() included): a file of
    // many small menu AVIs whose indexes overlap one region, or of thousands
    // of tiny titles, would otherwise make a record per few bytes of file.
    static constexpr uint32_t MAX_RECORDS_PER_CODE_PER_RUN = 1000;
    // Whether a record of this code in this scope would still be kept; lets a
    // caller skip formatting a message that would be dropped.
    bool keeps(int code, const ZKVObject* scope) const;
    // add() under the cap; returns whether a record was made.
    bool addCapped(const ZKVObject* scope, ZKVObject* node, int level, int code, const std::wstring& message);
    // add() and addCapped() under a name of the test's own choosing, for the
    // records whose test name is fixed rather than the table row's.
    void addAs(const std::wstring& testName, ZKVObject* node, int level, int code, const std::wstring& message);
    bool addCappedAs(const std::wstring& testName, const ZKVObject* scope, ZKVObject* node, int level, int code,
                     const std::wstring& message);
    // Counts the finding when a cap of its code drops it (keeps() false);
    // whether it did.
    bool dropIfCapped(int code, const ZKVObject* scope, int level);
    // Counts `count` findings of this code and scope that make no record (the
    // caller saw keeps() false, or had another reason to drop them).
    void countDropped(int code, const ZKVObject* scope, int level, uint64_t count = 1);
    // addCapped() with the message made by make() only when it is kept.
    template <class MakeMessage>
    bool addCappedWith(const ZKVObject* scope, ZKVObject* node, int level, int code, MakeMessage make) {
        if (dropIfCapped(code, scope, level)) return false;
        return addCapped(scope, node, level, code, make());
    }
    // addCappedAs() with the message made by make() only when it is kept.
    template <class MakeMessage>
    bool addCappedAsWith(const std::wstring& testName, const ZKVObject* scope, ZKVObject* node, int level, int code,
                         MakeMessage make) {
        if (dropIfCapped(code, scope, level)) return false;
        return addCappedAs(testName, scope, node, level, code, make());
    }

    // What runTest returns: after a failure the test's severity when that is
    // 1000 or 1001, otherwise 1002.
    int result() const;

private:
    // The records of one code under one cap, and what the cap dropped.
    struct Cap {
        uint32_t kept = 0;
        const ZKVError* last = nullptr;  // the last record kept (owned by the results)
        ZKVError* notice = nullptr;      // made at the first finding dropped
        uint64_t dropped = 0;
        std::wstring text;               // the notice's message, rewritten in place
        std::wstring tail;               // what the message says of the cap
    };
    // Makes the record unless the run's cap of its code is reached.
    void record(const std::wstring& testName, ZKVObject* node, int level, int code, const std::wstring& message);
    // Adds `count` findings to the cap's notice, making it at the first.
    void dropped(Cap& cap, bool perRun, int code, int level, uint64_t count);
    static void writeNotice(Cap& cap) noexcept;

    ZKVTestObject& test_;
    std::vector<ZKVError*>& results_;
    bool failed_ = false;
    bool reported_ = false;
    std::map<std::pair<int, const ZKVObject*>, Cap> perCode_;
    std::map<int, Cap> perRun_;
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

// A table that the tests build per RIFF while they go through its index
// chunks (the RIFF's streams, its 'movi' lists), made again only when the
// RIFF changes: the indexes of one RIFF come one after the other in tree
// order, so a RIFF of many indexes builds it once.
//
//     PerRiff<StreamTable> tables;
//     const StreamTable& streams = tables.of(parent, [](ZKVObject* r) { return StreamTable(r); });
template <class T>
class PerRiff {
public:
    template <class Make>
    T& of(ZKVObject* riff, Make make) {
        if (riff != riff_ || !value_) {
            value_ = std::make_unique<T>(make(riff));
            riff_ = riff;
        }
        return *value_;
    }

private:
    ZKVObject* riff_ = nullptr;
    std::unique_ptr<T> value_;
};
