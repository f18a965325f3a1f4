/*
 * Checks the helpers that turn raw chunk bytes into records, stream kinds, index entries and
 * subtitle times. Most tests build a small AVI image in memory, parse it into a tree of nodes,
 * pick a node by type and hand it to a reader, whose result is compared with the values put into
 * the image. The readers take their data through the nodes, so the tree must be parsed and kept
 * alive while they run. Other cases give short, missing or misfitting input and pin down the
 * return codes, error texts and zeroed fields that callers get.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"
#include "TreeFixture.h"
#include "fixture/Avi.h"
#include "fixture/Writer.h"

using fx::chunk;
using fx::list;
using fx::riff;

namespace {

using tree::firstOf;
using tree::parseImage;
using tree::Tree;

}  // namespace

TEST(StreamIds, TrackNumbersAndTypes) {
    struct Case { const char* id; int track; bool stream; };
    // The track number may stand before or after the two-letter type, so "01wb" gives 1 and "dc07"
    // gives 7. Types match in lower case only: "DC07" is no stream chunk and its track reads as 0.
    // Since "ixwb" also gives 0 yet counts as a stream chunk, a track of 0 does not tell whether
    // the id names a stream. The number may carry a sign, as "-3dc" shows.
    const Case cases[] = {
        {"01wb", 1, true}, {"dc07", 7, true}, {"ixwb", 0, true}, {"DC07", 0, false},
        {"00dc", 0, true}, {"07sb", 7, true}, {"00DC", 0, false}, {"ix00", 0, false},
        {"12dd", 12, true}, {"-3dc", -3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trackOfChunkId(c.id), c.track) << c.id;
        EXPECT_EQ(isStreamChunkId(c.id), c.stream) << c.id;
    }
    EXPECT_TRUE(chunkIdHasType("dc00", "dc"));
    EXPECT_TRUE(chunkIdHasType("00dc", "dc"));
    EXPECT_FALSE(chunkIdHasType("00dc", "wb"));
}

TEST(ByteHelpers, LittleEndianAndFourCCText) {
    // The last byte has its top bit set, so the 64-bit read also covers a value that would be
    // negative if signed.
    const unsigned char b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(getLE16(b), 0x0201u);
    EXPECT_EQ(getLE32(b), 0x04030201u);
    EXPECT_EQ(getLE64(b), 0x8807060504030201ull);
    char text[5];
    // The first character sits in the lowest byte of the code, and the buffer needs a fifth char
    // for the terminator.
    fourccToText('v' | ('i' << 8) | ('d' << 16) | ('s' << 24), text);
    EXPECT_STREQ(text, "vids");
    AviAudioFormat f;
    f.nBlockAlign = 1;
    EXPECT_FALSE(isMp3BlockAlign(f));
    f.nBlockAlign = 576;
    EXPECT_TRUE(isMp3BlockAlign(f));
    f.nBlockAlign = 1152;
    EXPECT_TRUE(isMp3BlockAlign(f));
}

TEST(ByteHelpers, AnsiToWide) {
    // The old content shows that a length of 0 returns -1 and leaves the output alone.
    std::wstring out = L"keep";
    EXPECT_EQ(ansiToWString("abc", out, 0), -1);
    EXPECT_EQ(out, L"keep");
    // A length of -1 means text up to its NUL. The result counts the terminator, hence 4 for three
    // characters.
    EXPECT_EQ(ansiToWString("abc", out, -1), 4);
    EXPECT_EQ(out, L"abc");
    // The byte 0xE9 must become U+00E9 and not a sign-extended value.
    EXPECT_EQ(ansiToWString("a\xe9", out, 2), 3);
    EXPECT_EQ(out, std::wstring(L"a") + wchar_t(0xE9));
    // The return value follows the given length, 5 + 1 = 6, even though only two characters are
    // kept. It is therefore no measure of the output's length.
    EXPECT_EQ(ansiToWString("ab\0cd", out, 5), 6);  // stops at the first NUL
    EXPECT_EQ(out, L"ab");
}

TEST(Readers, RecordsReadFieldByField) {
    AviMainHeader mh = fx::mainHeader();
    mh.dwTotalFrames = 250;
    mh.dwStreams = 2;
    mh.dwReserved[3] = 0xCAFEBABE;
    AviStreamHeader sh = fx::videoStreamHeader();
    sh.dwScale = 1001;
    sh.dwRate = 30000;
    sh.dwLength = 250;
    // A negative value here, and in biHeight below, shows that these fields are read as signed.
    sh.rcFrame.right = -2;
    AviVideoFormat vf = fx::videoFormat();
    vf.biHeight = -480;
    AviAudioFormat af = fx::mp3Format();
    fx::Image image = fx::assemble({riff("AVI ", {list("hdrl", {fx::avih(mh),
                                                               list("strl", {fx::strh(sh), fx::strfVideo(vf)}),
                                                               list("strl", {fx::strh(fx::audioStreamHeader()),
                                                                             fx::strfAudio(af)})}),
                                                  list("movi", {})})});
    Tree file = parseImage(image, "records.zkv");
    ASSERT_TRUE(file);
    // The nodes come in file order, so index 0 is the video stream and index 1 the audio stream in
    // both vectors.
    std::vector<ZKVObject*> strh, strf;
    file->findAll(ZKV_STRH, strh);
    file->findAll(ZKV_STRF, strf);
    ASSERT_EQ(strh.size(), 2u);

    AviMainHeader m;
    readMainHeader(&m, firstOf(file.get(), ZKV_AVIH));
    EXPECT_EQ(m.dwTotalFrames, 250u);
    EXPECT_EQ(m.dwStreams, 2u);
    EXPECT_EQ(m.dwWidth, 640u);
    EXPECT_EQ(m.dwReserved[3], 0xCAFEBABEu);

    AviStreamHeader s;
    readStreamHeader(&s, strh[0]);
    EXPECT_EQ(std::string(s.fccType, 4), "vids");
    EXPECT_EQ(std::string(s.fccHandler, 4), "XVID");
    EXPECT_EQ(s.dwScale, 1001u);
    EXPECT_EQ(s.dwRate, 30000u);
    EXPECT_EQ(s.dwLength, 250u);
    EXPECT_EQ(s.rcFrame.right, -2);
    EXPECT_EQ(s.word0, 0u);

    AviVideoFormat v;
    readVideoFormat(&v, strf[0]);
    EXPECT_EQ(v.biWidth, 640);
    EXPECT_EQ(v.biHeight, -480);
    EXPECT_EQ(std::string(v.biCompression, 4), "XVID");

    AviAudioFormat a;
    readAudioFormat(&a, strf[1]);
    EXPECT_EQ(a.wFormatTag, af.wFormatTag);
    EXPECT_EQ(a.nSamplesPerSec, af.nSamplesPerSec);
    EXPECT_EQ(a.nBlockAlign, af.nBlockAlign);
    EXPECT_EQ(a.cbSize, af.cbSize);

    std::wstring error;
    EXPECT_EQ(streamKindAt(file.get(), 0, error), STREAM_VIDEO);
    EXPECT_EQ(streamKindAt(file.get(), 1, error), STREAM_AUDIO);
    // Successful calls leave the error text empty, so it can be shared by the calls that follow.
    EXPECT_TRUE(error.empty());
    // Stream numbers start at 0, so with two streams 2 is the first one that does not exist.
    EXPECT_EQ(streamKindAt(file.get(), 2, error), -1);
    EXPECT_EQ(error, L"Track Id does not exist");
    EXPECT_EQ(streamKindAt(file.get(), -1, error), -1);
    EXPECT_EQ(streamKindOf(strh[0], nullptr, error), -1);
    EXPECT_EQ(error, L"NULL pointer");
    EXPECT_EQ(streamKindOf(strh[0], strf[0], error), STREAM_VIDEO);
}

TEST(Readers, FieldsBeyondTheFileReadAsZero) {
    // A strh of 8 bytes at the very end of the file: the rest of the record is zero.
    fx::Image image = fx::assemble({riff("AVI ", {list("hdrl", {list("strl", {chunk("strh", fx::Bytes().text("vidsXVID"))})})})});
    Tree file = parseImage(image, "shortstrh.zkv");
    ASSERT_TRUE(file);
    AviStreamHeader s;
    // A value other than 0 beforehand proves that the reader itself clears fields the file has no
    // bytes for.
    s.dwRate = 77;
    readStreamHeader(&s, firstOf(file.get(), ZKV_STRH));
    EXPECT_EQ(std::string(s.fccType, 4), "vids");
    EXPECT_EQ(s.dwRate, 0u);
    EXPECT_EQ(s.dwLength, 0u);
    std::wstring error;
    // The stream header is there but no strf follows it, which has its own error text.
    EXPECT_EQ(streamKindAt(file.get(), 0, error), -1);
    EXPECT_EQ(error, L"Zero format headers.");
}

TEST(Readers, SubtitleStreamKind) {
    // A subtitle stream stores the same format record as a video stream, so the kind has to come
    // from more than the record's layout.
    AviVideoFormat sub = fx::subtitleFormat();
    fx::Image image = fx::assemble({riff("AVI ", {list("hdrl", {list("strl", {fx::strh(fx::subtitleStreamHeader()),
                                                                              fx::strfVideo(sub)})})})});
    Tree file = parseImage(image, "sub.zkv");
    std::wstring error;
    EXPECT_EQ(streamKindAt(file.get(), 0, error), STREAM_SUBTITLE);
    Tree none = parseImage(fx::assemble({riff("AVI ", {list("movi", {})})}), "nostreams.zkv");
    // With neither headers nor formats present, the missing headers are the error reported.
    EXPECT_EQ(streamKindAt(none.get(), 0, error), -1);
    EXPECT_EQ(error, L"Zero stream headers.");
    // Two stream headers, one format: stream 1 has no format to read.
    Tree lacking = parseImage(fx::assemble({riff("AVI ", {list("hdrl", {list("strl", {fx::strh(fx::videoStreamHeader()),
                                                                                      fx::strfVideo()}),
                                                                        list("strl", {fx::strh(fx::videoStreamHeader())})})})}),
                              "lackingstrf.zkv");
    EXPECT_EQ(streamKindAt(lacking.get(), 1, error), -1);
    EXPECT_EQ(error, L"Track Id does not exist");
}

TEST(Readers, FindIndexEntryCountsMatches) {
    fx::IndexEntries entries = {fx::entry("00dc", 0x10, 4, 10), fx::entry("01wb", 0, 22, 11),
                                fx::entry("00dc", 0x10, 40, 12), fx::entry("01wb", 0, 60, 13)};
    // A JUNK chunk behind the index: the search ends with the index, not the file.
    Tree file = parseImage(fx::assemble({riff("AVI ", {list("movi", {}), fx::idx1(entries), fx::junk(16)})}),
                           "index.zkv");
    ZKVObject* index = firstOf(file.get(), ZKV_IDX1);
    ASSERT_TRUE(index);
    uint64_t position = 0;
    uint32_t count = 0;
    // The first argument counts matches from 0, so 1 asks for the second "01wb". That is the
    // fourth record, and with 16 bytes each it starts 3 * 16 = 48 bytes into the index. The caller
    // owns the returned entry, hence the unique_ptr.
    std::unique_ptr<AviIndexEntry> e(findIndexEntry(1, index, "01wb", position, count));
    ASSERT_TRUE(e);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(position, index->getOffset() + 48);
    EXPECT_EQ(e->dwChunkOffset, 60u);
    EXPECT_EQ(e->dwChunkLength, 13u);
    std::unique_ptr<AviIndexEntry> none(findIndexEntry(2, index, "01wb", position, count));
    EXPECT_FALSE(none);
    // On failure the count tells how many matches exist. It starts afresh with each call: carried
    // over from the search before, it would be 4.
    EXPECT_EQ(count, 2u);
    std::unique_ptr<AviIndexEntry> upper(findIndexEntry(0, index, "00DC", position, count));
    EXPECT_FALSE(upper);  // exact comparison
    // The id of the chunk right behind the index would match if the search ran on past the end.
    std::unique_ptr<AviIndexEntry> behind(findIndexEntry(0, index, "JUNK", position, count));
    EXPECT_FALSE(behind);
}

TEST(Readers, SubtitleTimeCode) {
    std::string text = "[00:01:02.500-00:01:04.000]";
    fx::Image image = fx::assemble({riff("AVI ", {list("movi", {chunk("02sb", fx::Bytes().text(text).zeros(20))}),
                                                  fx::idx1()})});
    Tree file = parseImage(image, "timecode.zkv");
    ZKVObject* index = firstOf(file.get(), ZKV_IDX1);
    double start = -1, end = -1;
    ASSERT_EQ(readSubtitleTimeCode(index, 0, start, end), 0);
    // One minute, two seconds and 500 milliseconds: 60 + 2 + 0.5.
    EXPECT_DOUBLE_EQ(start, 62.5);
    EXPECT_DOUBLE_EQ(end, 64.0);
    EXPECT_EQ(readSubtitleTimeCode(index, 1, start, end), -1);  // past the index
}

TEST(Readers, AudioFormatKeepsTheTwentyTwoBytesBehindTheHeader) {
    fx::Bytes data;
    // These fields fill 18 bytes, so the extra bytes start at offset 18 of the chunk. The last
    // field, cbSize, says 12, yet all 22 bytes behind it must arrive: the reader does not cut them
    // to cbSize.
    data.le16(0x55).le16(2).le32(48000).le32(16000).le16(1152).le16(0).le16(12);
    for (uint8_t b = 0; b < 22; ++b) data.u8(static_cast<uint8_t>(0xA0 + b));
    fx::Image image = fx::assemble({riff("AVI ", {list("hdrl", {list("strl", {fx::strh(fx::audioStreamHeader()),
                                                                              chunk("strf", data)})})})});
    Tree file = parseImage(image, "audiostrf.zkv");
    ASSERT_TRUE(file);
    AviAudioFormat a;
    readAudioFormat(&a, firstOf(file.get(), ZKV_STRF));
    EXPECT_EQ(a.wFormatTag, 0x55u);
    EXPECT_EQ(a.nChannels, 2u);
    EXPECT_EQ(a.nSamplesPerSec, 48000u);
    EXPECT_EQ(a.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(a.nBlockAlign, 1152u);
    EXPECT_EQ(a.cbSize, 12u);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(a.extra[i], 0xA0 + i) << i;
    EXPECT_TRUE(isMp3BlockAlign(a));
}

TEST(Readers, SubtitleTimeCodeScan) {
    // Fields are read like "[%d:%d:%d.%d-%d:%d:%d.%d]": the scan stops at the
    // first text that does not fit and the fields not reached are 0.
    struct Case { const char* text; double start, end; };
    // The digits after the dot are divided by 1000 whatever their number, so "01.5" is 1 + 5 /
    // 1000 = 1.005 and not 1.5. In the "xx" row the start was scanned before the misfit and stays
    // 7.1, while the end becomes 0.
    const Case cases[] = {
        {"[01:00:00.001-01:00:00.002]", 3600.001, 3600.002},
        {"[00:00:01.5-00:00:02.25]", 1.005, 2.025},       // the fraction is a count of milliseconds
        {"[ 0: 0: 3.+7-0:0:4.0]", 3.007, 4.0},            // blanks and a sign before a number
        {"[00:00:07.100-xx:00:08.000]", 7.1, 0.0},        // the end does not fit
        {"00:00:07.100-00:00:08.000]", 0.0, 0.0},         // no opening bracket
    };
    for (const Case& c : cases) {
        fx::Image image = fx::assemble({riff("AVI ", {list("movi", {chunk("02sb", fx::Bytes().text(c.text).zeros(30))}),
                                                      fx::idx1()})});
        Tree file = parseImage(image, "timecodes.zkv");
        ASSERT_TRUE(file);
        // Starting from -1 makes a 0 in the results something the reader wrote. Text that does not
        // fit still returns 0, so the return code alone does not show that a time was read.
        double start = -1, end = -1;
        ASSERT_EQ(readSubtitleTimeCode(firstOf(file.get(), ZKV_IDX1), 0, start, end), 0) << c.text;
        EXPECT_NEAR(start, c.start, 1e-9) << c.text;
        EXPECT_NEAR(end, c.end, 1e-9) << c.text;
    }
    // An index without a movi list beside it.
    Tree bare = parseImage(fx::assemble({riff("AVI ", {fx::idx1({fx::entry("02sb", 0, 4, 27)})})}), "nomovi.zkv");
    double start = 0, end = 0;
    // Subtitle data is looked up in the movi list, so a valid index entry is not enough and the
    // call returns -1.
    EXPECT_EQ(readSubtitleTimeCode(firstOf(bare.get(), ZKV_IDX1), 0, start, end), -1);
}
