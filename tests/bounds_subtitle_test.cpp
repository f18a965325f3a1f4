// Resource bounds of the subtitle frame checks and of the overlay location
// row: whatever a packet's header or an index's size claims, the work follows
// the bytes the file holds. Work is counted (codes read by the run walk,
// index entries read by row 8), never timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "SubtitleBoundShapes.h"
#include "checks/SubtitlePacket.h"
#include "checks/SubtitleTestBase.h"
#include "checks/SubtitleTests.h"
#include "engine/CheckBudget.h"
#include "menu/MenuContainerTests.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

using namespace checks;

namespace {

const std::vector<std::wstring> kTitleSubNames = {L"Title Subtitle Tests", L"TitleSub Test"};

struct Counted {
    Records records;
    uint64_t runs = 0;  // codes read by the run walk
    uint64_t bytes = 0; // the file's length
};

Counted titleSubtitles(const std::vector<uint8_t>& bytes) {
    Counted c;
    c.bytes = bytes.size();
    const std::string path = writeScratch(bytes);
    const uint64_t before = subtitleRunsRead();
    c.records = runOn(new TitleSubTest(), path, PROFILE_HOME_THEATER, kTitleSubNames);
    c.runs = subtitleRunsRead() - before;
    return c;
}

size_t countOf(const Records& r, int code) {
    return static_cast<size_t>(
        std::count_if(r.list.begin(), r.list.end(), [&](const ZKVError& e) { return e.getCode() == code; }));
}

// The decoder as written out rule by rule, pixel by pixel and nibble by
// nibble: field 1 reads up to 2 x offset nibbles, field 2 from the offset to
// the end of the data; nibbles past the data read 0; every line of a field is
// walked to its end. The reference for the run walk, which stops a field once
// only zeros are left to read.
struct Reference {
    std::vector<uint8_t> bitmap;  // one colour per pixel, in buffer order
    bool overrun = false;
};

Reference referenceDecode(const fx::ByteVec& packet) {
    Reference r;
    const uint32_t width = packet[27] | packet[28] << 8, height = packet[29] | packet[30] << 8;
    const int64_t offset = packet[39] | packet[40] << 8;
    const int64_t length = static_cast<int64_t>(packet.size()) - 53;
    r.bitmap.assign(size_t{width} * height, 0);
    if (width < 2 || height < 2) {
        r.overrun = true;
        return r;
    }
    struct F {
        int64_t start, limit, nibble, position;
    } fields[2] = {{53, 2 * offset, 0, int64_t{height - 1} * width},
                   {53 + offset, 2 * (length - offset), 0, int64_t{height - 2} * width}};
    auto nibbleAt = [&](const F& f, int64_t n) -> uint32_t {
        const int64_t byte = f.start + n / 2;
        if (byte >= static_cast<int64_t>(packet.size())) return 0;
        return (n & 1) ? packet[byte] & 15 : packet[byte] >> 4;
    };
    while (fields[0].position >= 0 || fields[1].position >= 0) {
        for (F& f : fields) {
            if (f.position < 0) continue;
            const int64_t rest = width - f.position % width;
            uint32_t code = 0, colour = 0;
            int64_t run = rest;
            if (f.nibble < f.limit) {
                // One nibble; below 4 a second; then below 0x10 a third;
                // then below 0x40 a fourth.
                code = nibbleAt(f, f.nibble++);
                if (code < 4) {
                    code = code * 16 + nibbleAt(f, f.nibble++);
                    if (code < 0x10) {
                        code = code * 16 + nibbleAt(f, f.nibble++);
                        if (code < 0x40) code = code * 16 + nibbleAt(f, f.nibble++);
                    }
                }
                colour = code % 4;
                run = code / 4;
                if (run == 0 || run > rest) run = rest;
            }
            for (int64_t k = 0; k < run; ++k)
                r.bitmap[static_cast<size_t>(f.position++)] = static_cast<uint8_t>(colour);
            if (f.position % width == 0) {
                f.position -= 3 * int64_t{width};
                if (f.nibble & 1) ++f.nibble;
            }
        }
    }
    return r;
}

fx::ByteVec randomPacket(std::mt19937& random) {
    fx::SubtitlePacket p;
    p.width = static_cast<uint16_t>(random() % 14);
    p.height = static_cast<uint16_t>(random() % 40);
    fx::ByteVec f1(random() % 10), f2(random() % 10);
    for (uint8_t& b : f1) b = static_cast<uint8_t>(random() % 3 == 0 ? random() % 4 : random());
    for (uint8_t& b : f2) b = static_cast<uint8_t>(random() % 3 == 0 ? random() % 4 : random());
    p.field1 = f1;
    p.field2 = f2;
    // Offsets inside the data, just past it, and anywhere up to the largest.
    switch (random() % 3) {
    case 0: p.field2Offset = static_cast<uint16_t>(random() % 24); break;
    case 1: p.field2Offset = static_cast<uint16_t>(f1.size() + f2.size() + random() % 3); break;
    default: p.field2Offset = static_cast<uint16_t>(random()); break;
    }
    return fx::subtitlePacket(p);
}

// The title subtitle test run in a check (a packet named again is had from
// what was worked out), or in a check whose tables' budget is all taken
// beforehand (a packet named again is read and decoded again).
enum class Memo { kept, readAgain };

Counted titleSubtitlesIn(const std::vector<uint8_t>& bytes, Memo memo) {
    Counted c;
    c.bytes = bytes.size();
    Parsed p(writeScratch(bytes));
    if (!p.root()) return c;
    p.file->beginCheck();
    if (memo == Memo::readAgain) {
        EXPECT_TRUE(takeTableMemory(p.root(), tableBudgetFor(p.root()->getSize())));
    }
    TitleSubTest test;
    test.setName(L"T");
    test.setSeverity(ERROR_LEVEL_ERROR);
    test.setProfile(PROFILE_HOME_THEATER);
    std::vector<ZKVError*> results;
    const uint64_t before = subtitleRunsRead();
    c.records.result = test.runTest(p.root(), results);
    c.runs = subtitleRunsRead() - before;
    for (ZKVError* e : results) {
        c.records.list.push_back(*e);
        delete e;
    }
    p.file->endCheck();
    return c;
}

}  // namespace

