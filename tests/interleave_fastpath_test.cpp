// The interleave test walks an index of the common shape (one video track and
// one or two audio tracks of chunks of fixed duration, all with a slot, no
// subtitles judged) by a loop of its own. Here every title runs the test three ways:
// with that loop, with the general walk by code number, and with the plain
// walk of an index without a census; all three must make the same records.
// Some titles have the shape, some just miss it; some report, up to the caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "checks/EntryTables.h"
#include "checks/InterleaveTest.h"
#include "fuzz/CheckHarness.h"
#include "fuzz/SampleFiles.h"

namespace {

struct Record {
    int code, level;
    std::wstring message;
    bool operator==(const Record& o) const { return code == o.code && level == o.level && message == o.message; }
};

struct Run {
    std::vector<Record> records;
    uint64_t fastWalks = 0;  // indexes the common shape's loop walked
};

// One run of the interleave test on a parsed file.
Run runInterleave(ZKVFileObject* root, bool summaries, bool fast) {
    setTableSummaries(summaries);
    setInterleaveFastPaths(fast);
    const uint64_t walksBefore = interleaveFastWalks();
    Run run;
    std::unique_ptr<ZKVTestObject> test(InterleaveTest::create());
    test->setName(L"T");
    test->setSeverity(ERROR_LEVEL_ERROR);
    std::vector<ZKVError*> results;
    run.records.push_back({test->runTest(root, results), 0, L"result"});
    for (ZKVError* e : results) {
        run.records.push_back({e->getCode(), e->getLevel(), e->getMessage()});
        delete e;
    }
    run.fastWalks = interleaveFastWalks() - walksBefore;
    root->checkCache().clear();
    setTableSummaries(true);
    setInterleaveFastPaths(true);
    return run;
}

// The three runs of a file: the common shape's loop allowed, the general
// walk by code number, the walk without a census.
struct Runs {
    Run fast, general, plain;
};

Runs runThreeWays(zkvharness::MemFile& file, const std::vector<uint8_t>& bytes) {
    Runs r;
    if (!file.assign(bytes)) {
        ADD_FAILURE() << "cannot write the file";
        return r;
    }
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
    if (!root) return r;
    (void)root->parse();
    r.fast = runInterleave(root.get(), true, true);
    r.general = runInterleave(root.get(), true, false);
    r.plain = runInterleave(root.get(), false, true);
    return r;
}

int countOf(const std::vector<Record>& records, int code) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.code == code; }));
}

std::string describe(const std::vector<Record>& records) {
    std::string s;
    for (const Record& r : records) s += std::to_string(r.code) + " ";
    return s;
}

// A title of `frames` frames of video and MP3 audio, no subtitles, changed by
// `change` before it is laid out.
std::vector<uint8_t> titleWith(uint32_t frames, const std::function<void(fx::TitleSpec&)>& spec,
                               const std::function<void(fx::Title&)>& change) {
    fx::TitleSpec s = zkvharness::smallTitleSpec();
    s.frames = frames;
    s.subtitles.clear();
    spec(s);
    fx::Title t = fx::title(s);
    change(t);
    return fx::build(t.riff());
}
void noSpec(fx::TitleSpec&) {}
void noChange(fx::Title&) {}

// The audio stream (track 1) made to play at `factor` times its rate: 2
// plays half as long as the video it is stored with.
std::function<void(fx::Title&)> audioRateTimes(uint32_t factor) {
    return [factor](fx::Title& t) { t.streams[1].header.dwRate *= factor; };
}

