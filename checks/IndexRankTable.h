// The entries of one index chunk grouped by chunk id, so that "the n-th entry
// whose id is X" is one lookup instead of a walk of the index. A menu names
// its chapters' frames by rank, and a file may hold many chapters over an
// index of hundreds of thousands of entries.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/CheckCache.h"

class ZKVObject;

class IndexRankTable : public CheckCache::Item {
public:
    // Walks the whole index once. The walk ends at the first entry that the
    // file cuts short, as a lookup that reads whole entries would.
    explicit IndexRankTable(ZKVObject* index);

    // The table of an index for the current check, made on first use.
    static const IndexRankTable& of(ZKVObject* index);

    struct Entry {
        uint64_t position = 0;  // absolute file position of the entry
        uint32_t flags = 0;
    };
    // The entry of the given rank (from 0) among those whose id equals fourcc
    // exactly, up to the first NUL of either; false when there are fewer.
    bool find(const char* fourcc, uint32_t rank, Entry& out) const;

private:
    // An id as a key: its 4 bytes, those after the first NUL cleared.
    static uint32_t keyOf(const char* id);

    uint64_t start_ = 0;
    std::map<uint32_t, std::vector<uint32_t>> numbers_;  // per id: entry numbers in index order
    std::vector<uint32_t> flags_;                          // per entry number
};
