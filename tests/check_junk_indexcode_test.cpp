// Stream ids inside JUNK chunks, the codes of index chunks and entries, and
// the main header's frame count against the video entries.
#include <cstring>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "checks/IndexCodeTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

fx::Title plainTitle(const std::string& prefix = "", bool reversed = false, uint32_t frames = 10) {
    fx::TitleSpec spec;
    spec.frames = frames;
    spec.audio = {fx::mp3Audio()};
    spec.labelPrefix = prefix;
    spec.reversedIndex = reversed;
    return fx::title(spec);
}

fx::Item menuAvi() {
    fx::TitleSpec spec = fx::menuAviSpec();
    spec.labelPrefix = "m";
    return fx::title(spec).mrif();
}

uint64_t dataOf(const fx::Image& image, const std::string& label) { return image.at(label).dataPos; }

}  // namespace

TEST(JunkChunkTest, StreamIdsInsideJunk) {
    struct Case {
        const char* what;
        fx::ByteVec data;
        int code;  // 0: none
    };
    const Case cases[] = {
        {"zeros", fx::ByteVec(64, 0), 0},
        {"audio id, later a video id: the first one counts", fx::Bytes().zeros(5).text("01wb").zeros(3).text("00dc"),
         44003},
        {"ids of other streams", fx::Bytes().text("02wb").text("10dc").text("0 dc"), 0},
        {"exactly 4 bytes", fx::Bytes().text("00dc"), 44002},
        {"case-insensitive", fx::Bytes().zeros(1).text("00DC"), 44002},
        {"at the very end", fx::Bytes().fill(9, 'x').text("01WB"), 44003},
        {"3 bytes", fx::Bytes().text("00d"), 0},
        {"cut by the end of the chunk", fx::Bytes().zeros(4).text("00d"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Title t = plainTitle();
        t.extra.push_back(fx::junk(c.data).label("junk"));
        // A second JUNK chunk after it: each chunk has a record of its own.
        t.extra.push_back(fx::junk(fx::Bytes().text("c").text("00dc")));
        fx::Image image = fx::assemble(t.riff());
        Records r = run<JunkChunkTest>(image.bytes);
        EXPECT_TRUE(r.passed());
        EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
        std::vector<int> codes = r.findingCodes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 44002);  // the second JUNK chunk
        codes.pop_back();
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{});
        if (c.code) {
            uint64_t at = dataOf(image, "junk");
            const wchar_t* text = c.code == 44002 ? L"Video Stream 4CC detected in JunkChunk at %I64x(%I64d)"
                                                  : L"Audio Stream 4CC detected in JunkChunk at %I64x(%I64d)";
            EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(text, at, at));
            EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_INFORMATION);
        }
    }
}

TEST(JunkChunkTest, IdAcrossTheScanBlocks) {
    // A chunk of several MiB: ids on both sides of the 1 MiB block edges are found.
    for (uint32_t at : {(1u << 20) - 3, (1u << 20) - 2, (1u << 20) - 1, 1u << 20, (3u << 20) - 4}) {
        SCOPED_TRACE(at);
        fx::ByteVec data(3u << 20, 0);
        std::memcpy(&data[at], "01wb", 4);
        fx::Title t = plainTitle();
        t.extra.push_back(fx::junk(data));
        Records r = run<JunkChunkTest>(fx::build(t.riff()));
        EXPECT_EQ(r.findingCodes(), std::vector<int>{44003});
    }
}

TEST(JunkChunkTest, JunkTheFileDoesNotHold) {
    // A top-level JUNK chunk of size 0xFFFFFFFF and one running past the end
    // of the file: 44001, without reading (or allocating) what is not there.
    for (uint32_t size : {0xFFFFFFFFu, 100u}) {
        SCOPED_TRACE(size);
        fx::Image image = fx::assemble({plainTitle().riff(), fx::junk(fx::Bytes().text("00dc")).size(size).label("j")});
        Records r = run<JunkChunkTest>(image.bytes);
        ASSERT_EQ(r.findingCodes(), std::vector<int>{44001});
        uint64_t at = dataOf(image, "j");
        EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(L"Unable to read in JunkChunk at %I64x(%I64d)", at, at));
        EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_FALSE(r.passed());
        EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    }
}

