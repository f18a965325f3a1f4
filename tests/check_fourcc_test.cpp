// Video, subtitle and audio FourCC codes of the file's streams.
#include "CheckHelpers.h"
#include "checks/StreamFourCCTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Starts from a stock XVID stream and overwrites both places that carry a video code: the handler
// in 'strh' and biCompression in 'strf'. Exactly four bytes are read from each argument, so
// neither may be shorter than four characters.
fx::Stream video(const char* handler, const char* compression) {
    fx::Stream s = fx::xvidVideo();
    fx::setFourcc(s.header.fccHandler, fx::FourCC(std::string(handler, 4)));
    fx::setFourcc(s.video.biCompression, fx::FourCC(std::string(compression, 4)));
    return s;
}

// Changes the format tag alone. The other fields keep their MP3 values, so a case differs from a
// passing one by its tag only.
fx::Stream audio(uint16_t tag) {
    fx::Stream s = fx::mp3Audio();
    s.audio.wFormatTag = tag;
    return s;
}

// Builds a title with headers only, without 'movi' or index. The stream's position goes in as its
// label suffix, which is how the message tests find "strh0" or "strf1" in the assembled image.
std::vector<fx::Item> titleOf(const std::vector<fx::Stream>& streams) {
    std::vector<fx::Item> items{fx::avih()};
    for (size_t i = 0; i < streams.size(); ++i) items.push_back(fx::strl(streams[i], "", std::to_string(i)));
    return {fx::riff("AVI ", {fx::list("hdrl", std::move(items))})};
}

// Finding codes in the order they were recorded; an empty vector means the test found nothing.
template <class Test>
std::vector<int> codes(const std::vector<fx::Stream>& streams) {
    return run<Test>(titleOf(streams)).findingCodes();
}

}  // namespace

TEST(StreamFourCCTests, VideoAndAudioTitlePassesAll) {
    std::vector<fx::Stream> streams{video("XVID", "XVID"), audio(0x55), fx::subtitleTrack()};
    EXPECT_TRUE(run<VideoFourCCTest>(titleOf(streams)).passed());
    EXPECT_TRUE(run<SubtitleFourCCTest>(titleOf(streams)).passed());
    EXPECT_TRUE(run<AudioFourCCTest>(titleOf(streams)).passed());
    // A pass is recorded at information level, so the result differs from the error level that the
    // failing titles give.
    EXPECT_EQ(run<AudioFourCCTest>(titleOf(streams)).result, ERROR_LEVEL_INFORMATION);
}

TEST(VideoFourCCTest, HandlerAndCompressionOfTheFirstStream) {
    struct Case {
        const char* handler;
        const char* compression;
        std::vector<int> codes;
    };
    // Upper and lower case spellings pass as a handler but mixed case does not: "ZYPH" and "zyph"
    // are accepted, "Zyph" gives 28004. For the compression, "QZ50" passes and "qz50" gives 28005.
    // The two fields are judged separately, so "divx"/"divx" yields both codes, handler first.
    const Case cases[] = {
        {"XVID", "XVID", {}}, {"xvid", "QZSB", {}}, {"zyph", "QZ50", {}}, {"ZYPH", "xvid", {}},
        {"Zyph", "XVID", {28004}}, {"DIVX", "XVID", {28004}}, {"XVID", "DIVX", {28005}},
        {"XVID", "qz50", {28005}}, {"divx", "divx", {28004, 28005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + "/" + c.compression);
        EXPECT_EQ(codes<VideoFourCCTest>({video(c.handler, c.compression), audio(0x55)}), c.codes);
    }
}

TEST(VideoFourCCTest, Messages) {
    fx::Image image = fx::assemble(titleOf({video("DIVX", "DX50")}));
    Records r = run<VideoFourCCTest>(image.bytes);
    // Must stop the test on a wrong count, because the lines below index the list directly.
    ASSERT_EQ(r.list.size(), 2u);
    // fccHandler follows the four-byte fccType, hence 4 bytes into the 'strh' data.
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"Stream Header has incorrect video fourcc (should be zyph is DIVX). Offset(0x%X)",
                           static_cast<uint32_t>(image.at("strh0").dataPos + 4)));
    // biCompression lies 16 bytes into BITMAPINFOHEADER, after three 4-byte and two 2-byte fields.
    EXPECT_EQ(r.list[1].getMessage(), zkv::formatW(L"BITMAPINFOHEADER has wrong fourcc code DX50 should be QZ50. Offset(0x%X)",
                                                   static_cast<uint32_t>(image.at("strf0").dataPos + 16)));
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(VideoFourCCTest, OnlyTheFilesFirstStreamIsExamined) {
    // First stream audio: nothing to check.
    EXPECT_EQ(codes<VideoFourCCTest>({audio(0x55), video("DIVX", "DIVX")}), std::vector<int>{});
    // A second title with a bad video stream.
    std::vector<fx::Item> two = titleOf({video("XVID", "XVID")});
    two.push_back(titleOf({video("DIVX", "DIVX")}).front());
    EXPECT_TRUE(run<VideoFourCCTest>(two).passed());
    // The exemption belongs to the first stream of the file, not of each title: the second title's
    // only stream is examined as a subtitle and fails on both fields.
    EXPECT_EQ(run<SubtitleFourCCTest>(two).findingCodes(), (std::vector<int>{29004, 29005}));
}

