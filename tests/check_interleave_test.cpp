// The interleave test on index entries written by hand and on the ffmpeg
// sample files.
#include "CheckHelpers.h"
#include "TestPaths.h"
#include "checks/InterleaveTest.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// One data chunk of the 'movi' list: its code, its data length, and for a
// subtitle chunk the start time of its packet.
struct Chunk {
    std::string code;
    uint32_t length = 0;
    uint32_t startMs = 0;
};

Chunk dc() { return {"00dc", 101}; }
Chunk wb(uint32_t bytes) { return {"01wb", bytes}; }
Chunk sb(uint32_t startMs, const char* code = "02sb") { return {code, 0, startMs}; }

// Video at 25 fps (track 0), audio as bytes at 16000 a second, dwScale 1
// (track 1), a subtitle track (2); the 'movi' list holds the chunks, the
// index is made from it.
std::vector<fx::Item> parts(const std::vector<Chunk>& chunks, fx::Stream video = fx::xvidVideo(),
                            fx::Stream audio = fx::mp3ByteStream()) {
    std::vector<fx::Item> movi;
    for (const Chunk& c : chunks) {
        if (c.code.find("sb") != std::string::npos) {
            fx::SubtitlePacket p;
            p.startMs = c.startMs;
            p.endMs = c.startMs + 800;
            movi.push_back(fx::data(c.code, fx::subtitlePacket(p)));
        } else {
            movi.push_back(fx::data(c.code, c.length));
        }
    }
    fx::Item hdrl = fx::list("hdrl", {fx::avih(), fx::strl(video), fx::strl(audio), fx::strl(fx::subtitleTrack())});
    return {hdrl, fx::list("movi", movi), fx::idx1().label("idx")};
}

fx::Image titleOf(const std::vector<Chunk>& chunks, fx::Stream video = fx::xvidVideo(),
                  fx::Stream audio = fx::mp3ByteStream()) {
    return fx::assemble(fx::riff("AVI ", parts(chunks, std::move(video), std::move(audio))));
}

fx::Image menuOf(const std::vector<Chunk>& chunks) {
    return fx::assemble(fx::menuRiff({fx::mrif("AVI ", parts(chunks))}));
}

Records run(const fx::Image& img) { return runOn(new InterleaveTest(), writeScratch(img.bytes)); }

// The file position of index entry n.
std::wstring entryAt(const fx::Image& img, uint32_t n) {
    uint64_t pos = img.at("idx").dataPos + 16ull * n;
    return zkv::formatW(L"0x%I64x(%I64i)", pos, pos);
}

std::vector<Chunk> repeat(std::vector<Chunk> chunks, const std::vector<Chunk>& more, int times) {
    for (int i = 0; i < times; ++i) chunks.insert(chunks.end(), more.begin(), more.end());
    return chunks;
}

}  // namespace

TEST(InterleaveTest, NoIndex) {
    Records r = run(fx::assemble(streamsTitle("VA")));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39001});
    EXPECT_EQ(r.list[0].getMessage(), L"No indexes in this title. Riff Offset(0x0)");
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(InterleaveTest, SubtitlesBetweenVideoChunks) {
    // Each subtitle starts at the video time it is stored at.
    const std::vector<Chunk> two = {dc(), sb(40), sb(40), dc()};
    Records r = run(titleOf(two));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39006});
    EXPECT_EQ(r.list[0].getMessage(), L"2 subs between video chunks. Offset " + entryAt(titleOf(two), 3));
    // A menu AVI is not judged for it.
    EXPECT_TRUE(run(menuOf(two)).passed());
    EXPECT_TRUE(run(titleOf({dc(), sb(40), dc(), sb(80), dc()})).passed());
    // Subtitles after the last video chunk are not judged.
    EXPECT_TRUE(run(titleOf({dc(), sb(40), sb(40)})).passed());
    // One per track: two tracks between the same video chunks pass.
    EXPECT_TRUE(run(titleOf({dc(), sb(40), sb(40, "03sb"), dc()})).passed());
    // Passed-over entries keep their numbers: an audio entry of track -1 and
    // a video entry of a track without a stream header.
    const std::vector<Chunk> skipped = {dc(), {"-1wb", 640}, {"05dc", 10}, sb(40), sb(40), dc()};
    Records s = run(titleOf(skipped));
    ASSERT_EQ(s.findingCodes(), std::vector<int>{39006});
    EXPECT_EQ(s.list[0].getMessage(), L"2 subs between video chunks. Offset " + entryAt(titleOf(skipped), 5));
}

