// The tests of subtitle pictures: the frame checks every packet gets, the
// title subtitle test and the menu overlay test.
#include <cstring>
#include <functional>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "checks/InterleaveTest.h"
#include "checks/SubtitleTests.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Records of the title test come under these two names: packet findings such as 43006 under the
// first, a track that does not fit the profile under the second. The frame checks shared with the
// menu test report as "T".
const std::vector<std::wstring> kTitleSubNames = {L"Title Subtitle Tests", L"TitleSub Test"};
const std::vector<std::wstring> kOverlayNames = {L"MenuOverlay Test"};

using PacketChange = std::function<void(fx::SubtitlePacket&)>;

fx::ByteVec packet(const PacketChange& change = nullptr) {
    // A change that moves or resizes the picture need not set right and bottom: the tables below
    // expect no 41018 or 41019 for such packets. Setting either one by hand is how those two
    // findings are provoked.
    fx::SubtitlePacket p;
    if (change) change(p);
    return fx::subtitlePacket(p);
}

// A title (video, one subtitle track) whose subtitle track holds the packets.
fx::Title subtitleTitle(const std::vector<fx::ByteVec>& packets,
                        const std::function<void(fx::TitleSpec&)>& change = nullptr) {
    fx::TitleSpec spec;
    spec.frames = 20;
    spec.subtitles = {fx::subtitleTrack()};
    // Runs on the spec, before the title is built, so it can alter tracks and the frame count. The
    // packets are put in afterwards and replace what the builder made.
    if (change) change(spec);
    fx::Title t = fx::title(spec);
    fx::setPackets(t, packets);
    return t;
}

// Under the home theater profile the frame is 640 x 480, the size that the placement numbers in
// the tables below are worked out for.
Records runTitleSub(const fx::ByteVec& bytes, profile_type_t profile = PROFILE_HOME_THEATER) {
    return runOn(new TitleSubTest(), writeScratch(bytes), profile, kTitleSubNames);
}

Records runOverlay(const fx::ByteVec& bytes, profile_type_t profile = PROFILE_HOME_THEATER) {
    return runOn(new MenuOverlayTest(), writeScratch(bytes), profile, kOverlayNames);
}

// The form in which the messages print a file position, hexadecimal and then decimal: 26 becomes
// "0x1a(26)".
std::wstring at(uint64_t pos) {
    return zkv::formatW(L"0x%I64x(%I64i)", pos, pos);
}

// Gives the first record of the code, or null when there is none. The pointer leads into r.list,
// so it is good only as long as the Records object lives.
const ZKVError* find(const Records& r, int code) {
    for (const ZKVError& e : r.list)
        if (e.getCode() == code) return &e;
    return nullptr;
}

}  // namespace

// ---- frame checks, through the title subtitle test ----

TEST(SubtitleFrameChecks, OnePacketEach) {
    // The painted block starts at column 2, which leaves the outer columns as background. The
    // pixels set next lie in column 1, inside the border that has to stay unused, and give 41008.
    fx::SubtitlePicture border(16, 4);
    border.fill(2, 0, 12, 4, 1);
    border.at(1, 2) = 2;  // the second column, on two lines: one record
    border.at(1, 3) = 2;
    // Left unpainted, so the picture consists of background alone and gives 41010.
    fx::SubtitlePicture background(16, 4);
    struct Case {
        const char* name;
        fx::ByteVec packet;
        std::vector<int> codes;
    };
    // A size outside the limits gives 41001 and ends the checks of that packet. In the one-byte
    // case the right edge reads 0 but should be 0 + 0 - 1, hence 41018, and likewise 41019 for the
    // bottom; a duration of 0 ms gives 43008. Width 7 and height 9 are both odd but share one
    // 41007. In the huge picture 43004 for the size stands without 43005 for the position.
    const Case cases[] = {
        {"sound", packet(), {}},
        {"largest size", fx::resized(packet(), 53220), {}},
        {"one byte too large", fx::resized(packet(), 53221), {41001}},
        {"empty", {}, {41001}},
        // A packet shorter than its header reads as if zeros followed it: a
        // 0 x 0 picture at 0,0 without colours or times.
        {"one byte", fx::resized(packet(), 1), {41003, 41004, 41010, 43006, 41016, 43008, 41018, 41019}},
        {"no colours", packet([](fx::SubtitlePacket& p) {
             // Colour 0 is the background and is left as it is; with the three others black
             // nothing would be seen, which is what 41004 reports.
             for (int c = 1; c < 4; ++c) p.colours[c][0] = p.colours[c][1] = p.colours[c][2] = 0;
         }), {41004}},
        {"odd coordinates", packet([](fx::SubtitlePacket& p) {
             p.left = 301;
             p.top = 201;
             p.width = 7;
             p.height = 9;
         }), {41005, 41006, 41007}},
        {"odd height", packet([](fx::SubtitlePacket& p) { p.width = 8; p.height = 9; }), {41007}},
        {"border used", packet([&](fx::SubtitlePacket& p) { fx::setFields(p, border); }), {41008}},
        {"background only", packet([&](fx::SubtitlePacket& p) { fx::setFields(p, background); }), {41010}},
        // 65534 x 65534 pixels from six bytes: line 0 in colour 1 from column
        // 0, the rest background; examined without a bitmap.
        {"huge picture", packet([](fx::SubtitlePacket& p) {
             p.left = p.top = 0;
             // 65534 is the largest even number a 16-bit field holds, so the picture is as large
             // as it can be without also giving 41007.
             p.width = p.height = 65534;
             p.field1 = fx::ByteVec{0x00, 0x01};
             p.field2 = fx::ByteVec{0x00, 0x00};
         }), {41008, 43004, 43006}},
        {"too narrow", packet([](fx::SubtitlePacket& p) {
             p.width = 1;
             p.height = 10;
             p.field1 = fx::ByteVec{0x11};
             p.field2 = fx::ByteVec{0x11};
         }), {41003, 41007, 41010}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = runTitleSub(fx::build(subtitleTitle({c.packet}).riff()));
        EXPECT_EQ(r.findingCodes(), c.codes);
        // For these packets a pass needs an empty list: even 41010, a mere warning, withholds it.
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}

TEST(SubtitleFrameChecks, MessagesLevelsAndResult) {
    fx::ByteVec odd = packet([](fx::SubtitlePacket& p) {
        p.left = 301;
        p.top = 201;
        p.width = 7;
        p.height = 9;
    });
    // The second packet is oversized to show that errors in one packet do not keep the next from
    // being checked.
    fx::Image img = fx::assemble(subtitleTitle({odd, fx::resized(packet(), 53221)}).riff());
    Records r = runTitleSub(img.bytes);
    // The frame checks print the position of the packet's data, not that of its chunk header.
    const uint64_t first = img.at("packet0").dataPos, second = img.at("packet1").dataPos;
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{41005, 41006, 41007, 41001}));
    EXPECT_EQ(r.list[0].getMessage(), L"Subtitle left coordinate is not even in frame at " + at(first) + L" - Left:301 ");
    EXPECT_EQ(r.list[1].getMessage(), L"Subtitle top coordinate is not even in frame at " + at(first) + L" - top:201 ");
    EXPECT_EQ(r.list[2].getMessage(),
              L"At least one of the subtitle dimensions is not even in frame at " + at(first) + L" - Width:7  Height:9");
    EXPECT_EQ(r.list[3].getMessage(), L"Illegal sized subtitle at " + at(second) + L" Size:53221");
    for (const ZKVError& e : r.list) {
        EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_EQ(e.getTestName(), L"T");
    }
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);

    // Warnings only: the title's result is 1001 and the test does not pass.
    fx::SubtitlePicture background(16, 16);
    // The unpainted picture gives the warning 41010 and nothing else, so the result can be seen
    // without an error covering it.
    Records w = runTitleSub(fx::build(subtitleTitle({packet([&](fx::SubtitlePacket& p) {
                                         fx::setFields(p, background);
                                     })}).riff()));
    ASSERT_EQ(w.findingCodes(), std::vector<int>{41010});
    EXPECT_EQ(w.list[0].getLevel(), ERROR_LEVEL_WARNING);
    EXPECT_EQ(w.result, ERROR_LEVEL_WARNING);
    EXPECT_FALSE(w.passed());
}

