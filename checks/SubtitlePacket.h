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

#include <algorithm>
#include <atomic>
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

// Calls run(position, column, length, colour) for every run the two fields
// write, in decode order; position is the index of the run's first pixel in
// the bitmap (buffer row position / width), column its column. Once a field
// has read the last nibble that its limit or the packet holds, every later
// code of the field reads as zeros (the rest-of-line code in colour 0), so
// the rest of its lines are colour 0 and are not visited: the work is bounded
// by the packet's bytes, whatever the picture's size and the second field's
// offset claim. Returns false without calling it for a picture narrower or
// lower than 2 pixels. Used by the two operations above.
template <class Visit>
bool forEachSubtitleRun(const SubtitleHeader& header, int64_t dataLength, Visit&& run);

// Codes read by forEachSubtitleRun so far in this process (for tests, which
// count the work a packet takes).
uint64_t subtitleRunsRead();

// ---- implementation of the run walk ----

namespace subtitle_detail {

extern std::atomic<uint64_t> runsRead;

// One field's reading state.
struct Field {
    const uint8_t* data;  // the field's first byte
    uint64_t available;   // bytes of the packet from data on
    uint64_t end;         // nibbles that both the field's limit and the packet hold
    uint64_t nibble;      // next nibble to read
    int64_t lineStart;    // first pixel of the current line; negative when the field is done
    int64_t column = 0;   // column of the next pixel

    uint32_t take() {
        uint64_t byte = nibble / 2;
        uint32_t value = 0;
        if (byte < available) value = (nibble & 1) ? (data[byte] & 0x0F) : (data[byte] >> 4);
        ++nibble;
        return value;
    }
};

// Reads one run code (the caller has checked that it starts below the
// field's end); nibbles past the packet read as 0.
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
    const uint64_t offset = header.secondFieldOffset;
    // Field 1 may read up to 2 x offset nibbles, field 2 the nibbles from the
    // offset to the packet's end (none when the offset lies past it); nibbles
    // past the packet read as 0.
    const bool second = offset < length;
    Field fields[2] = {
        {header.data, length, 2 * std::min(offset, length), 0, (height - 1) * width},
        {header.data + (second ? offset : 0), second ? length - offset : 0, second ? 2 * (length - offset) : 0, 0,
         (height - 2) * width},
    };
    // Every code read starts below its field's end, so the loop reads at most
    // as many codes as the packet holds nibbles.
    uint64_t codes = 0;
    while (fields[0].lineStart >= 0 || fields[1].lineStart >= 0) {
        for (Field& f : fields) {
            if (f.lineStart < 0) continue;
            if (f.nibble >= f.end) {
                // A code from here on reads zeros: the rest-of-line code in
                // colour 0, to the end of the field.
                f.lineStart = -1;
                continue;
            }
            const int64_t rest = width - f.column;
            const uint32_t code = subtitle_detail::readCode(f);
            ++codes;
            int64_t count = code >> 2;
            if (count == 0 || count > rest) count = rest;
            run(f.lineStart + f.column, f.column, count, static_cast<uint8_t>(code & 3));
            f.column += count;
            if (f.column == width) {
                // The field's next line lies two lines up in the buffer; its
                // data starts on a byte boundary.
                f.column = 0;
                f.lineStart -= 2 * width;
                f.nibble = (f.nibble + 1) & ~uint64_t{1};
            }
        }
    }
    subtitle_detail::runsRead.fetch_add(codes, std::memory_order_relaxed);
    return true;
}
