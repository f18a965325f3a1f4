// The audio lead check of the interleave test with two video tracks: at a
// frame of either, every other track whose time is not 0 is judged, the
// other video track too.
#include "CheckHelpers.h"
#include "checks/InterleaveTest.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// A video stream whose frames last 1/rate seconds (exact in binary).
fx::Stream videoAt(uint32_t rate) {
    fx::Stream s = fx::xvidVideo();
    s.header.dwScale = 1;
    s.header.dwRate = rate;
    return s;
}

}  // namespace

TEST(InterleaveTracks, AVideoTrackBehindTheOtherIsReportedAtTheOthersFrame) {
    // Track 0 at 64 frames a second, track 1 at 16. Entries: 01dc (track 1
    // at 4/64), 00dc, 00dc, 00dc (track 0 at 3/64; track 1 is never behind
    // these frames), 01dc: that frame starts at 4/64, after track 0's 3/64,
    // which is behind by 8/64 - 3/64 = 0.078125. Ten entries follow, which
    // are not judged.
    std::vector<fx::Item> movi;
    for (const char* code : {"01dc", "00dc", "00dc", "00dc", "01dc"}) movi.push_back(fx::data(fx::FourCC(code), 101));
    for (int i = 0; i < 10; ++i) movi.push_back(fx::data(fx::FourCC("00dc"), 101));
    fx::Item hdrl = fx::list("hdrl", {fx::avih(), fx::strl(videoAt(64)), fx::strl(videoAt(16))});
    fx::Image img = fx::assemble(fx::riff("AVI ", {hdrl, fx::list("movi", movi), fx::idx1().label("idx")}));
    Records r = runOn(new InterleaveTest(), writeScratch(img.bytes));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{39007});
    const uint64_t at = img.at("idx").dataPos + 16 * 4;
    EXPECT_EQ(r.list[0].getMessage(), L"Audio does not lead video audio behind by 0.078125 seconds. Offset " +
                                          zkv::formatW(L"0x%I64x(%I64i)", at, at));
}
