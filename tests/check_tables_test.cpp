// The per-check tables of index entries and 'movi' chunk headers: shared by
// every walk of one check, and giving the same entries as a walk that reads
// the file in blocks (what the cursors do once the tables' budget is spent).
#include <cstring>

#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "checks/EntryTables.h"
#include "engine/ChunkReaders.h"
#include "engine/TableMemory.h"

using namespace checks;

namespace {

// One index entry as the walk contract gives it, read from the bytes:
// each whole 4-byte field that the file holds, the rest zero.
struct Expected {
    AviIndexEntry entry;
    bool complete = false;
    bool hasId = false;
};

Expected expectedEntry(const fx::ByteVec& bytes, uint64_t position) {
    Expected e;
    uint64_t present = position < bytes.size() ? std::min<uint64_t>(16, bytes.size() - position) : 0;
    uint32_t whole = static_cast<uint32_t>(present) / 4 * 4;
    unsigned char raw[16] = {};
    std::memcpy(raw, bytes.data() + position, whole);
    std::memcpy(e.entry.ckid, raw, 4);
    e.entry.dwFlags = getLE32(raw + 4);
    e.entry.dwChunkOffset = getLE32(raw + 8);
    e.entry.dwChunkLength = getLE32(raw + 12);
    e.complete = whole == 16;
    e.hasId = whole >= 4;
    return e;
}

void expectEntriesOf(ZKVObject* index, const fx::ByteVec& bytes) {
    const uint64_t end = std::min<uint64_t>(index->getOffset() + index->getSize(), bytes.size());
    uint64_t n = 0;
    IndexCursor entry(index);
    for (; entry.next(); ++n) {
        const uint64_t at = index->getOffset() + 16 * n;
        ASSERT_LT(at, end);
        Expected e = expectedEntry(bytes, at);
        ASSERT_EQ(entry.position(), at);
        ASSERT_EQ(std::memcmp(entry->ckid, e.entry.ckid, 4), 0) << n;
        ASSERT_EQ(entry->dwFlags, e.entry.dwFlags) << n;
        ASSERT_EQ(entry->dwChunkOffset, e.entry.dwChunkOffset) << n;
        ASSERT_EQ(entry->dwChunkLength, e.entry.dwChunkLength) << n;
        ASSERT_EQ(entry.complete(), e.complete) << n;
        ASSERT_EQ(entry.hasId(), e.hasId) << n;
        ASSERT_EQ(entry.track(), trackOfChunkId(e.entry.ckid)) << n;
        ASSERT_EQ(entry.isStreamId(), isStreamChunkId(e.entry.ckid)) << n;
    }
    EXPECT_EQ(n, (end - index->getOffset() + 15) / 16);
}

// A title RIFF of just a 'movi' list (its bytes from "movi" on) and, when
// given, an index of those entry bytes behind it.
fx::ByteVec titleOfList(const fx::Bytes& movi, const fx::Bytes* index) {
    fx::ByteVec list = movi.vec();
    fx::Bytes body;
    body.text("AVI ").text("LIST").le32(static_cast<uint32_t>(list.size())).append(list);
    if (index) {
        fx::ByteVec entries = index->vec();
        body.text("idx1").le32(static_cast<uint32_t>(entries.size())).append(entries);
    }
    fx::ByteVec inner = body.vec();
    fx::Bytes file;
    file.text("RIFF").le32(static_cast<uint32_t>(inner.size())).append(inner);
    return file.vec();
}

}  // namespace

TEST(EntryTables, IndexesBeyondTheBudgetGiveTheSameEntriesReadInBlocks) {
    // 16 menu AVIs whose indexes all run to the end of the file over 10,000
    // entries of varied ids; the file ends 6 bytes into the last entry. The
    // tables of the first few fill the budget; the others are read in blocks.
    const uint32_t k = 16, t = 10000;
    const uint32_t unit = 32, region = 12 + 16 * t;
    fx::Bytes b;
    b.text("RIFF").le32(4 + unit * k + region).text("MENU");
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t behind = unit * (k - i - 1) + region;
        b.text("LIST").le32(24).text("QMNU");
        b.text("MRIF").le32(4 + 8 + behind).text("AVI ");
        b.text("idx1").le32(behind);
    }
    b.text("LIST").le32(4 + 16 * t).text("zzzz");
    const char* ids[] = {"00dc", "01wb", "dc00", "JUNK", "-1wb", "7 sb"};
    for (uint32_t i = 0; i < t; ++i) b.text(ids[i % 6]).le32(i).le32(3 * i).le32(~i);
    fx::ByteVec bytes = b.vec();
    bytes.resize(bytes.size() - 10);
    Parsed parsed(writeScratch(bytes));
    std::vector<ZKVObject*> indexes = nodesOf(parsed.root(), ZKV_IDX1);
    ASSERT_EQ(indexes.size(), k);
    uint32_t shared = 0;
    for (ZKVObject* index : indexes) {
        SCOPED_TRACE(index->getOffset());
        expectEntriesOf(index, bytes);
        shared += sharedIndexEntries(index) != nullptr;
    }
    // Some tables were built, not all.
    EXPECT_GT(shared, 0u);
    EXPECT_LT(shared, k);
}

