#include "engine/CheckBudget.h"

#include <algorithm>

#include "engine/CheckCache.h"
#include "engine/ZKVObject.h"

namespace {

// What the current check has taken: the soft part and the whole. The chunk
// tree, which lives as long as the file is open, is taken from the start.
struct CheckLedger : CheckCache::Item {
    CheckLedger(uint64_t fileLength, uint64_t treeBytes)
        : tableLimit(tableBudgetFor(fileLength)), ceiling(memoryCeilingFor(fileLength)),
          used(std::min(treeBytes, ceiling)), readLimit(readWorkFor(fileLength)) {}
    uint64_t tableLimit;
    uint64_t ceiling;
    uint64_t tableUsed = 0;
    uint64_t used;  // tables and tree included
    uint64_t readLimit;
    uint64_t read = 0;
    bool overRead = false;
    bool overReadReported = false;
};

// The ledger of the check of the file whose tree holds node; null outside a
// file's tree. One climb finds the file node, whose cache holds the ledger
// (the readers of a menu tree ask for every node they make).
CheckLedger* ledgerOf(ZKVObject* node) {
    if (!node) return nullptr;
    ZKVObject* top = node;
    while (top->getParent()) top = top->getParent();
    if (top->getType() != ZKV_FILE) return nullptr;
    ZKVFileObject* file = static_cast<ZKVFileObject*>(top);
    return &file->checkCache().get<CheckLedger>(nullptr, file->getSize(), file->treeBytes());
}

}  // namespace

uint64_t tableBudgetFor(uint64_t fileLength) {
    // The tables of a file whose indexes and lists do not overlap take less
    // than twice its length (18 bytes per 16-byte entry, 8 per chunk header
    // of at least 8 bytes); the slack covers small files.
    const uint64_t bound = fileLength > (TABLE_BUDGET_BYTES >> 2) ? TABLE_BUDGET_BYTES : 4 * fileLength + (64u << 10);
    return std::min(bound, TABLE_BUDGET_BYTES);
}

uint64_t memoryCeilingFor(uint64_t fileLength) {
    const uint64_t base = 32ull << 20;
    if (fileLength >= CHECK_MEMORY_CEILING_BYTES / 16) return CHECK_MEMORY_CEILING_BYTES;
    return std::min(base + 16 * fileLength, CHECK_MEMORY_CEILING_BYTES);
}

bool takeTableMemory(ZKVObject* node, uint64_t bytes) {
    CheckLedger* l = ledgerOf(node);
    if (!l) return false;
    if (bytes > l->tableLimit - l->tableUsed || bytes > l->ceiling - l->used) return false;
    l->tableUsed += bytes;
    l->used += bytes;
    return true;
}

void giveTableMemory(ZKVObject* node, uint64_t bytes) {
    CheckLedger* l = ledgerOf(node);
    if (!l) return;
    bytes = std::min(bytes, l->tableUsed);
    l->tableUsed -= bytes;
    l->used -= std::min(bytes, l->used);
}

bool takeCheckMemory(ZKVObject* node, uint64_t bytes) {
    CheckLedger* l = ledgerOf(node);
    if (!l) return true;
    if (bytes > l->ceiling - l->used) return false;
    l->used += bytes;
    return true;
}

void giveCheckMemory(ZKVObject* node, uint64_t bytes) {
    CheckLedger* l = ledgerOf(node);
    if (!l) return;
    l->used -= std::min(bytes, l->used);
}

uint64_t checkMemoryTaken(ZKVObject* node) {
    CheckLedger* l = ledgerOf(node);
    return l ? l->used : 0;
}

uint64_t readWorkFor(uint64_t fileLength) {
    const uint64_t base = 4ull << 20;
    return fileLength > (UINT64_MAX - base) / READ_WORK_PER_BYTE ? UINT64_MAX : READ_WORK_PER_BYTE * fileLength + base;
}

bool spendReadWork(ZKVObject* node, uint64_t bytes) {
    CheckLedger* l = ledgerOf(node);
    if (!l) return true;
    if (l->overRead || bytes > l->readLimit - l->read) {
        l->overRead = true;
        return false;
    }
    l->read += bytes;
    return true;
}

bool takeReadWorkNotice(ZKVObject* node) {
    CheckLedger* l = ledgerOf(node);
    if (!l || !l->overRead || l->overReadReported) return false;
    l->overReadReported = true;
    return true;
}

uint64_t readWorkDone(ZKVObject* node) {
    CheckLedger* l = ledgerOf(node);
    return l ? l->read : 0;
}
