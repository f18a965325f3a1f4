// Video, audio and subtitle track counts per title and per menu AVI.
#include "CapNotice.h"
#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "checks/TrackCountTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Swaps in the four bytes of code as biCompression and leaves the rest of the XVID stream, its
// header included, as it was, so a changed result can come only from the format's compression.
// Exactly four characters are read, so code must hold at least four.
fx::Stream videoWithCompression(const char* code) {
    fx::Stream s = fx::xvidVideo();
    fx::setFourcc(s.video.biCompression, fx::FourCC(std::string(code, 4)));
    return s;
}

// A title of nothing but a header list: avih first, then one strl per stream in the given order.
// With no 'movi' list and no index, the counts under test can come only from the stream headers
// and formats.
fx::Item titleOf(std::vector<fx::Stream> streams) {
    std::vector<fx::Item> items{fx::avih()};
    for (const fx::Stream& s : streams) items.push_back(fx::strl(s));
    return fx::riff("AVI ", {fx::list("hdrl", std::move(items))});
}

// Runs one check on a file of a single title, so a returned code belongs to that title and an
// empty vector means it gave no finding.
template <class Test>
std::vector<int> codesFor(const std::string& titleKinds) {
    return run<Test>(std::vector<fx::Item>{streamsTitle(titleKinds)}).findingCodes();
}

}  // namespace

TEST(TrackCountTests, EmptyFilePassesAll) {
    // A top-level JUNK chunk alone: no title, no menu AVI.
    std::vector<fx::Item> none{fx::junk(4)};
    // "Exactly one video stream" is asked of each title and menu AVI, not of the file, so a file
    // with neither passes even though it holds no video at all.
    EXPECT_TRUE(run<VideoTrackCountTest>(none).passed());
    EXPECT_TRUE(run<AudioTrackCountTest>(none).passed());
    EXPECT_TRUE(run<SubtitleTrackCountTest>(none).passed());
}

TEST(VideoTrackCountTest, CountsVideoPairsByCompression) {
    struct Case {
        const char* compression;
        bool counted;
    };
    // The spelling must match in case: "XVID" and "xvid" both count but the mixed "Xvid" does not,
    // and "QZ50" counts while "qz50" does not. Comparing without case would break these rows.
    const Case cases[] = {{"XVID", true}, {"xvid", true}, {"QZ50", true}, {"ZYPH", true}, {"zyph", true},
                          {"Xvid", false}, {"QZSB", false}, {"DIVX", false}, {"qz50", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        // The title holds this one stream, so its video count is 1 when the code is accepted and 0
        // otherwise; 0 is what gives 19001.
        Records r = run<VideoTrackCountTest>(std::vector<fx::Item>{titleOf({videoWithCompression(c.compression)})});
        EXPECT_EQ(r.passed(), c.counted);
        EXPECT_EQ(r.findingCodes(), c.counted ? std::vector<int>{} : std::vector<int>{19001});
    }
}

TEST(VideoTrackCountTest, StreamCountsPerTitle) {
    struct Case {
        const char* kinds;
        bool pass;
    };
    // Both sides of the limit fail: none ("", "A", "S") and two, adjacent or not ("VV", "VAV").
    // "VS" and "SV" pass because a subtitle stream is not counted as video, whichever comes first.
    const Case cases[] = {{"V", true}, {"VA", true}, {"VS", true}, {"SV", true}, {"", false},
                          {"A", false}, {"S", false}, {"VV", false}, {"VAV", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        EXPECT_EQ(codesFor<VideoTrackCountTest>(c.kinds), c.pass ? std::vector<int>{} : std::vector<int>{19001});
    }
}

TEST(VideoTrackCountTest, StreamWithoutFormatIsNotCounted) {
    // Three strh but two strf: the third (video) stream has no pair.
    fx::Item video2 = fx::list("strl", {fx::strh(fx::xvidVideo().header)});
    // Headers and formats pair up by their order, so the video header has to stand last: placed
    // first, it would take the format of an audio stream and not be the one left over.
    fx::Item t = fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(fx::mp3Audio()), fx::strl(fx::mp3Audio()),
                                                     std::move(video2)})});
    // Pairs: (strh0, strf0) auds, (strh1, strf1) auds, strh2 unpaired.
    EXPECT_EQ(run<VideoTrackCountTest>(std::vector<fx::Item>{t}).findingCodes(), std::vector<int>{19001});
}

