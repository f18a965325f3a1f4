// Stream format and stream name counts, stream numbers of the index, and
// 'movi' chunks against index entries.
#include <algorithm>
#include <cstring>
#include <functional>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "checks/HeaderCountTests.h"
#include "checks/StreamLengthTests.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"

using namespace checks;

namespace {

fx::TitleSpec videoAndAudio() {
    fx::TitleSpec spec;
    spec.frames = 10;
    spec.audio = {fx::mp3Audio()};
    return spec;
}

// A complete title made by the writer, changed by `change` before layout.
fx::Item titleRiff(const std::function<void(fx::Title&)>& change = nullptr, const std::string& label = "") {
    fx::TitleSpec spec = videoAndAudio();
    spec.labelPrefix = label;
    fx::Title t = fx::title(spec);
    if (change) change(t);
    return t.riff();
}

fx::Item menuAvi(const std::function<void(fx::Title&)>& change = nullptr) {
    fx::TitleSpec spec = fx::menuAviSpec();
    spec.labelPrefix = "m";
    fx::Title t = fx::title(spec);
    if (change) change(t);
    return t.mrif();
}

uint32_t at32(const fx::Image& image, const std::string& label) {
    return static_cast<uint32_t>(image.at(label).dataPos);
}

}  // namespace

TEST(StrfCountTest, EveryRiffWithUnequalCountsIsReported) {
    // A title with three strh and two strf, a menu AVI with two strh and one strf.
    fx::Item t = fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(fx::xvidVideo()), fx::strl(fx::mp3Audio()),
                                                     fx::list("strl", {fx::strh(fx::mp3Audio().header)})})});
    fx::Item m = fx::mrif("AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(fx::xvidVideo()),
                                                     fx::list("strl", {fx::strh(fx::mp3Audio().header)})})})
                     .label("m");
    fx::Image image = fx::assemble({t, fx::menuRiff({m})});
    Records r = run<StrfCountTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{22001, 22001}));
    EXPECT_EQ(r.list[0].getMessage(), L"nStreamHeaders(3) should equal  nStreamFormats(2). Riff Offset(0x8)");
    EXPECT_EQ(r.list[1].getMessage(),
              zkv::formatW(L"nStreamHeaders(2) should equal  nStreamFormats(1). Riff Offset(0x%X)", at32(image, "m")));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    EXPECT_FALSE(r.passed());

    EXPECT_TRUE(run<StrfCountTest>(std::vector<fx::Item>{titleRiff(), fx::menuRiff({menuAvi()})}).passed());
}

TEST(StrnCountTest, MissingNameIsAWarningInTitlesOnly) {
    fx::Item title = titleRiff([](fx::Title& t) { t.streams[1].name.reset(); });
    fx::Item unnamedMenu = menuAvi([](fx::Title& t) {
        for (fx::Stream& s : t.streams) s.name.reset();
    });
    Records r = run<StrnCountTest>(std::vector<fx::Item>{title, fx::menuRiff({unnamedMenu})});
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].getCode(), 23001);
    EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_WARNING);
    EXPECT_EQ(r.list[0].getMessage(), L"nStreamHeaders(2) should equal nStreamNames(1). Riff Offset(0x8)");
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
}

