/*
 * Checks what a Vetter hands out: the information report, the check report, the combined report
 * that wraps both in UploadData, and the queries for resolution, conversion stats and multiple
 * titles. Most tests build a small file from fx items, write it with fileWith, pass its path to
 * Initialize and compare the getters' output with exact strings. The information report follows
 * the latest Initialize, while the check report is drawn from the result list in vetterState(),
 * which the whole process shares, so addRecord can fill it without a check being run.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstring>

#include "InfoFixtures.h"
#include "TestPaths.h"
#include "engine/TextHelpers.h"
#include "engine/VetterImpl.h"
#include "zkvcheck/Vetter.h"

using info::audioStream;
using info::headerList;
using info::headerTitle;
using info::plainTitle;
using info::videoStream;

namespace {

// Builds the items into one file image, writes it under the given name and returns its path as the
// wide string Initialize takes. Callers take c_str() of the returned temporary inside the
// Initialize call itself, where it is still alive.
std::wstring fileWith(const std::string& name, const std::vector<fx::Item>& topLevel) {
    return widen(fx::writeFile(fx::build(topLevel), name));
}

// The report text, read through a buffer far larger than any report here.
std::string combined(Vetter& v, bool withMessages = true) {
    // Every byte starts as 'x', so the returned string ends in the right place only if the getter
    // wrote its own NUL: the conversion to std::string stops at the first one.
    std::vector<char> buffer(1 << 16, 'x');
    EXPECT_TRUE(v.GetCheckXML(buffer.data(), static_cast<unsigned>(buffer.size()), withMessages));
    return buffer.data();
}
std::string checkOnly(Vetter& v, bool withMessages = true) {
    std::vector<char> buffer(1 << 16, 'x');
    EXPECT_TRUE(v.GetCheckErrorsAsXML(buffer.data(), static_cast<unsigned>(buffer.size()), withMessages));
    return buffer.data();
}
// Expects success even when no file is loaded: the report is then an empty text, not a refusal.
std::string infoOnly(Vetter& v) {
    std::vector<char> buffer(1 << 16, 'x');
    EXPECT_TRUE(v.GetZKVInfoAsXML(buffer.data(), static_cast<unsigned>(buffer.size())));
    return buffer.data();
}

// Puts a record straight into the shared result list, so a test can choose level, code and message
// freely, including characters that need escaping in XML.
void addRecord(int level, const std::wstring& test, int code, const std::wstring& message) {
    ZKVError e;
    e.setLevel(level);
    e.setTestName(test);
    e.setCode(code);
    e.setMessage(message);
    vetterState().results.AddError(e);
}

// The whole information report of plainTitle(), compared byte for byte, so attribute order and the
// six decimals count. ASecondInitializeBuildsTheInformationReportAgain cuts the Title element out
// of it by the lengths of the outer tags, so the text must keep starting with <ZKVFile> and ending
// with </ZKVFile>.
const char* const plainInfo =
    "<ZKVFile><Title><VideoTrack width=\"640\" height=\"480\" fps=\"25.000000\" fourcc=\"XVID\" duration=\"10.000000\""
    " par=\"0\" profile=\"5\" interlaced=\"false\" gmc=\"false\" fourmv=\"false\" qpel=\"false\" frameRate=\"0.000000\""
    " VBVBitrate=\"0\" maxBufferSize=\"0\" maxBSPerSec=\"0\" consecutiveBS=\"0\" videoBytes=\"0\"/>"
    "<AudioTrack format=\"MP3\" frequency=\"44100\" bitrate=\"16000\" prebuffer=\"0.000000\" audioLeading=\"0.000000\""
    " cbr=\"true\"/></Title></ZKVFile>";

}  // namespace

TEST(VetterReports, FreshObject) {
    Vetter v;
    // Marker values: the failing queries below must leave the caller's variables as they were.
    int w = 11, h = 22;
    EXPECT_EQ(v.GetVideoResolution(w, h), Vetter::VETTER_NOT_INITIALIZED);
    char code[5] = "abcd";
    EXPECT_FALSE(v.GetConversionStats(code, w, h));
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 22);
    EXPECT_STREQ(code, "abcd");
    EXPECT_FALSE(v.FileHasMultipleTitles());

    // With no file the information text is empty, yet its NUL still needs one byte: size 1
    // succeeds and size 0 is refused.
    char one[1] = {'x'};
    EXPECT_TRUE(v.GetZKVInfoAsXML(one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_FALSE(v.GetZKVInfoAsXML(one, 0));
    EXPECT_EQ(combined(v), "<UploadData><ZKVCHECK/></UploadData>");
    EXPECT_EQ(checkOnly(v), "<ZKVCHECK/>");
}

TEST(VetterReports, ReportsOfAPlainFile) {
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("plain.avi", {plainTitle()}).c_str()), Vetter::VETTER_OK);
    // Before a check the result list is empty.
    EXPECT_EQ(checkOnly(v), "<ZKVCHECK/>");
    EXPECT_EQ(infoOnly(v), plainInfo);
    EXPECT_EQ(combined(v), std::string("<UploadData><ZKVCHECK/>") + plainInfo + "</UploadData>");

    // After it, the combined report still joins the other two without separators.
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // The records of a real check are not spelled out here. The text is read once and then
    // expected unchanged inside the combined report.
    std::string check = checkOnly(v);
    // A search backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(check.rfind("<ZKVCHECK", 0), 0u) << check;
    EXPECT_EQ(infoOnly(v), plainInfo);
    EXPECT_EQ(combined(v), "<UploadData>" + check + plainInfo + "</UploadData>");
}

TEST(VetterReports, CheckReportShowsTheProcessWideRecords) {
    Vetter v;
    // An information record goes to the list but is expected in neither form of the report; only
    // the warning and the error show up.
    addRecord(ERROR_LEVEL_INFORMATION, L"Runner", 0, L"Test executing");
    addRecord(ERROR_LEVEL_WARNING, L"Check Junk Chunks.", 44002, L"a & b");
    // XML 1.0 cannot hold the control character 0x01, so it becomes a question mark, while 0xE9 is
    // written as the numeric reference &#xE9; and the report stays plain ASCII.
    addRecord(ERROR_LEVEL_ERROR, L"Check strn format", 25001, L"bad name \x01\xE9");
    EXPECT_EQ(checkOnly(v, true),
              "<ZKVCHECK><Warning test=\"Check Junk Chunks.\" errorCode=\"44002\" errorMessage=\"a &amp; b\"/>"
              "<Error test=\"Check strn format\" errorCode=\"25001\" errorMessage=\"bad name ?&#xE9;\"/></ZKVCHECK>");
    // Without messages the errorMessage attribute is dropped altogether, not left empty; test name
    // and code remain.
    EXPECT_EQ(checkOnly(v, false),
              "<ZKVCHECK><Warning test=\"Check Junk Chunks.\" errorCode=\"44002\"/>"
              "<Error test=\"Check strn format\" errorCode=\"25001\"/></ZKVCHECK>");
    // Exact strings do not prove the result is XML, so libxml has to parse the combined report
    // with the escaped characters in it. The expectation does not end the test, and xmlFreeDoc
    // accepts a null document.
    std::string all = combined(v);
    xmlDocPtr doc = xmlReadMemory(all.data(), static_cast<int>(all.size()), "r.xml", nullptr, XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr) << all;
    xmlFreeDoc(doc);
}

TEST(VetterReports, BufferIsFilledOnlyWhenTheTextAndItsNulFit) {
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("buffer.avi", {plainTitle()}).c_str()), Vetter::VETTER_OK);
    const std::string info = plainInfo;
    const std::string check = "<ZKVCHECK/>";
    const std::string all = "<UploadData>" + check + info + "</UploadData>";
    struct Row {
        const char* name;
        // Refers to the strings declared above, which must outlive the table.
        const std::string& text;
        // A plain function pointer gives the three getters one signature; the lambdas capture
        // nothing, so they convert to it, and the two with a message switch get true.
        bool (*get)(Vetter&, char*, unsigned);
    };
    const Row rows[] = {
        {"info", info, [](Vetter& x, char* b, unsigned n) { return x.GetZKVInfoAsXML(b, n); }},
        {"check", check, [](Vetter& x, char* b, unsigned n) { return x.GetCheckErrorsAsXML(b, n, true); }},
        {"combined", all, [](Vetter& x, char* b, unsigned n) { return x.GetCheckXML(b, n, true); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const size_t len = r.text.size();
        std::vector<char> buffer(len + 8, '#');
        // Sizes on the refusing side of the limit. For the check report, 11 characters long, these
        // are 0, 1, 10 and 11: at 11 the text would fit but its NUL would not. A refusal must
        // leave the whole buffer untouched, with no shortened text in it.
        for (size_t size : {size_t(0), size_t(1), len - 1, len}) {
            EXPECT_FALSE(r.get(v, buffer.data(), static_cast<unsigned>(size))) << size;
            EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(len + 8, '#')) << size;
        }
        EXPECT_FALSE(r.get(v, nullptr, 1000));
        // The smallest size that works, 12 for the check report. The comparison below takes len +
        // 1 characters so that the NUL is checked too.
        EXPECT_TRUE(r.get(v, buffer.data(), static_cast<unsigned>(len + 1)));
        EXPECT_EQ(std::string(buffer.data(), len + 1), r.text + '\0');
        EXPECT_EQ(buffer[len + 1], '#');  // nothing written behind the NUL
    }
}

TEST(VetterReports, VideoResolutionComesFromTheFirstMainHeader) {
    // The main header says 720x576, the video stream 640x480 and the second title 352x288, so an
    // answer taken from the wrong place shows up as different numbers.
    fx::Item first = fx::riff("AVI ", {headerList(1, {videoStream("XVID", 640, 480)}, 720, 576), fx::list("movi", {})});
    fx::Item second = fx::riff("AVI ", {headerList(1, {}, 352, 288), fx::list("movi", {})});
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("res.avi", {first, second}).c_str()), Vetter::VETTER_OK);
    int w = 0, h = 0;
    EXPECT_EQ(v.GetVideoResolution(w, h), Vetter::VETTER_OK);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);

    Vetter none;
    ASSERT_EQ(none.Initialize(fileWith("noavih.avi", {fx::riff("AVI ", {fx::list("hdrl", {}), fx::list("movi", {})})}).c_str()),
              Vetter::VETTER_OK);
    // A parsed file without a main header still gives VETTER_OK, and the caller's values stay. The
    // status alone therefore does not tell whether a size was found.
    w = 5, h = 6;
    EXPECT_EQ(none.GetVideoResolution(w, h), Vetter::VETTER_OK);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);
}

TEST(VetterReports, ConversionStatsComeFromTheFirstTitleWithVideo) {
    // The first title has no video and must be passed over. The third is XVID at 640x480, so
    // taking the last video title instead of the first would be noticed.
    fx::Item audioOnly = headerTitle(1, {audioStream(0x55, 44100, 16000)});
    fx::Item zyp3 = headerTitle(1, {videoStream("ZYP3", 720, 480, 1, 30)});
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("stats.avi", {audioOnly, zyp3, plainTitle()}).c_str()), Vetter::VETTER_OK);
    // Four characters of the code and a NUL, the room GetConversionStats needs.
    char code[5] = "????";
    int w = 0, h = 0;
    EXPECT_FALSE(v.GetConversionStats(nullptr, w, h));
    EXPECT_TRUE(v.GetConversionStats(code, w, h));
    EXPECT_STREQ(code, "ZYP3");
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);

    Vetter noVideo;
    ASSERT_EQ(noVideo.Initialize(fileWith("novideo.avi", {audioOnly}).c_str()), Vetter::VETTER_OK);
    char untouched[5] = "abcd";
    w = 1, h = 2;
    EXPECT_FALSE(noVideo.GetConversionStats(untouched, w, h));
    EXPECT_STREQ(untouched, "abcd");
    EXPECT_EQ(w + h, 3);
}

// Titles and menus are added up and more than one makes the answer true: a title with a menu
// counts 2, a menu alone 1. Junk and metadata add nothing.
TEST(VetterReports, MultipleTitlesCountTitlesAndMenus) {
    const fx::Item menu = fx::menuRiff({fx::chunk("MENU", fx::Bytes().text("xy"))});
    const fx::Item meta = fx::metaRiff({fx::list("QZDT", {fx::chunk("MTDA", fx::Bytes().text("ab"))})});
    const fx::Item junk = fx::junk(4);
    struct Row {
        const char* name;
        std::vector<fx::Item> file;
        bool multiple;
    };
    const Row rows[] = {
        {"one title", {plainTitle()}, false},
        {"one title and junk", {plainTitle(), junk}, false},
        {"one title and metadata", {plainTitle(), meta}, false},
        {"two titles", {plainTitle(), plainTitle()}, true},
        {"one title and a menu", {plainTitle(), menu}, true},
        {"a menu alone", {menu}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Vetter v;
        ASSERT_EQ(v.Initialize(fileWith("multi.avi", r.file).c_str()), Vetter::VETTER_OK);
        EXPECT_EQ(v.FileHasMultipleTitles(), r.multiple);
    }
}

// A good file is loaded first, so anything left over from it would show in the answers after the
// failure. The second file fails because two stray bytes after the title are too few for a chunk's
// id and size.
TEST(VetterReports, AfterAFailedParseTheQueriesSeeNoFile) {
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("good.avi", {plainTitle()}).c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(v.Initialize(fileWith("bad.avi", {plainTitle(), fx::raw({'x', 'y'})}).c_str()), Vetter::VETTER_PARSE_ERROR);
    int w = 1, h = 1;
    EXPECT_EQ(v.GetVideoResolution(w, h), Vetter::VETTER_NOT_INITIALIZED);
    EXPECT_FALSE(v.FileHasMultipleTitles());
    EXPECT_EQ(infoOnly(v), "");
    EXPECT_EQ(combined(v), "<UploadData><ZKVCHECK/></UploadData>");
}

TEST(VetterReports, ASecondInitializeBuildsTheInformationReportAgain) {
    // The report of the first file was built; the second file, of two titles,
    // is reported with both, once through each getter that holds it.
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("one-title.avi", {plainTitle()}).c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(infoOnly(v), plainInfo);
    ASSERT_EQ(v.Initialize(fileWith("two-titles.avi", {plainTitle(), plainTitle()}).c_str()), Vetter::VETTER_OK);
    // Drops the 9 characters of the opening tag and, by taking 19 less than the full length, the
    // 10 of the closing one. What is left is one Title element, which the expected report holds
    // twice.
    const std::string title = std::string(plainInfo).substr(std::strlen("<ZKVFile>"),
                                                             std::strlen(plainInfo) - std::strlen("<ZKVFile></ZKVFile>"));
    const std::string twoTitles = "<ZKVFile>" + title + title + "</ZKVFile>";
    EXPECT_EQ(infoOnly(v), twoTitles);
    EXPECT_EQ(combined(v), "<UploadData><ZKVCHECK/>" + twoTitles + "</UploadData>");
}

TEST(VetterReports, InformationReportOfTheSampleFiles) {
    // Frame size, rate and video duration as ffprobe reports them (tests/data/README.md).
    struct Row {
        const char* file;
        const char* duration;
        // The AudioTrack elements in stream order; the file with two audio streams lists MP3
        // before AC3.
        std::string audio;
    };
    const std::string mp3 = "<AudioTrack format=\"MP3\" frequency=\"48000\" bitrate=\"16000\"";
    const std::string ac3 = "<AudioTrack format=\"AC3\" frequency=\"48000\" bitrate=\"24000\"";
    const std::string tail = " prebuffer=\"0.000000\" audioLeading=\"0.000000\" cbr=\"true\"/>";
    const Row rows[] = {
        {"xvid-mp3.avi", "2.040000", mp3 + tail},
        {"xvid-ac3.avi", "3.000000", ac3 + tail},
        {"xvid-mp3-ac3.avi", "2.040000", mp3 + tail + ac3 + tail},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Vetter v;
        ASSERT_EQ(v.Initialize(widen(testDataPath(r.file)).c_str()), Vetter::VETTER_OK);
        EXPECT_EQ(infoOnly(v),
                  std::string("<ZKVFile><Title><VideoTrack width=\"640\" height=\"480\" fps=\"25.000000\" fourcc=\"XVID\""
                              " duration=\"") +
                      r.duration +
                      "\" par=\"0\" profile=\"5\" interlaced=\"false\" gmc=\"false\" fourmv=\"false\" qpel=\"false\""
                      " frameRate=\"0.000000\" VBVBitrate=\"0\" maxBufferSize=\"0\" maxBSPerSec=\"0\" consecutiveBS=\"0\""
                      " videoBytes=\"0\"/>" +
                      r.audio + "</Title></ZKVFile>");
        int w = 0, h = 0;
        EXPECT_EQ(v.GetVideoResolution(w, h), Vetter::VETTER_OK);
        // Packs both numbers into one value, 6400480, so a single comparison covers width and
        // height.
        EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);
        char code[5] = {};
        EXPECT_TRUE(v.GetConversionStats(code, w, h));
        EXPECT_STREQ(code, "XVID");
        EXPECT_FALSE(v.FileHasMultipleTitles());
    }
}

TEST(VetterReports, WarningOnlyFilePassesAndItsReportListsTheWarning) {
    // A valid title whose audio stream has no strn: a missing stream name is
    // a warning (of the name count and of the name format), which is written
    // to the report but does not fail the file.
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    spec.audio[0].name.reset();
    Vetter v;
    ASSERT_EQ(v.Initialize(fileWith("warning.avi", {fx::title(spec).riff()}).c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // The verdict is asked for separately from the status of PerformCheck, and warnings alone
    // leave it true.
    EXPECT_TRUE(v.PassCheck());
    EXPECT_EQ(checkOnly(v, false), "<ZKVCHECK><Warning test=\"Check strn count = strl count\" errorCode=\"23001\"/>"
                                    "<Warning test=\"Check strn format\" errorCode=\"25001\"/></ZKVCHECK>");
}
