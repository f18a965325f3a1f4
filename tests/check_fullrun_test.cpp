// Whole checks through the exported interface: the sample files made by
// ffmpeg, a valid file built by the fixture writer, and the stop rule.
#include <algorithm>

#include "CheckHelpers.h"
#include "TestPaths.h"
#include "checks/StreamLengthTests.h"
#include "fixture/ValidFile.h"
#include "engine/TextHelpers.h"

using namespace checks;

namespace {

// The titles of the rows whose test exists so far, in table order: the
// rows a check runs.
std::vector<std::wstring> builtRows() {
    std::vector<std::wstring> rows;
    for (const TestTableEntry& row : TestTable) {
        std::unique_ptr<ZKVTestObject> test(row.factory());
        if (test) rows.push_back(row.title);
    }
    return rows;
}
const std::vector<std::wstring> kContainerRows = builtRows();

std::vector<std::wstring> rowsUpTo(const std::wstring& last) {
    std::vector<std::wstring> rows;
    for (const std::wstring& r : kContainerRows) {
        rows.push_back(r);
        if (r == last) break;
    }
    return rows;
}

// Every row except `except` gave exactly "Test Passed".
void expectPassedExcept(const Check& c, const std::vector<std::wstring>& rows,
                        const std::vector<std::wstring>& except) {
    for (const std::wstring& row : rows) {
        if (std::find(except.begin(), except.end(), row) != except.end()) continue;
        std::vector<ZKVError> r = c.of(row);
        ASSERT_EQ(r.size(), 1u) << narrow(row);
        EXPECT_EQ(r[0].getMessage(), L"Test Passed") << narrow(row);
        EXPECT_EQ(r[0].getLevel(), ERROR_LEVEL_PASSED);
    }
}

// Each ffmpeg sample has one title, no stream names, and its title's data at 8.
void expectNoNamesWarning(const Check& c, int streams) {
    std::vector<ZKVError> names = c.of(L"Check strn count = strl count");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].getCode(), 23001);
    EXPECT_EQ(names[0].getLevel(), ERROR_LEVEL_WARNING);
    EXPECT_EQ(names[0].getMessage(), L"nStreamHeaders(" + std::to_wstring(streams) +
                                         L") should equal nStreamNames(0). Riff Offset(0x8)");
    EXPECT_EQ(names[1].getMessage(), L"Test Passed");
}

// A row that found only what does not fail it: these codes, then "Test Passed".
void expectNotesThenPassed(const Check& c, const std::wstring& row, const std::vector<int>& codes) {
    std::vector<ZKVError> r = c.of(row);
    ASSERT_EQ(r.size(), codes.size() + 1) << narrow(row);
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(r[i].getCode(), codes[i]) << narrow(row);
        EXPECT_NE(r[i].getLevel(), ERROR_LEVEL_ERROR) << narrow(row);
    }
    EXPECT_EQ(r.back().getMessage(), L"Test Passed") << narrow(row);
}

const std::wstring kNames = L"Check strn format";
const std::wstring kJunk = L"Check Junk Chunks.";

}  // namespace

TEST(FullCheck, FfmpegMp3FileFailsOnlyTheAudioLead) {
    // One XVID video and one MP3 stream, 51 frames and 85 audio frames as
    // declared, nBlockAlign 1152 with 125/3 = 48000/1152: nothing to find but
    // the missing stream names, until the interleaving: ffmpeg stores the
    // audio by time stamp, not ahead of the video (24 ms per MP3 chunk, 40 ms
    // per frame), so the audio falls behind and the eleventh record ends the
    // check. The run stops after it.
    Check c = checkFile(testDataPath("xvid-mp3.avi"));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_EQ(c.testsRun(), rowsUpTo(L"Check the interleaving."));
    expectNoNamesWarning(c, 2);
    expectNotesThenPassed(c, kNames, {25001, 25001});
    expectPassedExcept(c, rowsUpTo(L"Check that the index values exist."),
                       {L"Check strn count = strl count", kNames});
    std::vector<ZKVError> lead = c.of(L"Check the interleaving.");
    ASSERT_EQ(lead.size(), 11u);
    for (const ZKVError& e : lead) {
        EXPECT_EQ(e.getCode(), 39007);
        EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
    }
    EXPECT_EQ(lead[0].getMessage(), L"Audio does not lead video audio behind by 0.048000 seconds. Offset 0x21e9a(138906)");
    EXPECT_EQ(lead[3].getMessage(), L"Audio does not lead video audio behind by 0.040000 seconds. Offset 0x21f4a(139082)");
    EXPECT_EQ(lead[10].getMessage(), L"Audio does not lead video audio behind by 0.056000 seconds. Offset 0x220ea(139498)");
    EXPECT_FALSE(c.pass);
}