TEST(SubtitleFrameChecks, PacketRunningPastTheFileCannotBeRead) {
    fx::Title t = subtitleTitle({packet()});
    // The entries of the subtitle stream are told by the third character of the chunk id. Only the
    // index is altered; the chunk keeps its true size. 50000 is below the limit of 53220, so the
    // size check lets it through, and the read then fails at the end of the file. This shows that
    // the length used is the index's.
    t.idx1.edit([](fx::IndexEntries& e) {
        for (AviIndexEntry& x : e)
            if (x.ckid[2] == 's') x.dwChunkLength = 50000;
    });
    fx::Image img = fx::assemble(t.riff());
    Records r = runTitleSub(img.bytes);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{41002});
    EXPECT_EQ(r.list[0].getMessage(),
              L"Unable to read subtitle frame at " + at(img.at("packet0").dataPos) + L" Size:50000");
}

TEST(SubtitleFrameChecks, RecordsOfOneCodeAreCappedPerRiff) {
    // 150 packets with odd coordinates: 100 records of the code and one
    // notice of the other 50; the test still fails.
    std::vector<fx::ByteVec> packets(150, packet([](fx::SubtitlePacket& p) { p.left = 301; }));
    Records r = runTitleSub(fx::build(subtitleTitle(packets, [](fx::TitleSpec& s) { s.frames = 150; }).riff()));
    // The notice carries the same code as the records it stands for, so 100 records and 1 notice
    // make 101.
    EXPECT_EQ(r.findingCodes(), std::vector<int>(101, 41005));
    capnotice::expectCapped(r.list, 41005, 100, 50);
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(SubtitleFrameChecks, EveryEntryNamingOnePacketGetsItsRecords) {
    // Three index entries name the one packet with an odd left: three records
    // with its position; then a sound packet.
    fx::Title t = subtitleTitle({packet([](fx::SubtitlePacket& p) { p.left = 301; }), packet()});
    t.idx1.edit([](fx::IndexEntries& e) {
        std::vector<AviIndexEntry> subs;
        for (const AviIndexEntry& x : e)
            if (x.ckid[2] == 's') subs.push_back(x);
        // Guards the indexing below. Inside a lambda a failed ASSERT leaves just the lambda, so
        // the index would stay unaltered and the count of records further down would fail too.
        ASSERT_EQ(subs.size(), 2u);
        // Replaces the whole index, video entries included. The checks follow the index entry by
        // entry and do not remember packets already seen, so the repeated packet is reported three
        // times and the sound one adds nothing.
        e = {subs[0], subs[0], subs[0], subs[1]};
    });
    fx::Image img = fx::assemble(t.riff());
    Records r = runTitleSub(img.bytes);
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{41005, 41005, 41005}));
    for (const ZKVError& e : r.list)
        EXPECT_EQ(e.getMessage(), L"Subtitle left coordinate is not even in frame at " +
                                      at(img.at("packet0").dataPos) + L" - Left:301 ");
}

TEST(SubtitleFrameChecks, ListsOfTheRiff) {
    // Two indexes: no index is used; a RIFF without 'movi' and index: two warnings.
    fx::Title two = subtitleTitle({packet()});
    two.extra.push_back(fx::idx1());
    Records r = runTitleSub(fx::build(two.riff()));
    ASSERT_EQ(r.findingCodes(), std::vector<int>{41015});
    EXPECT_EQ(r.list[0].getMessage(), L"2 Indexes found in Title Riff at 0x0(0)");
    EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_WARNING);
    // This warning concerns the RIFF's lists, not a packet, and does not withhold the pass, unlike
    // 41010 above.
    EXPECT_TRUE(r.passed());

    fx::Item bare = streamsTitle("VS");
    Records b = runTitleSub(fx::build({fx::title().riff(), bare}));
    ASSERT_EQ(b.findingCodes(), (std::vector<int>{43010, 41012, 41014}));
    // Compares the head of the message and leaves out the position behind it. The length given to
    // substr is that of the literal, so the two have to be changed together.
    EXPECT_EQ(b.list[1].getMessage().substr(0, 40), L"Unable to find Movi List in Title Riff a");
    EXPECT_EQ(b.list[2].getMessage().substr(0, 35), L"Unable to find Index in Title Riff ");
    EXPECT_TRUE(b.passed());
}

// ---- title subtitle test ----