TEST(JunkChunkTest, OverlappingJunkChunksEachFindTheirOwnFirstId) {
    // A second header list whose JUNK chunk runs past the list's end over
    // the next JUNK chunk: the outer one holds the inner one's id, and the
    // inner one its own; an id before the inner one's start is not its own.
    fx::Title t = plainTitle();
    fx::ByteVec outer = fx::Bytes().zeros(4).text("00dc").zeros(8);
    fx::ByteVec inner = fx::Bytes().zeros(2).text("01wb").zeros(6);
    fx::Image image = fx::assemble(fx::riff(
        "AVI ", {t.hdrl(), fx::list("hdrl", {fx::junk(outer).size(16 + 8 + 12).label("outer")}),
                 fx::junk(inner).label("inner"), t.moviList(), t.idx1}));
    Records r = run<JunkChunkTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{44002, 44003}));
    uint64_t at = dataOf(image, "inner");
    EXPECT_EQ(r.list[1].getMessage(), zkv::formatW(L"Audio Stream 4CC detected in JunkChunk at %I64x(%I64d)", at, at));

    // Without an id of its own, the outer one finds the inner one's.
    fx::Image bare = fx::assemble(fx::riff(
        "AVI ", {t.hdrl(), fx::list("hdrl", {fx::junk(16).size(16 + 8 + 12)}), fx::junk(inner), t.moviList(), t.idx1}));
    EXPECT_EQ(run<JunkChunkTest>(bare.bytes).findingCodes(), (std::vector<int>{44003, 44003}));

    // The outer one ends 4 bytes into the inner one's data, in the middle of
    // the inner one's id: the id is the inner one's alone.
    fx::ByteVec straddled = fx::Bytes().zeros(2).text("00dc").zeros(6);
    fx::Image across = fx::assemble(fx::riff("AVI ", {t.hdrl(), fx::list("hdrl", {fx::junk(12).size(12 + 8 + 4)}),
                                                      fx::junk(straddled).label("inner"), t.moviList(), t.idx1}));
    Records a = run<JunkChunkTest>(across.bytes);
    ASSERT_EQ(a.findingCodes(), (std::vector<int>{44002}));
    at = dataOf(across, "inner");
    EXPECT_EQ(a.list[0].getMessage(), zkv::formatW(L"Video Stream 4CC detected in JunkChunk at %I64x(%I64d)", at, at));
}

TEST(JunkChunkTest, RecordsOfManyChunksInOneRiffAreCapped) {
    // JUNK chunks holding a video id in one title, one finding each: 100
    // records are kept, and past the cap one notice counts the rest. The
    // findings do not fail the test, with or without the notice.
    struct Case {
        int chunks;
        int dropped;  // -1: no notice
    };
    for (const Case& c : {Case{100, -1}, Case{101, 1}, Case{150, 50}}) {
        SCOPED_TRACE(c.chunks);
        fx::Title t = plainTitle();
        for (int i = 0; i < c.chunks; ++i) t.extra.push_back(fx::junk(fx::Bytes().text("00dc")));
        Records r = run<JunkChunkTest>(fx::build(t.riff()));
        EXPECT_EQ(r.findingCodes(), std::vector<int>(c.dropped < 0 ? 100 : 101, 44002));
        if (c.dropped < 0)
            EXPECT_TRUE(capnotice::notices(r.list, 44002).empty());
        else
            capnotice::expectCapped(r.list, 44002, 100, c.dropped);
        EXPECT_TRUE(r.passed());
    }
}

TEST(JunkChunkTest, NamesOfTheirOwnThatTheRunnerReplaces) {
    EXPECT_EQ(JunkChunkTest().getName(), L"Junk Chunk Test");
    EXPECT_EQ(ReverseFourCCTest().getName(), L"Reverse FourCC test");
    EXPECT_EQ(MainHeaderFrameCountTest().getName(), L"");
}

TEST(JunkChunkTest, NoJunkPasses) {
    fx::Title t = plainTitle();
    Records r = run<JunkChunkTest>(fx::build(t.riff()));
    EXPECT_EQ(r.list.size(), 1u);
    EXPECT_TRUE(r.passed());
}

TEST(ReverseFourCCTest, FirstIndexForwardLaterOnesReversed) {
    // Titles, a menu AVI between them: every index after the first carries
    // "1idx" and type-first ids.
    Records ok = run<ReverseFourCCTest>(std::vector<fx::Item>{
        plainTitle("a").riff(), fx::menuRiff({menuAvi()}), plainTitle("b", true).riff()});
    EXPECT_TRUE(ok.passed());
    EXPECT_EQ(ok.list.size(), 1u);
    EXPECT_EQ(ok.result, ERROR_LEVEL_INFORMATION);

    // Upper-case stream types pass.
    fx::Title upper = plainTitle();
    upper.idx1.edit([](fx::IndexEntries& e) {
        for (AviIndexEntry& x : e) x.ckid[2] = static_cast<char>(std::toupper(x.ckid[2]));
    });
    EXPECT_TRUE(run<ReverseFourCCTest>(fx::build(upper.riff())).passed());

    // No index at all passes.
    EXPECT_TRUE(run<ReverseFourCCTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})})
                    .passed());
}

