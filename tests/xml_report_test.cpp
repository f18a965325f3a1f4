/*
 * Pins the exact XML text that ZKVInfoXML writes, both the check report made from a list of
 * records and the file information made from a tree of nodes. Most expectations compare whole
 * strings, so attribute order and number format count as part of the output. Where characters or
 * numbers are the point, the text is also parsed with libxml2 and the attributes are read back.
 * The information trees are put together by hand through Tree, without any file being read.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <memory>

#include "XmlRead.h"
#include "engine/ZKVFileInfo.h"
#include "zkvcheck/ZKVInfoXML.h"

namespace {

ZKVError record(int level, const std::wstring& test, int code, const std::wstring& message) {
    ZKVError e;
    e.setLevel(level);
    e.setTestName(test);
    e.setCode(code);
    e.setMessage(message);
    return e;
}

// A hand-made information tree: nodes made without a source chunk are hung
// in place with addChild.
struct Tree {
    // Null stands for the missing source chunk, here and in add, so the fields hold their defaults
    // until a test sets them.
    ZKVFileInfo root{nullptr};
    template <class T>
    T* add(ZKVInfoNode* parent) {
        // The pointer is returned so that the caller can set fields or hang further nodes below
        // it; the tests don't delete it themselves.
        T* node = new T(nullptr);
        parent->addChild(node);
        return node;
    }
    ZKVVideoTrackInfo* video(ZKVRiffInfo* title, const char* code, int w, int h, float fps) {
        auto* v = add<ZKVVideoTrackInfo>(title);
        v->setFourCC(code);
        v->setWidth(w);
        v->setHeight(h);
        v->setFps(fps);
        // Kept in step with fps, so 25 gives 0.04 seconds. The rate table also passes 0, for which
        // floating-point division gives infinity.
        v->setFrameDuration(1.0f / fps);
        return v;
    }
    ZKVAudioTrackInfo* audio(ZKVRiffInfo* riff, const wchar_t* format, int hz, int bytesPerSec) {
        auto* a = add<ZKVAudioTrackInfo>(riff);
        a->setFormat(format);
        a->setFrequency(hz);
        // The number is written to the bitrate attribute unconverted: 16000 bytes per second
        // appears as 16000, not as 128000 bits.
        a->setBitrate(bytesPerSec);
        return a;
    }
};

using xmlread::attribute;
using xmlread::Doc;
using xmlread::parse;

// The tail of a VideoTrack element whose statistics were never set, from the attribute after
// duration to the closing mark. An untouched profile is written as 5, the rest as zero or false.
const char* const videoDefaults =
    " par=\"0\" profile=\"5\" interlaced=\"false\" gmc=\"false\" fourmv=\"false\" qpel=\"false\""
    " frameRate=\"0.000000\" VBVBitrate=\"0\" maxBufferSize=\"0\" maxBSPerSec=\"0\" consecutiveBS=\"0\" videoBytes=\"0\"/>";
// The cbr attribute runs opposite to the field: untouched it reads "true", and after setCbr(1) it
// reads "false", as StatisticsFieldsAreWrittenWhenSet shows.
const char* const audioDefaults = " prebuffer=\"0.000000\" audioLeading=\"0.000000\" cbr=\"true\"/>";

}  // namespace

TEST(CheckXml, WritesErrorsAndWarningsInRecordOrder) {
    // Only the warning and error levels reach the output. Information, passed and the unknown
    // level 999 are dropped, and the three records left keep their order instead of being grouped
    // by level.
    std::vector<ZKVError> records = {
        record(ERROR_LEVEL_INFORMATION, L"Runner", 0, L"Test executing"),
        record(ERROR_LEVEL_WARNING, L"Check Junk Chunks.", 44002, L"junk"),
        record(ERROR_LEVEL_PASSED, L"Check Junk Chunks.", -1, L"Test Passed"),
        record(ERROR_LEVEL_ERROR, L"Check top level chunk order", 10002, L"First Top level chunk is not a RIFF AVI chunk : JUNK"),
        record(999, L"odd", 1, L"odd level"),
        record(ERROR_LEVEL_ERROR, L"Runner", -2, L"Critical error: Test 3 crashed (x)"),
    };
    EXPECT_EQ(ZKVInfoXML::CreateZKVCheckXML(records, true),
              "<ZKVCHECK>"
              "<Warning test=\"Check Junk Chunks.\" errorCode=\"44002\" errorMessage=\"junk\"/>"
              "<Error test=\"Check top level chunk order\" errorCode=\"10002\" errorMessage=\"First Top level chunk is not a RIFF AVI chunk : JUNK\"/>"
              "<Error test=\"Runner\" errorCode=\"-2\" errorMessage=\"Critical error: Test 3 crashed (x)\"/>"
              "</ZKVCHECK>");
    // Without messages only the errorMessage attribute goes; the elements, their order and their
    // codes stay the same.
    EXPECT_EQ(ZKVInfoXML::CreateZKVCheckXML(records, false),
              "<ZKVCHECK>"
              "<Warning test=\"Check Junk Chunks.\" errorCode=\"44002\"/>"
              "<Error test=\"Check top level chunk order\" errorCode=\"10002\"/>"
              "<Error test=\"Runner\" errorCode=\"-2\"/>"
              "</ZKVCHECK>");
}

TEST(CheckXml, EdgeCases) {
    struct Row {
        const char* name;
        std::vector<ZKVError> records;
        std::string expected;
    };
    // Narrowing keeps the low 8 bits: U+0141 becomes 0x41 'A', U+0162 becomes 0x62 'b' and U+0130
    // becomes 0x30 '0'. The NUL is appended as a separate character because a string literal
    // converted to wstring would end at it.
    const Row rows[] = {
        {"no records", {}, "<ZKVCHECK/>"},
        {"only information and passed",
         {record(ERROR_LEVEL_INFORMATION, L"t", 1, L"m"), record(ERROR_LEVEL_PASSED, L"t", -1, L"Test Passed")},
         "<ZKVCHECK/>"},
        {"markup in texts is escaped",
         {record(ERROR_LEVEL_ERROR, L"a<b", 1, L"x & y < z > \"q\" 'r'")},
         "<ZKVCHECK><Error test=\"a&lt;b\" errorCode=\"1\" errorMessage=\"x &amp; y &lt; z &gt; &quot;q&quot; 'r'\"/></ZKVCHECK>"},
        {"characters above U+00FF keep their low byte",
         {record(ERROR_LEVEL_WARNING, std::wstring(L"T\x0141\x0162"), 7, L"\x0130k")},
         "<ZKVCHECK><Warning test=\"TAb\" errorCode=\"7\" errorMessage=\"0k\"/></ZKVCHECK>"},
        {"line breaks and tabs survive as character references",
         {record(ERROR_LEVEL_ERROR, L"t", 1, L"a\n\rb\tc")},
         "<ZKVCHECK><Error test=\"t\" errorCode=\"1\" errorMessage=\"a&#10;&#13;b&#9;c\"/></ZKVCHECK>"},
        {"forbidden control characters become ?",
         {record(ERROR_LEVEL_ERROR, L"t", 1, std::wstring(L"a\x01\x1F") + wchar_t(0) + L"b")},
         "<ZKVCHECK><Error test=\"t\" errorCode=\"1\" errorMessage=\"a???b\"/></ZKVCHECK>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = ZKVInfoXML::CreateZKVCheckXML(r.records, true);
        EXPECT_EQ(text, r.expected);
        // Guards against an expected string that is itself malformed, which the comparison alone
        // would accept.
        EXPECT_NE(parse(text), nullptr);
    }
}

TEST(CheckXml, HostileTextsGiveWellFormedXmlWithLatin1Characters) {
    // Every low byte value, plus characters that narrow onto them and lone
    // surrogates, in both the test name and the message.
    std::wstring all;
    // Values from 0x100 up matter because escaping has to follow narrowing: U+0126 turns into '&'
    // and U+013C into '<', so escaping first would let raw markup through.
    for (int c = 0; c < 0x200; ++c) all.push_back(static_cast<wchar_t>(c));
    all += L"\xD800\xDFFF\xFFFE\xFFFF";
    // The suffix looks like a section end and a forbidden character reference. Its '&' must be
    // escaped so that the reader gets the same literal text back.
    std::string text = ZKVInfoXML::CreateZKVCheckXML({record(ERROR_LEVEL_ERROR, all, 12345, all + L"]]>&#0;")}, true);
    // Line feeds have to appear as references, and the writer adds no line breaks of its own
    // between elements.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Doc doc = parse(text);
    ASSERT_NE(doc, nullptr) << text;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    ASSERT_NE(root, nullptr);
    xmlNodePtr error = xmlFirstElementChild(root);
    ASSERT_NE(error, nullptr);

    // What the parser reads back: each low byte as the character of that
    // value, forbidden controls as '?' (the parser turns a CR in an attribute
    // reference back into CR, a literal one would have been normalised).
    std::string expected;
    // Builds the UTF-8 that libxml2 returns. Two bytes are enough because c is at most 0xFF: 0xE9
    // gives 0xC3 0xA9. Tab, LF and CR are the only characters below 0x20 that XML 1.0 allows, so
    // the others are expected as '?'.
    auto appendChar = [&expected](unsigned c) {
        if (c < 0x20 && c != 9 && c != 10 && c != 13) {
            expected.push_back('?');
        } else if (c < 0x80) {
            expected.push_back(static_cast<char>(c));
        } else {
            expected.push_back(static_cast<char>(0xC0 | (c >> 6)));
            expected.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    // The same narrowing as in the writer: 0x1FF counts as 0xFF, and the surrogate 0xD800 as 0,
    // which then becomes '?'.
    for (wchar_t c : all) appendChar(static_cast<unsigned>(c) & 0xFF);
    EXPECT_EQ(attribute(error, "test"), expected);
    EXPECT_EQ(attribute(error, "errorMessage"), expected + "]]>&#0;");
    EXPECT_EQ(attribute(error, "errorCode"), "12345");
}

TEST(InfoXml, OneTitleWithVideoAndAudio) {
    Tree t;
    auto* title = t.add<ZKVTitleInfo>(&t.root);
    // No duration is set on the track, so it is derived from the title: 250 frames at 25 fps give
    // 10.000000 seconds.
    title->setTotalFrames(250);
    t.video(title, "XVID", 640, 480, 25.0f);
    t.audio(title, L"MP3", 44100, 16000);
    // The format is plain text to the writer, so a hexadecimal tag passes through as it stands.
    t.audio(title, L"0xffff8000", 48000, 24000);
    t.add<ZKVSubtitleTrackInfo>(title);  // subtitle tracks are not written
    EXPECT_EQ(ZKVInfoXML::CreateZKVInfoXML(&t.root),
              std::string("<ZKVFile><Title>"
                          "<VideoTrack width=\"640\" height=\"480\" fps=\"25.000000\" fourcc=\"XVID\" duration=\"10.000000\"") +
                  videoDefaults +
                  "<AudioTrack format=\"MP3\" frequency=\"44100\" bitrate=\"16000\"" + audioDefaults +
                  "<AudioTrack format=\"0xffff8000\" frequency=\"48000\" bitrate=\"24000\"" + audioDefaults +
                  "</Title></ZKVFile>");
}

TEST(InfoXml, TreeShapes) {
    // A null root gives an empty string, which isn't an XML document, whereas a root without
    // children gives an empty ZKVFile element.
    EXPECT_EQ(ZKVInfoXML::CreateZKVInfoXML(nullptr), "");

    Tree empty;
    EXPECT_EQ(ZKVInfoXML::CreateZKVInfoXML(&empty.root), "<ZKVFile/>");

    // A title without video is an empty element even with audio; menu AVIs
    // are not titles; only a title's first video track is written.
    Tree t;
    auto* noVideo = t.add<ZKVTitleInfo>(&t.root);
    t.audio(noVideo, L"MP3", 44100, 16000);
    auto* menu = t.add<ZKVMenuRiffInfo>(&t.root);
    auto* mrif = t.add<ZKVMrifInfo>(menu);
    // Placed two levels down in the menu branch, so a writer that searched the whole tree for
    // video tracks would wrongly pick it up.
    t.video(mrif, "QZ50", 320, 240, 25.0f);
    t.add<ZKVMetaDataInfo>(&t.root);
    auto* second = t.add<ZKVTitleInfo>(&t.root);
    second->setTotalFrames(300);
    t.video(second, "ZYP3", 720, 480, 30.0f);
    // If this track were used, its 1 fps would turn the 300 frames into 300 seconds instead of the
    // 10 expected from the first.
    t.video(second, "XVID", 1, 1, 1.0f);
    EXPECT_EQ(ZKVInfoXML::CreateZKVInfoXML(&t.root),
              std::string("<ZKVFile><Title/><Title>"
                          "<VideoTrack width=\"720\" height=\"480\" fps=\"30.000000\" fourcc=\"ZYP3\" duration=\"10.000000\"") +
                  videoDefaults + "</Title></ZKVFile>");
}

TEST(InfoXml, FpsAndDurationTexts) {
    const float inf = INFINITY, nan = NAN;
    struct Row {
        float fps;
        int totalFrames;
        double durationField;
        const char* fpsText;
        const char* durationText;
    };
    // With the duration field at 0 the value is derived: 300 frames at 29.97003 fps give 10.01. A
    // zero, negative, infinite or NaN rate gives 0, while a negative frame count is kept, so -250
    // at 25 fps gives -10. Any NaN must read "nan" whatever its sign, although printf may add a
    // minus.
    const Row rows[] = {
        {29.97003f, 300, 0.0, "29.970030", "10.010000"},
        {25.0f, 0, 0.0, "25.000000", "0.000000"},
        {0.0f, 250, 0.0, "0.000000", "0.000000"},
        {-25.0f, 250, 0.0, "-25.000000", "0.000000"},
        {inf, 250, 0.0, "inf", "0.000000"},
        {-inf, 250, 0.0, "-inf", "0.000000"},
        {nan, 250, 0.0, "nan", "0.000000"},
        {std::copysign(nan, -1.0f), 250, 0.0, "nan", "0.000000"},
        {25.0f, -250, 0.0, "25.000000", "-10.000000"},
        {25.0f, 250, 3.5, "25.000000", "3.500000"},  // a set duration wins
        {25.0f, 250, INFINITY, "25.000000", "inf"},
        {25.0f, 250, -NAN, "25.000000", "nan"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fps << " " << r.totalFrames << " " << r.durationField);
        Tree t;
        auto* title = t.add<ZKVTitleInfo>(&t.root);
        title->setTotalFrames(r.totalFrames);
        // Setting 0.0 counts as not set, so the same call serves both the derived and the explicit
        // rows.
        t.video(title, "XVID", 640, 480, r.fps)->setDuration(r.durationField);
        std::string text = ZKVInfoXML::CreateZKVInfoXML(&t.root);
        Doc doc = parse(text);
        ASSERT_NE(doc, nullptr);
        // Steps from ZKVFile to Title to VideoTrack. xmlFirstElementChild returns null for a null
        // parent, so the single assertion below covers every step.
        xmlNodePtr video = xmlFirstElementChild(xmlFirstElementChild(xmlDocGetRootElement(doc.get())));
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(attribute(video, "fps"), r.fpsText);
        EXPECT_EQ(attribute(video, "duration"), r.durationText);
    }
}

TEST(InfoXml, StatisticsFieldsAreWrittenWhenSet) {
    Tree t;
    auto* title = t.add<ZKVTitleInfo>(&t.root);
    auto* v = t.video(title, "xvid", 1, 2, 5.0f);
    v->setPar(3);
    v->setProfile(PROFILE_PORTABLE);
    // A flag field is an int, and 2 must come out as "true" just as 1 does for qpel.
    v->setInterlaced(2);
    v->setQpel(1);
    // frameRate is a statistic of its own, separate from fps, which stays 5 in the same element.
    v->setFrameRate(29.5f);
    // A negative value shows that the byte count is written as a signed number.
    v->setVideoBytes(-4);
    auto* a = t.audio(title, L"AC3", 1, 2);
    a->setCbr(1);
    a->setPrebuffer(0.25f);
    // No total frame count was set on this title, so the derived duration is 0 despite the valid
    // rate.
    EXPECT_EQ(ZKVInfoXML::CreateZKVInfoXML(&t.root),
              "<ZKVFile><Title><VideoTrack width=\"1\" height=\"2\" fps=\"5.000000\" fourcc=\"xvid\" duration=\"0.000000\""
              " par=\"3\" profile=\"1\" interlaced=\"true\" gmc=\"false\" fourmv=\"false\" qpel=\"true\" frameRate=\"29.500000\""
              " VBVBitrate=\"0\" maxBufferSize=\"0\" maxBSPerSec=\"0\" consecutiveBS=\"0\" videoBytes=\"-4\"/>"
              "<AudioTrack format=\"AC3\" frequency=\"1\" bitrate=\"2\" prebuffer=\"0.250000\" audioLeading=\"0.000000\""
              " cbr=\"false\"/></Title></ZKVFile>");
}

TEST(InfoXml, NameConstants) {
    // Readers of the XML depend on these spellings. ZKV_CHECK differs in case from the ZKVCHECK
    // element that the report tests expect, and XML names are case-sensitive, so the two aren't
    // interchangeable.
    const std::pair<const char*, const char*> rows[] = {
        {ZKVInfoXML::VERSION, "1.0"},
        {ZKVInfoXML::ZKVFILE, "ZKVFile"},
        {ZKVInfoXML::TITLE, "Title"},
        {ZKVInfoXML::VIDEO, "VideoTrack"},
        {ZKVInfoXML::AUDIO, "AudioTrack"},
        {ZKVInfoXML::SUBTITLE, "SubtitleTrack"},
        {ZKVInfoXML::TRACK_ID, "trackID"},
        {ZKVInfoXML::WIDTH, "width"},
        {ZKVInfoXML::HEIGHT, "height"},
        {ZKVInfoXML::FPS, "fps"},
        {ZKVInfoXML::FOURCC, "fourcc"},
        {ZKVInfoXML::DURATION, "duration"},
        {ZKVInfoXML::PAR, "par"},
        {ZKVInfoXML::PROFILE, "profile"},
        {ZKVInfoXML::INTERLACED, "interlaced"},
        {ZKVInfoXML::GMC, "gmc"},
        {ZKVInfoXML::FOURMV, "fourmv"},
        {ZKVInfoXML::QPEL, "qpel"},
        {ZKVInfoXML::FRAME_RATE, "frameRate"},
        {ZKVInfoXML::VBV_BITRATE, "VBVBitrate"},
        {ZKVInfoXML::MAXVBVBUFFERSIZE, "maxBufferSize"},
        {ZKVInfoXML::MAX_BSPERS, "maxBSPerSec"},
        {ZKVInfoXML::CONSECUTIVE_BS, "consecutiveBS"},
        {ZKVInfoXML::VIDEO_BYTES, "videoBytes"},
        {ZKVInfoXML::VBOP, "vbop"},
        {ZKVInfoXML::OBMC, "obmc"},
        {ZKVInfoXML::DPART, "dpart"},
        {ZKVInfoXML::RVLC, "rvlc"},
        {ZKVInfoXML::BITRATE1S, "bitrate1s"},
        {ZKVInfoXML::BITRATE2S, "bitrate2s"},
        {ZKVInfoXML::BITRATE3S, "bitrate3s"},
        {ZKVInfoXML::BITRATE60S, "bitrate60s"},
        {ZKVInfoXML::FORMAT, "format"},
        {ZKVInfoXML::FREQUENCY, "frequency"},
        {ZKVInfoXML::BITRATE, "bitrate"},
        {ZKVInfoXML::PREBUFFER, "prebuffer"},
        {ZKVInfoXML::AUDIO_LEADING, "audioLeading"},
        {ZKVInfoXML::CBR, "cbr"},
        {ZKVInfoXML::ZKV_CHECK, "ZKVCheck"},
        {ZKVInfoXML::ZKV_ERROR, "Error"},
        {ZKVInfoXML::ZKV_WARNING, "Warning"},
        {ZKVInfoXML::ZKV_INFORMATION, "Information"},
        {ZKVInfoXML::ZKV_TEST, "test"},
        {ZKVInfoXML::ERROR_CODE, "errorCode"},
        {ZKVInfoXML::ERROR_MSG, "errorMessage"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses.
    for (const auto& r : rows) EXPECT_STREQ(r.first, r.second);
}
