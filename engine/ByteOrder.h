// Little-endian values from raw bytes.
#pragma once

#include <cstdint>

// Bytes are combined by value, so the result does not depend on the machine's own byte order.
inline uint16_t getLE16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
inline uint32_t getLE32(const unsigned char* b) {
    // Widening before the shift matters: a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t getLE64(const unsigned char* b) {
    return static_cast<uint64_t>(getLE32(b)) | (static_cast<uint64_t>(getLE32(b + 4)) << 32);
}
// Plain char may be signed; going through unsigned char keeps 0xFF at 255.
inline uint16_t getLE16(const char* b) { return getLE16(reinterpret_cast<const unsigned char*>(b)); }
inline uint32_t getLE32(const char* b) { return getLE32(reinterpret_cast<const unsigned char*>(b)); }
inline uint64_t getLE64(const char* b) { return getLE64(reinterpret_cast<const unsigned char*>(b)); }