TEST(SubtitleBounds, TheRunWalkAgreesWithTheDecoderWrittenOutRuleByRule) {
    std::mt19937 random(2024);
    for (int round = 0; round < 4000; ++round) {
        const fx::ByteVec packet = randomPacket(random);
        const Reference ref = referenceDecode(packet);
        std::unique_ptr<SubtitleHeader> h(unpackSubtitleHeader(packet.data()));
        ASSERT_TRUE(h);
        const int64_t length = static_cast<int64_t>(packet.size()) - 53;
        uint64_t size = 0;
        bool overrun = false;
        std::unique_ptr<uint8_t[]> bitmap(decodeSubtitleBitmap(h.get(), length, size, overrun));
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(overrun, ref.overrun) << round;
        bool visible = false, border = false;
        for (size_t p = 0; p < ref.bitmap.size(); ++p) {
            ASSERT_EQ((p & 1) ? bitmap[p / 2] & 15 : bitmap[p / 2] >> 4, ref.bitmap[p]) << round << " pixel " << p;
            visible = visible || ref.bitmap[p] != 0;
            const uint32_t column = static_cast<uint32_t>(p % std::max<uint32_t>(h->width, 1));
            if (!ref.overrun && (column < 2 || column + 2 >= h->width)) border = border || ref.bitmap[p] != 0;
        }
        const SubtitlePictureFacts facts = examineSubtitlePicture(*h, length);
        ASSERT_EQ(facts.overrun, ref.overrun) << round;
        ASSERT_EQ(facts.visiblePixels, visible) << round;
        ASSERT_EQ(facts.borderUsed, border) << round;
    }
}