TEST(IndexTrackTest, StreamNumbersOfTheIndex) {
    struct Case {
        const char* name;
        std::vector<const char*> ids;  // the index entries' chunk ids
        std::vector<int> codes;
    };
    // Two stream headers (video 0, audio 1) in every case.
    const Case cases[] = {
        {"both streams", {"00dc", "01wb", "00dc"}, {}},
        {"type first", {"dc00", "wb01"}, {}},
        {"no audio entry", {"00dc", "00dc"}, {24004}},
        {"empty index", {}, {24004, 24004}},
        {"stream 2 has no header", {"00dc", "01wb", "02wb"}, {24003}},
        {"every bad entry", {"00dc", "05wb", "01wb", "07dc", "99wb"}, {24003, 24003, 24003}},
        // No digits and no type first: stream 0.
        {"JUNK counts as stream 0", {"JUNK", "01wb"}, {}},
        {"ix01 counts as stream 0", {"ix01", "01wb"}, {}},
        {"negative", {"-1wb", "00dc", "01wb"}, {24003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::IndexEntries entries;
        for (const char* id : c.ids) entries.push_back(fx::entry(fx::FourCC(std::string(id, 4)), 0, 4, 0));
        fx::Item t = titleRiff([&](fx::Title& title) { title.idx1 = fx::idx1(entries).label("idx1"); });
        EXPECT_EQ(run<IndexTrackTest>(std::vector<fx::Item>{t}).findingCodes(), c.codes);
    }
}

TEST(IndexTrackTest, Messages) {
    fx::IndexEntries entries{fx::entry("00dc", 0, 4, 0), fx::entry("05wb", 0, 4, 0)};
    fx::Image image = fx::assemble(titleRiff([&](fx::Title& t) { t.idx1 = fx::idx1(entries).label("idx1"); }));
    Records r = run<IndexTrackTest>(image.bytes);
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].getMessage(), L"Fourcc(05wb) in index but does not have a stream header. Riff Offset(0x8)");
    EXPECT_EQ(r.list[1].getMessage(),
              zkv::formatW(L"TrackId 1 has Stream header but no media. Offset(0x%X)", at32(image, "idx1")));
}

TEST(IndexTrackTest, RiffWithoutIndexEndsTheTest) {
    fx::Item noIndex = titleRiff([](fx::Title& t) { t.idx1 = fx::junk(4); });
    fx::Item badSecond = titleRiff([](fx::Title& t) { t.idx1 = fx::idx1(fx::IndexEntries{}).label("x"); }, "b");
    Records r = run<IndexTrackTest>(std::vector<fx::Item>{noIndex, badSecond});
    EXPECT_EQ(r.only().getCode(), 24001);
    EXPECT_EQ(r.only().getMessage(), L"No index in title. Riff Offset(0x8)");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);

    fx::Image image = fx::assemble({titleRiff(), fx::menuRiff({menuAvi([](fx::Title& t) { t.idx1 = fx::junk(4); })})});
    Records m = run<IndexTrackTest>(image.bytes);
    EXPECT_EQ(m.only().getCode(), 24002);
    EXPECT_EQ(m.only().getMessage(),
              zkv::formatW(L"No index in menu. Riff Offset(0x%X)", at32(image, "mmrif")));
}

TEST(IndexTrackTest, ValidTitleAndMenuPass) {
    Records r = run<IndexTrackTest>(std::vector<fx::Item>{titleRiff(), fx::menuRiff({menuAvi()})});
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.list.size(), 1u);
}

TEST(MoviIndexCountTest, ValidTitlesWithPaddedChunksPass) {
    // The writer's video chunks have odd sizes, so pad bytes follow them.
    Records r = run<MoviIndexCountTest>(std::vector<fx::Item>{titleRiff(), fx::menuRiff({menuAvi()})});
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
}

TEST(MoviIndexCountTest, GroupingListEndsTheMoviWalk) {
    // 10 video and some audio chunks; a LIST 'rec ' in front of the last two.
    fx::Image image = fx::assemble(titleRiff([](fx::Title& t) {
        size_t n = t.movi.size();
        std::vector<fx::Item> last(t.movi.end() - 2, t.movi.end());
        t.movi.resize(n - 2);
        t.movi.push_back(fx::list("rec ", last).label("rec"));
    }));
    Records r = run<MoviIndexCountTest>(image.bytes);
    // The index, made from 'movi' as it stands, lists the LIST as one entry
    // with the id "LIST" (26004); the walk counted the chunks before it only.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{26002, 26004, 26005}));
    EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(L"Bad fourcc in movi List. Offset(0x%X)",
                                                   static_cast<uint32_t>(image.at("rec").idPos + 4)));
    EXPECT_FALSE(r.passed());
}