// The audio streams moved to the given tracks (the first to tracks[0], ...),
// the first made to play half as long when `behind`: streams that hold no
// chunks fill the other tracks.
std::function<void(fx::Title&)> audioOnTracks(std::vector<uint32_t> tracks, bool behind) {
    return [tracks, behind](fx::Title& t) {
        std::vector<fx::Stream> streams(*std::max_element(tracks.begin(), tracks.end()) + 1, fx::mp3Audio());
        streams[0] = t.streams[0];
        std::vector<std::pair<fx::FourCC, fx::FourCC>> ids;
        for (size_t k = 0; k < tracks.size(); ++k) {
            streams[tracks[k]] = t.streams[1 + k];
            ids.emplace_back(fx::streamChunkId(static_cast<uint32_t>(1 + k), fx::StreamKind::Audio),
                             fx::streamChunkId(tracks[k], fx::StreamKind::Audio));
        }
        if (behind) streams[tracks[0]].header.dwRate *= 2;
        t.streams = streams;
        for (fx::Item& chunk : t.movi)
            for (const auto& [from, to] : ids)
                if (chunk.idCode() == from) {
                    chunk.id(to);
                    break;
                }
    };
}
std::function<void(fx::Title&)> audioOnTrack(uint32_t track, bool behind) { return audioOnTracks({track}, behind); }

// An MP3 stream of one chunk per frame (1152 samples at 28800 per second),
// and the stream's rate changed once the chunks are laid out.
std::function<void(fx::TitleSpec&)> oneChunkPerFrame() {
    return [](fx::TitleSpec& s) { s.audio[0].header.dwRate = 28800; };
}
std::function<void(fx::Title&)> audioRate(uint32_t rate) {
    return [rate](fx::Title& t) { t.streams[1].header.dwRate = rate; };
}

// The audio chunks of frames after `frame` left out: the last video entries
// are behind, some of them among the last ten timed entries.
std::function<void(fx::Title&)> audioEndsAfterFrame(uint32_t frame) {
    return [frame](fx::Title& t) {
        std::vector<fx::Item> kept;
        uint32_t frames = 0;
        for (const fx::Item& chunk : t.movi) {
            if (chunk.idCode() == fx::FourCC("00dc")) ++frames;
            if (frames <= frame || chunk.idCode() != fx::FourCC("01wb")) kept.push_back(chunk);
        }
        t.movi = kept;
    };
}

// The audio stored so that before each frame it reaches exactly the frame's
// start where it can (MP3 chunks of 24 ms, frames of 40 ms: every third
// frame), else just past it: whether a frame is behind then turns on how the
// times are rounded.
void audioAtFrameStarts(fx::Title& t) {
    std::vector<fx::Item> video, audio, order;
    for (const fx::Item& chunk : t.movi) (chunk.idCode() == fx::FourCC("00dc") ? video : audio).push_back(chunk);
    size_t j = 0;
    for (size_t k = 0; k < video.size(); ++k) {
        while (j < audio.size() && j * 24 < k * 40) order.push_back(audio[j++]);
        order.push_back(video[k]);
    }
    while (j < audio.size()) order.push_back(audio[j++]);
    t.movi = order;
}

