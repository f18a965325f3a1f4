#include "checks/EntryTables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "checks/ContainerWalks.h"
#include "engine/CheckBudget.h"
#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"

namespace {

// Entries read at a time while a table is built: 256 KiB of index bytes.
constexpr uint32_t READ_BLOCK_ENTRIES = 1u << 14;

struct IndexTableItem : CheckCache::Item {
    bool tried = false;
    bool built = false;
    IndexEntryTable table;
};

struct MoviTableItem : CheckCache::Item {
    bool tried = false;
    bool built = false;
    MoviChunkTable table;
};

// The entries are read straight into their records: the record is the
// entry's 16 bytes, which hold little-endian fields.
static_assert(sizeof(AviIndexEntry) == AVI_INDEX_ENTRY_BYTES, "an index record is the entry's bytes");
constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The per-entry steps of the index table's decode, inlined into its loops.
#define INLINE_MEMO __attribute__((always_inline))

}  // namespace

// ---- index entries ----

IndexExtent indexExtentOf(ZKVObject* index) {
    IndexExtent e;
    e.start = index->getOffset();
    e.end = dataEndOf(index);
    e.fileEnd = fileEndOf(index);
    e.entries = e.end > e.start ? (e.end - e.start + AVI_INDEX_ENTRY_BYTES - 1) / AVI_INDEX_ENTRY_BYTES : 0;
    return e;
}