TEST(EntryTables, OneTablePerIndexAndListForTheWholeCheck) {
    fx::TitleSpec spec;
    spec.frames = 20;
    spec.audio = {fx::mp3Audio()};
    Parsed parsed(writeScratch(fx::build(fx::title(spec).riff())));
    ZKVObject* index = nodesOf(parsed.root(), ZKV_IDX1).at(0);
    ZKVObject* movi = nodesOf(parsed.root(), ZKV_MOVI).at(0);
    IndexCursor first(index), second(index);
    ASSERT_TRUE(first.next() && second.next());
    EXPECT_EQ(&*first, &*second);
    EXPECT_EQ(sharedMoviChunks(movi), sharedMoviChunks(movi));
    // A new check builds them again, with the same entries.
    AviIndexEntry kept = *first;
    parsed.root()->checkCache().clear();
    IndexCursor third(index);
    ASSERT_TRUE(third.next());
    EXPECT_EQ(std::memcmp(&*third, &kept, 16), 0);
    EXPECT_NE(sharedIndexEntries(index), nullptr);
}

TEST(EntryTables, MoviTableGivesWhatTheScannerReadsAtEveryCut) {
    // The 'movi' list stands last; the file is cut at every byte of its last
    // chunks, headers included.
    fx::TitleSpec spec;
    spec.frames = 6;
    spec.audio = {fx::mp3Audio()};
    spec.frameBytes = 3;  // odd sizes: pad bytes
    fx::Title t = fx::title(spec);
    fx::Image image = fx::assemble(fx::riff("AVI ", {t.hdrl(), t.idx1, t.moviList()}));
    const uint64_t lastChunks = image.bytes.size() - image.at("chunk" + std::to_string(t.movi.size() - 3)).idPos;
    for (uint64_t cut = 0; cut <= lastChunks; ++cut) {
        SCOPED_TRACE(cut);
        fx::ByteVec bytes(image.bytes.begin(), image.bytes.end() - cut);
        Parsed parsed(writeScratch(bytes));
        ZKVObject* movi = nodesOf(parsed.root(), ZKV_MOVI).at(0);
        ASSERT_NE(sharedMoviChunks(movi), nullptr);
        MoviScanner scanner(movi);
        MoviChunkRecord want;
        MoviCursor chunk(movi);
        size_t n = 0;
        for (; scanner.next(want); ++n) {
            ASSERT_TRUE(chunk.next()) << n;
            EXPECT_EQ(chunk.position(), want.position) << n;
            EXPECT_EQ(std::memcmp(chunk.id(), want.id, 4), 0) << n;
            EXPECT_EQ(chunk.size(), want.size) << n;
            EXPECT_EQ(chunk.hasId(), (want.flags & MoviChunkRecord::HAS_ID) != 0) << n;
            EXPECT_EQ(chunk.hasSize(), (want.flags & MoviChunkRecord::HAS_SIZE) != 0) << n;
            // Whatever the file holds of the header, as read from the bytes.
            EXPECT_EQ(chunk.hasId(), want.position + 4 <= bytes.size()) << n;
            EXPECT_EQ(chunk.hasSize(), want.position + 8 <= bytes.size()) << n;
        }
        EXPECT_FALSE(chunk.next());
        EXPECT_EQ(chunk.position(), scanner.position());
        EXPECT_GE(n, t.movi.size() - 3);
    }
}

TEST(EntryTables, MoviTableGrowsPastWhatTheIndexLeadsItToExpect) {
    // The table is first sized by the index beside the list; lists of more
    // chunks than that (or with no index) make it grow, fewer leave it part
    // full. Every case walks as the scanner reads the file.
    struct Case {
        uint32_t chunks;
        uint32_t entries;  // 0: no index
    };
    // The last makes tables large enough to be taken straight from the kernel.
    const Case cases[] = {{5, 0}, {20000, 0}, {30000, 3}, {9000, 9000}, {10, 50000}, {150000, 150000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunks << " chunks, " << c.entries << " entries");
        fx::Bytes movi;
        movi.text("movi");
        for (uint32_t i = 0; i < c.chunks; ++i) {
            // Sizes 0 to 6, the odd ones padded.
            const uint32_t size = i % 7;
            movi.text(i % 3 ? "01wb" : "00dc").le32(size);
            for (uint32_t k = 0; k < size + (size & 1); ++k) movi.u8(static_cast<uint8_t>(i));
        }
        fx::Bytes entries;
        for (uint32_t i = 0; i < c.entries; ++i) entries.text("00dc").le32(0x10).le32(4).le32(0);
        Parsed parsed(writeScratch(titleOfList(movi, c.entries ? &entries : nullptr)));
        ZKVObject* node = nodesOf(parsed.root(), ZKV_MOVI).at(0);
        const MoviChunkTable* table = sharedMoviChunks(node);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->count(), c.chunks);
        MoviScanner scanner(node);
        MoviChunkRecord want;
        MoviCursor chunk(node);
        for (uint32_t n = 0; scanner.next(want); ++n) {
            ASSERT_TRUE(chunk.next()) << n;
            ASSERT_EQ(chunk.position(), want.position) << n;
            ASSERT_EQ(std::memcmp(chunk.id(), want.id, 4), 0) << n;
            ASSERT_EQ(chunk.size(), n % 7) << n;
        }
        EXPECT_FALSE(chunk.next());
        if (!c.entries) continue;
        // The index's entries as written, through its table.
        ZKVObject* index = nodesOf(parsed.root(), ZKV_IDX1).at(0);
        ASSERT_NE(sharedIndexEntries(index), nullptr);
        uint32_t n = 0;
        for (IndexCursor entry(index); entry.next(); ++n)
            ASSERT_TRUE(std::memcmp(entry->ckid, "00dc", 4) == 0 && entry->dwFlags == 0x10 && entry->dwChunkOffset == 4 &&
                        entry.complete())
                << n;
        EXPECT_EQ(n, c.entries);
    }
}

