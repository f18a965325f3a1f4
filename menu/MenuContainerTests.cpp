#include "menu/MenuContainerTests.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/FourCC.h"
#include "engine/Format.h"
#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"

using zkv::formatW;

// Findings made once per MENU chunk or index are capped (TestLog) per code in
// the scope of their list or RIFF.

// ---- sizes ----

ZKVTestObject* MenuSizeTest::create() { return new (std::nothrow) MenuSizeTest(); }

int MenuSizeTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    checkListSize(root, log);
    checkChunkSizes(root, log);
    if (!log.failed()) log.passed(root);
    return log.result();
}

bool MenuSizeTest::checkListSize(ZKVObject* root, TestLog& log) {
    std::vector<ZKVObject*> titles = nodesOf(root, ZKV_TITLE_RIFF);
    if (titles.empty()) {
        log.error(root, 16001, L"No title riff present - unable to continue\n");
        return true;
    }
    bool reported = false;
    // Only the first title's lists; a list is checked once per MENU chunk it holds.
    for (ZKVObject* chunk : nodesOf(titles.front(), ZKV_MENU_CHUNK)) {
        ZKVObject* list = chunk->getParent();
        if (!FourCC::ofText(list->getFourCC()).is("QMNU")) {
            log.addCapped(list, list, ERROR_LEVEL_ERROR, 15002, L"Invalid qmnu chunk");
            reported = true;
        } else if (list->getSize() >= MAX_QMNU_SIZE) {
            log.addCappedWith(list, list, ERROR_LEVEL_ERROR, 15003, [&] {
                return formatW(L"QMNU chunk size : 0x%I64x(%I64i) exceeds 4MB", list->getSize(), list->getSize());
            });
            reported = true;
        }
    }
    return reported;
}

bool MenuSizeTest::checkChunkSizes(ZKVObject* root, TestLog& log) {
    bool reported = false;
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        if (chunk->getSize() < MAX_MENU_SIZE) continue;
        log.addCappedWith(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 15005, [&] {
            return formatW(L"MENU size : 0x%I64x(%I64i) exceeds 300kB", chunk->getSize(), chunk->getSize());
        });
        reported = true;
    }
    return reported;
}

// ---- version order ----

ZKVTestObject* MenuVersionOrderTest::create() { return new (std::nothrow) MenuVersionOrderTest(); }

namespace {

// The chunk's menu version, an unsigned 32-bit number, also kept in its
// file-information node (an int there, so 0xFFFFFFFF is kept as -1).
uint32_t versionOf(ZKVObject* chunk) {
    const uint32_t version = static_cast<ZKVMenuChunk*>(chunk)->getVersion();
    ZKVInfoNode* info = chunk->getInfoNode();
    if (info && info->getKind() == ZKV_INFO_MENU_VERSION)
        static_cast<ZKVMenuVersionInfo*>(info)->setVersion(static_cast<int>(version));
    return version;
}

}  // namespace

int MenuVersionOrderTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* title : nodesOf(root, ZKV_TITLE_RIFF)) checkMenuOrder(title, log);
    std::vector<ZKVObject*> menus = nodesOf(root, ZKV_MENU_RIFF);
    if (menus.size() > 1)
        log.add(root, ERROR_LEVEL_INFORMATION, 16002, L"Found more than one MENU RIFF");
    else if (menus.size() == 1)
        checkMenuOrder(menus.front(), log);
    if (!log.failed()) log.passed(root);
    return log.result();
}

