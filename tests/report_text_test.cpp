// How texts read from the file reach the XML reports: bytes that form valid
// UTF-8 arrive as those characters, every other byte as the character of its
// value, and the report stays well-formed whatever the bytes are.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CheckHelpers.h"
#include "XmlRead.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVFileInfo.h"
#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVInfoXML.h"

namespace {

using xmlread::attribute;
using xmlread::Doc;
using xmlread::parse;

// The message and test name of the report's first record, as a reader of the
// report sees them (UTF-8).
struct ReadBack {
    bool wellFormed = false;
    std::string test;
    std::string message;
};
ReadBack readFirstRecord(const std::string& report) {
    ReadBack r;
    Doc doc = parse(report);
    if (!doc) return r;
    r.wellFormed = true;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr first = root ? xmlFirstElementChild(root) : nullptr;
    if (!first) return r;
    r.test = attribute(first, "test");
    r.message = attribute(first, "errorMessage");
    return r;
}

ZKVError errorRecord(const std::wstring& test, const std::wstring& message) {
    ZKVError e;
    e.setTestName(test);
    e.setLevel(ERROR_LEVEL_ERROR);
    e.setMessage(message);
    e.setCode(25010);
    return e;
}

}  // namespace

TEST(ReportText, FileBytesKeepTheirUtf8) {
    // Bytes as a file gives them (widened one byte per character), and what a
    // reader of the report gets back, in UTF-8.
    struct Row {
        const char* what;
        std::string bytes;
        std::string readBack;
    };
    const Row rows[] = {
        {"two-byte character", "\xC3\x81udio - en;02", "\xC3\x81udio - en;02"},
        {"three-byte character", "x\xE2\x82\xACy", "x\xE2\x82\xACy"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest character", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
        // Each limit of the forms, on both sides: the lowest character of each
        // length against the overlong form just below it, the characters next
        // to the surrogates, U+10FFFF against the lead bytes above it.
        {"lowest two-byte character", "\xC2\x80", "\xC2\x80"},
        {"overlong two-byte form under it", "\xC1\xBF", "\xC3\x81\xC2\xBF"},
        {"lowest three-byte character", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"overlong three-byte form under it", "\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF"},
        {"lowest four-byte character", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"overlong four-byte form under it", "\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},
        {"last character before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"last surrogate", "\xED\xBF\xBF", "\xC3\xAD\xC2\xBF\xC2\xBF"},
        {"first character after the surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lead byte above U+10FFFF", "\xF5\x80\x80\x80", "\xC3\xB5\xC2\x80\xC2\x80\xC2\x80"},
        // Bytes that are no UTF-8 stand for the character of their value.
        {"lone lead byte at the end", "a\xC3", "a\xC3\x83"},
        {"lead byte before ASCII", "\xE9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"continuation byte alone", "\x81x", "\xC2\x81x"},
        {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"sequence cut short", "\xE2\x82", "\xC3\xA2\xC2\x82"},
        // Characters XML cannot hold become '?', also when encoded validly.
        {"control before a character", std::string("\x01\xC3\x81", 3), "?\xC3\x81"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "??"},
        {"U+FFFD stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"last control, space and DEL", "\x1F \x7F", "? \x7F"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::wstring wide = widen(r.bytes);
        const std::string report = ZKVInfoXML::CreateZKVCheckXML({errorRecord(wide, L"[" + wide + L"]")}, true);
        ReadBack back = readFirstRecord(report);
        ASSERT_TRUE(back.wellFormed) << report;
        EXPECT_EQ(back.test, r.readBack);
        EXPECT_EQ(back.message, "[" + r.readBack + "]");
    }
}

TEST(ReportText, InformationReportKeepsUtf8OfTheAudioFormat) {
    // The audio format text of the information report follows the same rule.
    ZKVFileInfo root(nullptr);
    auto* title = new ZKVTitleInfo(nullptr);
    root.addChild(title);
    auto* video = new ZKVVideoTrackInfo(nullptr);
    title->addChild(video);
    video->setFourCC("XV\xC3\x89");
    auto* audio = new ZKVAudioTrackInfo(nullptr);
    title->addChild(audio);
    audio->setFormat(widen("\xC3\x81\xFF"));
    const std::string report = ZKVInfoXML::CreateZKVInfoXML(&root);
    Doc doc = parse(report);
    ASSERT_NE(doc, nullptr) << report;
    xmlNodePtr titleNode = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
    ASSERT_NE(titleNode, nullptr);
    xmlNodePtr videoNode = xmlFirstElementChild(titleNode);
    ASSERT_NE(videoNode, nullptr);
    EXPECT_EQ(attribute(videoNode, "fourcc"), "XV\xC3\x89");
    xmlNodePtr audioNode = xmlNextElementSibling(videoNode);
    ASSERT_NE(audioNode, nullptr);
    EXPECT_EQ(attribute(audioNode, "format"), "\xC3\x81\xC3\xBF");
}

TEST(ReportText, StreamNameInTheCheckReportOfAWholeCheck) {
    // A stream name in UTF-8 that lacks the "Audio " display name: the strn
    // format test quotes it in its 25010 message.
    fx::TitleSpec spec;
    spec.frames = 5;
    spec.audio = {fx::mp3Audio()};
    fx::Title t = fx::title(spec);
    t.streams[1].name = std::string("\xC3\x81udio - en;02");
    const std::string path = fx::writeFile(fx::build({t.riff()}), "utf8-strn.avi");
    Vetter v;
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(v.Initialize(wide.c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    EXPECT_FALSE(v.PassCheck());
    std::vector<char> buffer(1 << 16);
    ASSERT_TRUE(v.GetCheckErrorsAsXML(buffer.data(), static_cast<unsigned>(buffer.size()), true));
    const std::string report = buffer.data();
    Doc doc = parse(report);
    ASSERT_NE(doc, nullptr) << report;
    std::vector<std::string> strnMessages;
    for (xmlNodePtr e = xmlFirstElementChild(xmlDocGetRootElement(doc.get())); e; e = xmlNextElementSibling(e))
        if (attribute(e, "errorCode") == "25010") strnMessages.push_back(attribute(e, "errorMessage"));
    ASSERT_EQ(strnMessages.size(), 1u) << report;
    const std::string quoted = "strn(\xC3\x81udio - en;02)";
    EXPECT_NE(strnMessages[0].find(quoted), std::string::npos) << strnMessages[0];
}