void audioAfterVideo(fx::Title& t) {
    std::stable_partition(t.movi.begin(), t.movi.end(),
                          [](const fx::Item& chunk) { return chunk.idCode() != fx::FourCC("01wb"); });
}
void audioBeforeVideo(fx::Title& t) {
    std::stable_partition(t.movi.begin(), t.movi.end(),
                          [](const fx::Item& chunk) { return chunk.idCode() == fx::FourCC("01wb"); });
}

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t fastWalks;  // the indexes the common shape's loop must walk
    // Records the file must give (code, count); the codes not listed may
    // come any number of times.
    std::vector<std::pair<int, int>> expected;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"video and MP3 audio", titleWith(40, noSpec, noChange), 1, {{39005, 0}, {39007, 0}}});
    // Behind at nearly every frame: the audio lead check stops at 11.
    c.push_back({"audio plays half as long", titleWith(40, noSpec, audioRateTimes(2)), 1, {{39005, 1}, {39007, 11}}});
    c.push_back({"audio plays twice as long", titleWith(40, noSpec, [](fx::Title& t) { t.streams[1].header.dwRate /= 2; }),
                 1, {{39005, 1}, {39007, 0}}});
    c.push_back({"audio rate a tenth high", titleWith(40, noSpec, [](fx::Title& t) {
                     t.streams[1].header.dwRate = t.streams[1].header.dwRate / 10 * 11;
                 }), 1, {}});
    c.push_back({"audio at frame starts", titleWith(60, noSpec, audioAtFrameStarts), 1, {{39005, 0}}});
    // Judged at the last video entry once the walk is done.
    c.push_back({"audio after all video", titleWith(12, noSpec, audioAfterVideo), 1, {{39005, 0}, {39007, 1}}});
    for (uint32_t frame = 14; frame <= 22; ++frame)
        c.push_back({"audio ends after frame " + std::to_string(frame), titleWith(30, noSpec, audioEndsAfterFrame(frame)),
                     1, {}});
    // The last slot of the audio lead check's tables, and the first past it
    // (which only the ratio check counts).
    c.push_back({"audio on track 23", titleWith(30, noSpec, audioOnTrack(23, false)), 1, {{39005, 0}, {39007, 0}}});
    c.push_back({"audio on track 23 behind", titleWith(30, noSpec, audioOnTrack(23, true)), 1, {{39005, 1}, {39007, 11}}});
    c.push_back({"audio on track 24 behind", titleWith(30, noSpec, audioOnTrack(24, true)), 0, {{39005, 1}, {39007, 0}}});
    // Two audio tracks, the first met in the index past the slots, and
    // the video on a slot the audio takes.
    c.push_back({"audio on tracks 24 and 2", titleWith(30, [](fx::TitleSpec& s) { s.audio.push_back(fx::mp3Audio()); },
                                                       audioOnTracks({24, 2}, true)),
                 0, {{39005, 1}, {39007, 0}}});
    c.push_back({"audio chunks on the video's track", titleWith(30, noSpec, [](fx::Title& t) {
                     for (fx::Item& chunk : t.movi)
                         if (chunk.idCode() == fx::FourCC("01wb")) chunk.id(fx::FourCC("00wb"));
                 }), 0, {}});
    c.push_back({"video chunks on the audio's track", titleWith(30, noSpec, [](fx::Title& t) {
                     for (fx::Item& chunk : t.movi)
                         if (chunk.idCode() == fx::FourCC("00dc")) chunk.id(fx::FourCC("01dc"));
                 }), 0, {}});
    // Every third frame on a second video track of its own.
    c.push_back({"two video tracks", titleWith(30, noSpec, [](fx::Title& t) {
                     t.streams.push_back(fx::xvidVideo());
                     t.streams.back().header.dwRate = 50;
                     uint32_t frame = 0;
                     for (fx::Item& chunk : t.movi)
                         if (chunk.idCode() == fx::FourCC("00dc") && ++frame % 3 == 0) chunk.id(fx::FourCC("02dc"));
                 }), 0, {}});
    // Audio before all the video: not counted by the ratio check; in a short
    // title the video entries are all among the last ten.
    c.push_back({"audio before all video", titleWith(30, noSpec, audioBeforeVideo), 1, {{39005, 0}, {39007, 0}}});
    c.push_back({"audio before all video, short", titleWith(5, noSpec, audioBeforeVideo), 1, {{39005, 0}, {39007, 0}}});
    // A mean ratio at the limits 1.2 and 0.8 (chunks of 1/30 and 1/20 s
    // against frames of 1/25 s): how the ratios are rounded decides.
    for (uint32_t frames : {3u, 4u, 5u, 6u, 7u, 10u, 13u, 16u, 25u, 40u})
        for (uint32_t rate : {34560u, 23040u})
            c.push_back({"ratio at its limit, " + std::to_string(frames) + " frames, rate " + std::to_string(rate),
                         titleWith(frames, oneChunkPerFrame(), audioRate(rate)), 1, {}});
    // Unit durations of zero, infinite (a zero rate) and not a number.
    c.push_back({"video rate 0", titleWith(30, noSpec, [](fx::Title& t) { t.streams[0].header.dwRate = 0; }), 1, {}});
    c.push_back({"audio rate 0", titleWith(30, noSpec, [](fx::Title& t) { t.streams[1].header.dwRate = 0; }), 1, {}});
    c.push_back({"both rates 0", titleWith(30, noSpec, [](fx::Title& t) {
                     t.streams[0].header.dwRate = 0;
                     t.streams[1].header.dwRate = 0;
                 }), 1, {}});
    c.push_back({"video scale 0", titleWith(30, noSpec, [](fx::Title& t) { t.streams[0].header.dwScale = 0; }), 1, {}});
    c.push_back({"audio scale 0", titleWith(30, noSpec, [](fx::Title& t) { t.streams[1].header.dwScale = 0; }), 1, {}});
    // Just not of the shape.
    // Two audio tracks: the second behind, both behind (two records at a
    // frame, in slot order), the first met in the index on the higher slot.
    auto twoTracks = [](fx::TitleSpec& s) { s.audio.push_back(fx::mp3Audio()); };
    c.push_back({"two MP3 tracks", titleWith(30, twoTracks, noChange), 1, {{39005, 0}, {39007, 0}}});
    c.push_back({"two MP3 tracks, the second behind",
                 titleWith(30, twoTracks, [](fx::Title& t) { t.streams[2].header.dwRate *= 2; }), 1,
                 {{39005, 1}, {39007, 11}}});
    c.push_back({"two MP3 tracks, both behind", titleWith(30, twoTracks, [](fx::Title& t) {
                     t.streams[1].header.dwRate *= 2;
                     t.streams[2].header.dwRate *= 3;
                 }), 1, {{39005, 2}, {39007, 11}}});
    c.push_back({"MP3 tracks on 5 and 2, both behind", titleWith(30, twoTracks, [](fx::Title& t) {
                     audioOnTracks({5, 2}, true)(t);
                     t.streams[2].header.dwRate *= 3;
                 }), 1, {{39005, 2}, {39007, 11}}});
    c.push_back({"two MP3 tracks, the second after all video", titleWith(12, twoTracks, [](fx::Title& t) {
                     std::stable_partition(t.movi.begin(), t.movi.end(),
                                           [](const fx::Item& chunk) { return chunk.idCode() != fx::FourCC("02wb"); });
                 }), 1, {}});
    c.push_back({"three MP3 tracks behind",
                 titleWith(30, [](fx::TitleSpec& s) { s.audio = {fx::mp3Audio(), fx::mp3Audio(), fx::mp3Audio()}; },
                           [](fx::Title& t) { t.streams[3].header.dwRate *= 2; }),
                 0, {{39005, 1}, {39007, 11}}});
    c.push_back({"MP3 and AC-3 tracks", titleWith(30, [](fx::TitleSpec& s) { s.audio.push_back(fx::ac3Audio()); }, noChange),
                 0, {{39005, 0}, {39007, 0}}});
    c.push_back({"one subtitle entry", titleWith(30, [](fx::TitleSpec& s) {
                     s.subtitles = {fx::subtitleTrack()};
                     s.subtitleEveryMs = 100000;
                 }, noChange), 0, {{39005, 0}, {39007, 0}}});
    c.push_back({"subtitles behind the video time", titleWith(36, [](fx::TitleSpec& s) {
                     s.subtitles = {fx::subtitleTrack()};
                     s.subtitleEveryMs = 40;
                     s.subtitleDurationMs = 30;
                 }, [](fx::Title& t) { t.streams[0].header.dwScale *= 2; }), 0, {{39008, 21}}});
    c.push_back({"two subtitles between frames", titleWith(20, [](fx::TitleSpec& s) {
                     s.subtitles = {fx::subtitleTrack()};
                 }, [](fx::Title& t) {
                     for (size_t k = 0; k < t.movi.size(); ++k)
                         if (t.movi[k].idCode() == fx::FourCC("02sb")) {
                             t.movi.insert(t.movi.begin() + static_cast<long>(k), t.movi[k]);
                             break;
                         }
                 }), 0, {{39006, 1}}});
    c.push_back({"audio of a duration per byte behind",
                 titleWith(30, [](fx::TitleSpec& s) { s.audio = {fx::mp3ByteStream()}; }, audioRateTimes(2)), 0,
                 {{39005, 1}, {39007, 11}}});
    c.push_back({"AC-3 audio", titleWith(30, [](fx::TitleSpec& s) { s.audio = {fx::ac3Audio()}; }, noChange), 0,
                 {{39005, 0}, {39007, 0}}});
    c.push_back({"video only", titleWith(30, [](fx::TitleSpec& s) { s.audio.clear(); }, noChange), 0,
                 {{39005, 0}, {39007, 0}}});
    // A menu AVI with audio: its overlay entries are not judged, so its
    // index has the shape.
    {
        fx::TitleSpec menu = fx::menuAviSpec();
        menu.audio = {fx::mp3Audio()};
        fx::Title avi = fx::title(menu);
        avi.streams[1].header.dwRate *= 2;
        fx::TitleSpec title = zkvharness::smallTitleSpec();
        title.subtitles.clear();
        c.push_back({"menu AVI with audio behind", fx::build({fx::title(title).riff(), fx::menuRiff({avi.mrif()})}),
                     2, {{39007, 11}}});
    }
    for (zkvharness::Sample& s : zkvharness::realSamples(testDataPath("")))
        if (s.name == "xvid-mp3-named.avi" || s.name == "xvid-mp3.avi") c.push_back({s.name, s.bytes, 1, {}});
    return c;
}

