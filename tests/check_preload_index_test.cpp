// Audio stored ahead of the first video chunk, and index entries against the
// data chunks of the 'movi' list.
#include <cstring>

#include "CheckHelpers.h"
#include "checks/PreloadIndexTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// A title of video 0 and audio 1 (MP3 frames unless `ac3`), whose index is
// given by hand: `ids` with their chunk lengths.
struct PreloadCase {
    const char* what;
    bool ac3;
    uint32_t scale, rate;
    std::vector<std::pair<const char*, uint32_t>> entries;
    int code;  // 0: none
    int ms;
};

fx::Image preloadTitle(const PreloadCase& c) {
    fx::TitleSpec spec;
    spec.frames = 3;
    spec.audio = {c.ac3 ? fx::ac3Audio() : fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    t.streams[1].header.dwScale = c.scale;
    t.streams[1].header.dwRate = c.rate;
    fx::IndexEntries entries;
    for (const auto& e : c.entries) entries.push_back(fx::entry(fx::FourCC(std::string(e.first, 4)), 0x10, 4, e.second));
    t.idx1 = fx::idx1(entries).label("idx1");
    return fx::assemble(t.riff());
}

std::vector<std::pair<const char*, uint32_t>> repeat(const char* id, uint32_t length, int n,
                                                     std::vector<std::pair<const char*, uint32_t>> after = {}) {
    std::vector<std::pair<const char*, uint32_t>> v(n, {id, length});
    v.insert(v.end(), after.begin(), after.end());
    return v;
}

// Video and MP3 audio: chunks 0 and 1 audio, chunk 2 the first (key) frame.
fx::Title indexTitle(const std::string& prefix = "", uint32_t frames = 6) {
    fx::TitleSpec spec;
    spec.frames = frames;
    spec.audio = {fx::mp3Audio()};
    spec.labelPrefix = prefix;
    return fx::title(spec);
}

}  // namespace

TEST(AudioPreloadTest, AudioAheadOfTheFirstVideoChunk) {
    const std::pair<const char*, uint32_t> video{"00dc", 100};
    const PreloadCase cases[] = {
        // MPEG audio: chunks x dwScale / dwRate, at most 1.04 s.
        {"39 MPEG frames (1.0188 s)", false, 1152, 44100, repeat("01wb", 384, 39, {video}), 0, 0},
        {"40 MPEG frames (1.0449 s)", false, 1152, 44100, repeat("01wb", 384, 40, {video}), 37007, 1044},
        // Other audio: bytes x dwScale / dwRate, at most 1 s.
        {"24000 bytes at 48000/s", true, 1, 48000, {{"01wb", 24000}, video}, 0, 0},
        {"48000 bytes at 48000/s (exactly 1 s)", true, 1, 48000, {{"01wb", 48000}, video}, 0, 0},
        {"48001 bytes at 48000/s", true, 1, 48000, {{"01wb", 48001}, video}, 37008, 1000},
        {"60000 bytes at 48000/s", true, 1, 48000, {{"01wb", 30000}, {"01wb", 30000}, video}, 37008, 1250},
        {"audio after the first video chunk", true, 1, 48000, {video, {"01wb", 60000}}, 0, 0},
        {"type-first ids", true, 1, 48000, {{"wb01", 60000}, {"dc00", 100}}, 37008, 1250},
        {"no video chunk: the whole index", true, 1, 48000, {{"01wb", 30000}, {"01wb", 30000}}, 37008, 1250},
        // Track 0 is video: never measured.
        {"not an audio track", true, 1, 48000, {{"00wb", 600000}, video}, 0, 0},
        // No slot, or no stream: passed over.
        {"track -1", true, 1, 48000, {{"-1wb", 600000}, video}, 0, 0},
        {"track 99", true, 1, 48000, {{"99wb", 600000}, video}, 0, 0},
        // The byte sum does not wrap at 32 bits: 2^32 bytes.
        {"sum past 2^32", true, 1, 48000, {{"01wb", 0x80000000u}, {"01wb", 0x80000000u}, video}, 37008, 89478485},
        // dwRate 0 cannot be timed: reported, with the largest int.
        {"dwRate 0", true, 1, 0, {{"01wb", 10}, video}, 37008, 2147483647},
        {"dwRate 0, MPEG", false, 1152, 0, {{"01wb", 384}, video}, 37007, 2147483647},
        {"dwRate 0, no bytes", true, 1, 0, {{"01wb", 0}, video}, 0, 0},
    };
    for (const PreloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Image image = preloadTitle(c);
        Records r = run<AudioPreloadTest>(image.bytes);
        // Warnings alone do not fail the test.
        EXPECT_TRUE(r.passed());
        EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
        if (c.code == 0) {
            EXPECT_EQ(r.list.size(), 1u);
            continue;
        }
        ASSERT_EQ(r.list.size(), 2u);
        EXPECT_EQ(r.list[0].getCode(), c.code);
        EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_WARNING);
        const wchar_t* text = c.code == 37007 ? L"Preload Time (%dms)is greater than 1000ms. . Index Offset(0x%X)"
                                              : L"Preload Time (%dms) is greater than 1000ms. . Index Offset(0x%X)";
        EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(text, c.ms, static_cast<uint32_t>(image.at("idx1").dataPos)));
    }
}