TEST(MoviIndexCountTest, IndexCountsAgainstMovi) {
    struct Case {
        const char* name;
        std::function<void(fx::Title&)> change;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"one entry dropped", [](fx::Title& t) { t.idx1.edit([](fx::IndexEntries& e) { e.pop_back(); }); }, {26005}},
        {"bad entry id still counts", [](fx::Title& t) {
             t.idx1.edit([](fx::IndexEntries& e) { std::memcpy(e[3].ckid, "JUNK", 4); });
         }, {26004}},
        {"entry added", [](fx::Title& t) {
             t.idx1.edit([](fx::IndexEntries& e) { e.push_back(fx::entry("00dc", 0, 4, 0)); });
         }, {26005}},
        {"no index", [](fx::Title& t) { t.idx1 = fx::junk(4); }, {26003}},
        {"two indexes", [](fx::Title& t) { t.extra.push_back(fx::idx1().label("second")); }, {26003}},
        // The index takes the id over: the movi walk ends there, the index walk goes on.
        {"bad movi id", [](fx::Title& t) { t.movi[2].id("01WB"); }, {26002, 26004, 26005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<MoviIndexCountTest>(std::vector<fx::Item>{titleRiff(c.change)}).findingCodes(), c.codes);
    }
}

TEST(MoviIndexCountTest, Messages) {
    fx::Image image = fx::assemble(titleRiff([](fx::Title& t) {
        t.idx1.edit([](fx::IndexEntries& e) {
            std::memcpy(e[0].ckid, "junk", 4);
            e.pop_back();
        });
    }));
    Records r = run<MoviIndexCountTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{26004, 26005}));
    const fx::Placement& idx = image.at("idx1");
    uint32_t entries = static_cast<uint32_t>(idx.dataSize / 16);
    // 26004 names the entry after the bad one; 26005 the end of the index.
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"Bad fourcc in index. Offset(0x%X)", static_cast<uint32_t>(idx.dataPos + 16)));
    EXPECT_EQ(r.list[1].getMessage(),
              zkv::formatW(L"Number of chunks in index(%d) != # in movi(%d). Offset(0x%X)", entries, entries + 1,
                           static_cast<uint32_t>(idx.dataPos + idx.dataSize)));
}

TEST(MoviIndexCountTest, NoIndexAndTwoIndexesGiveTheSameText) {
    Records none = run<MoviIndexCountTest>(std::vector<fx::Item>{titleRiff([](fx::Title& t) { t.idx1 = fx::junk(4); })});
    EXPECT_EQ(none.only().getMessage(), L"No index. Offset(0x8)");
    // A title with two index chunks is told "No index." too.
    Records two = run<MoviIndexCountTest>(
        std::vector<fx::Item>{titleRiff([](fx::Title& t) { t.extra.push_back(fx::idx1().label("second")); })});
    EXPECT_EQ(two.only().getCode(), 26003);
    EXPECT_EQ(two.only().getMessage(), L"No index. Offset(0x8)");
}

TEST(MoviIndexCountTest, RiffWithoutMoviEndsTheTest) {
    fx::Item noMovi = streamsTitle("VA", {fx::idx1(fx::IndexEntries{})});
    fx::Item second = titleRiff([](fx::Title& t) { t.idx1 = fx::junk(4); }, "b");
    Records r = run<MoviIndexCountTest>(std::vector<fx::Item>{noMovi, second});
    EXPECT_EQ(r.only().getCode(), 26001);
    EXPECT_EQ(r.only().getMessage(), L"No movi list. Offset(0x8)");
}