TEST(VideoTrackCountTest, EveryTitleAndMenuAviIsReported) {
    // The menu AVI stands between the titles, so file order (t1, m, t3) differs from the order of
    // the records checked below. The "V" title is valid and must add no record.
    fx::Image image = fx::assemble({streamsTitle("A").label("t1"), fx::menuRiff({streamsMenuAvi("VV").label("m")}),
                                    streamsTitle("V"), streamsTitle("S").label("t3")});
    Records r = run<VideoTrackCountTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{19001, 19001, 19001}));
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    // Titles first, then menu AVIs.
    const wchar_t* text = L"There is not exactly 1 video stream. Riff Offset(0x%X)";
    EXPECT_EQ(r.list[0].getMessage(), zkv::formatW(text, static_cast<uint32_t>(image.at("t1").dataPos)));
    EXPECT_EQ(r.list[1].getMessage(), zkv::formatW(text, static_cast<uint32_t>(image.at("t3").dataPos)));
    EXPECT_EQ(r.list[2].getMessage(), zkv::formatW(text, static_cast<uint32_t>(image.at("m").dataPos)));
    // A literal offset as well, independent of the image's own placements: the first RIFF starts
    // at byte 0 and its id and size take 8 bytes.
    EXPECT_EQ(r.list[0].getMessage(), L"There is not exactly 1 video stream. Riff Offset(0x8)");
}

TEST(AudioTrackCountTest, LimitsForTitlesAndMenus) {
    struct Case {
        std::string title;
        std::string menu;
        std::vector<int> codes;
    };
    // Each row gives one title and one menu AVI, testing the limits at and just past 8 and 1.
    // "VCCCCCAAAA" reaches 9 as 5 + 4, and "VCA" reaches 2 with one of each format.
    const Case cases[] = {
        {"VAAAAAAAA", "V", {}},             // 8 in a title
        {"VAAAAAAAAA", "V", {20001}},       // 9 in a title
        {"VCCCCCAAAA", "V", {20001}},       // every "auds" counts, whatever its format
        {"V", "VA", {}},                    // 1 in a menu
        {"V", "VAA", {20002}},              // 2 in a menu
        {"VAAAAAAAAA", "VCA", {20001, 20002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + "/" + c.menu);
        Records r = run<AudioTrackCountTest>(
            std::vector<fx::Item>{streamsTitle(c.title), fx::menuRiff({streamsMenuAvi(c.menu)})});
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}

TEST(AudioTrackCountTest, Messages) {
    // The title opens the file, so its offset is always 0x8, while the menu AVI's depends on the
    // title's size and is looked up by label.
    fx::Image image = fx::assemble({streamsTitle("VAAAAAAAAA"), fx::menuRiff({streamsMenuAvi("VAA").label("m")})});
    Records r = run<AudioTrackCountTest>(image.bytes);
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].getMessage(), L"Has 9 audio tracks, max is 8 for titles. Riff Offset(0x8)");
    EXPECT_EQ(r.list[1].getMessage(), zkv::formatW(L"Has 2 audio tracks, max is 1 for menus. Riff Offset(0x%X)",
                                                   static_cast<uint32_t>(image.at("m").dataPos)));
    EXPECT_EQ(r.list[1].getLevel(), ERROR_LEVEL_ERROR);
}