TEST(InterleaveTest, AudioToVideoRatio) {
    // 640 bytes at 16000 a second: 0.04 s per 0.04 s frame.
    EXPECT_TRUE(run(titleOf(repeat({dc()}, {wb(640), dc()}, 4))).passed());
    // 400 bytes: 0.025 s, a ratio of 1.6 (no more than 10 entries, so no audio lead check).
    fx::Image img = titleOf(repeat({dc()}, {wb(400), dc()}, 4));
    Records r = run(img);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39005});
    EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(L"Interleave Ratio should be 1.0 is 1.600000. Index Offset(0x%x)",
                                                   static_cast<uint32_t>(img.at("idx").dataPos)));
    // Audio before the first video chunk is not counted; a menu AVI is judged.
    EXPECT_TRUE(run(titleOf(repeat({wb(100), dc()}, {wb(640), dc()}, 4))).passed());
    EXPECT_EQ(run(menuOf(repeat({dc()}, {wb(400), dc()}, 4))).findingCodes(), std::vector<int>{39005});
    // Without audio there is no ratio, and no audio to lag.
    EXPECT_TRUE(run(titleOf(repeat({}, {dc()}, 20))).passed());
}

TEST(InterleaveTest, RatioBoundsAreInside) {
    // Durations that binary fractions hold exactly, so that each ratio is the
    // double nearest its decimal value: audio at 1024 bytes a second, 80
    // bytes (0.078125 s) between two frames of 1/16 s (0.8) or 3/32 s (1.2).
    fx::Stream audio = fx::mp3ByteStream();
    audio.header.dwScale = 1;
    audio.header.dwRate = 1024;
    auto videoOf = [](uint32_t scale, uint32_t rate) {
        fx::Stream v = fx::xvidVideo();
        v.header.dwScale = scale;
        v.header.dwRate = rate;
        return v;
    };
    struct Case {
        const char* what;
        uint32_t scale, rate, bytes;
        const char* mean;  // nullptr: passes
    };
    const Case cases[] = {
        {"0.8", 1, 16, 80, nullptr},
        {"1.2", 3, 32, 80, nullptr},
        {"just below 0.8", 1, 16, 81, "0.790123"},
        {"just above 1.2", 3, 32, 79, "1.215190"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Image img = titleOf(repeat({dc()}, {wb(c.bytes), dc()}, 2), videoOf(c.scale, c.rate), audio);
        Records r = run(img);
        if (!c.mean) {
            EXPECT_TRUE(r.passed());
            EXPECT_TRUE(r.findingCodes().empty());
            continue;
        }
        ASSERT_EQ(r.findingCodes(), std::vector<int>{39005});
        EXPECT_EQ(r.list[0].getMessage(),
                  zkv::formatW(L"Interleave Ratio should be 1.0 is %S. Index Offset(0x%x)", std::string(c.mean),
                               static_cast<uint32_t>(img.at("idx").dataPos)));
    }
}

TEST(InterleaveTest, SubtitleLead) {
    const std::vector<Chunk> five = {dc(), dc(), dc(), dc(), dc()};  // 0.2 s of video
    auto with = [&](uint32_t startMs) {
        std::vector<Chunk> c = five;
        c.push_back(sb(startMs));
        c.push_back(dc());
        return c;
    };
    EXPECT_TRUE(run(titleOf(with(200))).passed());
    EXPECT_TRUE(run(titleOf(with(400))).passed());  // 0.2 s ahead
    EXPECT_TRUE(run(titleOf(with(0))).passed());    // behind by 0.2 s
    // The limit lies at 0.58 s ahead.
    EXPECT_TRUE(run(titleOf(with(779))).passed());
    fx::Image past = titleOf(with(781));
    Records p = run(past);
    ASSERT_EQ(p.findingCodes(), std::vector<int>{39008});
    EXPECT_EQ(p.list[0].getMessage(),
              L"Subtitle is interleaved incorrect lead time is 0.581000 not .5 secs. Index Offset " + entryAt(past, 5));
    fx::Image img = titleOf(with(800));             // 0.6 s ahead
    Records r = run(img);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39008});
    EXPECT_EQ(r.list[0].getMessage(),
              L"Subtitle is interleaved incorrect lead time is 0.600000 not .5 secs. Index Offset " + entryAt(img, 5));
    // A menu AVI is not judged for it.
    EXPECT_TRUE(run(menuOf(with(800))).passed());
    // At most 21 records per index.
    EXPECT_EQ(run(titleOf(repeat({}, {dc(), sb(5000)}, 30))).findingCodes(), std::vector<int>(21, 39008));
}