namespace {

bool summariesOn = true;

// The census of a table as its blocks are read: the distinct ids with their
// counts and length sums, given up (failed) once an entry is not whole in
// the file or there are more than MAX_CODES ids.
struct CensusCounter {
    static constexpr size_t MAX = IndexCensus::MAX_CODES;
    static_assert(MAX < 0xFF, "a code's number fits a byte, 0xFF for none");
    uint32_t ids[MAX];
    uint64_t entries[MAX] = {};
    uint64_t lengths[MAX] = {};
    size_t codes = 0;
    bool failed = false;
    // The number of the id's code, added when new; 0xFF when there is no room.
    uint8_t codeOf(uint32_t id) {
        size_t k = 0;
        while (k < codes && ids[k] != id) ++k;
        if (k == codes) {
            if (codes == MAX) {
                failed = true;
                return 0xFF;
            }
            ids[codes++] = id;
        }
        return static_cast<uint8_t>(k);
    }
    void into(IndexCensus& census, const AviIndexEntry* last) const {
        census.codes.resize(codes);
        for (size_t k = 0; k < codes; ++k) {
            IndexCodeCount& code = census.codes[k];
            std::memcpy(code.id, &ids[k], 4);
            code.entries = entries[k];
            code.lengths = lengths[k];
        }
        if (last) std::memcpy(census.last, last->ckid, 4);
    }
};

// What the last few distinct ids of a block give, by a hash of the id: an
// index holds a few ids, each many times. Each also counts the entries of its
// id and sums their lengths since it took the id, which go to the census when
// it gives the id up or the block ends (sums modulo 2^64, so the order they are
// added in does not matter).
constexpr unsigned ID_SLOTS = 16;
constexpr unsigned idSlot(uint32_t id) { return (id * 0x9E3779B1u) >> (32 - 4); }
static_assert(ID_SLOTS == 1u << 4, "a slot is the top 4 bits of the hash");
// An id sits only in the slot of its hash: id 0 (slot 0) in any other slot,
// and id 1 in slot 0, are never found.
static_assert(idSlot(0) == 0 && idSlot(1) != 0, "no slot holds an id at first");

class IdMemo {
public:
    struct alignas(32) Facts {
        uint32_t id;
        IndexEntryInfo whole;  // the info of an entry of the id that the file holds whole
        uint8_t code;          // its number in the census, 0xFF for none
        uint8_t bits;          // STREAM_ID when isStreamChunkId, and the census code's number
        uint32_t entries;      // of a block, which holds fewer than 2^32
        uint64_t lengths;
    };
    explicit IdMemo(CensusCounter* census) : census_(census) {
        for (unsigned k = 0; k < ID_SLOTS; ++k) memo_[k] = {k == 0 ? 1u : 0u, {}, 0xFF, 0, 0, 0};
    }
    // Gives the counts still held to the census.
    void finish() {
        for (const Facts& m : memo_) flush(m);
    }
    // The facts of id (the bytes at ckid).
    INLINE_MEMO Facts& of(uint32_t id, const char* ckid) {
        Facts& m = memo_[idSlot(id)];
        if (m.id != id) take(m, id, ckid);
        return m;
    }

private:
    // Makes m the facts of id (once per distinct id of a block, or so).
    __attribute__((noinline)) void take(Facts& m, uint32_t id, const char* ckid) {
        flush(m);
        const uint8_t code = census_ ? census_->codeOf(id) : uint8_t{0xFF};
        const uint8_t stream = isStreamChunkId(ckid) ? IndexEntryInfo::STREAM_ID : uint8_t{0};
        m.id = id;
        m.code = code;
        m.bits = static_cast<uint8_t>(stream | (code != 0xFF ? code << IndexEntryInfo::CODE_SHIFT : 0));
        m.whole.track = static_cast<int8_t>(trackOfChunkId(ckid));
        m.whole.flags = static_cast<uint8_t>(IndexEntryInfo::COMPLETE | IndexEntryInfo::HAS_ID | m.bits);
        m.entries = 0;
        m.lengths = 0;
    }
    void flush(const Facts& m) {
        if (m.code == 0xFF) return;
        census_->entries[m.code] += m.entries;
        census_->lengths[m.code] += m.lengths;
    }
    CensusCounter* census_;
    Facts memo_[ID_SLOTS];
};

// readIndexEntries, counting the entries into census when it is given.
void readEntries(ZKVObject* index, const IndexExtent& extent, uint64_t first, uint32_t count, AviIndexEntry* entries,
                 IndexEntryInfo* info, CensusCounter* census) {
    const uint64_t from = extent.start + uint64_t(AVI_INDEX_ENTRY_BYTES) * first;
    // The entries are read as far as the file holds them: an entry that the
    // index's end cuts short is read whole, as a read through the node would.
    const uint64_t want = std::min<uint64_t>(uint64_t(AVI_INDEX_ENTRY_BYTES) * count, extent.fileEnd - from);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(entries);
    int got = want ? index->read(from, static_cast<uint32_t>(want), bytes) : 0;
    const uint64_t have = got > 0 ? static_cast<uint64_t>(got) : 0;
    IdMemo memo(census);
    // Entry i's fields made the host's (its id is bytes); the id.
    auto idOf = [&](uint32_t i) INLINE_MEMO {
        AviIndexEntry& e = entries[i];
        if (!LITTLE_ENDIAN_HOST) {
            const unsigned char* raw = bytes + uint64_t(AVI_INDEX_ENTRY_BYTES) * i;
            e.dwFlags = getLE32(raw + 4);
            e.dwChunkOffset = getLE32(raw + 8);
            e.dwChunkLength = getLE32(raw + 12);
        }
        uint32_t id;
        std::memcpy(&id, e.ckid, 4);
        return id;
    };
    // Takes entry i, of the facts of its id and the given flags (none: whole).
    auto take = [&](uint32_t i, IdMemo::Facts& m, std::optional<uint8_t> flags) INLINE_MEMO {
        info[i] = m.whole;
        if (flags) info[i].flags = static_cast<uint8_t>(*flags | m.bits);
        ++m.entries;
        m.lengths += entries[i].dwChunkLength;
    };
    // The entries the read delivered whole, then the few it did not.
    const uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>(count, have / AVI_INDEX_ENTRY_BYTES));
    if (whole > 0) {
        // The facts of the last two ids the memo gave, looked at first: an
        // index mostly alternates between two ids. Each is the facts of the
        // id its slot holds now.
        uint32_t firstId;
        std::memcpy(&firstId, entries[0].ckid, 4);
        IdMemo::Facts* last = &memo.of(firstId, entries[0].ckid);
        IdMemo::Facts* before = last;
        for (uint32_t i = 0; i < whole; ++i) {
            const uint32_t id = idOf(i);
            IdMemo::Facts* m = last;
            if (m->id != id) {
                m = before;
                if (m->id != id) {
                    m = &memo.of(id, entries[i].ckid);
                    before = last;
                    last = m;
                }
            }
            take(i, *m, std::nullopt);
        }
    }
    for (uint32_t i = whole; i < count; ++i) {
        const uint64_t rel = uint64_t(AVI_INDEX_ENTRY_BYTES) * i;
        // The whole 4-byte fields of this entry that the file holds; an
        // entry that the read cut short has none.
        uint64_t present = std::min<uint64_t>(AVI_INDEX_ENTRY_BYTES, extent.fileEnd - (from + rel));
        uint32_t fields = static_cast<uint32_t>(present) / 4 * 4;
        if (rel + fields > have) fields = 0;
        std::memset(bytes + rel + fields, 0, AVI_INDEX_ENTRY_BYTES - fields);
        if (census && fields != AVI_INDEX_ENTRY_BYTES) census->failed = true;
        const uint32_t id = idOf(i);
        take(i, memo.of(id, entries[i].ckid),
             static_cast<uint8_t>((fields == AVI_INDEX_ENTRY_BYTES ? IndexEntryInfo::COMPLETE : 0) |
                                  (fields >= 4 ? IndexEntryInfo::HAS_ID : 0)));
    }
    memo.finish();
}

}  // namespace