TEST(SubtitleBounds, APacketCostsTheCodesItsBytesHoldWhateverItsHeaderClaims) {
    // 640 x 65534 pixels and a second field 65535 bytes on, from one data
    // byte: read as written, field 1 walks 32767 lines on nibbles of zero;
    // the byte holds two nibbles, so at most two codes start in it.
    for (auto size : {std::pair<uint16_t, uint16_t>{640, 65534}, {65534, 65534}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        const fx::ByteVec packet = shapes::claimingPacket(size.first, size.second);
        ASSERT_EQ(packet.size(), 54u);
        std::unique_ptr<SubtitleHeader> h(unpackSubtitleHeader(packet.data()));
        const uint64_t before = subtitleRunsRead();
        const SubtitlePictureFacts facts = examineSubtitlePicture(*h, 1);
        EXPECT_LE(subtitleRunsRead() - before, 2u);
        // Nothing but background: the data byte is two rest-of-line codes'
        // first nibbles, colour 0.
        EXPECT_FALSE(facts.visiblePixels);
        EXPECT_FALSE(facts.borderUsed);
        EXPECT_FALSE(facts.overrun);
    }
}

namespace {

// A shape at two sizes: every packet examined (each a finding of `code`,
// kept up to the cap and counted in its notice), none over the budget, and
// no more codes read than the bytes hold nibbles, nor for the bytes added.
void expectCodesWithinTheBytes(const Counted& small, const Counted& large, int code) {
    for (const Counted* c : {&small, &large}) {
        EXPECT_LE(c->runs, 2 * c->bytes);
        EXPECT_EQ(countOf(c->records, code), TestLog::MAX_RECORDS_PER_CODE + 1);
        EXPECT_EQ(countOf(c->records, SUBTITLE_OVER_BUDGET_CODE), 0u);
    }
    EXPECT_LE(large.runs - small.runs, 2 * (large.bytes - small.bytes));
}

}  // namespace

TEST(SubtitleBounds, PacketsAfterTheLastFrameCostWhatTheirBytesHold) {
    // The same 54-byte packets, claiming 640 x 65534 pixels, at two counts;
    // no visible pixels in any.
    expectCodesWithinTheBytes(titleSubtitles(shapes::packetsAfterTheLastFrame(300, 640, 65534)),
                              titleSubtitles(shapes::packetsAfterTheLastFrame(1200, 640, 65534)), 41010);
}

TEST(SubtitleBounds, DistinctEntriesOverOneRegionCostWhatTheRegionHolds) {
    // Every entry names its own 54-byte packet, one byte after the last;
    // left 65535 in every header.
    expectCodesWithinTheBytes(titleSubtitles(shapes::distinctEntriesOverOneRegion(2000, 54)),
                              titleSubtitles(shapes::distinctEntriesOverOneRegion(8000, 54)), 41005);
}

TEST(SubtitleBounds, OverlappingLargePacketsStopAtTheBudgetWithAnError) {
    // Each entry names its own packet of the largest size, all but a byte
    // shared with the next: read whole, the packets would take 53220 bytes
    // of reading and decoding per 16-byte entry.
    for (uint32_t count : {1000u, 4000u}) {
        SCOPED_TRACE(count);
        Counted c = titleSubtitles(shapes::distinctEntriesOverOneRegion(count, 53220));
        EXPECT_LE(c.runs, 16 * c.bytes + (4u << 20));
        // One record, and the notice counting the packets left out after it.
        EXPECT_EQ(countOf(c.records, SUBTITLE_OVER_BUDGET_CODE), 2u);
        EXPECT_EQ(c.records.result, ERROR_LEVEL_ERROR);
        EXPECT_FALSE(c.records.passed());
    }
}

TEST(SubtitleBounds, PacketBudgetOnEachSideOfItsLimit) {
    // Packets that overlap, the last one sized so that all of them together
    // take exactly the budget of four times the file's length and 1 MiB, and
    // once more with the last one a byte larger. The file's length does not
    // change with the last packet's size.
    const uint32_t size = 53220;
    uint32_t count = 0, last = 0;
    for (uint32_t n = 2; n < 200 && count == 0; ++n) {
        const uint64_t budget = 4 * shapes::distinctEntriesOverOneRegion(n, size).size() + (1u << 20);
        const uint64_t rest = budget - uint64_t{n - 1} * size;
        if (budget > uint64_t{n - 1} * size && rest >= 53 && rest < size) {
            count = n;
            last = static_cast<uint32_t>(rest);
        }
    }
    ASSERT_NE(count, 0u);
    for (uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        const std::vector<uint8_t> bytes = shapes::distinctEntriesOverOneRegion(count, size, last + extra);
        const Counted c = titleSubtitles(bytes);
        // Every header in the region has an odd left: one 41005 per packet examined.
        const size_t examined = countOf(c.records, 41005);
        if (extra == 0) {
            EXPECT_EQ(examined, count);
            EXPECT_EQ(countOf(c.records, SUBTITLE_OVER_BUDGET_CODE), 0u);
            continue;
        }
        EXPECT_EQ(examined, count - 1);
        ASSERT_EQ(countOf(c.records, SUBTITLE_OVER_BUDGET_CODE), 1u);
        // The last packet: 'movi' list type + 20 + its number, + 8 for its data.
        const auto movi = std::search(bytes.begin(), bytes.end(), std::begin("movi"), std::end("movi") - 1);
        const uint64_t at = static_cast<uint64_t>(movi - bytes.begin()) + 20 + (count - 1) + 8;
        for (const ZKVError& e : c.records.list)
            if (e.getCode() == SUBTITLE_OVER_BUDGET_CODE) {
                EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
                EXPECT_EQ(e.getMessage(), zkv::formatW(L"Subtitle packets claim more data than the file holds: the "
                                                       L"frame at 0x%I64x(%I64i) and the frames after it are not "
                                                       L"examined",
                                                       at, at));
            }
        EXPECT_EQ(c.records.result, ERROR_LEVEL_ERROR);
    }
}

// ---- overlay location (row 8) ----

namespace {

// The position of the entry at which a literal walk of the index finds its
// run of subtitle entries split, or none.
std::optional<uint64_t> walkedSplit(ZKVObject* index) {
    bool inRun = false, runEnded = false;
    for (IndexCursor entry(index); entry.next();) {
        if (!chunkIdHasType(entry->ckid, "sb")) {
            runEnded = runEnded || inRun;
            continue;
        }
        if (runEnded) return entry.position();
        inRun = true;
    }
    return std::nullopt;
}

// A title, then a menu RIFF of `count` menu AVIs whose QMNU lists each hold
// a few bytes after the MRIF's index header (so that the indexes start on
// every grid) and whose indexes each claim part or all of the rest of the
// RIFF (at least those bytes), then a LIST "zzzz" of `tail` bytes; the bytes
// after the index headers are letters of the given alphabet.
std::vector<uint8_t> menuOfOverlappingIndexes(std::mt19937& random, uint32_t count, uint32_t tail,
                                              const std::string& alphabet) {
    std::vector<uint32_t> pads(count);
    for (uint32_t& p : pads) p = random() % 16;
    std::vector<uint32_t> behind(count);
    uint32_t rest = 12 + tail;  // behind the last index header
    for (uint32_t i = count; i-- > 0;) {
        rest += pads[i];
        behind[i] = random() % 4 == 0 ? rest : pads[i] + static_cast<uint32_t>(random() % (rest - pads[i] + 1));
        rest += 32;  // the unit's own headers
    }
    auto letter = [&] { return static_cast<char>(alphabet[random() % alphabet.size()]); };
    fx::Bytes b;
    b.append(fx::build(fx::title(fx::TitleSpec()).riff()));
    b.text("RIFF").le32(4 + rest).text("MENU");
    for (uint32_t i = 0; i < count; ++i) {
        b.text("LIST").le32(24 + pads[i]).text("QMNU");
        b.text("MRIF").le32(4 + 8 + behind[i]).text("AVI ");
        b.text("idx1").le32(behind[i]);
        for (uint32_t k = 0; k < pads[i]; ++k) b.u8(static_cast<uint8_t>(letter()));
    }
    b.text("LIST").le32(4 + tail).text("zzzz");
    for (uint32_t k = 0; k < tail; ++k) b.u8(static_cast<uint8_t>(letter()));
    return b.vec();
}

std::wstring splitMessage(uint64_t menu, uint64_t entry) {
    return zkv::formatW(L"Menu AVI at : 0x%I64x(%I64i) does not have contiguous subtitle chunks. Check the index at "
                        L"offset: 0x%I64x(%I64i)",
                        menu, menu, entry, entry);
}

struct RowEight {
    Records records;
    uint64_t entries = 0;  // index entries the row read
};

RowEight rowEight(const std::vector<uint8_t>& bytes) {
    RowEight r;
    const std::string path = writeScratch(bytes);
    const uint64_t before = OverlayLocationTest::entriesRead();
    r.records = runOn(OverlayLocationTest::create(), path);
    r.entries = OverlayLocationTest::entriesRead() - before;
    return r;
}

}  // namespace

TEST(OverlayLocationBounds, OverlappingIndexesGiveWhatWalkingEachIndexGives) {
    // Indexes on every grid, each claiming all or part of the rest of the
    // menu RIFF, over ids made of "s", "b" and a few other characters; some
    // files cut short, so that the last entries are cut by the file's end.
    std::mt19937 random(88);
    int compared = 0, split = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes =
            menuOfOverlappingIndexes(random, 1 + random() % 40, 16 * (random() % 12), round % 2 ? "sb0d" : "sbc01w");
        if (round % 5 == 4) bytes.resize(bytes.size() - random() % 20);
        const std::string path = writeScratch(bytes);
        std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> file(openZKVFile(std::wstring(path.begin(), path.end())));
        ASSERT_TRUE(file);
        if (file->parse() < 0) continue;
        std::vector<std::wstring> expected;
        for (ZKVObject* menu : nodesOf(file.get(), ZKV_MENU_RIFF))
            for (ZKVObject* index : nodesOf(menu, ZKV_IDX1))
                if (std::optional<uint64_t> at = walkedSplit(index))
                    expected.push_back(splitMessage(menu->getOffset(), *at));
        const Records r = runOn(OverlayLocationTest::create(), path);
        std::vector<std::wstring> found;
        for (const ZKVError& e : r.list)
            if (e.getCode() == 49002) found.push_back(e.getMessage());
        ASSERT_EQ(found, expected) << round;
        EXPECT_EQ(r.passed(), expected.empty()) << round;
        ++compared;
        split += !expected.empty();
    }
    // Most files parse, and many of them have a split run somewhere.
    EXPECT_GT(compared, 200);
    EXPECT_GT(split, 50);
}