TEST(EntryTables, MoviHeadersAcrossTheEndOfAReadWindowAreReadWhole) {
    // The list is read a window at a time from its first header: a first
    // chunk of WINDOW - 16 to WINDOW - 8 bytes puts the second header at or
    // across the end of the first window (odd sizes through their pad byte).
    // Every header after it must carry the id and size written.
    const uint32_t window = MoviScanner::WINDOW;
    for (uint32_t first = window - 16; first <= window - 8; ++first) {
        SCOPED_TRACE(first);
        const std::pair<const char*, uint32_t> chunks[] = {{"00dc", first}, {"01wb", 6}, {"00dc", 3}, {"01wb", 0}};
        fx::Bytes movi;
        movi.text("movi");
        for (const auto& [id, size] : chunks) {
            movi.text(id).le32(size);
            for (uint32_t k = 0; k < size + (size & 1); ++k) movi.u8(0x5A);
        }
        Parsed parsed(writeScratch(titleOfList(movi, nullptr)));
        ZKVObject* node = nodesOf(parsed.root(), ZKV_MOVI).at(0);
        const MoviChunkTable* table = sharedMoviChunks(node);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->count(), 4u);
        EXPECT_TRUE(table->partial().empty());
        MoviCursor chunk(node);
        uint64_t at = node->getOffset() + 4;
        for (const auto& [id, size] : chunks) {
            ASSERT_TRUE(chunk.next());
            EXPECT_EQ(chunk.position(), at);
            EXPECT_EQ(std::memcmp(chunk.id(), id, 4), 0);
            EXPECT_EQ(chunk.size(), size);
            at += 8 + uint64_t(size) + (size & 1);
        }
        EXPECT_FALSE(chunk.next());
        // The scanner that builds the table gives the same headers.
        MoviScanner scanner(node);
        MoviChunkRecord got;
        for (const auto& [id, size] : chunks) {
            ASSERT_TRUE(scanner.next(got));
            EXPECT_EQ(std::memcmp(got.id, id, 4), 0);
            EXPECT_EQ(got.size, size);
            EXPECT_EQ(got.flags, MoviChunkRecord::WHOLE);
        }
        EXPECT_FALSE(scanner.next(got));
    }
}

TEST(TableMemory, ZeroedWritableAndMovable) {
    // Below and above the sizes mapped apart (64 KiB) and taken in huge
    // pages (1 MiB).
    for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, (size_t{64} << 10) - 1, size_t{64} << 10, (size_t{600} << 10) + 1,
                     (size_t{1} << 20) - 1, size_t{3} << 19, size_t{3} << 20, (size_t{2} << 20) + 1}) {
        SCOPED_TRACE(n);
        TableArray<uint32_t> a(n / 4 + 2);
        const size_t count = a.size();
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(a[i], 0u) << i;
        a[0] = 1;
        a[count - 1] = 2;
        TableArray<uint32_t> b(std::move(a));
        EXPECT_EQ(b[0], 1u);
        EXPECT_EQ(b[count - 1], 2u);
        EXPECT_EQ(b.size(), count);
        EXPECT_TRUE(a.empty());
        b = TableArray<uint32_t>();
        EXPECT_TRUE(b.empty());
    }
    EXPECT_THROW(TableArray<uint64_t>(~size_t{0} / 4), std::bad_alloc);
    // What a budget is charged: the bytes on the heap, whole 2 MiB runs from
    // 1 MiB on.
    const uint64_t MiB = 1 << 20;
    EXPECT_EQ(TableMemory::footprint(0), 0u);
    EXPECT_EQ(TableMemory::footprint(MiB - 1), MiB - 1);
    EXPECT_EQ(TableMemory::footprint(MiB), 2 * MiB);
    EXPECT_EQ(TableMemory::footprint(2 * MiB), 2 * MiB);
    EXPECT_EQ(TableMemory::footprint(2 * MiB + 1), 4 * MiB);
}