void readIndexEntries(ZKVObject* index, const IndexExtent& extent, uint64_t first, uint32_t count,
                      AviIndexEntry* entries, IndexEntryInfo* info) {
    readEntries(index, extent, first, count, entries, info, nullptr);
}

void setTableSummaries(bool on) { summariesOn = on; }

void IndexEntryTable::allocate(size_t n) {
    static_assert(alignof(IndexEntryInfo) == 1, "the info records follow the entries unaligned");
    if (n > SIZE_MAX / (sizeof(AviIndexEntry) + sizeof(IndexEntryInfo))) throw std::bad_alloc();
    memory = TableMemory(n * (sizeof(AviIndexEntry) + sizeof(IndexEntryInfo)));
    auto* bytes = static_cast<unsigned char*>(memory.data());
    entries = TableSpan<AviIndexEntry>(reinterpret_cast<AviIndexEntry*>(bytes), n);
    info = TableSpan<IndexEntryInfo>(reinterpret_cast<IndexEntryInfo*>(bytes + n * sizeof(AviIndexEntry)), n);
}

const IndexCensus* sharedIndexCensus(ZKVObject* index) {
    const IndexEntryTable* table = sharedIndexEntries(index);
    return table && table->hasCensus ? &table->census : nullptr;
}

const IndexEntryTable* builtIndexEntries(const ZKVObject* index) {
    CheckCache* cache = checkCacheOf(index);
    const IndexTableItem* item = cache ? cache->find<IndexTableItem>(index) : nullptr;
    return item && item->built ? &item->table : nullptr;
}