namespace {

// Row 17 read literally on the bytes of a file: both walks run to the
// declared ends, one id buffer serves both (zeroed before the 'movi' walk),
// and a read the file cannot satisfy leaves the buffer and the size as they
// were. The finding codes, and x and m.
struct LiteralCount {
    std::vector<int> codes;
    uint64_t x = 0, m = 0;
};

LiteralCount literalRow17(const fx::ByteVec& bytes, const fx::Placement& movi, const fx::Placement& idx) {
    LiteralCount c;
    char id[4] = {0, 0, 0, 0};
    uint32_t size = 0;
    auto read4 = [&](uint64_t p, void* out) {
        if (p + 4 <= bytes.size()) std::memcpy(out, bytes.data() + p, 4);
    };
    uint64_t p = movi.dataPos + 4, end = movi.dataPos + fx::getLe32(bytes, movi.sizePos);
    while (p < end) {
        read4(p, id);
        p += 4;
        if (!isStreamChunkId(id)) {
            c.codes.push_back(26002);
            break;
        }
        unsigned char raw[4];
        std::memcpy(raw, &size, 4);
        read4(p, raw);
        size = fx::getLe32(fx::ByteVec(raw, raw + 4), 0);
        p += size + (size & 1) + 4;
        ++c.m;
    }
    p = idx.dataPos;
    end = idx.dataPos + fx::getLe32(bytes, idx.sizePos);
    while (p < end) {
        read4(p, id);
        p += 16;
        ++c.x;
        if (!isStreamChunkId(id)) c.codes.push_back(26004);
    }
    if (c.x != c.m) c.codes.push_back(26005);
    return c;
}

// The 26005 text of a count that differs.
std::wstring countMessage(uint64_t x, uint64_t m, uint64_t indexEnd) {
    return zkv::formatW(L"Number of chunks in index(%d) != # in movi(%d). Offset(0x%X)", static_cast<uint32_t>(x),
                        static_cast<uint32_t>(m), static_cast<uint32_t>(indexEnd));
}

// The findings made once per index entry: an entry id, the code it gets and
// the text of the record for the entry at a position.
struct PerEntryCase {
    const char* name;
    const char* id;
    int code;
    std::function<Records(const fx::ByteVec&)> run;
    std::function<std::wstring(uint64_t)> message;
};
const PerEntryCase PER_ENTRY_CASES[] = {
    {"row 15", "05wb", 24003, [](const fx::ByteVec& b) { return run<IndexTrackTest>(b); },
     [](uint64_t) { return std::wstring(L"Fourcc(05wb) in index but does not have a stream header. Riff Offset(0x8)"); }},
    {"row 17", "JUNK", 26004, [](const fx::ByteVec& b) { return run<MoviIndexCountTest>(b); },
     [](uint64_t at) {
         return zkv::formatW(L"Bad fourcc in index. Offset(0x%X)", static_cast<uint32_t>(at + 16));
     }},
};
// Row 24 reports an audio entry of a track without a stream too; what the
// file does not hold of its index is zero there, and names no audio track.
const PerEntryCase ROW_24_CASE = {"row 24", "05wb", 34004,
                                  [](const fx::ByteVec& b) { return run<AudioLengthTest>(b); },
                                  [](uint64_t) { return std::wstring(L"Ran across a bad chunk track id."); }};

}  // namespace

