// The shared walks over index entries and 'movi' chunks at the end of a file.
#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"

using namespace checks;

namespace {

// A title whose file ends 8 bytes before its index does: the RIFF and the
// index keep their sizes, so the parse accepts the tree.
struct CutIndex {
    fx::Image image;
    std::string path;
    CutIndex() {
        fx::TitleSpec spec;
        spec.frames = 3;
        image = fx::assemble(fx::title(spec).riff());
        image.bytes.resize(image.bytes.size() - 8);
        path = writeScratch(image.bytes);
    }
};

}  // namespace

TEST(IndexCursor, EntryCutByTheFileEndIsVisitedWithZeroFields) {
    CutIndex cut;
    Parsed parsed(cut.path);
    std::vector<ZKVObject*> indexes = nodesOf(parsed.root(), ZKV_IDX1);
    ASSERT_EQ(indexes.size(), 1u);
    const fx::Placement& idx = cut.image.at("idx1");
    const uint32_t entries = static_cast<uint32_t>(idx.dataSize / 16);

    uint32_t seen = 0;
    IndexCursor entry(indexes[0]);
    while (entry.next()) {
        EXPECT_EQ(entry.number(), seen);
        EXPECT_EQ(entry.position(), idx.dataPos + 16ull * seen);
        bool last = seen == entries - 1;
        EXPECT_EQ(entry.complete(), !last);
        if (last) {
            // id and flags are in the file, offset and length are not.
            EXPECT_TRUE(FourCC(entry->ckid).is("00dc"));
            EXPECT_EQ(entry->dwChunkOffset, 0u);
            EXPECT_EQ(entry->dwChunkLength, 0u);
        }
        ++seen;
    }
    EXPECT_EQ(seen, entries);
    EXPECT_EQ(entry.endPosition(), idx.dataPos + 16ull * entries);
}

TEST(IndexCursor, EntryCutByTheIndexEndIsReadWholeFromTheFile) {
    // An index of 40 bytes followed by a chunk: its third entry's last 8
    // bytes are that chunk's header, read as a read through the node would.
    fx::IndexEntries entries{fx::entry("00dc", 1, 4, 10), fx::entry("01wb", 2, 22, 10)};
    fx::Image image = fx::assemble(fx::riff(
        "AVI ", {fx::list("movi", {}), fx::idx1(entries).size(40).label("index"),
                 fx::raw(fx::Bytes().text("00dc").le32(3).text("JUNK").le32(0))}));
    Parsed parsed(writeScratch(image.bytes));
    std::vector<ZKVObject*> indexes = nodesOf(parsed.root(), ZKV_IDX1);
    ASSERT_EQ(indexes.size(), 1u);
    IndexCursor entry(indexes[0]);
    ASSERT_TRUE(entry.next() && entry.next() && entry.next());
    EXPECT_TRUE(entry.complete());
    EXPECT_TRUE(FourCC(entry->ckid).is("00dc"));
    EXPECT_EQ(entry->dwFlags, 3u);
    EXPECT_TRUE(FourCC::ofBytes(reinterpret_cast<const char*>(&entry->dwChunkOffset)).is("JUNK"));
    EXPECT_EQ(entry->dwChunkLength, 0u);
    EXPECT_FALSE(entry.next());
}

TEST(MoviCursor, ChunksAndPadBytesUpToTheListEnd) {
    fx::TitleSpec spec;
    spec.frames = 3;
    spec.audio = {fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    fx::Image image = fx::assemble(t.riff());
    Parsed parsed(writeScratch(image.bytes));
    std::vector<ZKVObject*> movis = nodesOf(parsed.root(), ZKV_MOVI);
    ASSERT_EQ(movis.size(), 1u);
    size_t k = 0;
    for (MoviCursor chunk(movis[0]); chunk.next(); ++k) {
        ASSERT_LT(k, t.movi.size());
        const fx::Placement& at = image.at("chunk" + std::to_string(k));
        EXPECT_EQ(chunk.position(), at.idPos);
        EXPECT_EQ(chunk.relative(), at.idPos - image.at("movi").dataPos);
        EXPECT_EQ(std::string(chunk.id()), at.id.str());
        EXPECT_EQ(chunk.size(), at.sizeField);
    }
    EXPECT_EQ(k, t.movi.size());
}