const IndexEntryTable* sharedIndexEntries(ZKVObject* index) {
    CheckCache* cache = checkCacheOf(index);
    if (!cache) return nullptr;
    IndexTableItem& item = cache->get<IndexTableItem>(index);
    if (!item.tried) {
        item.tried = true;
        IndexExtent extent = indexExtentOf(index);
        const uint64_t bytes = TableMemory::footprint(extent.entries * (sizeof(AviIndexEntry) + sizeof(IndexEntryInfo)));
        if (takeTableMemory(index, bytes)) {
            try {
                item.table.allocate(static_cast<size_t>(extent.entries));
                CensusCounter census;
                for (uint64_t first = 0; first < extent.entries; first += READ_BLOCK_ENTRIES) {
                    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(READ_BLOCK_ENTRIES, extent.entries - first));
                    readEntries(index, extent, first, n, item.table.entries.data() + first,
                                item.table.info.data() + first, summariesOn ? &census : nullptr);
                }
                item.table.hasCensus = summariesOn && !census.failed;
                if (item.table.hasCensus)
                    census.into(item.table.census, extent.entries ? &item.table.entries[extent.entries - 1] : nullptr);
                item.built = true;
            } catch (const std::bad_alloc&) {
                // Without the memory for a table the cursors read in blocks.
                item.table = IndexEntryTable();
                giveTableMemory(index, bytes);
            }
        }
    }
    return item.built ? &item.table : nullptr;
}

// ---- 'movi' chunks ----

MoviScanner::MoviScanner(ZKVObject* movi)
    : movi_(movi), end_(dataEndOf(movi)), fileEnd_(fileEndOf(movi)), next_(movi->getOffset() + 4) {}

void MoviScanner::fill(uint64_t at) {
    if (at >= windowStart_ && at + 8 <= windowStart_ + windowLength_) return;
    // The window runs from the header wanted as far as the file allows, but
    // no further than the last header of the list needs. It is read from
    // the start of the file page that holds the header into a page-aligned
    // buffer, so that the kernel copies whole pages to whole pages.
    const uint64_t stop = std::min(fileEnd_, end_ + 7);
    const uint64_t want = at < stop ? std::min<uint64_t>(WINDOW, stop - at) : 0;
    const uint64_t from = want ? at & ~uint64_t(PAGE - 1) : at;
    const uint64_t bytes = want ? at - from + want : 0;
    if (bytes && !spendReadWork(movi_, bytes)) {
        // The check may read no more: the walk ends here.
        refused_ = true;
        return;
    }
    if (bytes + PAGE > window_.size()) {
        // A page more than the bytes, for the alignment.
        window_ = TableArray<unsigned char>(static_cast<size_t>(bytes < WINDOW ? bytes : WINDOW + PAGE) + PAGE);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(window_.data());
        base_ = window_.data() + (PAGE - raw % PAGE) % PAGE;
    }
    int got = bytes ? movi_->read(from, static_cast<uint32_t>(bytes), base_) : 0;
    windowStart_ = from;
    windowLength_ = got > 0 ? static_cast<uint64_t>(got) : 0;
}