TEST(AudioPreloadTest, WholeTitlesWithAudioLead) {
    // The writer's titles store the audio of one frame ahead; a lead of 960 ms
    // more keeps MP3 at 44.1 kHz within 1.04 s, 990 ms does not.
    for (uint32_t lead : {960u, 990u}) {
        SCOPED_TRACE(lead);
        fx::TitleSpec spec;
        spec.frames = 10;
        spec.audio = {fx::mp3Audio()};
        spec.audio[0].header.dwRate = 44100;
        spec.audioLeadMs = lead;
        Records r = run<AudioPreloadTest>(fx::build(fx::title(spec).riff()));
        EXPECT_EQ(r.findingCodes(), lead == 960 ? std::vector<int>{} : std::vector<int>{37007});
        EXPECT_TRUE(r.passed());
    }
}

TEST(AudioPreloadTest, MissingIndexesAndStreamsEndTheTest) {
    Records none = run<AudioPreloadTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})});
    EXPECT_EQ(none.only().getCode(), 37001);
    EXPECT_EQ(none.only().getMessage(), L"Did not find any indexes.");
    EXPECT_EQ(none.result, ERROR_LEVEL_ERROR);

    fx::Item noHeaders = fx::riff("AVI ", {fx::list("hdrl", {fx::avih()}), fx::idx1(fx::IndexEntries{})});
    Records h = run<AudioPreloadTest>(std::vector<fx::Item>{noHeaders, indexTitle().riff()});
    EXPECT_EQ(h.only().getCode(), 37003);
    EXPECT_EQ(h.only().getMessage(), L"Zero stream headers.");

    fx::Item noFormats = fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::list("strl", {fx::strh(fx::mp3Audio().header)})}),
                                           fx::idx1(fx::IndexEntries{})});
    Records f = run<AudioPreloadTest>(std::vector<fx::Item>{noFormats});
    EXPECT_EQ(f.only().getCode(), 37004);
    EXPECT_EQ(f.only().getMessage(), L"Zero format headers.");
    EXPECT_FALSE(f.passed());
}

