#include "checks/IndexRankTable.h"

#include <algorithm>
#include <memory>

#include "checks/ContainerWalks.h"
#include "checks/EntryTables.h"
#include "engine/ByteOrder.h"
#include "engine/CheckBudget.h"
#include "engine/FourCC.h"
#include "engine/ZKVObject.h"

IndexRankTable::IndexRankTable(ZKVObject* index) : index_(index), start_(index->getOffset()) {
    // The entries the file holds at least a byte of: no more can be complete.
    const uint64_t most = indexExtentOf(index).entries;
    if (most > UINT32_MAX) return;
    const uint64_t bytes = TableMemory::footprint(most * sizeof(uint64_t));
    if (!most || !takeTableMemory(index, bytes)) return;
    try {
        keyed_ = TableArray<uint64_t>(static_cast<size_t>(most));
    } catch (const std::bad_alloc&) {
        giveTableMemory(index, bytes);
        return;
    }
    for (IndexCursor entry(index); entry.next() && count_ < most;) {
        if (!entry.complete()) break;
        keyed_[count_++] = uint64_t(keyOf(FourCC(entry->ckid).text())) << 32 | entry.number();
    }
    std::sort(keyed_.data(), keyed_.data() + count_);
    built_ = true;
}

const IndexRankTable& IndexRankTable::of(ZKVObject* index) {
    if (CheckCache* cache = checkCacheOf(index)) return cache->get<IndexRankTable>(index, index);
    // A node outside a file's tree: a table of its own that lives as long as
    // the last one asked for.
    static std::unique_ptr<IndexRankTable> detached;
    detached = std::make_unique<IndexRankTable>(index);
    return *detached;
}

void IndexRankTable::answer(std::vector<Query>& queries) const {
    if (!built_) {
        answerByWalk(queries);
        return;
    }
    const uint64_t* begin = keyed_.data();
    const uint64_t* end = begin + count_;
    for (Query& q : queries) {
        q.found = false;
        const uint64_t key = uint64_t(keyOf(q.id)) << 32;
        const uint64_t* first = std::lower_bound(begin, end, key);
        if (static_cast<uint64_t>(end - first) <= q.rank || (first[q.rank] >> 32) != (key >> 32)) continue;
        const uint32_t number = static_cast<uint32_t>(first[q.rank]);
        q.entry.position = start_ + uint64_t(AVI_INDEX_ENTRY_BYTES) * number;
        // The entry was read whole when the table was made.
        uint8_t flags[4] = {0, 0, 0, 0};
        if (index_->read(q.entry.position + 4, 4, flags) != 4) continue;
        q.entry.flags = getLE32(flags);
        q.found = true;
    }
}

void IndexRankTable::answerByWalk(std::vector<Query>& queries) const {
    // The queries by id, then rank: each id's counter meets its ranks in order.
    std::vector<uint32_t> order(queries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    auto keyAt = [&](uint32_t i) { return uint64_t(keyOf(queries[i].id)) << 32 | queries[i].rank; };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keyAt(a) < keyAt(b); });
    struct Id {
        uint32_t key;
        uint32_t seen = 0;
        size_t next;  // in order: the first query of this id not yet answered
        size_t end;
    };
    std::vector<Id> ids;
    for (size_t k = 0; k < order.size(); ++k) {
        queries[order[k]].found = false;
        const uint32_t key = keyOf(queries[order[k]].id);
        if (ids.empty() || ids.back().key != key) ids.push_back(Id{key, 0, k, k});
        ids.back().end = k + 1;
    }
    size_t open = ids.size();
    for (IndexCursor entry(index_); open && entry.next();) {
        if (!entry.complete()) break;
        const uint32_t key = keyOf(FourCC(entry->ckid).text());
        auto it = std::lower_bound(ids.begin(), ids.end(), key, [](const Id& id, uint32_t k) { return id.key < k; });
        if (it == ids.end() || it->key != key || it->next == it->end) continue;
        const uint32_t rank = it->seen++;
        // Queries of a rank already passed have no entry; those of this rank get this one.
        while (it->next < it->end && queries[order[it->next]].rank == rank) {
            Query& q = queries[order[it->next++]];
            q.found = true;
            q.entry.position = entry.position();
            q.entry.flags = entry->dwFlags;
        }
        if (it->next == it->end) --open;
    }
}

bool IndexRankTable::find(const char* fourcc, uint32_t rank, Entry& out) const {
    std::vector<Query> one(1);
    for (int i = 0; i < 4 && fourcc[i]; ++i) one[0].id[i] = fourcc[i];
    one[0].rank = rank;
    answer(one);
    if (one[0].found) out = one[0].entry;
    return one[0].found;
}

uint32_t IndexRankTable::keyOf(const char* id) { return getLE32(FourCC::ofText(id).bytes()); }