void expectSame(const Runs& r, const std::string& what) {
    EXPECT_EQ(r.fast.records, r.general.records) << what << ": " << describe(r.fast.records) << "against "
                                                 << describe(r.general.records);
    EXPECT_EQ(r.fast.records, r.plain.records) << what << ": " << describe(r.fast.records) << "against "
                                               << describe(r.plain.records);
    EXPECT_EQ(r.general.fastWalks, 0u) << what;
    EXPECT_EQ(r.plain.fastWalks, 0u) << what;
}

}  // namespace

TEST(InterleaveFastPath, GivesWhatTheGeneralWalksGive) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.ok());
    for (const Case& c : cases()) {
        const Runs r = runThreeWays(file, c.bytes);
        expectSame(r, c.name);
        EXPECT_EQ(r.fast.fastWalks, c.fastWalks) << c.name;
        for (const auto& [code, count] : c.expected)
            EXPECT_EQ(countOf(r.fast.records, code), count) << c.name << " code " << code;
    }
}

// One of the last index entries made an entry no check times: the entries the
// audio lead check judges end one timed entry earlier.
TEST(InterleaveFastPath, GivesWhatTheGeneralWalksGiveAtTheJudgedBoundary) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.ok());
    for (const Case& c : cases()) {
        if (!c.fastWalks) continue;
        const uint64_t idx = [&] {
            for (uint64_t p = c.bytes.size() >= 8 ? c.bytes.size() - 8 : 0; p > 0; --p)
                if (std::memcmp(c.bytes.data() + p, "idx1", 4) == 0) return p;
            return uint64_t{0};
        }();
        ASSERT_NE(idx, 0u) << c.name;
        uint32_t size;
        std::memcpy(&size, c.bytes.data() + idx + 4, 4);
        const uint64_t entries = size / 16;
        for (uint64_t back = 1; back <= 14 && back <= entries; ++back) {
            std::vector<uint8_t> bytes = c.bytes;
            std::memcpy(bytes.data() + idx + 8 + 16 * (entries - back), "JUNK", 4);
            expectSame(runThreeWays(file, bytes), c.name + ", entry " + std::to_string(entries - back) + " JUNK");
        }
    }
}