TEST(InterleaveTest, AudioLeading) {
    // 800 bytes: 0.05 s of audio, then three frames: the third starts at
    // 0.08 s, after the audio's end. Ten more entries at the end are not judged.
    std::vector<Chunk> behind = repeat({wb(800), dc(), dc(), dc()}, {dc()}, 10);
    fx::Image img = titleOf(behind);
    Records r = run(img);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39007});
    EXPECT_EQ(r.list[0].getMessage(), L"Audio does not lead video audio behind by 0.070000 seconds. Offset " +
                                          entryAt(img, 3));
    EXPECT_EQ(run(menuOf(behind)).findingCodes(), std::vector<int>{39007});
    // Ten entries or fewer: nothing is judged.
    EXPECT_TRUE(run(titleOf(repeat({wb(800)}, {dc()}, 9))).passed());
    // Entries that are not timed (a code of no stream type, a second code
    // of the video track) are not among the last ten: with nine frames
    // behind the late one it is one of them, with ten it is judged.
    const std::vector<Chunk> untimed = {{"01tx", 10}, {"00db", 10}};
    std::vector<Chunk> nine = repeat({wb(800), dc(), dc(), dc()}, {dc()}, 9);
    nine.insert(nine.end(), untimed.begin(), untimed.end());
    EXPECT_TRUE(run(titleOf(nine)).passed());
    std::vector<Chunk> ten = behind;
    ten.insert(ten.end(), untimed.begin(), untimed.end());
    EXPECT_EQ(run(titleOf(ten)).findingCodes(), std::vector<int>{39007});
    // At most 11 records per index.
    EXPECT_EQ(run(titleOf(repeat({wb(800)}, {dc()}, 40))).findingCodes(), std::vector<int>(11, 39007));
}

TEST(InterleaveTest, AudioStoredAfterAllTheVideo) {
    // Audio that takes its time only after the last video entry judged is
    // judged at that entry: its frame starts after the audio's time (0). The
    // 640-byte chunks play 0.04 s each.
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<int> codes;
        uint32_t at = 0;               // the video entry the record names
        const char* behind = nullptr;  // by how much
        bool menu = false;             // in a menu AVI, else in a title
    };
    auto after = [](int frames, int audio, std::vector<Chunk> head = {}) {
        return repeat(repeat(std::move(head), {dc()}, frames), {wb(640)}, audio);
    };
    const Case cases[] = {
        // 50 frames (2 s), then 84 chunks of audio: 74 of them judged.
        {"50 frames, then 84 audio chunks", after(50, 84), {39007}, 49, "2.000000"},
        {"in a menu AVI as well", after(50, 84), {39007}, 49, "2.000000", true},
        // The last ten entries are never judged.
        {"10 audio chunks after the video", after(50, 10), {}},
        {"11 audio chunks after the video", after(50, 11), {39007}, 49, "2.000000"},
        // One frame starts at 0: audio at 0 is not behind it.
        {"one frame, then audio", after(1, 20), {}},
        {"two frames, then audio", after(2, 20), {39007}, 1, "0.080000"},
        // Audio chunks of no bytes between the frames give the track no time.
        {"empty audio chunks, then audio", after(0, 20, repeat({dc()}, {wb(0), dc()}, 49)), {39007}, 98, "2.000000"},
        // Audio interleaved, then the usual few chunks behind the last frame.
        {"interleaved with a tail", repeat(repeat({dc()}, {wb(640), dc()}, 20), {wb(640)}, 12), {}},
        // Audio that started before the last frame is judged as always: 0.04 s
        // of it, then 5 frames, of which the last three start after 0.04 s;
        // the audio after them adds no record.
        {"started early", after(5, 20, {wb(640)}), std::vector<int>(3, 39007), 3, "0.080000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Image img = c.menu ? menuOf(c.chunks) : titleOf(c.chunks);
        Records r = run(img);
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
        if (c.codes.empty() || r.findingCodes() != c.codes) continue;
        EXPECT_EQ(r.list[0].getMessage(),
                  zkv::formatW(L"Audio does not lead video audio behind by %S seconds. Offset ", c.behind) +
                      entryAt(img, c.at));
    }
}