bool MoviScanner::nextFilled(MoviChunkRecord& out) {
    const uint64_t p = next_;
    fill(p);
    if (refused_) {
        next_ = end_;
        return false;
    }
    const uint64_t have = p >= windowStart_ && windowStart_ + windowLength_ > p ? windowStart_ + windowLength_ - p : 0;
    const unsigned char* bytes = have ? base_ + (p - windowStart_) : nullptr;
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

void MoviChunkTable::reserve(uint64_t capacity) {
    if (capacity <= rows_.size() || capacity < count_) return;
    TableArray<Row> rows(static_cast<size_t>(capacity));
    if (count_) std::memcpy(rows.data(), rows_.data(), static_cast<size_t>(count_) * sizeof(Row));
    rows_ = std::move(rows);
}

void MoviChunkTable::clear() {
    rows_ = TableArray<Row>();
    std::vector<std::pair<uint64_t, uint8_t>>().swap(partial_);
    count_ = 0;
    firstOther_ = 0;
    compared_ = nullptr;
    compareEntries_ = nullptr;
    compareCount_ = 0;
    agreeing_ = 0;
    nextRelative_ = 4;
}

namespace {

// Rows a table starts with when nothing better is known, and the most it
// grows by at a time.
constexpr uint64_t FIRST_ROWS = 8192;
constexpr uint64_t MAX_GROWTH_ROWS = uint64_t(1) << 22;

// The rows a 'movi' list can have at most: every step moves at least 8 bytes.
uint64_t rowsAtMost(ZKVObject* movi) {
    const uint64_t from = movi->getOffset() + 4, end = dataEndOf(movi);
    return end > from ? (end - from) / 8 + 1 : 1;
}

// What the list is likely to hold: the entries of an index beside it (a
// title's index lists every chunk of its 'movi' list), plus one so that a
// walk that matches them never grows the table.
uint64_t rowsExpected(ZKVObject* movi) {
    uint64_t expected = FIRST_ROWS;
    if (ZKVObject* parent = movi->getParent())
        for (ZKVObject* child : parent->getChildren())
            if (child->getType() == ZKV_IDX1) expected = std::max(expected, indexExtentOf(child).entries + 1);
    return expected;
}

// The first index chunk beside the list (a child of its parent) whose table
// has been built, or null.
const ZKVObject* indexBeside(ZKVObject* movi) {
    if (ZKVObject* parent = movi->getParent())
        for (ZKVObject* child : parent->getChildren())
            if (child->getType() == ZKV_IDX1 && builtIndexEntries(child)) return child;
    return nullptr;
}

}  // namespace

const MoviChunkTable* sharedMoviChunks(ZKVObject* movi) {
    CheckCache* cache = checkCacheOf(movi);
    if (!cache) return nullptr;
    MoviTableItem& item = cache->get<MoviTableItem>(movi);
    if (!item.tried) {
        item.tried = true;
        uint64_t taken = 0;
        bool ok = true;
        const uint64_t most = rowsAtMost(movi);
        item.table.keepSummaries(summariesOn);
        // Room for capacity rows within the budget; the budget is charged
        // for the rows reserved, so the table never grows past it.
        auto reserve = [&](uint64_t capacity) {
            capacity = std::min(capacity, most);
            const uint64_t more = TableMemory::footprint(capacity * sizeof(MoviChunkTable::Row)) -
                                  TableMemory::footprint(item.table.capacity() * sizeof(MoviChunkTable::Row));
            if (!takeTableMemory(movi, more)) return false;
            taken += more;
            item.table.reserve(capacity);
            return true;
        };
        try {
            // A list the index leads to expect more of than the budget has
            // room for starts small and grows as far as the budget allows.
            ok = reserve(rowsExpected(movi)) || reserve(FIRST_ROWS);
            // The chunks are compared with the entries of the index beside
            // the list as they come, when its table is there already.
            if (const ZKVObject* index = summariesOn ? indexBeside(movi) : nullptr) {
                const IndexEntryTable* entries = builtIndexEntries(index);
                item.table.compareWith(index, entries->entries.data(), entries->entries.size());
            }
            MoviScanner scanner(movi);
            MoviChunkRecord chunk;
            while (ok) {
                if (!item.table.full()) {
                    // The headers that lie whole in the window, in one go.
                    const size_t n = scanner.nextWholeRows(item.table.end(), item.table.room());
                    item.table.addWhole(n);
                    if (n) continue;
                }
                if (!scanner.next(chunk)) break;
                if (item.table.full()) {
                    // More chunks than expected: the table doubles, within
                    // the budget.
                    const uint64_t have = item.table.capacity();
                    ok = reserve(have + std::min(std::max(have, FIRST_ROWS), MAX_GROWTH_ROWS)) && !item.table.full();
                    if (!ok) break;
                }
                if (chunk.flags != MoviChunkRecord::WHOLE) {
                    // A header the file cuts short (a read that failed midway
                    // makes one per 8 bytes) takes a list entry of its own.
                    ok = takeTableMemory(movi, 16);
                    if (!ok) break;
                    taken += 16;
                }
                item.table.add(chunk);
            }
            item.table.endPosition = scanner.position();
            item.table.endComparison();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok) {
            item.built = true;
        } else {
            item.table.clear();
            giveTableMemory(movi, taken);
        }
    }
    return item.built ? &item.table : nullptr;
}