TEST(ReverseFourCCTest, SecondTitleWithAForwardIndex) {
    // "idx1" with forward ids where "1idx" with reversed ones belongs: the
    // code, then the first four bad entries, the fifth, and nothing more.
    fx::Image image = fx::assemble({plainTitle("a").riff(), plainTitle("b").riff()});
    Records r = run<ReverseFourCCTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{45001, 45003, 45003, 45003, 45003, 45004}));
    uint64_t at = dataOf(image, "bidx1");
    EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(L"Index Code not 1idx in Index at %I64x(%I64d)", at, at));
    fx::ByteVec& b = image.bytes;
    for (int k = 0; k < 4; ++k) {
        uint64_t p = 16u * k;
        std::string id = fx::getFourcc(b, at + p);
        EXPECT_EQ(r.list[1 + k].getMessage(),
                  zkv::formatW(L"Bad 4cc code '%C%C%C%C' found in index at %I64x(%I64d) Position:%I64x", id[0], id[1],
                               id[2], id[3], at, at, p));
    }
    EXPECT_EQ(r.list[5].getMessage(),
              zkv::formatW(L"Skipping index due to multiple errors in index at %I64x(%I64d) Position:%I64x", at, at,
                           uint64_t{64}));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    EXPECT_FALSE(r.passed());

    // The first index as "1idx": its entries are still read forward.
    fx::Title first = plainTitle();
    first.idx1.id("1idx");
    fx::Image one = fx::assemble(first.riff());
    Records f = run<ReverseFourCCTest>(one.bytes);
    uint64_t at1 = dataOf(one, "idx1");
    EXPECT_EQ(f.only().getMessage(), zkv::formatW(L"Index Code not idx1 in Index at %I64x(%I64d)", at1, at1));
}

TEST(ReverseFourCCTest, EntriesTheFileCutsShort) {
    // The file ends inside the index's last entry, or right behind an entry
    // while the index's size runs on: that entry cannot be read.
    for (int cut : {7, 16}) {
        SCOPED_TRACE(cut);
        fx::Image image = fx::assemble(plainTitle().riff());
        const fx::Placement& idx = image.at("idx1");
        image.bytes.resize(image.bytes.size() - cut);
        uint64_t at = idx.dataPos;
        uint64_t p = (idx.dataSize - 16 * ((cut + 15) / 16));
        Records r = run<ReverseFourCCTest>(image.bytes);
        ASSERT_EQ(r.findingCodes(), std::vector<int>{45002});
        EXPECT_EQ(r.list[0].getMessage(),
                  zkv::formatW(L"Unable to read in entry in Index at %I64x(%I64d) Position:%I64x", at, at, p));
    }
}

TEST(ReverseFourCCTest, RecordsOfManyIndexesInOneRiffAreCapped) {
    // 150 further empty index chunks named "idx1" in one title: one 45001
    // each, of which 100 are kept; the test still fails.
    fx::Title t = plainTitle();
    for (int i = 0; i < 150; ++i) t.extra.push_back(fx::idx1(fx::IndexEntries{}));
    Records r = run<ReverseFourCCTest>(fx::build(t.riff()));
    capnotice::expectCapped(r.list, 45001, 100, 50);
    EXPECT_EQ(r.findingCodes(), std::vector<int>(101, 45001));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    EXPECT_FALSE(r.passed());
}