TEST(StreamFourCCTests, CountsOfHeadersAndFormats) {
    // One strh more than strf: the first stream is still checked by the video test only.
    std::vector<fx::Item> extraHeader{fx::riff(
        "AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(video("DIVX", "XVID")),
                                   fx::list("strl", {fx::strh(fx::mp3Audio().header)})})})};
    // Two 'strh' against one 'strf' gives 28003, and the video test still goes on to the bad
    // handler (28004). The subtitle and audio tests report just the unequal counts here.
    Records v = run<VideoFourCCTest>(extraHeader);
    EXPECT_EQ(v.findingCodes(), (std::vector<int>{28003, 28004}));
    EXPECT_EQ(v.list[0].getMessage(), L"nFormatHeaders(1) != nStreamHeaders(2). Riff Offset(0x0)");
    EXPECT_EQ(run<SubtitleFourCCTest>(extraHeader).findingCodes(), std::vector<int>{29003});
    EXPECT_EQ(run<AudioFourCCTest>(extraHeader).findingCodes(), std::vector<int>{30003});

    // No stream header at all.
    std::vector<fx::Item> none{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})};
    // Zero headers and zero formats are two separate findings. The counts are equal at 0, so no
    // mismatch code such as 28003 joins them.
    Records vn = run<VideoFourCCTest>(none);
    ASSERT_EQ(vn.findingCodes(), (std::vector<int>{28001, 28002}));
    EXPECT_EQ(vn.list[0].getMessage(), L"Zero stream headers");
    EXPECT_EQ(vn.list[1].getMessage(), L"Zero stream format headers.");
    EXPECT_FALSE(vn.passed());
    Records sn = run<SubtitleFourCCTest>(none);
    ASSERT_EQ(sn.findingCodes(), (std::vector<int>{29001, 29002}));
    EXPECT_EQ(sn.list[1].getMessage(), L"Zero format headers");
    EXPECT_EQ(run<AudioFourCCTest>(none).findingCodes(), (std::vector<int>{30001, 30002}));
}

TEST(SubtitleFourCCTest, EveryLaterVidsStream) {
    struct Case {
        std::vector<fx::Stream> streams;
        std::vector<int> codes;
    };
    // The third and fourth cases expect the same codes by different routes: in the third, one
    // stream has a bad handler and another a bad compression; in the fourth, a single stream has
    // both. The last case shows that audio streams are passed over, even with a tag the audio test
    // rejects.
    const Case cases[] = {
        {{video("XVID", "XVID"), fx::subtitleTrack(), fx::subtitleTrack()}, {}},
        // The first stream is never examined here.
        {{video("DIVX", "DIVX"), fx::subtitleTrack()}, {}},
        {{video("XVID", "XVID"), video("abcd", "QZSB"), video("zyph", "RLE8")}, {29004, 29005}},
        {{video("XVID", "XVID"), video("abcd", "RLE8")}, {29004, 29005}},
        {{audio(0x55), video("XVID", "XVID"), audio(0x01)}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes<SubtitleFourCCTest>(cases[i].streams), cases[i].codes);
    }
    // Assembled separately from the table so that the expected offsets can be taken from the
    // second stream's labelled chunks.
    fx::Image image = fx::assemble(titleOf({video("XVID", "XVID"), video("abcd", "RLE8")}));
    Records r = run<SubtitleFourCCTest>(image.bytes);
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"Stream Header has incorrect subtitle fourcc (should be zyph is abcd). Offset(0x%X)",
                           static_cast<uint32_t>(image.at("strh1").dataPos + 4)));
    EXPECT_EQ(r.list[1].getMessage(), zkv::formatW(L"BITMAPINFOHEADER has wrong fourcc code RLE8 should be QZSB. Offset(0x%X)",
                                                   static_cast<uint32_t>(image.at("strf1").dataPos + 16)));
}

TEST(AudioFourCCTest, FormatTags) {
    struct Case {
        std::vector<uint16_t> tags;
        std::vector<int> codes;
        // Null where no finding is expected; the loop then skips the text comparison.
        const wchar_t* message;
    };
    // An accepted tag does not end the walk: with 0x55 then 0xFFFE, the second is still reported.
    const Case cases[] = {
        {{0x55}, {}, nullptr},
        {{0x2000, 0x50}, {}, nullptr},
        {{0x01}, {30004}, L"Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x1"},
        // The first unsupported tag ends the test.
        {{0x01, 0x02}, {30004}, L"Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x1"},
        {{0x55, 0xFFFE}, {30004}, L"Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0xFFFE"},
    };
    for (const Case& c : cases) {
        // The video stream takes position 0, so the tags under test belong to the later streams.
        std::vector<fx::Stream> streams{video("XVID", "XVID")};
        for (uint16_t tag : c.tags) streams.push_back(audio(tag));
        Records r = run<AudioFourCCTest>(titleOf(streams));
        EXPECT_EQ(r.findingCodes(), c.codes);
        if (c.message) {
            // The code comparison above does not stop the test on failure, so at() is used: an
            // empty list throws instead of being read out of bounds.
            EXPECT_EQ(r.list.at(0).getMessage(), c.message);
        }
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}