TEST(TitleSubTest, PlacementTimesAndCoordinates) {
    using P = fx::SubtitlePacket;
    struct Case {
        const char* name;
        PacketChange change;
        std::vector<int> codes;
    };
    // The returned function copies the four numbers, since the parameters are gone by the time it
    // is called.
    auto place = [](uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
        return [=](P& p) {
            p.left = left;
            p.top = top;
            p.width = width;
            p.height = height;
        };
    };
    // The safe area leaves 44 pixels at the sides and 24 above and below: 44 + 552 = 596 = 640 -
    // 44, and 24 + 432 = 456 = 480 - 24. The cases move by 2, not 1, so that no odd coordinate
    // adds a finding. 630 + 16 = 646 lies outside the frame (43005), 624 + 16 = 640 does not. A
    // picture too wide for the frame gives 43004 in place of 43005, and an end before the start
    // gives 43007 without 43008.
    const Case cases[] = {
        {"inside the safe area", place(44, 24, 552, 432), {}},
        {"left of the safe area", place(42, 24, 552, 432), {43006}},
        {"above the safe area", place(44, 22, 552, 432), {43006}},
        {"right of the safe area", place(46, 24, 552, 432), {43006}},
        {"below the safe area", place(44, 26, 552, 432), {43006}},
        {"wider than the frame", place(300, 200, 700, 16), {43004, 43006}},
        {"outside the frame", place(630, 200, 16, 16), {43005, 43006}},
        // Up to the frame's edge is inside it (not inside the safe area).
        {"as wide as the frame", place(0, 200, 640, 16), {43006}},
        {"two wider than the frame", place(0, 200, 642, 16), {43004, 43006}},
        {"as far right as the frame", place(624, 200, 16, 16), {43006}},
        {"as far down as the frame", place(300, 464, 16, 16), {43006}},
        {"short", [](P& p) { p.startMs = 10000; p.endMs = 10400; }, {43008}},
        {"exactly 500 ms", [](P& p) { p.startMs = 10000; p.endMs = 10500; }, {}},
        {"499 ms", [](P& p) { p.startMs = 10000; p.endMs = 10499; }, {43008}},
        {"start after end", [](P& p) { p.startMs = 10000; p.endMs = 9000; }, {43007}},
        {"right", [](P& p) { p.right = 316; }, {41018}},
        {"bottom", [](P& p) { p.bottom = 214; }, {41019}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = runTitleSub(fx::build(subtitleTitle({packet(c.change)}).riff()));
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.codes.empty());
    }
}

TEST(TitleSubTest, TimeCodes) {
    struct Case {
        const char* text;
        std::vector<int> codes;
    };
    // An unreadable time also gives 43008, as no duration of 500 ms can be made out. When the
    // start is unreadable the end is not reported as well: the last case gives 41016 but no 41017.
    // 600 hours are 2,160,000,000 ms, more than the 2,147,483,647 a signed 32-bit number holds;
    // the two times are one second apart, so nothing is reported.
    const Case cases[] = {
        {"[00:00:01.000-00:00:02.500]", {}},
        {"[00:00:01.000-00:00:01.499]", {43008}},
        {"[00:0a:10.000-00:00:12.000]", {41016, 43008}},
        {"[00:00:10.000-00:0x:12.000]", {41017, 43008}},
        // A negative time cannot be a display time: read as not interpretable.
        {"[-1:00:10.000-00:00:12.000]", {41016, 43008}},
        {"[00:00:10.000-00:00:-2.000]", {41017, 43008}},
        // 600 hours exceed 32 bits in milliseconds: computed in 64 bits.
        {"[600:00:00.00-600:00:01.00]", {}},
        {"", {41016, 43008}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fx::Image img = fx::assemble(subtitleTitle({fx::withTimeCode(packet(), c.text)}).riff());
        Records r = runTitleSub(img.bytes);
        EXPECT_EQ(r.findingCodes(), c.codes);
        // The code list above already settles whether 41016 has to be there, so this looks at its
        // message, name and level just in the cases that have it.
        if (const ZKVError* e = find(r, 41016)) {
            EXPECT_EQ(e->getMessage(),
                      L"Unable to interpret the subtitle start time in frame at " + at(img.at("packet0").dataPos));
            EXPECT_EQ(e->getTestName(), L"Title Subtitle Tests");
            EXPECT_EQ(e->getLevel(), ERROR_LEVEL_WARNING);
        }
    }
}

TEST(TitleSubTest, MessagesAndNames) {
    // Each change provokes its own finding: 630 + 16 = 646 passes the frame's edge and with it the
    // safe area, 1200 - 1000 = 200 ms is too short, and the right edge should be 645. The records
    // come in the order placement, duration, coordinates.
    fx::Image img = fx::assemble(subtitleTitle({packet([](fx::SubtitlePacket& p) {
        p.left = 630;
        p.right = 1;
        p.startMs = 1000;
        p.endMs = 1200;
    })}).riff());
    Records r = runTitleSub(img.bytes);
    const fx::Placement& pk = img.at("packet0");
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{43005, 43006, 43008, 41018}));
    EXPECT_EQ(r.list[0].getMessage(), L"Subtitle placement outside of 640 x 480 in subtitle frame at " + at(pk.dataPos));
    EXPECT_EQ(r.list[1].getMessage(),
              L"Subtitle placement outside of safe viewing area in subtitle frame at " + at(pk.dataPos));
    EXPECT_EQ(r.list[1].getLevel(), ERROR_LEVEL_WARNING);
    EXPECT_EQ(r.list[2].getMessage(), L"Duration is less than 500ms in subtitle frame at " + at(pk.dataPos));
    // The coordinates print the packet's chunk position.
    EXPECT_EQ(r.list[3].getMessage(), L"Subtitle right position incorrect != left + width - 1 " + at(pk.idPos));
    for (const ZKVError& e : r.list) EXPECT_EQ(e.getTestName(), L"Title Subtitle Tests");

    fx::ByteVec wide = packet([](fx::SubtitlePacket& p) { p.width = 700; p.left = 0; });
    Records w = runTitleSub(fx::build(subtitleTitle({wide}).riff()));
    ASSERT_EQ(w.findingCodes(), (std::vector<int>{43004, 43006}));
    // Stops short of the message's end; 59 is the length of the literal and has to follow it.
    EXPECT_EQ(w.list[0].getMessage().substr(0, 59), L"Subtitle size 700 x 16 outside of maximum 640 x 480 dimensi");
}