TEST(MoviIndexCountTest, MoviAndIndexRunningPastTheFileEndCountWhatTheirSizesClaim) {
    // The 'movi' list stands last and claims far more bytes than the file
    // holds; the RIFF around it claims them too, so the parse accepts it.
    fx::TitleSpec spec = videoAndAudio();
    fx::Title t = fx::title(spec);
    fx::Image image = fx::assemble(fx::riff("AVI ", {t.hdrl(), t.idx1, t.moviList()}).label("riff"));
    const uint32_t huge = 0xF0000000u;
    image.setSize("movi", huge);
    image.setSize("riff", static_cast<uint32_t>(image.at("movi").dataPos - image.at("riff").dataPos) + huge);
    // Past the file every step repeats the last chunk's size: 8 + 301 + pad.
    const fx::Placement& lastChunk = image.at("chunk" + std::to_string(t.movi.size() - 1));
    ASSERT_EQ(lastChunk.endPos, image.bytes.size());
    const uint64_t step = 8 + lastChunk.sizeField + (lastChunk.sizeField & 1);
    const uint64_t movieEnd = image.at("movi").dataPos + huge;
    const uint64_t m = t.movi.size() + (movieEnd - lastChunk.endPos + step - 1) / step;
    const fx::Placement& idx = image.at("idx1");
    Records r = run<MoviIndexCountTest>(image.bytes);
    EXPECT_EQ(r.findingCodes(), (std::vector<int>{26005}));
    EXPECT_EQ(r.list.at(0).getMessage(), countMessage(t.movi.size(), m, idx.dataPos + idx.dataSize));

    // The same with the index last: every position below its declared end
    // counts as an entry.
    fx::Image image2 = fx::assemble(fx::riff("AVI ", {t.hdrl(), t.moviList(), t.idx1}).label("riff"));
    image2.setSize("idx1", huge);
    image2.setSize("riff", static_cast<uint32_t>(image2.at("idx1").dataPos - image2.at("riff").dataPos) + huge);
    Records r2 = run<MoviIndexCountTest>(image2.bytes);
    EXPECT_EQ(r2.findingCodes(), (std::vector<int>{26005}));
    EXPECT_EQ(r2.list.at(0).getMessage(), countMessage(huge / 16, t.movi.size(), image2.at("idx1").dataPos + huge));
    // Those entries repeat the last id read, a stream of the title.
    EXPECT_TRUE(run<IndexTrackTest>(image2.bytes).passed());
}

TEST(MoviIndexCountTest, FileCutAnywhereInTheLastListCountsAsTheSizesClaim) {
    fx::TitleSpec spec = videoAndAudio();
    fx::Title t = fx::title(spec);
    struct Layout {
        const char* name;
        fx::Image image;
        uint64_t cutsFrom, cutsTo;  // bytes cut off the end
    };
    fx::Image moviLast = fx::assemble(fx::riff("AVI ", {t.hdrl(), t.idx1, t.moviList()}));
    fx::Image indexLast = fx::assemble(t.riff());
    const Layout layouts[] = {
        // From inside the last chunk's data to past the id of the third last.
        {"movi last", moviLast, 1, 3 * 309 + 12},
        // Every cut inside the index data, the whole index included.
        {"index last", indexLast, 1, indexLast.at("idx1").dataSize},
    };
    for (const Layout& layout : layouts) {
        for (uint64_t cut = layout.cutsFrom; cut <= layout.cutsTo; ++cut) {
            SCOPED_TRACE(std::string(layout.name) + ", cut " + std::to_string(cut));
            fx::ByteVec bytes(layout.image.bytes.begin(), layout.image.bytes.end() - cut);
            const fx::Placement& idx = layout.image.at("idx1");
            LiteralCount expected = literalRow17(bytes, layout.image.at("movi"), idx);
            Records r = run<MoviIndexCountTest>(bytes);
            ASSERT_EQ(r.findingCodes(), expected.codes);
            if (!expected.codes.empty() && expected.codes.back() == 26005) {
                EXPECT_EQ(r.list.back().getMessage(), countMessage(expected.x, expected.m, idx.dataPos + 16 * expected.x));
            }
        }
    }
}

TEST(MoviIndexCountTest, FileWithItsIndexCutShortStillFailsTheCheck) {
    // The counts of row 17 agree (entries count by the index's size), but the
    // video and audio entries that the file lost are missing from the lengths.
    fx::TitleSpec spec = videoAndAudio();
    fx::Image image = fx::assemble(fx::title(spec).riff());
    image.bytes.resize(image.bytes.size() - 32);
    const std::string path = writeScratch(image.bytes);
    // The whole check stops at the file size row, which finds the cut.
    Check c = checkFile(path);
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_FALSE(c.pass);
    bool cutFound = false;
    for (const ZKVError& e : c.records)
        if (e.getCode() == 11002) cutFound = true;
    EXPECT_TRUE(cutFound);
    // The length rows, run on their own, fail the cut file too.
    std::vector<int> codes = runOn(new VideoLengthTest(), path).codes();
    for (int code : runOn(new AudioLengthTest(), path).codes()) codes.push_back(code);
    EXPECT_TRUE(std::count(codes.begin(), codes.end(), 33003) + std::count(codes.begin(), codes.end(), 34005) > 0);
}

