// Video and audio stream lengths against the index, audio rates against the
// audio format.
#include "CheckHelpers.h"
#include "checks/StreamLengthTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Each title gets 20 frames, the number that the declared video length and the "00dc" entries of
// the index are both measured against below.
fx::TitleSpec specWith(std::vector<fx::Stream> audio, const std::string& label = "") {
    fx::TitleSpec spec;
    spec.frames = 20;
    spec.audio = std::move(audio);
    spec.labelPrefix = label;
    return spec;
}

// The change runs on the finished title just before it is turned into a RIFF. It can therefore
// alter a header or the index alone and put the two at odds. A null change leaves the title
// consistent.
fx::Item titleRiff(std::vector<fx::Stream> audio, const std::function<void(fx::Title&)>& change = nullptr,
                   const std::string& label = "") {
    fx::Title t = fx::title(specWith(std::move(audio), label));
    if (change) change(t);
    return t.riff();
}

// Reduces a run to its finding codes. A run that passes gives an empty vector, which is why
// passing cases expect {}.
template <class Test>
std::vector<int> codesOf(std::vector<fx::Item> items) {
    return run<Test>(items).findingCodes();
}

}  // namespace

TEST(VideoLengthTest, LengthAgainstVideoEntries) {
    struct Case {
        const char* name;
        std::function<void(fx::Title&)> change;
        std::vector<int> codes;
    };
    // An unchanged title has a declared length of 20 and 20 video entries. "One frame more" makes
    // that 21 against 20, and "one entry less" makes it 20 against 19. Both directions give the
    // same code.
    const Case cases[] = {
        {"as written", nullptr, {}},
        {"one frame more", [](fx::Title& t) { t.streams[0].header.dwLength += 1; }, {33003}},
        {"one entry less", [](fx::Title& t) { t.idx1.edit([](fx::IndexEntries& e) { e.pop_back(); }); }, {33003}},
        {"type first codes", [](fx::Title& t) { t.idx1.typeFirstCodes(); }, {}},
        // Only "00dc" and "dc00" count, exactly.
        {"upper case", [](fx::Title& t) {
             // The number of entries stays the same but one no longer matches, so 19 entries are
             // counted against a declared 20.
             t.idx1.edit([](fx::IndexEntries& e) { std::memcpy(e.back().ckid, "00DC", 4); });
         }, {33003}},
        {"other track", [](fx::Title& t) {
             t.idx1.edit([](fx::IndexEntries& e) { std::memcpy(e.back().ckid, "01dc", 4); });
         }, {33003}},
        // The first stream header is taken, whatever its type.
        {"audio first", [](fx::Title& t) { std::swap(t.streams[0], t.streams[1]); }, {33003}},
        {"no index", [](fx::Title& t) { t.idx1 = fx::junk(4); }, {33002}},
        {"two indexes", [](fx::Title& t) { t.extra.push_back(fx::idx1()); }, {33002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = run<VideoLengthTest>(std::vector<fx::Item>{titleRiff({fx::mp3Audio()}, c.change)});
        EXPECT_EQ(r.findingCodes(), c.codes);
        // Ties the verdict to the codes, so a finding can't be recorded while the test still
        // counts as passed.
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}

TEST(VideoLengthTest, MessagesAndEveryRiff) {
    fx::TitleSpec menu = fx::menuAviSpec();
    fx::Title m = fx::title(menu);
    // The menu title has its own length, and 3 is made wrong for it, so the titles inside a menu
    // RIFF must be looked at too.
    m.streams[0].header.dwLength = 3;
    fx::Item noIndex = titleRiff({}, [](fx::Title& t) { t.idx1 = fx::junk(4); });
    fx::Item twoIndexes = titleRiff({}, [](fx::Title& t) { t.extra.push_back(fx::idx1()); });
    // This RIFF has neither stream headers nor an index, yet only 33001 is expected for it. The
    // missing headers are reported instead of the missing index, not along with it.
    fx::Item noHeaders = fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})});
    Records r = run<VideoLengthTest>(std::vector<fx::Item>{noIndex, fx::menuRiff({m.mrif()}), twoIndexes, noHeaders});
    // The records don't follow the order of the items. The menu RIFF stands second in the file,
    // but the finding for its title, 33003, comes after those of all three AVI RIFFs.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{33002, 33002, 33001, 33003}));
    // A title without an index is told "More than one index in title." too.
    EXPECT_EQ(r.list[0].getMessage(), L"More than one index in title.");
    EXPECT_EQ(r.list[1].getMessage(), L"More than one index in title.");
    EXPECT_EQ(r.list[2].getMessage(), L"Zero stream headers.");
    EXPECT_EQ(r.list[3].getMessage(), L"Video's dwLength parameter is incorrect.");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(VideoLengthTest, IndexRunningPastTheFileIsReadToTheFileEnd) {
    fx::Title t = fx::title(specWith({fx::mp3Audio()}));
    fx::Image image = fx::assemble(t.riff());
    // The index stands last: its size and the RIFF's claim nearly 4 GB more than the file.
    const uint32_t huge = 0xF0000000u;
    image.setSize("idx1", huge);
    // The RIFF must grow with the index, or the index would overrun its parent. If the index data
    // began 1000 bytes into the RIFF's data, the RIFF would claim 1000 + 0xF0000000 bytes. The sum
    // fits 32 bits as long as that distance stays below 0x10000000.
    image.setSize("riff", static_cast<uint32_t>(image.at("idx1").dataPos - image.at("riff").dataPos) + huge);
    // The entries really present must still be counted in full, since a length comparison that saw
    // too few or too many would fail here.
    EXPECT_TRUE(run<VideoLengthTest>(image.bytes).passed());
    EXPECT_TRUE(run<AudioLengthTest>(image.bytes).passed());
}