TEST(TitleSubTest, TracksAgainstTheProfile) {
    // Turns a change of one stream into a change of the title's spec. `change` is captured by
    // value because the returned function is called after this one has ended.
    auto trackOf = [](const std::function<void(fx::Stream&)>& change) {
        return [change](fx::TitleSpec& s) { change(s.subtitles[0]); };
    };
    // 720 x 480 matches no frame size: one record for the track, and its
    // packets get the safe area of 640 x 480 but no frame check.
    fx::Image img = fx::assemble(subtitleTitle({packet([](fx::SubtitlePacket& p) { p.left = 600; })},
                                               trackOf([](fx::Stream& s) { s.video.biWidth = 720; }))
                                     .riff());
    Records r = runTitleSub(img.bytes);
    // Here 43004 is the track's record, whose wording differs from the packet finding of the same
    // code. 43006 is the packet's: 600 + 16 = 616 lies past 596, the right edge of the safe area
    // in a 640 x 480 frame.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{43004, 43006}));
    EXPECT_EQ(r.list[0].getMessage(), L"Subtitle dimensions: (720 x 480) do not match profile dimensions: (640 x 480)");
    EXPECT_EQ(r.list[0].getTestName(), L"TitleSub Test");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);

    // High definition: a 960 x 720 track has the wider margins.
    auto hd = trackOf([](fx::Stream& s) {
        s.video.biWidth = 960;
        s.video.biHeight = 720;
    });
    // 50 is inside the margins of 44 and 24 that hold for 640 x 480, but not inside those for 960
    // x 720. The same packet therefore gives 43006 on the large track and passes on the small one,
    // though the profile is the same.
    fx::ByteVec at50 = packet([](fx::SubtitlePacket& p) { p.left = 50; p.top = 50; });
    EXPECT_EQ(runTitleSub(fx::build(subtitleTitle({at50}, hd).riff()), PROFILE_HIGH_DEFINITION).findingCodes(),
              std::vector<int>{43006});
    EXPECT_TRUE(runTitleSub(fx::build(subtitleTitle({at50}).riff()), PROFILE_HIGH_DEFINITION).passed());
    // Home theater has no 960 x 720.
    EXPECT_EQ(runTitleSub(fx::build(subtitleTitle({at50}, hd).riff())).findingCodes(), (std::vector<int>{43004}));

    // 8 bits per pixel: the track is not used; with no other the title has none.
    fx::Image deep = fx::assemble(subtitleTitle({packet()}, trackOf([](fx::Stream& s) { s.video.biBitCount = 8; }))
                                      .riff());
    Records d = runTitleSub(deep.bytes);
    ASSERT_EQ(d.findingCodes(), (std::vector<int>{43003, 43010}));
    EXPECT_EQ(d.list[0].getMessage(), L"Bad Color Depth detected in stream header at " + at(deep.at("strf1").dataPos));
    EXPECT_EQ(d.list[1].getMessage(), L"No overlay tracks found in Title Riff at 0x0(0)");
    EXPECT_EQ(d.list[1].getLevel(), ERROR_LEVEL_INFORMATION);
    EXPECT_TRUE(d.passed());
    // Neither record lowers the result: a title whose one track is set aside is treated like a
    // title without subtitles, and passes.
    EXPECT_EQ(d.result, ERROR_LEVEL_INFORMATION);

    // Handheld: no subtitles at all.
    Records h = runTitleSub(img.bytes, PROFILE_HANDHELD);
    // The same image gave 43004 and 43006 above. With subtitles forbidden outright, the track's
    // size and its packets are no longer looked at.
    ASSERT_EQ(h.findingCodes(), std::vector<int>{43015});
    EXPECT_EQ(h.list[0].getMessage(),
              L"Subtitles are not permitted in HANDHELD_PROFILE at " + at(img.at("strf1").dataPos));
    EXPECT_EQ(h.result, ERROR_LEVEL_ERROR);
    // Unspecified: no frame sizes, so nothing to match.
    EXPECT_EQ(runTitleSub(img.bytes, PROFILE_UNSPECIFIED).findingCodes(), std::vector<int>{43006});

    // A track is counted only with handler "zyph" (any case) and type "vi...".
    EXPECT_EQ(runTitleSub(fx::build(subtitleTitle({packet()}, trackOf([](fx::Stream& s) {
                                        fx::setFourcc(s.header.fccHandler, "ZyPh");
                                        fx::setFourcc(s.header.fccType, "VIxx");
                                        fx::setFourcc(s.video.biCompression, "qzSB");
                                    })).riff()))
                  .findingCodes(),
              std::vector<int>{});
    EXPECT_EQ(runTitleSub(fx::build(subtitleTitle({packet()}, trackOf([](fx::Stream& s) {
                                        fx::setFourcc(s.header.fccHandler, "XVID");
                                    })).riff()))
                  .findingCodes(),
              std::vector<int>{43010});
}

TEST(TitleSubTest, HeaderListAndIndex) {
    // One stream header more than stream formats.
    fx::Title extra = subtitleTitle({packet()});
    // A list with a header but no format, so that the two kinds no longer come in equal number.
    // That is reported once for the title, as 43002.
    extra.hdrlExtra.push_back(fx::list("strl", {fx::strh(fx::subtitleStreamHeader())}));
    fx::Image img = fx::assemble(extra.riff());
    Records r = runTitleSub(img.bytes);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{43002});
    EXPECT_EQ(r.list[0].getMessage(), L"Stream Format information missing in Title Riff at 0x0(0)");

    // The file ends 8 bytes into the index's last entry.
    fx::Image cut = fx::assemble(subtitleTitle({packet()}).riff());
    // A copy taken before the sizes are altered; the expected position below is worked out from
    // the index's original size.
    const fx::Placement idx = cut.at("idx1");
    cut.bytes.resize(cut.bytes.size() - 8);
    // Both size fields are lowered with the file, so the lists agree with its real end and the
    // incomplete entry is the one thing wrong.
    cut.setSize("idx1", static_cast<uint32_t>(idx.dataSize - 8));
    cut.setSize("riff", cut.at("riff").sizeField - 8);
    Records c = runTitleSub(cut.bytes);
    ASSERT_EQ(c.findingCodes(), std::vector<int>{43009});
    // An index entry is 16 bytes long, so the original end less 16 is where the last entry starts.
    EXPECT_EQ(c.list[0].getMessage(), L"Error reading indx1 entry at " + at(idx.dataPos + idx.dataSize - 16));
    EXPECT_EQ(c.result, ERROR_LEVEL_ERROR);

    // Two 'movi' lists: the index's offsets count from the last one, so the
    // packets are read there (from the first they would be 84 bytes early).
    fx::Title two = subtitleTitle({packet()});
    // The 84 bytes are the list's header of 12, the chunk's header of 8 and its 64 bytes of data.
    fx::Item early = fx::list("movi", {fx::chunk("00dc", fx::Bytes().zeros(64))});
    fx::Item index = two.idx1;
    index.of("movi");
    // A pass requires that the sound packet was really found: read from 84 bytes too early, other
    // bytes would be taken for it.
    EXPECT_TRUE(runTitleSub(fx::build(fx::riff("AVI ", {two.hdrl(), early, two.moviList(), index}))).passed());
}