TEST(MainHeaderFrameCountTest, FrameCountAgainstVideoEntries) {
    struct Case {
        const char* what;
        std::function<void(fx::Title&)> change;
        uint32_t declared;  // 0: nothing expected
        uint32_t counted;
    };
    const Case cases[] = {
        {"250 frames", nullptr, 0, 0},
        {"one frame more declared", [](fx::Title& t) { t.avih.dwTotalFrames = 251; }, 251, 250},
        // Case matters here: upper-case ids are not counted.
        {"upper-case ids", [](fx::Title& t) {
             t.idx1.edit([](fx::IndexEntries& e) { std::memcpy(e.back().ckid, "00DC", 4); });
         }, 250, 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Title t = plainTitle("", false, 250);
        if (c.change) c.change(t);
        Records r = run<MainHeaderFrameCountTest>(fx::build(t.riff()));
        if (c.declared == 0) {
            EXPECT_TRUE(r.passed());
            EXPECT_EQ(r.list.size(), 1u);
            continue;
        }
        EXPECT_EQ(r.only().getCode(), 40004);
        EXPECT_EQ(r.only().getMessage(), zkv::formatW(L"Avi Main header value is %d should be %d. Riff Offset(0x%X)",
                                                      c.declared, c.counted, 8));
        EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    }

    // A menu AVI's reversed index counts "dc00" too.
    EXPECT_TRUE(run<MainHeaderFrameCountTest>(std::vector<fx::Item>{plainTitle().riff(), fx::menuRiff({menuAvi()})})
                    .passed());
}

TEST(MainHeaderFrameCountTest, NoIndexOrNotOneMainHeader) {
    Records none =
        run<MainHeaderFrameCountTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})});
    EXPECT_EQ(none.only().getCode(), 40001);
    EXPECT_EQ(none.only().getMessage(), L"No index in title. Riff Offset(0x0)");
    EXPECT_EQ(none.result, ERROR_LEVEL_ERROR);

    // Two main headers in the first title end the test: the second title's
    // wrong count is not looked at.
    fx::Title two = plainTitle("a");
    two.hdrlExtra.push_back(fx::avih());
    fx::Title wrong = plainTitle("b");
    wrong.avih.dwTotalFrames = 1;
    fx::Image image = fx::assemble({two.riff(), wrong.riff()});
    Records r = run<MainHeaderFrameCountTest>(image.bytes);
    EXPECT_EQ(r.only().getCode(), 40003);
    EXPECT_EQ(r.only().getMessage(), L"There must be 1 and only one Main Header per title. Riff Offset(0x8)");
    EXPECT_FALSE(r.passed());
}

namespace {

// A title whose index size ends 4 bytes into its last entry: the entry's
// other 12 bytes are the header and data of a JUNK chunk that follows the
// index in the RIFF, so the file holds the whole entry. Every entry but the
// last is "00dc" or "01wb"; the last one's id is `lastId`.
fx::Image indexEndingInsideAnEntry(const char* lastId, uint32_t* videoIds = nullptr) {
    fx::Title t = plainTitle("", false, 10);
    uint32_t video = 0;
    t.idx1.edit([&](fx::IndexEntries& e) {
        AviIndexEntry& last = e.back();
        std::memcpy(last.ckid, lastId, 4);
        last.dwFlags = fx::FourCC("JUNK").value();
        last.dwChunkOffset = 4;            // the JUNK chunk's size
        last.dwChunkLength = 0x11111111u;  // its 4 data bytes
        video = 0;
        for (const AviIndexEntry& x : e) video += std::memcmp(x.ckid, "00dc", 4) == 0;
    });
    fx::Image probe = fx::assemble(t.riff());  // runs the edit
    t.avih.dwTotalFrames = video;
    if (videoIds) *videoIds = video;
    fx::Image image = fx::assemble(t.riff());
    image.setSize("idx1", image.at("idx1").dataSize - 12);
    return image;
}

}  // namespace

TEST(IndexCodeTests, LastEntryThatTheIndexEndCutsButTheFileHolds) {
    // The entry is read whole from the file: its id counts like any other.
    struct Case {
        const char* what;
        const char* lastId;
        int reverseCode;  // 0: the reverse test passes
    };
    const Case cases[] = {
        {"a video id", "00dc", 0},
        {"an audio id", "01wb", 0},
        {"no stream type", "00xx", 45003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t video = 0;
        fx::Image image = indexEndingInsideAnEntry(c.lastId, &video);
        Records reverse = run<ReverseFourCCTest>(image.bytes);
        EXPECT_EQ(reverse.findingCodes(), c.reverseCode ? std::vector<int>{c.reverseCode} : std::vector<int>{});
        if (c.reverseCode) {
            uint64_t at = dataOf(image, "idx1");
            uint64_t p = image.at("idx1").dataSize - 16;  // the size as written, before the cut
            EXPECT_EQ(reverse.list[0].getMessage(),
                      zkv::formatW(L"Bad 4cc code '%C%C%C%C' found in index at %I64x(%I64d) Position:%I64x", '0', '0',
                                   'x', 'x', at, at, p));
        }
        // The main header declares the "00dc" ids of all entries, the cut one included.
        Records frames = run<MainHeaderFrameCountTest>(image.bytes);
        EXPECT_TRUE(frames.passed()) << video;
        EXPECT_EQ(frames.list.size(), 1u);
    }
}
