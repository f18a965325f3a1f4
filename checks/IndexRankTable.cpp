#include "checks/IndexRankTable.h"

#include <memory>

#include "checks/ContainerWalks.h"
#include "engine/ByteOrder.h"
#include "engine/FourCC.h"
#include "engine/ZKVObject.h"

IndexRankTable::IndexRankTable(ZKVObject* index) : start_(index->getOffset()) {
    for (IndexCursor entry(index); entry.next();) {
        if (!entry.complete()) break;
        numbers_[keyOf(FourCC(entry->ckid).text())].push_back(entry.number());
        flags_.push_back(entry->dwFlags);
    }
}

const IndexRankTable& IndexRankTable::of(ZKVObject* index) {
    if (CheckCache* cache = checkCacheOf(index)) return cache->get<IndexRankTable>(index, index);
    // A node outside a file's tree: a table of its own that lives as long as
    // the last one asked for.
    static std::unique_ptr<IndexRankTable> detached;
    detached = std::make_unique<IndexRankTable>(index);
    return *detached;
}

bool IndexRankTable::find(const char* fourcc, uint32_t rank, Entry& out) const {
    auto it = numbers_.find(keyOf(fourcc));
    if (it == numbers_.end() || rank >= it->second.size()) return false;
    uint32_t number = it->second[rank];
    out.position = start_ + uint64_t(AVI_INDEX_ENTRY_BYTES) * number;
    out.flags = flags_[number];
    return true;
}

uint32_t IndexRankTable::keyOf(const char* id) { return getLE32(FourCC::ofText(id).bytes()); }