TEST(TitleSubTest, ColoursWithinAMinute) {
    // Packets whose colours 1-3 are used by no other: the sixth makes 18.
    auto coloured = [](uint8_t k, uint32_t startMs) {
        return packet([=](fx::SubtitlePacket& p) {
            // Grey shades 3k + 1 to 3k + 3, so packets with different k share none: k = 0 uses 1,
            // 2, 3 and k = 1 uses 4, 5, 6. Five packets make 15 colours, still within the 16
            // allowed.
            for (int c = 1; c < 4; ++c) p.colours[c][0] = p.colours[c][1] = p.colours[c][2] = uint8_t(3 * k + c);
            p.startMs = startMs;
            p.endMs = startMs + 800;
        });
    };
    std::vector<fx::ByteVec> packets;
    // Each packet is shown for 800 ms, so the sixth runs from 5000 to 5800, the end from which the
    // next packet's distance is counted.
    for (uint8_t k = 0; k < 6; ++k) packets.push_back(coloured(k, 1000u * k));
    // More than 60 s after the end of all earlier ones: a fresh count.
    packets.push_back(coloured(6, 5800 + 60001));
    fx::Image img = fx::assemble(subtitleTitle(packets).riff());
    Records r = runTitleSub(img.bytes);
    // One record, at the sixth packet. The seventh would bring the count to 21 if the earlier ones
    // were still remembered.
    ASSERT_EQ(r.findingCodes(), std::vector<int>{43001});
    EXPECT_EQ(r.list[0].getMessage(),
              L"More than 16 colors used in 60 seconds prior to frame at " + at(img.at("packet5").dataPos));
    EXPECT_EQ(r.list[0].getTestName(), L"Title Subtitle Tests");

    // Colours shared between packets count once; 60 s after an end still counts.
    std::vector<fx::ByteVec> shared(8, coloured(1, 0));
    shared.push_back(coloured(2, 60800));
    // Eight packets of the same three shades and one of three others make 6 colours, far from the
    // limit; counted per packet they would make 27.
    EXPECT_TRUE(runTitleSub(fx::build(subtitleTitle(shared).riff())).passed());

    // The limit: 16 distinct colours pass, 17 fail. Five packets bring 15;
    // the last brings one more, or two (colour 3 repeating colour 1).
    auto painted = [](uint8_t c1, uint8_t c2, uint8_t c3, uint32_t startMs) {
        return packet([=](fx::SubtitlePacket& p) {
            const uint8_t v[3] = {c1, c2, c3};
            for (int c = 1; c < 4; ++c) p.colours[c][0] = p.colours[c][1] = p.colours[c][2] = v[c - 1];
            p.startMs = startMs;
            p.endMs = startMs + 800;
        });
    };
    auto fifteenThen = [&](fx::ByteVec last, uint32_t firstStartMs) {
        std::vector<fx::ByteVec> list;
        list.push_back(coloured(0, firstStartMs));
        // These four start between 59100 and 59400, so they stay within the minute for all the
        // last packets tried below, and the first packet alone can drop out. Their display times
        // overlap, which is not reported.
        for (uint8_t k = 1; k < 5; ++k) list.push_back(coloured(k, 59000u + 100u * k));
        list.push_back(std::move(last));
        return fx::build(subtitleTitle(list).riff());
    };
    // 15 + 1 = 16 colours, the most that is allowed; the next line brings 15 + 2 = 17.
    EXPECT_TRUE(runTitleSub(fifteenThen(painted(100, 100, 100, 60000), 0)).passed());
    EXPECT_EQ(runTitleSub(fifteenThen(painted(100, 101, 100, 60000), 0)).findingCodes(), std::vector<int>{43001});
    // The first packet ends at 800: a last packet starting at 60800 still
    // counts its colours (17), one starting at 60801 no longer (14).
    EXPECT_EQ(runTitleSub(fifteenThen(painted(100, 101, 100, 60800), 0)).findingCodes(), std::vector<int>{43001});
    EXPECT_TRUE(runTitleSub(fifteenThen(painted(100, 101, 100, 60801), 0)).passed());

    // The history spans titles: three packets in each of two titles.
    fx::Title a = subtitleTitle({coloured(0, 0), coloured(1, 1000), coloured(2, 2000)},
                                [](fx::TitleSpec& s) { s.labelPrefix = "a"; });
    fx::Title b = subtitleTitle({coloured(3, 3000), coloured(4, 4000), coloured(5, 5000)},
                                [](fx::TitleSpec& s) { s.labelPrefix = "b"; });
    Records two = runTitleSub(fx::build({a.riff(), b.riff()}));
    // Each title has 9 colours by itself, below the limit. The record appears only because the
    // second title's count starts with the first one's colours: 9 + 9 = 18.
    EXPECT_EQ(two.findingCodes(), std::vector<int>{43001});
    EXPECT_FALSE(two.passed());
}