TEST(AudioLengthTest, LengthAgainstAudioEntries) {
    struct Case {
        const char* name;
        std::vector<fx::Stream> audio;
        std::function<void(fx::Title&)> change;
        std::vector<int> codes;
    };
    // What dwLength means depends on the stream: MPEG audio in chunks declares a number of index
    // entries, a byte stream the sum of their dwChunkLength. A stream that no entry names isn't
    // compared at all, so the type first case passes although its header still declares a length.
    const Case cases[] = {
        {"MPEG audio counts chunks", {fx::mp3Audio()}, nullptr, {}},
        {"byte stream sums lengths", {fx::ac3Audio()}, nullptr, {}},
        {"MPEG as a byte stream", {fx::mp3ByteStream()}, nullptr, {}},
        {"two tracks", {fx::mp3Audio(), fx::ac3Audio()}, nullptr, {}},
        {"one chunk more declared", {fx::mp3Audio()}, [](fx::Title& t) { t.streams[1].header.dwLength += 1; }, {34005}},
        {"one byte more declared", {fx::ac3Audio()}, [](fx::Title& t) { t.streams[1].header.dwLength += 1; }, {34005}},
        {"both tracks wrong", {fx::mp3Audio(), fx::ac3Audio()}, [](fx::Title& t) {
             // One track declares too much and the other too little. Within a single title each
             // wrong track gets its own finding.
             t.streams[1].header.dwLength += 1;
             t.streams[2].header.dwLength -= 1;
         }, {34005, 34005}},
        {"type first audio ids are not audio entries", {fx::mp3Audio()}, [](fx::Title& t) { t.idx1.typeFirstCodes(); }, {}},
        {"upper-case WB is not an audio entry", {fx::mp3Audio()}, [](fx::Title& t) {
             // If case were ignored, this entry would add one chunk to stream 1 and the length
             // would no longer match.
             t.idx1.edit([](fx::IndexEntries& e) { e.push_back(fx::entry("01WB", 0x10, 4, 1152)); });
         }, {}},
        {"no audio", {}, nullptr, {}},
        {"no index", {fx::mp3Audio()}, [](fx::Title& t) { t.idx1 = fx::junk(4); }, {34003}},
        {"two indexes", {fx::mp3Audio()}, [](fx::Title& t) { t.extra.push_back(fx::idx1()); }, {34003}},
        // Stream 5 has no header: reported for every such entry, no length compared.
        {"bad track", {fx::mp3Audio()}, [](fx::Title& t) {
             // The wrong length would give 34005 by itself. That only 34004 is expected shows that
             // the comparison was skipped.
             t.streams[1].header.dwLength += 1;
             t.idx1.edit([](fx::IndexEntries& e) {
                 std::memcpy(e[0].ckid, "05wb", 4);
                 std::memcpy(e[1].ckid, "05wb", 4);
             });
         }, {34004, 34004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codesOf<AudioLengthTest>({titleRiff(c.audio, c.change)}), c.codes);
    }
}

TEST(AudioLengthTest, NoComparisonAfterAFailure) {
    // Stream 0 is the video, so stream 1 is the first audio track.
    auto wrong = [](fx::Title& t) { t.streams[1].header.dwLength += 1; };
    fx::Item badTrack = titleRiff({fx::mp3Audio()}, [](fx::Title& t) {
        t.idx1.edit([](fx::IndexEntries& e) { std::memcpy(e[0].ckid, "05wb", 4); });
    });
    // The first title's bad track also keeps the second title's wrong length from being reported:
    // the failure carries over from one RIFF to the next.
    EXPECT_EQ(codesOf<AudioLengthTest>({badTrack, titleRiff({fx::mp3Audio()}, wrong, "b")}), std::vector<int>{34004});
    // A wrong length has the same effect, so two wrong titles give one 34005. Compare the case
    // with both tracks wrong, where two findings come from one title: the stop takes effect
    // between titles.
    EXPECT_EQ(codesOf<AudioLengthTest>({titleRiff({fx::mp3Audio()}, wrong), titleRiff({fx::mp3Audio()}, wrong, "b")}),
              std::vector<int>{34005});
    fx::Item noIndex = titleRiff({fx::mp3Audio()}, [](fx::Title& t) { t.idx1 = fx::junk(4); });
    EXPECT_EQ(codesOf<AudioLengthTest>({noIndex, titleRiff({fx::mp3Audio()}, wrong, "b")}), std::vector<int>{34003});
}

TEST(AudioLengthTest, TrackWithoutFormatIsABadTrack) {
    // The audio strf turned into a JUNK chunk: stream 1 has a header but no format.
    fx::Image image = fx::assemble(titleRiff({fx::mp3Audio()}));
    // Only the four id bytes are overwritten. Sizes and offsets stay as they were, so the rest of
    // the file reads as before and the format is all that goes missing.
    fx::putFourcc(image.bytes, image.at("strf1").idPos, "JUNK");
    Records r = run<AudioLengthTest>(image.bytes);
    ASSERT_FALSE(r.list.empty());
    // The number of records is left open; what matters is that there is at least one and that none
    // has another code, such as a length finding.
    for (const ZKVError& e : r.list) {
        EXPECT_EQ(e.getCode(), 34004);
        EXPECT_EQ(e.getMessage(), L"Ran across a bad chunk track id.");
    }
}

TEST(AudioLengthTest, ChunkLengthsDoNotWrap) {
    // Two entries' lengths changed so that, read as signed 32-bit values, they
    // still add up to the declared byte count.
    fx::Item t = titleRiff({fx::ac3Audio()}, [](fx::Title& title) {
        title.idx1.edit([](fx::IndexEntries& e) {
            std::vector<AviIndexEntry*> audio;
            for (AviIndexEntry& x : e)
                if (std::memcmp(x.ckid, "01wb", 4) == 0) audio.push_back(&x);
            // The first entry must be changed before the second, because it reads the second's old
            // length. With lengths 100 and 200 they become 301 and 0xFFFFFFFF. Read as signed
            // values these are 301 and -1, which add up to the old 300, while the true sum is
            // 4294967596.
            audio[0]->dwChunkLength += audio[1]->dwChunkLength + 1;
            audio[1]->dwChunkLength = 0xFFFFFFFFu;
        });
    });
    EXPECT_EQ(codesOf<AudioLengthTest>({t}), std::vector<int>{34005});
}

TEST(AudioLengthTest, StreamsMissing) {
    // The first RIFF has no stream at all. The second has a stream header without a format, so it
    // gets past the first check and fails the next.
    Records r = run<AudioLengthTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})}),
                                                           fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::list("strl", {fx::strh(fx::mp3Audio().header)})})})});
    // Unlike the failures in NoComparisonAfterAFailure, missing stream headers in one RIFF don't
    // keep the next RIFF from being examined.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{34001, 34002}));
    EXPECT_EQ(r.list[0].getMessage(), L"Zero stream headers");
    EXPECT_EQ(r.list[1].getMessage(), L"Zero format headers.");
    Records i = run<AudioLengthTest>(std::vector<fx::Item>{titleRiff({fx::mp3Audio()}, [](fx::Title& t) { t.idx1 = fx::junk(4); })});
    EXPECT_EQ(i.only().getCode(), 34003);
    EXPECT_EQ(i.only().getMessage(), L"More than one index in title.");
    Records two = run<AudioLengthTest>(
        std::vector<fx::Item>{titleRiff({fx::mp3Audio()}, [](fx::Title& t) { t.extra.push_back(fx::idx1()); })});
    EXPECT_EQ(two.only().getCode(), 34003);
    EXPECT_EQ(two.only().getMessage(), L"More than one index in title.");
}

