// The subtitle packet: the data of every "sb" chunk of a title or menu AVI.
//
//   bytes 0-26   time code text "[hh:mm:ss.mmm-hh:mm:ss.mmm]" (no terminator)
//   27-38        width, height, left, top, right, bottom (u16 each)
//   39-40        offset of the second field's run-length data, from byte 53
//   41-52        colours 0-3, three bytes each (colour 0 is background)
//   53-          run-length data: field 1 (picture lines 0, 2, 4, ...) from
//                byte 53, field 2 (lines 1, 3, 5, ...) from byte 53 + offset
//
// A run is a code of 4, 8, 12 or 16 bits read nibble by nibble (run length =
// code >> 2, colour = code & 3); a length of 0, or one past the line's end,
// fills the rest of the line. Each line's data starts on a byte boundary; a
// field whose data has run out fills the rest of every line with colour 0,
// and nibbles past the end of the packet read as 0.
//
// The decoded bitmap has four bits per pixel, two pixels per byte (the even
// pixel in the high nibble), rows bottom-up: buffer row r is picture line
// height - 1 - r.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SUBTITLE_HEADER_BYTES = 53;
constexpr uint32_t SUBTITLE_TIME_CODE_BYTES = 27;

struct SubtitleHeader {
    char timeCode[SUBTITLE_TIME_CODE_BYTES + 1];  // the 27 bytes, then one byte not set
    uint16_t width;
    uint16_t height;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    uint16_t secondFieldOffset;
    uint8_t colours[4][3];
    // The run-length data inside the packet buffer (its byte 53); valid only
    // while that buffer is.
    const uint8_t* data;
};

// A new record unpacked from the 53 header bytes at packed (the caller frees
// it with delete); null when the allocation fails.
SubtitleHeader* unpackSubtitleHeader(const uint8_t* packed);

// Bitmaps above this size are not allocated: decodeSubtitleBitmap answers as
// for a failed allocation. Large enough for any picture a real profile shows.
constexpr uint64_t SUBTITLE_BITMAP_MAX_BYTES = 64ull * 1024 * 1024;

// Decodes the two fields into a new, cleared bitmap (delete[] by the caller)
// of bitmapSize bytes; null when header is null or the bitmap cannot be
// allocated. dataLength is the number of run-length bytes behind the header
// (packet size - 53; below 0 means none). overrun is set for a picture
// narrower or lower than 2 pixels, which is returned cleared.
uint8_t* decodeSubtitleBitmap(const SubtitleHeader* header, int64_t dataLength, uint64_t& bitmapSize, bool& overrun);

// What the frame checks ask of a picture, found from its runs without
// building the bitmap: the work is bounded by the packet's bytes and the
// picture's lines, not by its pixel count.
struct SubtitlePictureFacts {
    bool overrun = false;        // narrower or lower than 2 pixels
    bool borderUsed = false;     // a pixel of columns 0, 1, width - 2 or width - 1 is not colour 0
    bool visiblePixels = false;  // a pixel is not colour 0
};
SubtitlePictureFacts examineSubtitlePicture(const SubtitleHeader& header, int64_t dataLength);

// Calls run(position, length, colour) for every run the two fields write, in
// decode order; position is the index of the run's first pixel in the bitmap
// (buffer row position / width). Once a field's data has run out, the rest of
// its lines are colour 0 and are not visited, so the work is bounded by the
// packet's bytes, not by the picture's lines. Returns false without calling
// it for a picture narrower or lower than 2 pixels. Used by the two
// operations above.
template <class Visit>
bool forEachSubtitleRun(const SubtitleHeader& header, int64_t dataLength, Visit&& run);

// ---- implementation of the run walk ----

namespace subtitle_detail {

// One field's reading state.
struct Field {
    const uint8_t* data;  // the field's first byte (may lie past the packet)
    uint64_t available;   // bytes of the packet from data on
    int64_t limit;        // nibbles of the field; at or past it the field has no data
    uint64_t nibble = 0;  // next nibble to read
    int64_t position;     // next pixel; negative when the field is done

    uint32_t take() {
        uint64_t byte = nibble / 2;
        uint32_t value = 0;
        if (byte < available) value = (nibble & 1) ? (data[byte] & 0x0F) : (data[byte] >> 4);
        ++nibble;
        return value;
    }
};

// Reads one run code (the caller has checked the field's limit); nibbles
// past the packet read as 0.
inline uint32_t readCode(Field& f) {
    uint32_t code = f.take();
    if (code >= 0x4) return code;
    code = (code << 4) | f.take();
    if (code >= 0x10) return code;
    code = (code << 4) | f.take();
    if (code >= 0x40) return code;
    return (code << 4) | f.take();
}

}  // namespace subtitle_detail

template <class Visit>
bool forEachSubtitleRun(const SubtitleHeader& header, int64_t dataLength, Visit&& run) {
    using subtitle_detail::Field;
    const int64_t width = header.width, height = header.height;
    if (width < 2 || height < 2) return false;
    const uint64_t length = dataLength > 0 ? static_cast<uint64_t>(dataLength) : 0;
    const int64_t offset = header.secondFieldOffset;
    Field fields[2] = {
        {header.data, length, 2 * offset, 0, (height - 1) * width},
        {header.data + (static_cast<uint64_t>(offset) < length ? offset : 0),
         static_cast<uint64_t>(offset) < length ? length - static_cast<uint64_t>(offset) : 0,
         2 * (static_cast<int64_t>(length) - offset), 0, (height - 2) * width},
    };
    // Every run visited reads at least one nibble below its field's limit, and
    // a limit is at most twice the data length or twice the 16-bit offset, so
    // the loop is bounded by the packet's bytes (and 2 x 65535 nibbles).
    while (fields[0].position >= 0 || fields[1].position >= 0) {
        for (Field& f : fields) {
            if (f.position < 0) continue;
            if (static_cast<int64_t>(f.nibble) >= f.limit) {
                f.position = -1;  // colour 0 to the end of the field
                continue;
            }
            const int64_t rest = width - f.position % width;
            const uint32_t code = subtitle_detail::readCode(f);
            int64_t count = code >> 2;
            if (count == 0 || count > rest) count = rest;
            run(f.position, count, static_cast<uint8_t>(code & 3));
            f.position += count;
            if (f.position % width == 0) {
                f.position -= 3 * width;
                f.nibble = (f.nibble + 1) & ~uint64_t{1};
            }
        }
    }
    return true;
}