TEST(IndexCountTests, DamagedIndexKeepsTheFirstRecordsOfEachCodeAndFails) {
    // 300 entries a stream header cannot take, and 300 that are no stream id.
    const uint32_t bad = 300;
    std::vector<PerEntryCase> cases(std::begin(PER_ENTRY_CASES), std::end(PER_ENTRY_CASES));
    cases.push_back(ROW_24_CASE);
    for (const PerEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Image image = fx::assemble(titleRiff([&](fx::Title& t) {
            t.idx1.edit([&](fx::IndexEntries& e) {
                for (uint32_t k = 0; k < bad; ++k) e.push_back(fx::entry(fx::FourCC(c.id), 0, 4, 0));
            });
        }));
        const fx::Placement& idx = image.at("idx1");
        const uint64_t firstBad = idx.dataPos + idx.dataSize - 16ull * bad;
        Records r = c.run(image.bytes);
        EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
        EXPECT_FALSE(r.passed());
        const std::vector<ZKVError> kept = capnotice::findings(r.list, c.code);
        ASSERT_EQ(kept.size(), TestLog::MAX_RECORDS_PER_CODE);
        for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].getMessage(), c.message(firstBad + 16 * k)) << k;
        // The rest are counted in one notice.
        capnotice::expectCapped(r.list, c.code, TestLog::MAX_RECORDS_PER_CODE, bad - TestLog::MAX_RECORDS_PER_CODE);
        if (c.code == 26004) {
            // The count still sees every entry.
            EXPECT_EQ(r.list.back().getCode(), 26005);
            EXPECT_EQ(r.list.back().getMessage(),
                      countMessage(idx.dataSize / 16, idx.dataSize / 16 - bad, idx.dataPos + idx.dataSize));
        }
    }
}

TEST(IndexCountTests, EntriesPastTheFileEndRepeatTheLastIdUnderTheCap) {
    // The index stands last and claims 1,000,000 entries more than the file
    // holds; its last entry present is bad for both tests.
    for (const PerEntryCase& c : PER_ENTRY_CASES) {
        SCOPED_TRACE(c.name);
        fx::Image image = fx::assemble(titleRiff([&](fx::Title& t) {
            t.idx1.edit([&](fx::IndexEntries& e) { e.push_back(fx::entry(fx::FourCC(c.id), 0, 4, 0)); });
        }));
        const fx::Placement& idx = image.at("idx1");
        const uint32_t claimed = static_cast<uint32_t>(idx.dataSize) + 16 * 1000000;
        image.setSize("idx1", claimed);
        image.setSize("riff", static_cast<uint32_t>(idx.dataPos - image.at("riff").dataPos) + claimed);
        Records r = c.run(image.bytes);
        EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
        const std::vector<ZKVError> kept = capnotice::findings(r.list, c.code);
        ASSERT_EQ(kept.size(), TestLog::MAX_RECORDS_PER_CODE);
        // One finding for the last entry present and one per entry claimed
        // past the file; those past the cap are counted in the notice.
        capnotice::expectCapped(r.list, c.code, TestLog::MAX_RECORDS_PER_CODE,
                                1000001 - TestLog::MAX_RECORDS_PER_CODE);
        // The last entry present, then the first entries past the file.
        const uint64_t last = idx.dataPos + idx.dataSize - 16;
        for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].getMessage(), c.message(last + 16 * k)) << k;
        if (c.code == 26004) {
            EXPECT_EQ(r.list.back().getMessage(), countMessage(claimed / 16, claimed / 16 - 1000001,
                                                               idx.dataPos + claimed));
        }
    }
}
