// The memory that what one check builds from the file may take: the shared
// tables (index entries, 'movi' rows, rank tables, menu trees kept between
// tests) within a soft budget, and everything a check builds, kept or not,
// within a hard ceiling.
//
// The soft budget is for what can be done without: a table that does not fit
// is not built and its users read the file instead. The ceiling is for what
// cannot: a test whose work would take more stops with an error record and
// frees what it took, so the file fails. Both follow the file's length, so a
// check costs memory in proportion to the bytes the file holds.
#pragma once

#include <cstdint>

class ZKVObject;

// Bytes that the shared tables of one check may take together: at most
// TABLE_BUDGET_BYTES, and at most about four times the file's length.
constexpr uint64_t TABLE_BUDGET_BYTES = 64ull << 20;
uint64_t tableBudgetFor(uint64_t fileLength);

// Bytes that all a check builds may take at once: 32 MB + 16 times the
// file's length, at most CHECK_MEMORY_CEILING_BYTES; the chunk tree counts
// against it too (the parser stops making nodes at it). Below the promise of
// 64 MB + 24 times the length and 1 GiB, leaving room for what is not
// counted (the records, the reports).
constexpr uint64_t CHECK_MEMORY_CEILING_BYTES = 768ull << 20;
uint64_t memoryCeilingFor(uint64_t fileLength);

// Soft budget of the check of the file whose tree holds node. take returns
// false (and takes nothing) when the bytes do not fit, or when node is not in
// a file's tree; give returns what take took. The file node's endCheck()
// forgets all that was taken. Whatever the soft budget
// holds is also counted against the ceiling.
bool takeTableMemory(ZKVObject* node, uint64_t bytes);
void giveTableMemory(ZKVObject* node, uint64_t bytes);

// The ceiling of the check of the file whose tree holds node. take returns
// false (and takes nothing) when the bytes do not fit; for a node outside a
// file's tree it always succeeds, so that readers used on their own work as
// before.
bool takeCheckMemory(ZKVObject* node, uint64_t bytes);
void giveCheckMemory(ZKVObject* node, uint64_t bytes);

// What the check of node's file has taken so far (soft and hard together,
// and the chunk tree, counted from the start), for tests.
uint64_t checkMemoryTaken(ZKVObject* node);

// Bytes that the walks of one check may read from the file outside the
// shared tables (index entries a block at a time, 'movi' headers a window at
// a time): READ_WORK_PER_BYTE times the file's length and 4 MiB. A file
// whose indexes and lists do not overlap needs a few walks of its bytes;
// only containers whose data overlap (each index claiming the rest of the
// file) read the same bytes again and again, as many times as there are of
// them. Past the limit a walk ends early, and the runner records it as an
// error of the test that ran out (READ_WORK_CODE), so the file fails.
constexpr uint64_t READ_WORK_PER_BYTE = 32;
constexpr int READ_WORK_CODE = 11004;
uint64_t readWorkFor(uint64_t fileLength);
// Counts bytes a walk is about to read; false (nothing counted, and from now
// on for every walk of the check) once they pass the limit. True for a node
// outside a file's tree.
bool spendReadWork(ZKVObject* node, uint64_t bytes);
// True once, after a walk was refused: the runner's cue to record it.
bool takeReadWorkNotice(ZKVObject* node);
// What the walks of the check read so far, for tests.
uint64_t readWorkDone(ZKVObject* node);

// Takes bytes against the ceiling for the life of the object and gives them
// back when it ends (a reservation that grows with take()).
class CheckMemoryHold {
public:
    explicit CheckMemoryHold(ZKVObject* node) : node_(node) {}
    CheckMemoryHold(const CheckMemoryHold&) = delete;
    CheckMemoryHold& operator=(const CheckMemoryHold&) = delete;
    ~CheckMemoryHold() { release(); }
    // Adds bytes to the hold; false (nothing added) over the ceiling.
    bool take(uint64_t bytes) {
        if (!takeCheckMemory(node_, bytes)) return false;
        held_ += bytes;
        return true;
    }
    void release() {
        if (held_) giveCheckMemory(node_, held_);
        held_ = 0;
    }
    uint64_t held() const { return held_; }

private:
    ZKVObject* node_;
    uint64_t held_ = 0;
};