bool MenuVersionOrderTest::checkMenuOrder(ZKVObject* riff, TestLog& log) {
    std::vector<ZKVObject*> chunks = nodesOf(riff, ZKV_MENU_CHUNK);
    if (chunks.size() == 1) versionOf(chunks.front());
    if (chunks.size() < 2) return false;
    bool reported = false;
    uint32_t previous = FIRST_VERSION_BOUND;
    for (ZKVObject* chunk : chunks) {
        const uint32_t version = versionOf(chunk);
        if (version > previous) {
            log.addCapped(riff, chunk, ERROR_LEVEL_ERROR, 16005, L"Menus not in descending version order");
            reported = true;
        } else if (version == previous) {
            log.addCapped(riff, chunk, ERROR_LEVEL_ERROR, 16006, L"Several menu's with the same version");
            reported = true;
        }
        previous = version;
    }
    return reported;
}

// ---- overlay location ----

ZKVTestObject* OverlayLocationTest::create() { return new (std::nothrow) OverlayLocationTest(); }

std::atomic<uint64_t> OverlayLocationTest::entriesRead_{0};

namespace {

// The indexes of a menu RIFF may overlap: each index of a menu AVI may claim
// the rest of the RIFF, over the indexes of all later ones. Walked one by one
// they would cost the square of the RIFF's size. What an index gives is the
// first subtitle entry that follows a non-subtitle entry that follows a
// subtitle entry (p3 below, from p1 and p2), and whether it lies before the
// index's end. Entries of one position read the same whatever index they
// belong to, and p1, p2 and p3 never decrease as the index's start grows, so
// the indexes whose entries share a grid (start modulo 16) are taken in order
// of their starts with three forward scans over the ranges they cover
// together: each entry there is read at most three times.

constexpr uint64_t NOT_FOUND = UINT64_MAX;

// The entries of one index: positions start, start + 16, ... below end.
struct IndexSpan {
    uint64_t start;
    uint64_t end;
    size_t number;  // the index's place in tree order
};

// Whether the entry at a position has "sb" as its type, read a block of
// entries at a time, forward only.
class EntryKinds {
public:
    EntryKinds(ZKVObject* node, uint64_t fileEnd, std::atomic<uint64_t>& counter)
        : node_(node), fileEnd_(fileEnd), counter_(counter) {}
    // The first position from, from + 16, ... below end whose entry is (or,
    // with subtitle false, is not) a subtitle entry; end when there is none.
    uint64_t find(uint64_t from, uint64_t end, bool subtitle) {
        for (uint64_t p = from; p < end; p += AVI_INDEX_ENTRY_BYTES) {
            if (p < first_ || p >= first_ + AVI_INDEX_ENTRY_BYTES * count_) fetch(p, end);
            if (chunkIdHasType(entries_[(p - first_) / AVI_INDEX_ENTRY_BYTES].ckid, "sb") == subtitle) return p;
        }
        return end;
    }

private:
    static constexpr uint64_t BLOCK = 4096;
    void fetch(uint64_t at, uint64_t end) {
        IndexExtent extent;
        extent.start = at;
        extent.end = end;
        extent.fileEnd = fileEnd_;
        extent.entries = std::min<uint64_t>(BLOCK, (end - at) / AVI_INDEX_ENTRY_BYTES);
        entries_.resize(static_cast<size_t>(extent.entries));
        info_.resize(static_cast<size_t>(extent.entries));
        readIndexEntries(node_, extent, 0, static_cast<uint32_t>(extent.entries), entries_.data(), info_.data());
        first_ = at;
        count_ = extent.entries;
        counter_.fetch_add(count_, std::memory_order_relaxed);
    }
    ZKVObject* node_;
    uint64_t fileEnd_;
    std::atomic<uint64_t>& counter_;
    std::vector<AviIndexEntry> entries_;
    std::vector<IndexEntryInfo> info_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
};

// For each index (in tree order), the position of the entry at which its walk
// finds the run of subtitle entries split, or NOT_FOUND.
std::vector<uint64_t> splitRunPositions(const std::vector<ZKVObject*>& indexes, std::atomic<uint64_t>& counter) {
    std::vector<uint64_t> found(indexes.size(), NOT_FOUND);
    std::vector<IndexSpan> spans;
    for (size_t i = 0; i < indexes.size(); ++i) {
        const IndexExtent extent = indexExtentOf(indexes[i]);
        // Entries the file cuts short are visited too; those wholly past the
        // file read as zero ids and can split no run.
        if (extent.entries) spans.push_back({extent.start, extent.start + AVI_INDEX_ENTRY_BYTES * extent.entries, i});
    }
    if (spans.empty()) return found;
    // By grid, then by start.
    std::sort(spans.begin(), spans.end(), [](const IndexSpan& a, const IndexSpan& b) {
        const uint64_t ga = a.start % AVI_INDEX_ENTRY_BYTES, gb = b.start % AVI_INDEX_ENTRY_BYTES;
        return ga != gb ? ga < gb : a.start < b.start;
    });
    ZKVObject* reader = indexes.front();
    const uint64_t fileEnd = fileEndOf(reader);
    for (size_t from = 0; from < spans.size();) {
        // One stretch of spans of one grid that overlap or touch one another.
        const uint64_t grid = spans[from].start % AVI_INDEX_ENTRY_BYTES;
        size_t to = from + 1;
        uint64_t stretchEnd = spans[from].end;
        while (to < spans.size() && spans[to].start % AVI_INDEX_ENTRY_BYTES == grid && spans[to].start <= stretchEnd) {
            stretchEnd = std::max(stretchEnd, spans[to].end);
            ++to;
        }
        EntryKinds kinds[3] = {{reader, fileEnd, counter}, {reader, fileEnd, counter}, {reader, fileEnd, counter}};
        // p1: the first subtitle entry from the start; p2: the first other
        // entry after it; p3: the first subtitle entry after that. Each is
        // kept while it still answers for the next start.
        uint64_t p1 = 0, p2 = 0, p3 = 0;
        for (size_t k = from; k < to; ++k) {
            const IndexSpan& span = spans[k];
            if (p1 < span.start) p1 = kinds[0].find(span.start, stretchEnd, true);
            if (p1 >= stretchEnd) break;  // no subtitle entry from here on
            if (p2 < p1 + AVI_INDEX_ENTRY_BYTES) p2 = kinds[1].find(p1 + AVI_INDEX_ENTRY_BYTES, stretchEnd, false);
            if (p2 >= stretchEnd) break;
            if (p3 < p2 + AVI_INDEX_ENTRY_BYTES) p3 = kinds[2].find(p2 + AVI_INDEX_ENTRY_BYTES, stretchEnd, true);
            if (p3 < span.end) found[span.number] = p3;
        }
        from = to;
    }
    return found;
}

}  // namespace

int OverlayLocationTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* menu : nodesOf(root, ZKV_MENU_RIFF)) {
        std::vector<ZKVObject*> indexes = nodesOf(menu, ZKV_IDX1);
        if (indexes.empty()) {
            log.error(root, 49001, formatW(L"No indexes in this menu. Riff Offset(0x%X)", offset32(menu)));
            return ERROR_LEVEL_ERROR;
        }
        const std::vector<uint64_t> split = splitRunPositions(indexes, entriesRead_);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (split[i] == NOT_FOUND) continue;
            const uint64_t at = split[i];
            log.addCappedWith(menu, indexes[i], ERROR_LEVEL_ERROR, 49002, [&] {
                return formatW(L"Menu AVI at : 0x%I64x(%I64i) does not have contiguous subtitle chunks. "
                               L"Check the index at offset: 0x%I64x(%I64i)",
                               menu->getOffset(), menu->getOffset(), at, at);
            });
        }
    }
    if (!log.failed()) {
        log.passed(root);
        return ERROR_LEVEL_INFORMATION;
    }
    // A split run makes the result an error; a severity of 1000 or 1001 takes its place.
    const int severity = getSeverity();
    return severity == ERROR_LEVEL_ERROR || severity == ERROR_LEVEL_WARNING ? severity : ERROR_LEVEL_ERROR;
}