TEST(TitleSubTest, EveryTitleIsChecked) {
    fx::Title bad = subtitleTitle({packet([](fx::SubtitlePacket& p) { p.right = 1; })},
                                  [](fx::TitleSpec& s) { s.labelPrefix = "a"; });
    fx::Title good = subtitleTitle({packet()}, [](fx::TitleSpec& s) { s.labelPrefix = "b"; });
    Records r = runTitleSub(fx::build({bad.riff(), good.riff()}));
    EXPECT_EQ(r.findingCodes(), std::vector<int>{41018});
    // The pass and the result can differ: an error in an earlier title withholds the pass, while
    // the result is set anew with each title.
    EXPECT_FALSE(r.passed());
    // The result is the last title's.
    EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
    Records none = runTitleSub(fx::build(fx::menuRiff({})));
    EXPECT_TRUE(none.passed());
    EXPECT_EQ(none.result, ERROR_LEVEL_INFORMATION);
}

// ---- menu overlay test ----

namespace {

fx::Title menuAvi(const std::vector<fx::ByteVec>& packets, const std::function<void(fx::TitleSpec&)>& change = nullptr,
                  const std::string& prefix = "") {
    fx::TitleSpec spec = fx::menuAviSpec();
    // Set before `change` runs, so a change that replaces the whole spec, as the cases with two or
    // no overlay tracks do, also drops the prefix.
    spec.labelPrefix = prefix;
    if (change) change(spec);
    fx::Title t = fx::title(spec);
    // An empty list keeps the packets the builder made. It is also what a menu without an overlay
    // track needs, having no track to put packets in.
    if (!packets.empty()) fx::setPackets(t, packets);
    return t;
}

fx::ByteVec overlay(const PacketChange& change = nullptr) {
    return packet([&](fx::SubtitlePacket& p) {
        // A menu overlay has to cover the whole video, so the sound picture is 640 x 480 at 0,0,
        // with right 639 and bottom 479. `change` comes last and can therefore override these
        // values.
        p.left = 0;
        p.top = 0;
        p.width = 640;
        p.height = 480;
        if (change) change(p);
    });
}

}  // namespace

TEST(MenuOverlayTest, Cases) {
    using Spec = fx::TitleSpec;
    struct Case {
        const char* name;
        std::vector<fx::ByteVec> packets;  // none: the packets TitleSpec makes
        std::function<void(Spec&)> change;
        std::vector<int> codes;
        // Given apart from the codes because 42002 and 42008 are for information and leave the
        // pass standing.
        bool passed;
    };
    // Moved right, the picture keeps its right edge at 2 + 638 - 1 = 639, so it gives 42003 for
    // the width and 42006 for the position but nothing for the edge. Right 640 and bottom 480 are
    // one too many for a picture that ends at 639 and 479. A track of 720 gives 42015 alone, since
    // its packets still match the video's size.
    const Case cases[] = {
        {"whole frame at 0,0", {overlay()}, nullptr, {}, true},
        {"two overlay tracks", {}, [](Spec& s) { s = fx::menuAviSpecWith(2); }, {42002}, true},
        {"no overlay track", {}, [](Spec& s) { s = fx::menuAviSpecWith(0); }, {42008}, true},
        {"overlay handler XVID", {}, [](Spec& s) { fx::setFourcc(s.subtitles[0].header.fccHandler, "XVID"); },
         {42008}, true},
        {"handlers in any case", {overlay()}, [](Spec& s) {
             fx::setFourcc(s.subtitles[0].header.fccHandler, "ZYPH");
             fx::setFourcc(s.video.header.fccHandler, "zYpH");
         }, {}, true},
        {"moved right", {overlay([](fx::SubtitlePacket& p) { p.left = 2; p.width = 638; p.right = 639; })}, nullptr,
         {42003, 42006}, false},
        {"moved down", {overlay([](fx::SubtitlePacket& p) { p.top = 2; })}, nullptr, {42005}, false},
        {"lower", {overlay([](fx::SubtitlePacket& p) { p.height = 470; })}, nullptr, {42004}, false},
        {"right and bottom", {overlay([](fx::SubtitlePacket& p) { p.right = 640; p.bottom = 480; })}, nullptr,
         {42010, 42011}, false},
        {"overlay track size", {overlay()}, [](Spec& s) { s.subtitles[0].video.biWidth = 720; }, {42015}, false},
        // Without a video stream the video size is 0 x 0.
        {"no video", {overlay()}, [](Spec& s) { fx::setFourcc(s.video.header.fccHandler, "XVID"); },
         {42015, 42003, 42004}, false},
        {"frame check", {overlay([](fx::SubtitlePacket& p) { p.top = 0; p.left = 0; p.colours[1][0] = 0; p.colours[1][1] = 0; p.colours[1][2] = 0; p.colours[2][0] = p.colours[2][1] = p.colours[2][2] = 0; p.colours[3][0] = p.colours[3][1] = p.colours[3][2] = 0; })},
         nullptr, {41004}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = runOverlay(fx::build(fx::menuRiff({menuAvi(c.packets, c.change).mrif()})));
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.passed(), c.passed);
    }
}

TEST(MenuOverlayTest, MessagesAndNames) {
    fx::Image img = fx::assemble(fx::menuRiff(
        {menuAvi({overlay([](fx::SubtitlePacket& p) { p.left = 2; p.width = 638; p.right = 639; })}, [](fx::TitleSpec& s) {
             // A second track made from the first gives 42002 besides the packet's own two
             // findings.
             s.subtitles.push_back(s.subtitles[0]);
         }).mrif()}));
    Records r = runOverlay(img.bytes);
    // The overlay's own findings print the position of the packet's chunk header, whereas the
    // frame checks print that of its data.
    const uint64_t mrif = img.at("mrif").idPos, chunk = img.at("packet0").idPos;
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{42002, 42003, 42006}));
    EXPECT_EQ(r.list[0].getMessage(), L"2 overlay tracks encountered in MRIF at " + at(mrif));
    EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_INFORMATION);
    EXPECT_EQ(r.list[1].getMessage(), L"Overlay width does not match video width in MRIF at " + at(chunk));
    EXPECT_EQ(r.list[2].getMessage(), L"Overlay left position is not 0 in MRIF at " + at(chunk));
    for (const ZKVError& e : r.list) EXPECT_EQ(e.getTestName(), L"MenuOverlay Test");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);

    fx::Image size = fx::assemble(fx::menuRiff(
        {menuAvi({overlay()}, [](fx::TitleSpec& s) { s.subtitles[0].video.biHeight = 400; }).mrif()}));
    Records s = runOverlay(size.bytes);
    ASSERT_EQ(s.findingCodes(), std::vector<int>{42015});
    // The size in the second brackets is the menu's video stream: in the case without video above,
    // an unaltered 640 x 480 overlay track gives 42015 too.
    EXPECT_EQ(s.list[0].getMessage(), L"Subtitle dimensions: (640 x 400) do not match profile dimensions: (640 x 480)");

    fx::Image none = fx::assemble(fx::menuRiff({menuAvi({}, [](fx::TitleSpec& s) { s.subtitles.clear(); }).mrif()}));
    EXPECT_EQ(runOverlay(none.bytes).list.at(0).getMessage(),
              L"No overlay tracks found in MRIF at " + at(none.at("mrif").idPos));
}