TEST(OverlayLocationBounds, IndexesClaimingTheRestOfTheMenuCostWhatTheMenuHolds) {
    // Each menu AVI's index runs from its own place to the end of the menu
    // RIFF, over the headers of all later ones and a tail whose run of
    // subtitle entries is split: read index by index, the square of the
    // count of menu AVIs.
    const std::vector<const char*> tail = {"00sb", "00dc", "00sb"};
    RowEight small = rowEight(shapes::overlappingMenuIndexes(1000, tail));
    RowEight large = rowEight(shapes::overlappingMenuIndexes(4000, tail));
    for (const RowEight* r : {&small, &large}) {
        // Every index reports the tail's second subtitle entry (up to the cap).
        EXPECT_EQ(countOf(r->records, 49002), TestLog::MAX_RECORDS_PER_CODE + 1);  // and the cap's notice
        EXPECT_EQ(r->records.result, ERROR_LEVEL_ERROR);
    }
    const uint64_t smallBytes = shapes::overlappingMenuIndexes(1000, tail).size();
    const uint64_t largeBytes = shapes::overlappingMenuIndexes(4000, tail).size();
    // At most three reads of each 16 bytes of the file.
    EXPECT_LE(small.entries, 3 * smallBytes / 16);
    EXPECT_LE(large.entries, 3 * largeBytes / 16);
    EXPECT_LE(large.entries - small.entries, 3 * (largeBytes - smallBytes) / 16);
}

