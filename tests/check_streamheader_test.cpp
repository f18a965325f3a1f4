// Audio extra data sizes and the stream counts of the main headers.
#include "CheckHelpers.h"
#include "checks/StreamHeaderTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Sets cbSize and the format chunk's length independently, so a case can make the two disagree.
// They agree when length is 18, the size of WAVEFORMATEX, plus cbSize: 12 goes with 30.
fx::Stream audio(uint16_t cbSize, int64_t length) {
    fx::Stream s = fx::mp3Audio();
    s.audio.cbSize = cbSize;
    s.audioFormatLength = length;
    return s;
}

// Builds a single title whose stream lists are labelled by their position in the vector, video
// included. The header of the stream at index 1 is then found in an assembled image as "strh1".
std::vector<fx::Item> titleOf(const std::vector<fx::Stream>& streams) {
    std::vector<fx::Item> items{fx::avih()};
    for (size_t i = 0; i < streams.size(); ++i) items.push_back(fx::strl(streams[i], "", std::to_string(i)));
    return {fx::riff("AVI ", {fx::list("hdrl", std::move(items))})};
}

// The declared count goes into avih as given and is not derived from kinds, so a title can claim
// more or fewer streams than it holds. With empty kinds it declares streams and adds no header at
// all.
fx::Item titleDeclaring(uint32_t dwStreams, const std::string& kinds) {
    std::vector<fx::Item> items{fx::avih([&](AviMainHeader& h) { h.dwStreams = dwStreams; })};
    for (fx::Item& l : strlsOf(kinds)) items.push_back(std::move(l));
    return fx::riff("AVI ", {fx::list("hdrl", std::move(items))});
}

// Same header list as titleDeclaring, but wrapped by mrif so that it can be nested inside a menu
// RIFF.
fx::Item menuAviDeclaring(uint32_t dwStreams, const std::string& kinds) {
    std::vector<fx::Item> items{fx::avih([&](AviMainHeader& h) { h.dwStreams = dwStreams; })};
    for (fx::Item& l : strlsOf(kinds)) items.push_back(std::move(l));
    return fx::mrif("AVI ", {fx::list("hdrl", std::move(items))});
}

}  // namespace

TEST(AudioExtraDataTest, CbSizeAgainstChunkSize) {
    struct Case {
        uint16_t cbSize;
        int64_t length;
        bool pass;
    };
    // The match must be exact: 18 + 12 = 30 passes, while 31 fails although the extra data would
    // fit. An extra size of 0 passes only with the bare 18 bytes.
    const Case cases[] = {{12, 30, true}, {0, 18, true}, {0, 30, false}, {12, 18, false}, {12, 31, false}, {22, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Records r = run<AudioExtraDataTest>(titleOf({fx::xvidVideo(), audio(c.cbSize, c.length)}));
        EXPECT_EQ(r.passed(), c.pass);
        EXPECT_EQ(r.findingCodes(), c.pass ? std::vector<int>{} : std::vector<int>{31004});
    }
}

TEST(AudioExtraDataTest, EveryAudioStreamAndTheMessage) {
    // Streams 1 and 3 are wrong (18 + 0 against 30, 18 + 4 against 18) and stream 2 between them
    // is right, so the check must carry on after a finding. The offset in each message is that of
    // the strh data, not of the format chunk.
    fx::Image image = fx::assemble(titleOf({fx::xvidVideo(), audio(0, 30), audio(12, 30), audio(4, 18)}));
    Records r = run<AudioExtraDataTest>(image.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{31004, 31004}));
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"cbSize(0) is incorrect. Offset(0x%X)", static_cast<uint32_t>(image.at("strh1").dataPos)));
    EXPECT_EQ(r.list[1].getMessage(),
              zkv::formatW(L"cbSize(4) is incorrect. Offset(0x%X)", static_cast<uint32_t>(image.at("strh3").dataPos)));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(AudioExtraDataTest, StreamCounts) {
    // Both counts are zero, and each gets its own record: the first finding does not hide the
    // second.
    std::vector<fx::Item> none{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})};
    Records r = run<AudioExtraDataTest>(none);
    EXPECT_EQ(r.findingCodes(), (std::vector<int>{31001, 31002}));
    EXPECT_EQ(r.list[0].getMessage(), L"Zero stream headers");
    EXPECT_EQ(r.list[1].getMessage(), L"Zero format headers");
    EXPECT_FALSE(r.passed());

    // A header without a format: no stream is examined.
    std::vector<fx::Item> unpaired{fx::riff(
        "AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(audio(0, 30)), fx::list("strl", {fx::strh(fx::mp3Audio().header)})})})};
    // The first stream, audio(0, 30), would give 31004 if it were examined, so 31003 alone shows
    // that the count mismatch ends the test first.
    Records u = run<AudioExtraDataTest>(unpaired);
    EXPECT_EQ(u.findingCodes(), std::vector<int>{31003});
    EXPECT_EQ(u.list[0].getMessage(), L"nFormatHeaders(1) != nStreamHeaders(2). Riff Offset(0x0)");
}

TEST(StreamHeaderCountTest, SumsOverEveryMainHeader) {
    struct Case {
        const char* name;
        std::vector<fx::Item> items;
        std::vector<int> codes;
    };
    // Only the totals are compared: 3 + 1 declared against 2 + 2 present passes though neither
    // title is right by itself, while 3 + 2 against 4 fails. Streams of a menu AVI count on both
    // sides, and 0 against 0 passes.
    const Case cases[] = {
        {"2 and 2", {titleDeclaring(2, "VA"), titleDeclaring(2, "VA")}, {}},
        {"3 and 1", {titleDeclaring(3, "VA"), titleDeclaring(1, "VA")}, {}},
        {"3 and 2", {titleDeclaring(3, "VA"), titleDeclaring(2, "VA")}, {32001}},
        {"menu AVI counts", {titleDeclaring(2, "VA"), fx::menuRiff({menuAviDeclaring(2, "VS")})}, {}},
        {"menu AVI without its count", {titleDeclaring(2, "VA"), fx::menuRiff({menuAviDeclaring(0, "VS")})}, {32001}},
        {"nothing at all", {fx::riff("AVI ", {fx::list("hdrl", {})})}, {}},
        // 0xFFFFFFFF + 3 wraps to 2 in 32 bits; the sum does not match 2 headers.
        {"no wrap", {titleDeclaring(0xFFFFFFFFu, "VA"), titleDeclaring(3, "")}, {32001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = run<StreamHeaderCountTest>(c.items);
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
        // A clean run returns the information level, not ERROR_LEVEL_PASSED.
        EXPECT_EQ(r.result, c.codes.empty() ? ERROR_LEVEL_INFORMATION : ERROR_LEVEL_ERROR);
    }
    Records r = run<StreamHeaderCountTest>(std::vector<fx::Item>{titleDeclaring(3, "VA")});
    EXPECT_EQ(r.only().getMessage(), L"nTotalStreams(3) != nStreamHeaders(2). Riff Offset(0x0)");
    // A total past 32 bits is printed whole, so the two numbers differ.
    Records wide = run<StreamHeaderCountTest>(
        std::vector<fx::Item>{titleDeclaring(0xFFFFFFFFu, "VA"), titleDeclaring(3, "")});
    // 4294967295 + 3 = 4294967298; the second title adds to the declared total but brings no
    // headers, which leaves 2.
    EXPECT_EQ(wide.only().getMessage(), L"nTotalStreams(4294967298) != nStreamHeaders(2). Riff Offset(0x0)");
}