TEST(MenuOverlayTest, TotalOverlayData) {
    // Seven packets of 50000 bytes make 350000: the seventh and the eighth
    // exceed 300 kB.
    std::vector<fx::ByteVec> packets(8, fx::resized(overlay(), 50000));
    fx::Image img = fx::assemble(fx::menuRiff({menuAvi(packets).mrif()}));
    Records r = runOverlay(img.bytes);
    // The total is checked as it grows, packet by packet: six packets make 300000, under the limit
    // of 307200. Passing it does not stop the walk, so the eighth is reported with a total of its
    // own. At 50000 bytes a packet stays within its own size limit.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{42012, 42012}));
    const std::wstring head = L"Total overlay data exceeds 300k in mriff at " + at(img.at("mrif").idPos) + L" - size = ";
    EXPECT_EQ(r.list[0].getMessage(), head + L"350000");
    EXPECT_EQ(r.list[1].getMessage(), head + L"400000");
    EXPECT_EQ(r.list[0].getTestName(), L"T");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuOverlayTest, OverlayDataUpToTheLimitPasses) {
    // Six packets of 50000 bytes and one of 7200 make exactly 307200 bytes;
    // one byte more gives 42012.
    for (uint32_t last : {7200u, 7201u}) {
        SCOPED_TRACE(last);
        std::vector<fx::ByteVec> packets(6, fx::resized(overlay(), 50000));
        packets.push_back(fx::resized(overlay(), last));
        fx::Image img = fx::assemble(fx::menuRiff({menuAvi(packets).mrif()}));
        Records r = runOverlay(img.bytes);
        // A total equal to the limit still passes; the finding needs it to be greater.
        if (last == 7200) {
            EXPECT_TRUE(r.passed());
            EXPECT_TRUE(r.findingCodes().empty());
        } else {
            ASSERT_EQ(r.findingCodes(), std::vector<int>{42012});
            EXPECT_EQ(r.list[0].getMessage(), L"Total overlay data exceeds 300k in mriff at " +
                                                  at(img.at("mrif").idPos) + L" - size = 307201");
        }
    }
}