TEST(InterleaveTest, CodesWithTwoTypesHaveOneKind) {
    // A code is video ("dc"), else audio ("wb"), else subtitle ("sb"), and
    // every check takes it as that one kind. Its track is 0: the characters
    // after a leading type are not digits.
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<int> codes;
        uint32_t at = 0;             // the entry the record names
        const char* behind = nullptr;  // 39007: by how much
    };
    auto third = [](const char* code) { return repeat({wb(800), dc(), dc(), {code, 101}}, {dc()}, 10); };
    const Case cases[] = {
        // Video: a video entry between the two subtitles of track 2.
        {"sbdc", {dc(), sb(40), {"sbdc", 101}, sb(80), dc()}, {}},
        {"dcsb", {dc(), sb(40), {"dcsb", 101}, sb(80), dc()}, {}},
        {"02sb as the control", {dc(), sb(40), sb(40), dc()}, {39006}, 3},
        // Audio before the first video entry: not a subtitle, and not counted.
        {"wbsb", {{"wbsb", 640}, dc(), dc()}, {}},
        {"sbwb", {{"sbwb", 640}, dc(), dc()}, {}},
        // Video: the third frame starts at 0.08 s, after the 0.05 s of audio.
        {"dcwb", third("dcwb"), {39007}, 3, "0.070000"},
        {"wbdc", third("wbdc"), {39007}, 3, "0.070000"},
        {"00dc as the control", third("00dc"), {39007}, 3, "0.070000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Image img = titleOf(c.chunks);
        Records r = run(img);
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
        if (c.codes.empty() || r.findingCodes() != c.codes) continue;
        if (c.behind)
            EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(L"Audio does not lead video audio behind by %S seconds. Offset ",
                                                           c.behind) +
                                                  entryAt(img, c.at));
        else
            EXPECT_EQ(r.list[0].getMessage(), L"2 subs between video chunks. Offset " + entryAt(img, c.at));
    }
}

TEST(InterleaveTest, ZeroRateNeverMatches) {
    // A video stream whose dwRate is 0 never advances: its frames last for
    // ever, so no audio keeps up with it.
    fx::Stream video = fx::xvidVideo();
    video.header.dwRate = 0;
    Records r = run(titleOf(repeat({dc()}, {wb(640), dc()}, 4), video));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39005});
    EXPECT_EQ(r.list[0].getMessage().substr(0, 38), L"Interleave Ratio should be 1.0 is inf.");
}

TEST(InterleaveTest, IndexWithoutStreamHeaders) {
    fx::Item riff = fx::riff("AVI ", {fx::list("hdrl", {fx::avih()}), fx::list("movi", {fx::data("00dc", 4)}), fx::idx1()});
    Records r = run(fx::assemble(riff));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39003});
    EXPECT_EQ(r.list[0].getMessage(), L"Zero stream headers.");
}

TEST(InterleaveTest, FfmpegSamples) {
    // ffmpeg stores audio by time stamp. MP3: one 24 ms frame per chunk
    // (dwScale 3, dwRate 125): ratios average 1.105442 and pass, but the audio
    // falls behind the video. AC-3 (nBlockAlign 3840) counts as bytes: each
    // 768-byte chunk plays 768 x 4/125 s, a ratio of about 0.0014.
    struct Lead {
        const char* amount;
        uint32_t position;
    };
    const Lead mp3Lead[] = {{"0.048000", 138906}, {"0.056000", 138986}, {"0.048000", 139034}, {"0.040000", 139082},
                            {"0.056000", 139114}, {"0.048000", 139162}, {"0.056000", 139242}, {"0.048000", 139290},
                            {"0.056000", 139370}, {"0.048000", 139418}, {"0.056000", 139498}};
    const Lead bothLead[] = {{"0.048000", 192080}, {"0.056000", 192192}, {"0.048000", 192256}, {"0.040000", 192336},
                             {"0.056000", 192384}, {"0.048000", 192448}, {"0.056000", 192576}, {"0.048000", 192640},
                             {"0.056000", 192752}, {"0.048000", 192832}, {"0.056000", 192944}};
    auto leadText = [](const Lead& l) {
        return zkv::formatW(L"Audio does not lead video audio behind by %S seconds. Offset 0x%x(%u)", l.amount,
                            l.position, l.position);
    };

    Records mp3 = runOn(new InterleaveTest(), testDataPath("xvid-mp3.avi"));
    ASSERT_EQ(mp3.findingCodes(), std::vector<int>(11, 39007));
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(mp3.list[i].getMessage(), leadText(mp3Lead[i]));

    Records ac3 = runOn(new InterleaveTest(), testDataPath("xvid-ac3.avi"));
    ASSERT_EQ(ac3.findingCodes(), std::vector<int>{39005});
    EXPECT_EQ(ac3.list[0].getMessage(), L"Interleave Ratio should be 1.0 is 0.001419. Index Offset(0x37310)");

    Records both = runOn(new InterleaveTest(), testDataPath("xvid-mp3-ac3.avi"));
    std::vector<int> codes{39005};
    codes.insert(codes.end(), 11, 39007);
    ASSERT_EQ(both.findingCodes(), codes);
    EXPECT_EQ(both.list[0].getMessage(), L"Interleave Ratio should be 1.0 is 0.001412. Index Offset(0x2edd0)");
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(both.list[i + 1].getMessage(), leadText(bothLead[i]));
}
