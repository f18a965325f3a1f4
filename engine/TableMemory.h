// Zeroed memory for the large tables a check builds (index entries, 'movi'
// chunk headers). A table of a few megabytes taken from the heap costs a page
// fault per 4 KiB the first time it is written; taken from the kernel in whole
// runs of 2 MiB, aligned and marked for huge pages, it costs one per 2 MiB
// where the system allows huge pages, and no more than before where it does
// not. Tables under 64 KiB come from the heap; those up to 1 MiB are mapped
// in 4 KiB pages that the kernel faults in with the mapping, in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

class TableMemory {
public:
    TableMemory() = default;
    // bytes of zeroed memory; throws std::bad_alloc when there is none.
    explicit TableMemory(size_t bytes);
    ~TableMemory() { release(); }
    TableMemory(TableMemory&& other) noexcept { *this = std::move(other); }
    TableMemory& operator=(TableMemory&& other) noexcept {
        if (this != &other) {
            release();
            std::swap(data_, other.data_);
            std::swap(bytes_, other.bytes_);
            std::swap(mapped_, other.mapped_);
        }
        return *this;
    }
    TableMemory(const TableMemory&) = delete;
    TableMemory& operator=(const TableMemory&) = delete;

    void* data() const { return data_; }
    size_t size() const { return bytes_; }
    // The most memory that a TableMemory of bytes can come to take: whole
    // 2 MiB runs when it comes from the kernel. What a budget charges.
    static uint64_t footprint(uint64_t bytes);

private:
    void release() noexcept;
    void* data_ = nullptr;
    size_t bytes_ = 0;
    size_t mapped_ = 0;  // length of the kernel mapping, 0 for heap memory
};

// n zeroed records of a trivially copyable type in TableMemory.
template <class T>
class TableArray {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");

public:
    TableArray() = default;
    explicit TableArray(size_t n) : memory_(checkedBytes(n)), size_(n) {}
    // A moved-from array is empty.
    TableArray(TableArray&& other) noexcept : memory_(std::move(other.memory_)), size_(other.size_) { other.size_ = 0; }
    TableArray& operator=(TableArray&& other) noexcept {
        if (this != &other) {
            memory_ = std::move(other.memory_);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }
    T* data() { return static_cast<T*>(memory_.data()); }
    const T* data() const { return static_cast<const T*>(memory_.data()); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    static size_t checkedBytes(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return n * sizeof(T);
    }
    TableMemory memory_;
    size_t size_ = 0;
};

// n records of a trivially copyable type inside memory that something else
// owns (a part of a TableMemory shared by two arrays).
template <class T>
class TableSpan {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");

public:
    TableSpan() = default;
    TableSpan(T* data, size_t n) : data_(data), size_(n) {}
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};