TEST(FullCheck, FfmpegFileWithStreamNamesPassesEveryRow) {
    // The same with the names "Main - en-GB;MO" and "Audio - en;02".
    Check c = checkFile(testDataPath("xvid-mp3-named.avi"));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_EQ(c.testsRun(), kContainerRows);
    expectNotesThenPassed(c, kJunk, {44002, 44003});
    expectPassedExcept(c, kContainerRows, {kJunk});
    EXPECT_TRUE(c.pass);
}

TEST(FullCheck, FfmpegAc3FilesFailTheAudioLength) {
    // AC-3 with nBlockAlign 3840 counts as a byte stream: its chunk lengths
    // are summed (94 x 768 = 72192 bytes; 48384 bytes in 64 entries) against a
    // dwLength that counts frames (94; 64). The MP3 track of the second file
    // agrees (85 chunks, dwLength 85): one record each. The run stops there.
    struct Case {
        const char* file;
        int streams;
    };
    for (const Case& f : {Case{"xvid-ac3.avi", 2}, Case{"xvid-mp3-ac3.avi", 3}}) {
        SCOPED_TRACE(f.file);
        Check c = checkFile(testDataPath(f.file));
        ASSERT_EQ(c.status, Vetter::VETTER_OK);
        EXPECT_EQ(c.testsRun(), rowsUpTo(L"Checks the dwLength parameter for audio"));
        expectNoNamesWarning(c, f.streams);
        std::vector<ZKVError> audio = c.of(L"Checks the dwLength parameter for audio");
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].getCode(), 34005);
        EXPECT_EQ(audio[0].getMessage(), L"Audio's dwLength parameter is incorrect.");
        EXPECT_EQ(audio[0].getLevel(), ERROR_LEVEL_ERROR);
        expectNotesThenPassed(c, kNames, std::vector<int>(f.streams, 25001));
        expectPassedExcept(c, rowsUpTo(L"Checks the dwLength parameter for video"),
                           {L"Check strn count = strl count", kNames});
        EXPECT_FALSE(c.pass);
    }
}

TEST(FullCheck, AudioRateOfTheFfmpegFiles) {
    // The row after the stop, run on its own: AC-3 declares 125/4 = 31.25
    // frames a second against 24000 bytes a second.
    EXPECT_TRUE(runOn(new AudioRateTest(), testDataPath("xvid-mp3.avi")).passed());
    Records ac3 = runOn(new AudioRateTest(), testDataPath("xvid-ac3.avi"));
    EXPECT_EQ(ac3.only().getCode(), 35004);
    EXPECT_EQ(ac3.only().getMessage(), L"Audio's rate(125)/scale(4) != nAvgBytesPerSec(24000). Riff Offset(0x0)");
    Records both = runOn(new AudioRateTest(), testDataPath("xvid-mp3-ac3.avi"));
    EXPECT_EQ(both.only().getMessage(), L"Audio's rate(125)/scale(4) != nAvgBytesPerSec(24000). Riff Offset(0x0)");
}

TEST(FullCheck, ValidFixturePassesEveryRow) {
    Check c = checkFile(writeScratch(fx::validFile()));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_EQ(c.testsRun(), kContainerRows);
    expectPassedExcept(c, kContainerRows, {});
    EXPECT_TRUE(c.pass);
}

TEST(FullCheck, AnErrorStopsTheRunBeforeTheNextTest) {
    // JUNK first: the order test fails and nothing else runs.
    Check order = checkFile(writeScratch(fx::build({fx::junk(8), fx::title().riff()})));
    ASSERT_EQ(order.status, Vetter::VETTER_OK);
    EXPECT_EQ(order.testsRun(), rowsUpTo(L"Check top level chunk order"));
    std::vector<ZKVError> r = order.of(L"Check top level chunk order");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].getCode(), 10002);
    EXPECT_EQ(r[1].getCode(), 10003);
    EXPECT_FALSE(order.pass);

    // A title without a video stream: the run ends after the video track count.
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    fx::setFourcc(t.streams[0].video.biCompression, "DIVX");
    Check video = checkFile(writeScratch(fx::build(t.riff())));
    EXPECT_EQ(video.testsRun(), rowsUpTo(L"Check exactly 1 video track."));
    EXPECT_EQ(video.of(L"Check exactly 1 video track.").at(0).getCode(), 19001);
    EXPECT_FALSE(video.pass);
}