TEST(MenuOverlayTest, PicturesPastTwiceTheOverlayLimitAreNotExamined) {
    // Thirteen packets of 50000 bytes, the last two placed at left 2: the
    // twelfth (total 600000) is still examined and gives 42006; the
    // thirteenth (650000, past twice 307200) only adds to the total.
    std::vector<fx::ByteVec> packets(11, fx::resized(overlay(), 50000));
    for (int i = 0; i < 2; ++i)
        packets.push_back(fx::resized(overlay([](fx::SubtitlePacket& p) { p.left = 2; p.right = 641; }), 50000));
    fx::Image img = fx::assemble(fx::menuRiff({menuAvi(packets).mrif()}));
    Records r = runOverlay(img.bytes);
    // Packets 7 to 12 give six times 42012, and the twelfth also 42006 because 600000 does not
    // exceed twice the limit, 614400. The thirteenth has the same wrong position but gives 42012
    // alone. Right was set to 2 + 640 - 1 = 641 so that the edge adds no finding.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{42012, 42012, 42012, 42012, 42012, 42012, 42006, 42012}));
    const std::wstring head = L"Total overlay data exceeds 300k in mriff at " + at(img.at("mrif").idPos) + L" - size = ";
    EXPECT_EQ(r.list.at(7).getMessage(), head + L"650000");
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuOverlayTest, MenuAvisInTurn) {
    // Each faulty menu gives a code of its own, 42005 here, 42006 for `worse` and 42003 for
    // `narrow`, so the list of codes tells which menus were looked at. The edges are moved along
    // to keep it to one finding per menu.
    fx::Item bad = menuAvi({overlay([](fx::SubtitlePacket& p) { p.top = 2; p.bottom = 481; })}, nullptr, "a").mrif();
    fx::Item worse = menuAvi({overlay([](fx::SubtitlePacket& p) { p.left = 2; p.right = 641; })}, nullptr, "b").mrif();
    fx::Item none = menuAvi({}, [](fx::TitleSpec& s) { s.subtitles.clear(); }, "c").mrif();
    // No colours: a warning.
    fx::Item dim = menuAvi({overlay([](fx::SubtitlePacket& p) {
                               for (int c = 1; c < 4; ++c) p.colours[c][0] = p.colours[c][1] = p.colours[c][2] = 0;
                           })},
                           nullptr, "d")
                       .mrif();
    fx::Item narrow = menuAvi({overlay([](fx::SubtitlePacket& p) { p.width = 638; p.right = 637; })}, nullptr, "e").mrif();
    fx::Item fine = menuAvi({overlay()}, nullptr, "f").mrif();
    struct Case {
        const char* name;
        std::vector<fx::Item> avis;
        std::vector<int> codes;
        int result;
    };
    // In the first case 42006 is absent because the second menu is not reached. With `none` in
    // front it appears, as does 42003 after the warning of `dim`.
    const Case cases[] = {
        // The first menu AVI with an error ends the test.
        {"an error ends the test", {bad, worse}, {42005}, ERROR_LEVEL_ERROR},
        // One without overlays does not, nor one with a warning.
        {"no overlays", {none, worse}, {42008, 42006}, ERROR_LEVEL_ERROR},
        {"a warning, then an error", {dim, narrow}, {41004, 42003}, ERROR_LEVEL_ERROR},
        {"a warning, then an error, then more", {dim, narrow, worse}, {41004, 42003}, ERROR_LEVEL_ERROR},
        // A warning alone: no pass, and the later menu AVIs are still checked.
        {"a warning, then a sound one", {dim, fine}, {41004}, ERROR_LEVEL_WARNING},
        {"two warnings", {dim, dim}, {41004, 41004}, ERROR_LEVEL_WARNING},
        {"sound ones", {fine, none, fine}, {42008}, ERROR_LEVEL_INFORMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r = runOverlay(fx::build(fx::menuRiff(c.avis)));
        EXPECT_EQ(r.findingCodes(), c.codes);
        EXPECT_EQ(r.result, c.result);
        // A warning withholds the pass without ending the test, so of the three results only
        // INFORMATION goes with a pass.
        EXPECT_EQ(r.passed(), c.result == ERROR_LEVEL_INFORMATION);
    }
    // Handheld: nothing at all.
    Records h = runOverlay(fx::build(fx::menuRiff({bad})), PROFILE_HANDHELD);
    // Not even the record of a pass is written, though this menu gives an error under the default
    // profile.
    EXPECT_TRUE(h.list.empty());
    EXPECT_EQ(h.result, ERROR_LEVEL_INFORMATION);
    // No menu AVI: passed.
    EXPECT_TRUE(runOverlay(fx::build(fx::title().riff())).passed());
}

TEST(MenuOverlayTest, ListsAndStreams) {
    fx::Title noIndex = menuAvi({overlay()});
    // Puts a junk chunk in the place of the index. Without an index no packets are looked at, and
    // this warning does not withhold the pass.
    noIndex.idx1 = fx::junk(4);
    fx::Image img = fx::assemble(fx::menuRiff({noIndex.mrif()}));
    Records r = runOverlay(img.bytes);
    ASSERT_EQ(r.findingCodes(), std::vector<int>{41014});
    EXPECT_EQ(r.list[0].getMessage(), L"Unable to find Index in MRIF at " + at(img.at("mrif").idPos));
    EXPECT_EQ(r.list[0].getTestName(), L"T");
    EXPECT_TRUE(r.passed());

    fx::Title extra = menuAvi({overlay()});
    // The opposite of the extra header in the title test: here a format has no header. Either way
    // the two counts differ, and the menu test reports it as 42001, an error.
    extra.hdrlExtra.push_back(fx::list("strl", {fx::strfVideo()}));
    fx::Image e = fx::assemble(fx::menuRiff({extra.mrif()}));
    Records x = runOverlay(e.bytes);
    ASSERT_EQ(x.findingCodes(), std::vector<int>{42001});
    EXPECT_EQ(x.list[0].getMessage(), L"Stream Format information missing in MRIF at " + at(e.at("mrif").idPos));
    EXPECT_EQ(x.result, ERROR_LEVEL_ERROR);
}

TEST(TitleSubTest, IndexWalkReadsEveryEntryItsSizeCounts) {
    // The index's size counts one entry more than the file holds: reading it
    // fails at the end of the file.
    fx::Image past = fx::assemble(subtitleTitle({packet()}).riff());
    const fx::Placement idx = past.at("idx1");
    // Takes off the whole last entry and leaves the size fields as they were, so the index still
    // claims it. In the earlier cut the sizes were lowered along with the file.
    past.bytes.resize(past.bytes.size() - 16);
    Records p = runTitleSub(past.bytes);
    ASSERT_EQ(p.findingCodes(), std::vector<int>{43009});
    EXPECT_EQ(p.list[0].getMessage(), L"Error reading indx1 entry at " + at(idx.dataPos + idx.dataSize - 16));
    EXPECT_EQ(p.result, ERROR_LEVEL_ERROR);
    Records m = runOverlay(
        [] {
            fx::Image img = fx::assemble(fx::menuRiff({menuAvi({overlay()}).mrif()}));
            img.bytes.resize(img.bytes.size() - 16);
            return img.bytes;
        }());
    // The menu test reads its index in the same manner but reports the failure under a code of its
    // own.
    EXPECT_EQ(m.findingCodes(), std::vector<int>{42007});

    // The index's size ends 8 bytes into its last entry, whose other 8 bytes
    // the file holds (here as an empty JUNK chunk): the entry reads whole and
    // is a video entry like any other.
    fx::Title t = subtitleTitle({packet()});
    t.idx1.edit([](fx::IndexEntries& e) {
        // The offset and length are the last 8 bytes of an entry. Written as "JUNK" and 0 they
        // also form the header of an empty chunk, so once the index is declared 8 bytes shorter,
        // the bytes behind it still make a well-formed RIFF.
        std::memcpy(&e.back().dwChunkOffset, "JUNK", 4);
        e.back().dwChunkLength = 0;
    });
    fx::Image inside = fx::assemble(t.riff());
    // The index now counts half of its last entry, as in the cut file that gives 43009. The
    // difference is that the other half can be read here, and the test passes: the end of the file
    // decides, not the end of the index.
    inside.setSize("idx1", static_cast<uint32_t>(inside.at("idx1").dataSize - 8));
    EXPECT_TRUE(runTitleSub(inside.bytes).passed());
}

TEST(SubtitleTests, NamesAndTableRows) {
    MenuOverlayTest overlay;
    TitleSubTest titles;
    // Differs by a space from "MenuOverlay Test", the name under which the test's records appear;
    // the two are not interchangeable in comparisons.
    EXPECT_EQ(overlay.getName(), L"Menu Overlay Test");
    EXPECT_EQ(titles.getName(), L"Title Subtitle Tests");
    struct Row {
        int index;
        const wchar_t* title;
    };
    for (const Row& row : {Row{27, L"Check the interleaving."}, Row{28, L"Check Menu Overlays."},
                           Row{29, L"Check Title Subtitles."}}) {
        EXPECT_STREQ(TestTable[row.index].title, row.title);
        // The factory hands over a new object, which the unique_ptr deletes at the end of each
        // round.
        std::unique_ptr<ZKVTestObject> test(TestTable[row.index].factory());
        ASSERT_TRUE(test);
        // The title alone would not show a row wired to the wrong factory, so the type of the
        // object made is checked as well. The position in the table is part of what is tested:
        // moving a row breaks this.
        const bool expectedType = row.index == 27   ? dynamic_cast<InterleaveTest*>(test.get()) != nullptr
                                  : row.index == 28 ? dynamic_cast<MenuOverlayTest*>(test.get()) != nullptr
                                                    : dynamic_cast<TitleSubTest*>(test.get()) != nullptr;
        EXPECT_TRUE(expectedType);
    }
}