TEST(IndexValuesTest, EntriesAgainstMoviChunks) {
    struct Case {
        const char* what;
        std::function<void(fx::Title&)> change;
        std::vector<int> codes;
    };
    const Case cases[] = {
        // The writer's video chunks have odd sizes: pad bytes follow them.
        {"valid title", nullptr, {}},
        {"empty chunk", [](fx::Title& t) { t.movi.insert(t.movi.begin() + 1, fx::data("01wb", 0u)); }, {}},
        // Chunks left over after the entries are not examined.
        {"entries run out", [](fx::Title& t) { t.idx1.edit([](fx::IndexEntries& e) { e.resize(3); }); }, {}},
        // An audio chunk and the key frame: both positions differ in all three.
        {"two entries swapped", [](fx::Title& t) {
             t.idx1.edit([](fx::IndexEntries& e) { std::swap(e[1], e[2]); });
         }, {38004, 38005, 38006, 38004, 38005, 38006}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Title t = indexTitle();
        if (c.change) c.change(t);
        Records r = run<IndexValuesTest>(fx::build(t.riff()));
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}

TEST(IndexValuesTest, Messages) {
    fx::Title t = indexTitle();
    ASSERT_EQ(t.movi[1].idCode(), fx::FourCC("01wb"));
    ASSERT_EQ(t.movi[2].idCode(), fx::FourCC("00dc"));
    t.idx1.edit([](fx::IndexEntries& e) { std::swap(e[1], e[2]); });
    fx::Image image = fx::assemble(t.riff());
    Records r = run<IndexValuesTest>(image.bytes);
    ASSERT_EQ(r.list.size(), 6u);
    const fx::Placement& c0 = image.at("chunk1");
    const fx::Placement& c1 = image.at("chunk2");
    uint32_t movi = static_cast<uint32_t>(image.at("movi").dataPos);
    uint32_t rel0 = static_cast<uint32_t>(c0.idPos) - movi, rel1 = static_cast<uint32_t>(c1.idPos) - movi;
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"Movi Chunk offset != Index Chunk offset. (0x%X != 0x%X)", rel0, rel1));
    EXPECT_EQ(r.list[1].getMessage(),
              zkv::formatW(L"Movi Chunk Fourcc != Index Chunk Fourcc (00dc). Movi Chunk Offset(0x%X)",
                           static_cast<uint32_t>(c0.idPos)));
    EXPECT_EQ(r.list[2].getMessage(), L"Chunk Size is incorrect");
    EXPECT_EQ(r.list[3].getMessage(),
              zkv::formatW(L"Movi Chunk offset != Index Chunk offset. (0x%X != 0x%X)", rel1, rel0));
    EXPECT_EQ(r.list[4].getMessage(),
              zkv::formatW(L"Movi Chunk Fourcc != Index Chunk Fourcc (01wb). Movi Chunk Offset(0x%X)",
                           static_cast<uint32_t>(c1.idPos)));
    for (const ZKVError& e : r.list) EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(IndexValuesTest, IndexIgnoringThePadByte) {
    // The first video chunk (chunk 2, odd-sized) is padded; an index that
    // leaves the pad byte out is wrong from the chunk after it on.
    fx::Title t = indexTitle();
    ASSERT_EQ(t.movi[2].payload().size() % 2, 1u);
    t.idx1.edit([](fx::IndexEntries& e) {
        for (size_t i = 3; i < e.size(); ++i) e[i].dwChunkOffset -= 1;
    });
    fx::Image image = fx::assemble(t.riff());
    Records r = run<IndexValuesTest>(image.bytes);
    ASSERT_FALSE(r.list.empty());
    size_t entries = image.at("idx1").dataSize / 16;
    EXPECT_EQ(r.findingCodes(), std::vector<int>(entries - 3, 38004));
}

TEST(IndexValuesTest, OneErrorCountForTheWholeRun) {
    // Every offset of both titles is 2 off: the first index stops after the
    // chunk of its 21st error, the second is compared for its first chunk only.
    fx::Title a = indexTitle("a", 30), b = indexTitle("b", 30);
    a.idx1.shift(2);
    b.idx1.shift(2);
    Records r = run<IndexValuesTest>(std::vector<fx::Item>{a.riff(), b.riff()});
    EXPECT_EQ(r.findingCodes(), std::vector<int>(22, 38004));
    EXPECT_FALSE(r.passed());
}

TEST(IndexValuesTest, MissingIndexOrMovi) {
    Records none = run<IndexValuesTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})});
    EXPECT_EQ(none.only().getCode(), 38001);
    EXPECT_EQ(none.only().getMessage(), L"Did not find any indexes.");
    EXPECT_EQ(none.result, ERROR_LEVEL_ERROR);

    fx::Title t = indexTitle();
    Records noMovi = run<IndexValuesTest>(std::vector<fx::Item>{fx::riff("AVI ", {t.hdrl(), t.idx1}), t.riff()});
    EXPECT_EQ(noMovi.only().getCode(), 38003);
    EXPECT_EQ(noMovi.only().getMessage(), L"No movi list found.");
}

TEST(IndexValuesTest, ChunkRunningPastTheListEndsTheWalk) {
    // The last chunk's size runs past the list and the file: it is compared
    // (its size differs from the entry's) and the walk ends there.
    fx::Title t = indexTitle();
    t.movi.back().size(0xFFFFFF00u);
    Records r = run<IndexValuesTest>(fx::build(t.riff()));
    EXPECT_EQ(r.findingCodes(), std::vector<int>{38006});
}