TEST(SubtitleTrackCountTest, LimitsForTitlesAndMenus) {
    struct Case {
        std::string title;
        std::string menu;
        std::vector<int> codes;
    };
    // The leading "V" must not count as a subtitle: "VSSSSSSSS" holds nine streams but only eight
    // subtitles, and passes.
    const Case cases[] = {
        {"VSSSSSSSS", "VS", {}},
        {"VSSSSSSSSS", "V", {21001}},
        {"V", "VSS", {21002}},
        {"VSSSSSSSSS", "VSS", {21001, 21002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + "/" + c.menu);
        Records r = run<SubtitleTrackCountTest>(
            std::vector<fx::Item>{streamsTitle(c.title), fx::menuRiff({streamsMenuAvi(c.menu)})});
        EXPECT_EQ(r.findingCodes(), c.codes);
    }
    Records r = run<SubtitleTrackCountTest>(std::vector<fx::Item>{streamsTitle("VSSSSSSSSS")});
    EXPECT_EQ(r.only().getMessage(), L"Has 9 subtitle tracks, max is 8 for titles. Riff Offset(0x8)");

    // The title has no subtitles and so gives no finding, which leaves the menu AVI's record as
    // the only one.
    fx::Image image = fx::assemble({streamsTitle("V"), fx::menuRiff({streamsMenuAvi("VSS").label("m")})});
    Records m = run<SubtitleTrackCountTest>(image.bytes);
    EXPECT_EQ(m.only().getMessage(), zkv::formatW(L"Has 2 subtitle tracks, max is 1 for menus. Riff Offset(0x%X)",
                                                  static_cast<uint32_t>(image.at("m").dataPos)));
    EXPECT_EQ(m.only().getLevel(), ERROR_LEVEL_ERROR);
}

TEST(SubtitleTrackCountTest, OnlyExactQzsbCounts) {
    // Nine "vids" streams, one of them "qzsb" in lower case: eight subtitles.
    std::vector<fx::Stream> streams{fx::xvidVideo()};
    for (int i = 0; i < 8; ++i) streams.push_back(fx::subtitleTrack());
    streams.push_back(videoWithCompression("qzsb"));
    // Were case ignored, the lower-case stream would make the count 9 and the title would fail
    // with 21001.
    EXPECT_TRUE(run<SubtitleTrackCountTest>(std::vector<fx::Item>{titleOf(streams)}).passed());
}

TEST(VideoTrackCountTest, FindingsPastTheRunsCapOfTheirCodeCountButMakeNoRecord) {
    // Thousands of tiny titles without video: every one is a finding, but a
    // run keeps at most TestLog::MAX_RECORDS_PER_CODE_PER_RUN records of one
    // code, the first ones in order, and still fails; past the cap one notice
    // of the run counts the rest.
    const uint32_t cap = TestLog::MAX_RECORDS_PER_CODE_PER_RUN;
    // Exactly at the cap, one past it and far past it.
    for (uint32_t more : {0u, 1u, 500u}) {
        SCOPED_TRACE(more);
        const uint32_t titles = cap + more;
        std::vector<fx::Item> items;
        // An empty RIFF has no streams, so its video count is 0 and each title gives one finding.
        // The numbered labels let the records be matched to their titles.
        for (uint32_t i = 0; i < titles; ++i) items.push_back(fx::riff("AVI ", {}).label("t" + std::to_string(i)));
        fx::Image image = fx::assemble(items);
        Records r = run<VideoTrackCountTest>(image.bytes);
        // With 500 more titles this is cap + 1, not cap + 500. With one more, the size would be
        // the same without any cap, so only the notice check below tells the two apart.
        ASSERT_EQ(r.findingCodes().size(), cap + (more ? 1 : 0));
        EXPECT_FALSE(r.passed());
        EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
        const wchar_t* text = L"There is not exactly 1 video stream. Riff Offset(0x%X)";
        EXPECT_EQ(r.list.front().getMessage(), zkv::formatW(text, static_cast<uint32_t>(image.at("t0").dataPos)));
        const std::string last = "t" + std::to_string(cap - 1);
        // The last record kept must name title number cap - 1, which shows that the findings
        // dropped are the later ones.
        EXPECT_EQ(r.list[cap - 1].getMessage(), zkv::formatW(text, static_cast<uint32_t>(image.at(last).dataPos)));
        const int code = r.list.front().getCode();
        // Reaching the cap exactly drops nothing, so no notice may appear then.
        if (more)
            capnotice::expectCapped(r.list, code, cap, more, true);
        else
            EXPECT_TRUE(capnotice::notices(r.list, code).empty());
    }
}
