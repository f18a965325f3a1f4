// The floors that a check of a title is measured against, and the page-cache
// eviction of the cold runs:
//
//   zkvcheck_floor index FILE   read the top-level headers, the header list
//                               and the whole index of every title
//   zkvcheck_floor movi FILE    walk every 'movi' chunk header in order, with
//                               256 KiB sequential reads
//   zkvcheck_floor read FILE    read the whole file once, 256 KiB at a time
//   zkvcheck_floor evict FILE   drop the file's pages from the page cache
//
// Each prints a count (so that no work can be left out) and exits 0. Only
// well-formed titles are walked: this is a yardstick, not a checker. Every
// read goes into a page-aligned buffer at the same offset within the page as
// in the file: the kernel's copy into a buffer a few bytes off that runs
// several times slower on some CPUs, and a slow floor flatters the check.
// Reads of 256 KiB were the fastest walk measured (64 KiB to 2 MiB): the
// headers are then read from the processor's second-level cache.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t BLOCK = 1u << 18;
constexpr size_t PAGE = 4096;

uint32_t le32(const unsigned char* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

bool readAt(int fd, uint64_t at, void* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(at + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// A buffer whose bytes start on a page boundary, for reads that keep the
// file's offset within the page.
class PageBuffer {
public:
    explicit PageBuffer(size_t size) { reserve(size); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer() { std::free(data_); }

    // Reads the n bytes at file position at, with the bytes before them in
    // their page; returns where they start in the buffer, null when the read
    // fails.
    const unsigned char* readFrom(int fd, uint64_t at, size_t n) {
        const uint64_t from = at & ~uint64_t(PAGE - 1);
        const size_t lead = static_cast<size_t>(at - from);
        if (!reserve(lead + n) || !readAt(fd, from, data_, lead + n)) return nullptr;
        return data_ + lead;
    }

private:
    bool reserve(size_t size) {
        if (size <= size_ && data_) return true;
        std::free(data_);
        size_ = (size + PAGE - 1) / PAGE * PAGE;
        data_ = static_cast<unsigned char*>(std::aligned_alloc(PAGE, size_ ? size_ : PAGE));
        if (!data_) size_ = 0;
        return data_ != nullptr;
    }
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// The lists and chunks of one RIFF: calls visit(id, type, dataPos, size) for
// each item of the RIFF body, descending into nothing.
template <class Visit>
void riffItems(int fd, uint64_t riffData, uint64_t riffEnd, Visit visit) {
    uint64_t p = riffData + 4;
    unsigned char h[12];
    while (p + 8 <= riffEnd && readAt(fd, p, h, 12)) {
        uint32_t size = le32(h + 4);
        visit(h, h + 8, p + 8, size);
        p += 8 + uint64_t(size) + (size & 1);
    }
}

int index(int fd, uint64_t length) {
    uint64_t entries = 0, p = 0;
    unsigned char h[12];
    PageBuffer buffer(BLOCK);
    while (p + 12 <= length && readAt(fd, p, h, 12)) {
        uint64_t size = le32(h + 4), end = p + 8 + size;
        if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0) {
            riffItems(fd, p + 8, end, [&](const unsigned char* id, const unsigned char* type, uint64_t at, uint32_t n) {
                bool hdrl = std::memcmp(id, "LIST", 4) == 0 && std::memcmp(type, "hdrl", 4) == 0;
                if (!hdrl && std::memcmp(id, "idx1", 4) != 0) return;
                const unsigned char* buf = buffer.readFrom(fd, at, n);
                if (!buf) return;
                if (!hdrl) {
                    for (size_t e = 0; e + 16 <= n; e += 16) entries += buf[e] != 0;
                }
            });
        }
        p = end + (size & 1);
    }
    std::printf("%llu index entries\n", static_cast<unsigned long long>(entries));
    return 0;
}

int movi(int fd, uint64_t length) {
    uint64_t chunks = 0, p = 0;
    unsigned char h[12];
    PageBuffer buffer(BLOCK + PAGE);
    const unsigned char* window = nullptr;
    while (p + 12 <= length && readAt(fd, p, h, 12)) {
        uint64_t size = le32(h + 4), end = p + 8 + size;
        if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0) {
            riffItems(fd, p + 8, end, [&](const unsigned char* id, const unsigned char* type, uint64_t at, uint32_t n) {
                if (std::memcmp(id, "LIST", 4) != 0 || std::memcmp(type, "movi", 4) != 0) return;
                uint64_t q = at + 4, listEnd = std::min<uint64_t>(at + n, length);
                uint64_t start = 0, have = 0;
                while (q + 8 <= listEnd) {
                    if (q < start || q + 8 > start + have) {
                        start = q;
                        have = std::min<uint64_t>(BLOCK, length - q);
                        window = buffer.readFrom(fd, start, have);
                        if (!window) return;
                    }
                    uint32_t s = le32(window + (q - start) + 4);
                    chunks += window[q - start] != 0;
                    q += 8 + uint64_t(s) + (s & 1);
                }
            });
        }
        p = end + (size & 1);
    }
    std::printf("%llu movi chunks\n", static_cast<unsigned long long>(chunks));
    return 0;
}

int readAll(int fd, uint64_t length) {
    PageBuffer buffer(BLOCK);
    uint64_t sum = 0;
    for (uint64_t p = 0; p < length; p += BLOCK) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, length - p));
        const unsigned char* block = buffer.readFrom(fd, p, n);
        if (!block) return 1;
        sum += block[0];
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s index|movi|read|evict FILE\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 2;
    }
    uint64_t length = static_cast<uint64_t>(::lseek(fd, 0, SEEK_END));
    int rc = 2;
    if (mode == "index") rc = index(fd, length);
    else if (mode == "movi") rc = movi(fd, length);
    else if (mode == "read") rc = readAll(fd, length);
    else if (mode == "evict") rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 ? 0 : 1;
    ::close(fd);
    return rc;
}