namespace {

// All rate cases start from the same MP3 stream and differ in these five fields only. The block
// align picks the formula: with 1 or 4 the rate is held against the average bytes, with 576 or
// 1152 against samples per block. The two cases with every other field 0 differ in nothing else.
fx::Stream audioRate(uint32_t rate, uint32_t scale, uint32_t samplesPerSec, uint16_t blockAlign, uint32_t avgBytes) {
    fx::Stream s = fx::mp3Audio();
    s.header.dwRate = rate;
    s.header.dwScale = scale;
    s.audio.nSamplesPerSec = samplesPerSec;
    s.audio.nBlockAlign = blockAlign;
    s.audio.nAvgBytesPerSec = avgBytes;
    return s;
}

// Builds a RIFF with headers only, as the rate test needs neither media data nor an index. The
// RIFF comes first in the file, hence offset 0x0 in the messages.
std::vector<fx::Item> titleOf(const std::vector<fx::Stream>& streams) {
    std::vector<fx::Item> items{fx::avih()};
    for (const fx::Stream& s : streams) items.push_back(fx::strl(s));
    return {fx::riff("AVI ", {fx::list("hdrl", std::move(items))})};
}

}  // namespace

TEST(AudioRateTest, RateOverScale) {
    struct Case {
        const char* name;
        fx::Stream audio;
        const wchar_t* message;  // none: passes
    };
    // The ratios are compared, not the fields: 125/3 equals both 24000/576 and 48000/1152, about
    // 41.67, and 48000/2 equals 24000 bytes per second. A scale of 0 fails even where both sides
    // are 0, so it never counts as a match.
    const Case cases[] = {
        {"MPEG frames", audioRate(24000, 1152, 24000, 1152, 16000), nullptr},
        {"MPEG frames 576", audioRate(125, 3, 24000, 576, 0), nullptr},
        {"MPEG at 48 kHz", audioRate(125, 3, 48000, 1152, 16000), nullptr},
        {"bytes", audioRate(500, 1, 0, 1, 500), nullptr},
        {"bytes scaled", audioRate(48000, 2, 0, 4, 24000), nullptr},
        {"MPEG wrong", audioRate(24000, 1152, 48000, 1152, 0),
         L"Audio's rate(24000)/scale(1152) != nSamplesPerSec(48000)/nBlockAlign(1152). Riff Offset(0x0)"},
        {"bytes wrong", audioRate(500, 1, 0, 1, 501),
         L"Audio's rate(500)/scale(1) != nAvgBytesPerSec(501). Riff Offset(0x0)"},
        {"scale 0", audioRate(500, 0, 0, 1, 500), L"Audio's rate(500)/scale(0) != nAvgBytesPerSec(500). Riff Offset(0x0)"},
        {"scale 0, rate 0", audioRate(0, 0, 0, 1, 0), L"Audio's rate(0)/scale(0) != nAvgBytesPerSec(0). Riff Offset(0x0)"},
        {"MPEG scale 0", audioRate(0, 0, 0, 1152, 0),
         L"Audio's rate(0)/scale(0) != nSamplesPerSec(0)/nBlockAlign(1152). Riff Offset(0x0)"},
        // The 32-bit fields print as signed decimals.
        {"rate above 2^31", audioRate(0x80000000u, 1, 0, 1, 0xFFFFFFFFu),
         L"Audio's rate(-2147483648)/scale(1) != nAvgBytesPerSec(-1). Riff Offset(0x0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = run<AudioRateTest>(titleOf({fx::xvidVideo(), c.audio}));
        if (!c.message) {
            EXPECT_TRUE(r.passed());
            // A pass leaves a record of its own, so the list holds one entry rather than none.
            EXPECT_EQ(r.list.size(), 1u);
        } else {
            EXPECT_EQ(r.only().getCode(), 35004);
            EXPECT_EQ(r.only().getMessage(), c.message);
            EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
        }
    }
}

TEST(AudioRateTest, EveryAudioStreamOfTheFile) {
    std::vector<fx::Item> items = titleOf({fx::xvidVideo(), audioRate(500, 1, 0, 1, 500)});
    // The first RIFF is correct and the second has two wrong streams. Both are reported, so a
    // finding here doesn't end the search as it does between titles in the length test.
    items.push_back(titleOf({fx::xvidVideo(), audioRate(500, 1, 0, 1, 400), audioRate(7, 1, 0, 1, 8)}).front());
    EXPECT_EQ(codesOf<AudioRateTest>(items), (std::vector<int>{35004, 35004}));
    // Video streams are not looked at, whatever their rates.
    fx::Stream odd = fx::xvidVideo();
    // A scale of 0 would fail an audio stream. This title also shows that having no audio is no
    // finding as long as some stream exists.
    odd.header.dwScale = 0;
    EXPECT_TRUE(run<AudioRateTest>(titleOf({odd})).passed());
}

TEST(AudioRateTest, StreamCounts) {
    std::vector<fx::Item> none{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})};
    // With no streams, both counts are 0 and therefore equal, so the mismatch code 35003 is not
    // expected.
    EXPECT_EQ(codesOf<AudioRateTest>(none), (std::vector<int>{35001, 35002}));
    std::vector<fx::Item> unpaired{fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::list("strl", {fx::strh(fx::mp3Audio().header)})})})};
    Records r = run<AudioRateTest>(unpaired);
    // One header and no format breaks two rules at once: there are no formats, and 0 differs from
    // 1.
    EXPECT_EQ(r.findingCodes(), (std::vector<int>{35002, 35003}));
    EXPECT_EQ(r.list[1].getMessage(), L"nFormatHeaders(0) != nStreamHeaders(1). Riff Offset(0x0)");
}
