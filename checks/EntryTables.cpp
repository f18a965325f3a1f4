#include "checks/EntryTables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"

namespace {

// What the tables of the current check may take and have taken so far.
struct TableBudget : CheckCache::Item {
    explicit TableBudget(uint64_t fileLength) : limit(tableBudgetFor(fileLength)) {}
    uint64_t limit;
    uint64_t used = 0;
    bool take(uint64_t bytes) {
        if (bytes > limit - used) return false;
        used += bytes;
        return true;
    }
    void give(uint64_t bytes) { used -= std::min(bytes, used); }
};

TableBudget& budgetOf(CheckCache& cache, ZKVObject* node) { return cache.get<TableBudget>(nullptr, fileEndOf(node)); }

// Entries decoded per read: 256 KiB of index bytes.
constexpr uint32_t DECODE_BLOCK = 1u << 14;

struct IndexTableItem : CheckCache::Item {
    bool tried = false;
    bool built = false;
    std::vector<IndexEntryRecord> entries;
};

struct MoviTableItem : CheckCache::Item {
    bool tried = false;
    bool built = false;
    MoviChunkTable table;
};

}  // namespace

uint64_t tableBudgetFor(uint64_t fileLength) {
    // The tables of a file whose indexes and lists do not overlap take less
    // than twice its length (20 bytes per 16-byte entry, 16 per chunk header
    // of at least 8 bytes); the slack covers small files.
    const uint64_t bound = fileLength > (TABLE_BUDGET_BYTES >> 2) ? TABLE_BUDGET_BYTES : 4 * fileLength + (64u << 10);
    return std::min(bound, TABLE_BUDGET_BYTES);
}

// ---- index entries ----

IndexExtent indexExtentOf(ZKVObject* index) {
    IndexExtent e;
    e.start = index->getOffset();
    e.end = dataEndOf(index);
    e.fileEnd = fileEndOf(index);
    e.entries = e.end > e.start ? (e.end - e.start + AVI_INDEX_ENTRY_BYTES - 1) / AVI_INDEX_ENTRY_BYTES : 0;
    return e;
}

void decodeIndexEntries(ZKVObject* index, const IndexExtent& extent, uint64_t first, uint32_t count,
                        IndexEntryRecord* out, std::vector<unsigned char>& scratch) {
    const uint64_t from = extent.start + uint64_t(AVI_INDEX_ENTRY_BYTES) * first;
    const uint64_t want = std::min<uint64_t>(uint64_t(AVI_INDEX_ENTRY_BYTES) * count, extent.end - from);
    scratch.resize(static_cast<size_t>(want));
    int got = want ? index->read(from, static_cast<uint32_t>(want), scratch.data()) : 0;
    const uint64_t have = got > 0 ? static_cast<uint64_t>(got) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rel = uint64_t(AVI_INDEX_ENTRY_BYTES) * i;
        const uint64_t position = from + rel;
        // The whole 4-byte fields of this entry that the file holds; an entry
        // that the read cut short has none.
        uint64_t present = std::min<uint64_t>(AVI_INDEX_ENTRY_BYTES, extent.fileEnd - position);
        uint32_t whole = static_cast<uint32_t>(present) / 4 * 4;
        if (rel + whole > have) whole = 0;
        unsigned char raw[AVI_INDEX_ENTRY_BYTES] = {};
        if (whole) std::memcpy(raw, scratch.data() + rel, whole);
        IndexEntryRecord& r = out[i];
        std::memcpy(r.entry.ckid, raw, 4);
        r.entry.dwFlags = getLE32(raw + 4);
        r.entry.dwChunkOffset = getLE32(raw + 8);
        r.entry.dwChunkLength = getLE32(raw + 12);
        r.track = static_cast<int16_t>(trackOfChunkId(r.entry.ckid));
        r.flags = 0;
        if (whole == AVI_INDEX_ENTRY_BYTES) r.flags |= IndexEntryRecord::COMPLETE;
        if (whole >= 4) r.flags |= IndexEntryRecord::HAS_ID;
        if (isStreamChunkId(r.entry.ckid)) r.flags |= IndexEntryRecord::STREAM_ID;
    }
}

