#include "engine/TableMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t SMALL_PAGE = 4096;
// From this size on a table below HUGE_PAGE / 2 is mapped apart.
constexpr size_t POPULATED = size_t{64} << 10;
}  // namespace

uint64_t TableMemory::footprint(uint64_t bytes) {
    if (bytes < HUGE_PAGE / 2) return bytes;
    const uint64_t runs = bytes / HUGE_PAGE + (bytes % HUGE_PAGE != 0);
    return runs > UINT64_MAX / HUGE_PAGE ? UINT64_MAX : runs * HUGE_PAGE;
}

TableMemory::TableMemory(size_t bytes) {
    if (bytes == 0) return;
    // Under AddressSanitizer every table comes from the heap, where reads past
    // its end are caught.
#if defined(__SANITIZE_ADDRESS__)
    const bool fromHeap = true;
#else
    const bool fromHeap = bytes < POPULATED;
#endif
    if (fromHeap) {
        data_ = std::malloc(bytes);
        if (!data_) throw std::bad_alloc();
        std::memset(data_, 0, bytes);
        bytes_ = bytes;
        return;
    }
    if (bytes < HUGE_PAGE / 2) {
        // Whole pages of the kernel's, zeroed and faulted in by the one call
        // that maps them: touched one by one they would cost a fault each.
        const size_t length = (bytes + SMALL_PAGE - 1) & ~(SMALL_PAGE - 1);
        void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        data_ = raw;
        bytes_ = bytes;
        mapped_ = length;
        return;
    }
    // Whole huge pages: a table of 1.9 MiB in 4 KiB pages would cost 480
    // faults, in one huge page a single one.
    if (bytes > SIZE_MAX - 2 * HUGE_PAGE) throw std::bad_alloc();
    const size_t length = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    // Over-ask by one huge page and keep the aligned run inside it.
    const size_t asked = length + HUGE_PAGE;
    void* raw = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t tail = aligned + length;
    const uintptr_t end = start + asked;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    data_ = reinterpret_cast<void*>(aligned);
    bytes_ = bytes;
    mapped_ = length;
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the table works the same.
    ::madvise(data_, mapped_, MADV_HUGEPAGE);
#endif
}

void TableMemory::release() noexcept {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    bytes_ = 0;
    mapped_ = 0;
}
