// The entries of one index chunk grouped by chunk id, so that "the n-th entry
// whose id is X" is one lookup instead of a walk of the index. A menu names
// its chapters' frames by rank, and a file may hold many chapters over an
// index of hundreds of thousands of entries.
//
// The table takes 8 bytes per entry from the check's table budget, which
// holds them until the check ends (the index node may be gone when the
// check's cache is emptied). When the budget has no room for it, the lookups
// of one title are answered together by one walk of the index instead.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/CheckCache.h"
#include "engine/TableMemory.h"

class ZKVObject;

class IndexRankTable : public CheckCache::Item {
public:
    // Walks the whole index once, when the budget has room for the table.
    // The walk ends at the first entry that the file cuts short, as a lookup
    // that reads whole entries would.
    explicit IndexRankTable(ZKVObject* index);
    IndexRankTable(const IndexRankTable&) = delete;
    IndexRankTable& operator=(const IndexRankTable&) = delete;

    // The table of an index for the current check, made on first use.
    static const IndexRankTable& of(ZKVObject* index);

    struct Entry {
        uint64_t position = 0;  // absolute file position of the entry
        uint32_t flags = 0;
    };
    // One lookup: the entry of the given rank (from 0) among those whose id
    // equals the code exactly, up to the first NUL of either.
    struct Query {
        char id[5] = {0, 0, 0, 0, 0};
        uint32_t rank = 0;
        bool found = false;
        Entry entry;
    };
    // Answers every query: from the table, or by one walk of the index for
    // all of them when there is none.
    void answer(std::vector<Query>& queries) const;
    // One query.
    bool find(const char* fourcc, uint32_t rank, Entry& out) const;
    // Whether the table was built (for tests).
    bool built() const { return built_; }

private:
    // An id as a key: its 4 bytes, those after the first NUL cleared.
    static uint32_t keyOf(const char* id);
    void answerByWalk(std::vector<Query>& queries) const;

    ZKVObject* index_;
    uint64_t start_ = 0;
    bool built_ = false;
    // key << 32 | entry number, ascending: the entries of each id together,
    // in index order.
    TableArray<uint64_t> keyed_;
    size_t count_ = 0;
};