TEST(SubtitleBounds, PacketsNamedAgainGiveTheSameRecordsWhetherRememberedOrReadAgain) {
    // Index entries name one packet (odd left and top, on for 300 ms) five
    // times, then one sound packet twice; both hold the default picture.
    fx::SubtitlePacket bad;
    bad.left = 301;
    bad.top = 201;
    bad.endMs = 300;
    fx::SubtitlePacket good;
    good.startMs = 1000;
    good.endMs = 1800;
    fx::TitleSpec spec;
    spec.frames = 20;
    spec.subtitles = {fx::subtitleTrack()};
    fx::Title t = fx::title(spec);
    fx::setPackets(t, {fx::subtitlePacket(bad), fx::subtitlePacket(good)});
    t.idx1.edit([](fx::IndexEntries& e) {
        std::vector<AviIndexEntry> subs, rest;
        for (const AviIndexEntry& x : e) (x.ckid[2] == 's' ? subs : rest).push_back(x);
        ASSERT_EQ(subs.size(), 2u);
        for (int k = 0; k < 5; ++k) rest.push_back(subs[0]);
        rest.push_back(subs[1]);
        rest.push_back(subs[1]);
        e = rest;
    });
    const std::vector<uint8_t> bytes = fx::build(t.riff());
    const Counted kept = titleSubtitlesIn(bytes, Memo::kept);
    const Counted again = titleSubtitlesIn(bytes, Memo::readAgain);
    // Each run finds the odd coordinates once per entry.
    EXPECT_EQ(countOf(kept.records, 41005), 5u);
    EXPECT_EQ(countOf(kept.records, 41006), 5u);
    // Remembered, each of the two packets (the same codes) is decoded once;
    // read again, once per entry.
    EXPECT_EQ(again.runs * 2, kept.runs * 7);
    EXPECT_EQ(again.records.result, kept.records.result);
    ASSERT_EQ(again.records.list.size(), kept.records.list.size());
    for (size_t i = 0; i < kept.records.list.size(); ++i) {
        SCOPED_TRACE(i);
        const ZKVError& a = again.records.list[i];
        const ZKVError& b = kept.records.list[i];
        EXPECT_EQ(a.getCode(), b.getCode());
        EXPECT_EQ(a.getLevel(), b.getLevel());
        EXPECT_EQ(a.getMessage(), b.getMessage());
        EXPECT_EQ(a.getTestName(), b.getTestName());
    }
}