const std::vector<IndexEntryRecord>* sharedIndexEntries(ZKVObject* index) {
    CheckCache* cache = checkCacheOf(index);
    if (!cache) return nullptr;
    IndexTableItem& item = cache->get<IndexTableItem>(index);
    if (!item.tried) {
        item.tried = true;
        IndexExtent extent = indexExtentOf(index);
        const uint64_t bytes = extent.entries * sizeof(IndexEntryRecord);
        TableBudget& budget = budgetOf(*cache, index);
        if (budget.take(bytes)) {
            try {
                item.entries.resize(static_cast<size_t>(extent.entries));
                std::vector<unsigned char> scratch;
                for (uint64_t first = 0; first < extent.entries; first += DECODE_BLOCK) {
                    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(DECODE_BLOCK, extent.entries - first));
                    decodeIndexEntries(index, extent, first, n, item.entries.data() + first, scratch);
                }
                item.built = true;
            } catch (const std::bad_alloc&) {
                // Without the memory for a table the cursors read in blocks.
                std::vector<IndexEntryRecord>().swap(item.entries);
                budget.give(bytes);
            }
        }
    }
    return item.built ? &item.entries : nullptr;
}

// ---- 'movi' chunks ----

MoviScanner::MoviScanner(ZKVObject* movi)
    : movi_(movi), end_(dataEndOf(movi)), fileEnd_(fileEndOf(movi)), next_(movi->getOffset() + 4) {}

void MoviScanner::fill(uint64_t at) {
    if (at >= windowStart_ && at + 8 <= windowStart_ + windowLength_) return;
    // The window starts at the header wanted and runs as far as the file allows.
    uint64_t want = at < fileEnd_ ? std::min<uint64_t>(WINDOW, fileEnd_ - at) : 0;
    if (window_.size() < want) window_.resize(WINDOW);
    int got = want ? movi_->read(at, static_cast<uint32_t>(want), window_.data()) : 0;
    windowStart_ = at;
    windowLength_ = got > 0 ? static_cast<uint64_t>(got) : 0;
}

bool MoviScanner::next(MoviChunkRecord& out) {
    if (next_ >= end_) return false;
    const uint64_t p = next_;
    fill(p);
    const uint64_t have = p >= windowStart_ && windowStart_ + windowLength_ > p ? windowStart_ + windowLength_ - p : 0;
    const unsigned char* bytes = have ? window_.data() + (p - windowStart_) : nullptr;
    out = MoviChunkRecord();
    out.position = p;
    if (have >= 4) {
        std::memcpy(out.id, bytes, 4);
        out.flags |= MoviChunkRecord::HAS_ID;
    }
    if (have >= 8) {
        out.size = getLE32(bytes + 4);
        out.flags |= MoviChunkRecord::HAS_SIZE;
    }
    // Every step moves at least 8 bytes, so the walk ends with the bytes present.
    next_ = p + 8 + out.size + (out.size & 1);
    return true;
}

MoviChunkRecord MoviChunkTable::at(uint64_t i) const {
    const Row& row = blocks_[i / BLOCK][i % BLOCK];
    MoviChunkRecord r;
    r.position = base_ + row.relative;
    std::memcpy(r.id, row.id, 4);
    r.size = row.size;
    r.flags = static_cast<uint8_t>(row.flags);
    return r;
}

uint64_t MoviChunkTable::blockBytes() { return uint64_t(BLOCK) * sizeof(Row); }

void MoviChunkTable::add(const MoviChunkRecord& chunk) {
    Row& row = blocks_[count_ / BLOCK][count_ % BLOCK];
    row.relative = static_cast<uint32_t>(chunk.position - base_);
    std::memcpy(row.id, chunk.id, 4);
    row.size = chunk.size;
    row.flags = chunk.flags;
    ++count_;
}

void MoviChunkTable::addBlock() { blocks_.emplace_back(new Row[BLOCK]); }

void MoviChunkTable::clear() {
    std::vector<std::unique_ptr<Row[]>>().swap(blocks_);
    count_ = 0;
}

const MoviChunkTable* sharedMoviChunks(ZKVObject* movi) {
    CheckCache* cache = checkCacheOf(movi);
    if (!cache) return nullptr;
    MoviTableItem& item = cache->get<MoviTableItem>(movi);
    // Rows keep positions relative to the list, which its 32-bit size bounds.
    if (!item.tried && movi->getSize() <= UINT32_MAX) {
        item.tried = true;
        item.table = MoviChunkTable(movi->getOffset());
        TableBudget& budget = budgetOf(*cache, movi);
        uint64_t taken = 0;
        bool ok = true;
        try {
            MoviScanner scanner(movi);
            MoviChunkRecord chunk;
            while (scanner.next(chunk)) {
                if (item.table.full()) {
                    // The list's length is known only once it has been walked:
                    // the table grows block by block within the budget.
                    ok = budget.take(MoviChunkTable::blockBytes());
                    if (!ok) break;
                    taken += MoviChunkTable::blockBytes();
                    item.table.addBlock();
                }
                item.table.add(chunk);
            }
            item.table.endPosition = scanner.position();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok) {
            item.built = true;
        } else {
            item.table.clear();
            budget.give(taken);
        }
    }
    return item.built ? &item.table : nullptr;
}
