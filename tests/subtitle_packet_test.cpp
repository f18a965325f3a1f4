// The subtitle packet: its header, the run-length decoder and what the frame
// checks learn from the runs without a bitmap.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checks/SubtitlePacket.h"
#include "engine/ScanDecimals.h"
#include "fixture/Fixture.h"

namespace {

// A packet of the given size and fields (raw bytes), everything else default.
fx::ByteVec packetOf(uint16_t width, uint16_t height, fx::ByteVec field1, fx::ByteVec field2,
                     std::optional<uint16_t> offset = std::nullopt) {
    fx::SubtitlePacket p;
    p.width = width;
    p.height = height;
    p.field1 = std::move(field1);
    p.field2 = std::move(field2);
    p.field2Offset = offset;
    return fx::subtitlePacket(p);
}

struct Decoded {
    std::vector<uint8_t> bitmap;  // as the decoder laid it out
    uint64_t size = 0;
    bool overrun = false;
    bool made = false;
    // Pixel x of picture line y (the buffer holds the lines bottom-up).
    int pixel(const SubtitleHeader& h, uint32_t x, uint32_t y) const {
        uint64_t p = uint64_t{h.height - 1u - y} * h.width + x;
        return (p & 1) ? bitmap[p / 2] & 15 : bitmap[p / 2] >> 4;
    }
};

Decoded decode(const fx::ByteVec& packet, std::unique_ptr<SubtitleHeader>& header) {
    header.reset(unpackSubtitleHeader(packet.data()));
    Decoded d;
    d.overrun = true;  // cleared by the decoder on entry
    std::unique_ptr<uint8_t[]> bitmap(
        decodeSubtitleBitmap(header.get(), static_cast<int64_t>(packet.size()) - 53, d.size, d.overrun));
    if (bitmap) {
        d.made = true;
        d.bitmap.assign(bitmap.get(), bitmap.get() + d.size);
    }
    return d;
}

// The picture lines as text, one digit per pixel, top line first.
std::vector<std::string> linesOf(const fx::ByteVec& packet) {
    std::unique_ptr<SubtitleHeader> h;
    Decoded d = decode(packet, h);
    std::vector<std::string> lines;
    for (uint32_t y = 0; y < h->height; ++y) {
        std::string line;
        for (uint32_t x = 0; x < h->width; ++x) line += static_cast<char>('0' + d.pixel(*h, x, y));
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(SubtitleHeader, EveryFieldFromItsBytes) {
    fx::SubtitlePacket p;
    p.startMs = 62500;
    p.endMs = 65000;
    p.left = 0x1234;
    p.top = 0x0102;
    p.width = 0x0A0B;
    p.height = 0x0C0D;
    p.right = 0xFFFE;
    p.bottom = 7;
    p.field2Offset = 0x0304;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) p.colours[c][k] = static_cast<uint8_t>(16 * c + k + 1);
    p.field1 = fx::ByteVec{};
    p.field2 = fx::ByteVec{};
    fx::ByteVec packet = fx::subtitlePacket(p);
    ASSERT_EQ(packet.size(), 53u);
    std::unique_ptr<SubtitleHeader> h(unpackSubtitleHeader(packet.data()));
    ASSERT_TRUE(h);
    EXPECT_EQ(std::string(h->timeCode, 27), "[00:01:02.500-00:01:05.000]");
    EXPECT_EQ(h->width, 0x0A0B);
    EXPECT_EQ(h->height, 0x0C0D);
    EXPECT_EQ(h->left, 0x1234);
    EXPECT_EQ(h->top, 0x0102);
    EXPECT_EQ(h->right, 0xFFFE);
    EXPECT_EQ(h->bottom, 7);
    EXPECT_EQ(h->secondFieldOffset, 0x0304);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(h->colours[c][k], 16 * c + k + 1);
    EXPECT_EQ(h->data, packet.data() + 53);
}

TEST(SubtitleBitmap, DecoderCases) {
    struct Case {
        const char* name;
        uint16_t width, height;
        fx::ByteVec field1, field2;
        std::optional<uint16_t> offset;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // One 8-bit code per field: run 4, colour 1.
        {"4x2 of 0x11", 4, 2, {0x11}, {0x11}, std::nullopt, {"1111", "1111"}},
        // 3, 8: a 14-pixel run of colour 0; 0, 0, 0, 2: the rest of the line in colour 2.
        {"run 14 then rest of line", 16, 2, fx::packNibbles({3, 8, 0, 0, 0, 2}), fx::packNibbles({0, 0, 0, 2}),
         std::nullopt,
         {"0000000000000022", "2222222222222222"}},
        // Field 1 ends after line 0, field 2 after line 1: the rest is colour 0.
        {"data runs out", 4, 4, {0x11}, {0x12}, std::nullopt, {"1111", "2222", "0000", "0000"}},
        // 4-bit codes (run 3), each line's data on its own byte.
        {"3x3 lines on byte boundaries", 3, 3, {0xD0, 0xE0}, {0xF0}, std::nullopt, {"111", "333", "222"}},
        // Line 0: 12-bit code 0x045 (run 17, colour 1), the 16-bit rest-of-line
        // code 0x0002, a pad nibble. Line 1: 16-bit code 0x0107 (run 65,
        // colour 3), 8-bit code 0x15 (run 5, colour 1).
        {"12 and 16 bit codes", 70, 2, {0x04, 0x50, 0x00, 0x20}, {0x01, 0x07, 0x15}, std::nullopt,
         {std::string(17, '1') + std::string(53, '2'), std::string(65, '3') + "11111"}},
        // Each code length at both ends of its values. 4 bits: 0x4 (run 1,
        // colour 0), 0x7 (run 1, colour 3), 0xE (run 3, colour 2), 0x9 (run 2,
        // colour 1).
        {"4-bit codes", 7, 2, fx::packNibbles({4, 7, 0xE, 9}), {0x11, 0x11}, std::nullopt, {"0322211", "1111111"}},
        // 8 bits: 0x10 (run 4, colour 0), 0x3D (run 15, colour 1).
        {"8-bit codes", 19, 2, {0x10, 0x3D}, {0x00, 0x03}, std::nullopt,
         {"0000" + std::string(15, '1'), std::string(19, '3')}},
        // 12 bits: 0x040 (run 16, colour 0), 0x0FF (run 63, colour 3).
        {"12-bit codes", 79, 2, fx::packNibbles({0, 4, 0, 0, 0xF, 0xF}), {0x00, 0x02}, std::nullopt,
         {std::string(16, '0') + std::string(63, '3'), std::string(79, '2')}},
        // 16 bits: 0x0100 (run 64, colour 0), 0x03FD (run 255, colour 1).
        {"16-bit codes", 319, 2, fx::packNibbles({0, 1, 0, 0, 0, 3, 0xF, 0xD}), {0x00, 0x01}, std::nullopt,
         {std::string(64, '0') + std::string(255, '1'), std::string(319, '1')}},
        // 16-bit values 0-3 fill the rest of the line in their colour.
        {"rest-of-line codes", 5, 4, {0x00, 0x03, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x02}, std::nullopt,
         {"33333", "11111", "00000", "22222"}},
        // A line that ends on an odd nibble: the next line's data starts at
        // the next byte, whatever the nibble left over holds.
        {"pad nibbles are passed over", 3, 4, {0xDF, 0xEF}, {0xFF, 0x7F}, std::nullopt, {"111", "333", "222", "333"}},
        // A run longer than the line is cut at its end.
        {"run past the line end", 5, 2, {0x3D}, {0x3E}, std::nullopt, {"11111", "22222"}},
        // An offset past the data: field 2 has no data, field 1 reads on.
        {"offset past the data", 4, 2, {0x11, 0x11}, {}, uint16_t{5}, {"1111", "0000"}},
        // Field 1's 16-bit code takes its last two nibbles from field 2's
        // byte (run 68 of colour 3: the whole line); field 2 then reads that
        // byte as its own 8-bit code.
        {"code read past the field's share", 8, 2, {0x01}, {0x13}, std::nullopt, {"33333333", "33330000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::ByteVec packet = packetOf(c.width, c.height, c.field1, c.field2, c.offset);
        EXPECT_EQ(linesOf(packet), c.lines);
    }
}

TEST(SubtitleBitmap, LayoutSizeAndOverrun) {
    std::unique_ptr<SubtitleHeader> h;
    // 3 x 3: 9 pixels in 5 bytes, rows bottom-up (line 2, line 1, line 0), the
    // even pixel in the high nibble, the pad nibble clear.
    Decoded d = decode(packetOf(3, 3, {0xD0, 0xE0}, {0xF0}), h);
    ASSERT_TRUE(d.made);
    EXPECT_FALSE(d.overrun);
    EXPECT_EQ(d.size, 5u);
    EXPECT_EQ(d.bitmap, (std::vector<uint8_t>{0x22, 0x23, 0x33, 0x11, 0x10}));

    // 4 x 2: four bytes.
    d = decode(packetOf(4, 2, {0x11}, {0x11}), h);
    EXPECT_EQ(d.bitmap, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));

    // Narrower or lower than 2 pixels: overrun, a cleared bitmap.
    for (auto wh : {std::pair<uint16_t, uint16_t>{1, 10}, {10, 1}, {0, 6}}) {
        d = decode(packetOf(wh.first, wh.second, {0xFF, 0xFF}, {0xFF}), h);
        ASSERT_TRUE(d.made);
        EXPECT_TRUE(d.overrun);
        EXPECT_EQ(d.size, (uint64_t{wh.first} * wh.second + 1) / 2);
        EXPECT_EQ(d.bitmap, std::vector<uint8_t>(d.size, 0));
    }
    uint64_t size = 7;
    bool overrun = true;
    EXPECT_EQ(decodeSubtitleBitmap(nullptr, 0, size, overrun), nullptr);
    EXPECT_FALSE(overrun);
}

TEST(SubtitleBitmap, HugePictureFromASmallPacket) {
    // 65535 x 65535 pixels described by 4 bytes: the size is computed in 64
    // bits, the bitmap is refused, and the runs are still examined.
    fx::ByteVec packet = packetOf(65535, 65535, {0x00, 0x01}, {0x00, 0x00});
    std::unique_ptr<SubtitleHeader> h;
    Decoded d = decode(packet, h);
    EXPECT_FALSE(d.made);
    EXPECT_EQ(d.size, 2147418113u);
    SubtitlePictureFacts facts = examineSubtitlePicture(*h, static_cast<int64_t>(packet.size()) - 53);
    EXPECT_FALSE(facts.overrun);
    EXPECT_TRUE(facts.visiblePixels);  // line 0 is colour 1 from column 0
    EXPECT_TRUE(facts.borderUsed);
    // Line 0 of field 1 and line 1 of field 2; the lines after each field's
    // data are not visited.
    uint64_t runs = 0;
    forEachSubtitleRun(*h, static_cast<int64_t>(packet.size()) - 53, [&](int64_t, int64_t, int64_t, uint8_t) { ++runs; });
    EXPECT_EQ(runs, 2u);
}

TEST(SubtitleBitmap, EncoderRoundTripPixelForPixel) {
    // Random pictures whose runs have every code length (1-3, 4-15, 16-63,
    // 64-255 and longer, split), each line coded to its end or with the
    // rest-of-line code, decode to the matrix they were made from.
    std::mt19937 random(12);
    const uint32_t lengths[] = {1, 2, 3, 4, 15, 16, 63, 64, 255, 300};
    for (int round = 0; round < 40; ++round) {
        uint16_t width = static_cast<uint16_t>(2 + random() % 400);
        uint16_t height = static_cast<uint16_t>(2 + random() % 9);
        fx::SubtitlePicture pic(width, height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width;) {
                uint32_t len = std::min<uint32_t>(lengths[random() % 10], width - x);
                pic.fill(x, y, len, 1, static_cast<uint8_t>(random() % 4));
                x += len;
            }
        const bool restOfLine = round % 2 == 1;
        fx::SubtitlePacket p;
        fx::setFields(p, pic, restOfLine);
        std::vector<std::string> expected;
        for (uint32_t y = 0; y < height; ++y) {
            std::string line;
            for (uint32_t x = 0; x < width; ++x) line += static_cast<char>('0' + pic.at(x, y));
            expected.push_back(line);
        }
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(linesOf(fx::subtitlePacket(p)), expected);
    }
}

TEST(SubtitleBitmap, RunFactsAgreeWithTheDecodedBitmap) {
    // Random sizes and random bytes (broken codes, offsets anywhere): the
    // border and visible-pixel answers from the runs equal those read from
    // the bitmap as the frame checks read it (columns 0, 1, width - 2 and
    // width - 1 of every row; every nibble).
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        uint16_t width = static_cast<uint16_t>(random() % 12), height = static_cast<uint16_t>(random() % 12);
        fx::ByteVec f1(random() % 12), f2(random() % 12);
        for (uint8_t& b : f1) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        for (uint8_t& b : f2) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        std::optional<uint16_t> offset;
        if (random() % 3 == 0) offset = static_cast<uint16_t>(random() % 30);
        fx::ByteVec packet = packetOf(width, height, f1, f2, offset);
        std::unique_ptr<SubtitleHeader> h;
        Decoded d = decode(packet, h);
        ASSERT_TRUE(d.made);
        bool border = false, visible = false;
        for (uint8_t b : d.bitmap) visible = visible || b != 0;
        if (width >= 2)
            for (uint32_t row = 0; row < height; ++row)
                for (uint32_t col : {0u, 1u, width - 2u, width - 1u}) {
                    uint64_t p = uint64_t{row} * width + col;
                    border = border || ((p & 1) ? d.bitmap[p / 2] & 15 : d.bitmap[p / 2] >> 4) != 0;
                }
        SubtitlePictureFacts facts = examineSubtitlePicture(*h, static_cast<int64_t>(packet.size()) - 53);
        ASSERT_EQ(facts.overrun, d.overrun) << round;
        ASSERT_EQ(facts.borderUsed, border) << round;
        ASSERT_EQ(facts.visiblePixels, visible) << round;
    }
}

TEST(ScanDecimals, LikeScanfForNumbersAndLiterals) {
    int32_t v[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(scanDecimals("[00:01:02.500-00:01:04.000]", "[%d:%d:%d.%d-%d:%d:%d.%d]", v, 8), 8);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 500);
    EXPECT_EQ(v[7], 0);
    int32_t w[4] = {9, 9, 9, 9};
    // White space and signs before a number; a mismatch after four numbers still counts four.
    EXPECT_EQ(scanDecimals(" -1: +2:3.4x", "%d:%d:%d.%d-", w, 4), 4);
    EXPECT_EQ(w[0], -1);
    EXPECT_EQ(w[1], 2);
    int32_t x[4] = {9, 9, 9, 9};
    EXPECT_EQ(scanDecimals("12:3a:4.5", "%d:%d:%d.%d", x, 4), 2);
    EXPECT_EQ(x[2], 9);  // not reached: unchanged
    EXPECT_EQ(scanDecimals("", "%d", x, 1), 0);
    // Wraps at 32 bits.
    EXPECT_EQ(scanDecimals("4294967297", "%d", x, 1), 1);
    EXPECT_EQ(x[0], 1);
}
