/*
 * Unpacks the header of a subtitle packet and turns its run-length data either into a bitmap or
 * into a few facts about the picture. Both operations hand a callback to forEachSubtitleRun, so
 * they see the same runs, and its false result becomes overrun.
 */
#include "checks/SubtitlePacket.h"

#include <cstring>
#include <new>

#include "engine/ByteOrder.h"

namespace subtitle_detail {
std::atomic<uint64_t> runsRead{0};
}  // namespace subtitle_detail

uint64_t subtitleRunsRead() { return subtitle_detail::runsRead.load(std::memory_order_relaxed); }

SubtitleHeader* unpackSubtitleHeader(const uint8_t* packed) {
    // The parentheses zero the record, so the byte after the 27 copied ones is 0 and ends the
    // text.
    SubtitleHeader* h = new (std::nothrow) SubtitleHeader();
    if (!h) return nullptr;
    std::memcpy(h->timeCode, packed, SUBTITLE_TIME_CODE_BYTES);
    uint16_t* fields[7] = {&h->width, &h->height, &h->left, &h->top, &h->right, &h->bottom, &h->secondFieldOffset};
    for (int i = 0; i < 7; ++i) *fields[i] = getLE16(packed + 27 + 2 * i);
    std::memcpy(h->colours, packed + 41, sizeof h->colours);
    h->data = packed + SUBTITLE_HEADER_BYTES;
    return h;
}

uint8_t* decodeSubtitleBitmap(const SubtitleHeader* header, int64_t dataLength, uint64_t& bitmapSize, bool& overrun) {
    overrun = false;
    if (!header) return nullptr;
    const uint64_t pixels = uint64_t{header->width} * header->height;
    // Rounds up: 3 x 3 pixels need 5 bytes.
    bitmapSize = pixels / 2 + (pixels & 1);
    if (bitmapSize > SUBTITLE_BITMAP_MAX_BYTES) return nullptr;
    uint8_t* bitmap = new (std::nothrow) uint8_t[bitmapSize == 0 ? 1 : bitmapSize]();
    if (!bitmap) return nullptr;
    // OR suffices because no two runs cover the same pixel. For colour 2, pixel 3 adds 0x02 to
    // byte 1 and pixel 4 adds 0x20 to byte 2.
    auto write = [&](int64_t position, int64_t, int64_t count, uint8_t colour) {
        if (colour == 0) return;  // the bitmap starts cleared
        for (uint64_t p = static_cast<uint64_t>(position), end = p + static_cast<uint64_t>(count); p < end; ++p)
            bitmap[p / 2] |= (p & 1) ? colour : static_cast<uint8_t>(colour << 4);
    };
    bool decoded = forEachSubtitleRun(*header, dataLength, write);
    if (!decoded) overrun = true;
    return bitmap;
}

SubtitlePictureFacts examineSubtitlePicture(const SubtitleHeader& header, int64_t dataLength) {
    SubtitlePictureFacts facts;
    const int64_t width = header.width;
    // At width 10, a run of 4 from column 5 ends at 9, past width - 2 = 8, so it touches the
    // border.
    auto look = [&](int64_t, int64_t column, int64_t count, uint8_t colour) {
        if (colour == 0) return;
        facts.visiblePixels = true;
        // Columns 0, 1, width - 2 and width - 1 of the run's row.
        if (column < 2 || column + count > width - 2) facts.borderUsed = true;
    };
    facts.overrun = !forEachSubtitleRun(header, dataLength, look);
    return facts;
}
