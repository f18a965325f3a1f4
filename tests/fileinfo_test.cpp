/*
 * Builds small files from fixture items, writes them to the scratch directory, opens and parses
 * them with the engine, and checks the information tree that buildFileInfo derives from the parsed
 * chunks. The two trees are linked both ways: getSource leads from a node to its chunk and
 * getInfoNode leads back. Parsed runs the whole path in its constructor and leaves info null when
 * a step fails, so tests assert on info before they go further. Most tests then look up titles and
 * tracks by index and compare them with the numbers that went into the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "InfoFixtures.h"
#include "TestPaths.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"

using info::audioStream;
using info::headerList;
using info::headerTitle;
using info::plainTitle;
using info::videoStream;

namespace {

// A parsed file with its information tree; both destroyed together.
struct Parsed {
    ZKVFileObject* file = nullptr;
    // Stays null when opening or parsing fails, because the constructor returns before the tree is
    // built.
    ZKVInfoNode* root = nullptr;
    // The same object as root, seen through its concrete type, so it is not deleted separately.
    // One null check on it covers a failed open, a failed parse and a root of another type.
    ZKVFileInfo* info = nullptr;

    // Writes the items to a scratch file and parses that. Tests that keep two Parsed objects alive
    // at once give each its own name, so the second does not write over the file the first was
    // made from.
    explicit Parsed(const std::vector<fx::Item>& topLevel, const std::string& name = "info.avi") {
        std::string path = fx::writeFile(fx::build(topLevel), name);
        file = openZKVFile(widen(path));
        if (!file) return;
        if (file->parse() < 0) return;
        root = buildFileInfo(file);
        info = dynamic_cast<ZKVFileInfo*>(root);
    }
    ~Parsed() {
        // The nodes go first, while the chunks that their getSource pointers lead to still exist.
        // Deleting a null root is harmless, but destroy is a member call and needs the check on
        // file.
        delete root;
        if (file) file->destroy();
    }
    // The bounds-checked at() turns a missing top-level chunk into an exception, which gtest
    // reports as a failed test.
    ZKVObject* top(size_t i) const { return file->getChildren().at(i); }
};

fx::Bytes text(const char* s) { return fx::Bytes().text(s); }

}  // namespace

TEST(FileInfo, MirrorsTitlesMenuAndMetadata) {
    Parsed p({plainTitle(),
              fx::menuRiff({fx::chunk("MENU", text("xy")),
                            fx::mrif({headerList(5, {videoStream("QZ50", 320, 240)}), fx::list("movi", {})})}),
              headerTitle(10, {videoStream("ZYPH", 720, 480, 1, 30)}),
              fx::metaRiff({fx::list("QZDT", {fx::chunk("MTDA", text("ab"))})})});
    ASSERT_NE(p.info, nullptr);
    EXPECT_EQ(p.info->getFileName(), widen(scratchPath("info.avi")));
    EXPECT_EQ(p.info->getSource(), p.file);
    EXPECT_EQ(p.file->getInfoNode(), p.info);
    EXPECT_EQ(p.info->getParent(), nullptr);

    // All four top-level items get a node, but getTitle numbers just the two titles. Title 1 is
    // therefore top-level item 2, with the menu between them skipped.
    ASSERT_EQ(p.info->getChildren().size(), 4u);
    EXPECT_EQ(p.info->getTitleCount(), 2);
    EXPECT_EQ(p.info->getTitle(0), p.top(0)->getInfoNode());
    EXPECT_EQ(p.info->getTitle(1), p.top(2)->getInfoNode());
    // An index past the end or below zero yields null rather than failing.
    EXPECT_EQ(p.info->getTitle(2), nullptr);
    EXPECT_EQ(p.info->getTitle(-1), nullptr);
    // Wrapping one side in std::string compares the characters; two C strings would be compared by
    // address.
    EXPECT_EQ(p.info->getTitle(1)->getVideoTrack()->getFourCC(), std::string("ZYPH"));

    ZKVInfoNode* menu = p.top(1)->getInfoNode();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getKind(), ZKV_INFO_MENU_RIFF);
    EXPECT_EQ(menu->getParent(), p.info);
    ASSERT_EQ(menu->getChildren().size(), 2u);
    // The version node comes before the MRIF node, in the order the two chunks have in the file.
    // The MENU chunk here holds just the two bytes "xy", and the version is 0.
    EXPECT_EQ(menu->getChildren()[0]->getKind(), ZKV_INFO_MENU_VERSION);
    EXPECT_EQ(dynamic_cast<ZKVMenuVersionInfo*>(menu->getChildren()[0])->getVersion(), 0);
    auto* mrif = dynamic_cast<ZKVMrifInfo*>(menu->getChildren()[1]);
    ASSERT_NE(mrif, nullptr);
    EXPECT_EQ(mrif->getKind(), ZKV_INFO_MRIF);
    // 5 is the frame count given to the header list inside the MRIF, so its headers are read the
    // way a title's are.
    EXPECT_EQ(mrif->getTotalFrames(), 5);
    ASSERT_NE(mrif->getVideoTrack(), nullptr);
    EXPECT_EQ(mrif->getVideoTrack()->getWidth(), 320);
    EXPECT_EQ(mrif->getVideoTrack()->getParent(), mrif);

    ZKVInfoNode* meta = p.top(3)->getInfoNode();
    ASSERT_NE(dynamic_cast<ZKVMetaDataInfo*>(meta), nullptr);
    EXPECT_EQ(meta->getKind(), ZKV_INFO_METADATA);
    EXPECT_EQ(meta->getParent(), p.info);
}

TEST(FileInfo, TrackNodesDescribeTheStreamFormats) {
    // avih says 720x576; the video node takes its frame size from the strf.
    Parsed p({fx::riff("AVI ", {headerList(250,
                                           {videoStream("XVID", 640, 480), audioStream(0x55, 48000, 24000),
                                            audioStream(0x2000, 44100, 32000)},
                                           720, 576),
                                fx::list("movi", {}), fx::idx1()})});
    ASSERT_NE(p.info, nullptr);
    ZKVTitleInfo* title = p.info->getTitle(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getTotalFrames(), 250);
    ZKVVideoTrackInfo* v = title->getVideoTrack();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->getFourCC(), "XVID");
    EXPECT_EQ(v->getWidth(), 640);
    EXPECT_EQ(v->getHeight(), 480);
    // No scale or rate is passed for this stream, so the fixture's defaults apply. Rate over scale
    // gives 25 frames a second, and the frame duration is the reciprocal, 1 / 25 = 0.04 seconds.
    EXPECT_FLOAT_EQ(v->getFps(), 25.0f);
    EXPECT_FLOAT_EQ(v->getFrameDuration(), 0.04f);
    // Fields nothing sets keep their initial values.
    EXPECT_EQ(v->getDuration(), 0.0);
    EXPECT_EQ(v->getProfile(), PROFILE_UNSPECIFIED);
    EXPECT_EQ(v->getPar() + v->getInterlaced() + v->getGmc() + v->getFourMV() + v->getQpel(), 0);

    ASSERT_EQ(title->getAudioTrackCount(), 2);
    EXPECT_EQ(title->getAudioTrack(0)->getFormat(), L"MP3");
    EXPECT_EQ(title->getAudioTrack(0)->getFrequency(), 48000);
    // The number given to the fixture comes back unchanged; getBitrate does no scaling.
    EXPECT_EQ(title->getAudioTrack(0)->getBitrate(), 24000);
    EXPECT_EQ(title->getAudioTrack(1)->getFormat(), L"AC3");
    EXPECT_EQ(title->getAudioTrack(2), nullptr);
    EXPECT_EQ(title->getSubtitleTrackCount(), 0);

    // Every track node hangs on the strf chunk it describes.
    std::vector<ZKVObject*> strf;
    // findAll returns the chunks in file order, so index 0 belongs to the video stream and index 2
    // to the second audio stream.
    p.file->findAll(ZKV_STRF, strf);
    ASSERT_EQ(strf.size(), 3u);
    EXPECT_EQ(strf[0]->getInfoNode(), v);
    EXPECT_EQ(v->getSource(), strf[0]);
    EXPECT_EQ(strf[2]->getInfoNode(), title->getAudioTrack(1));
}

// Codes match exactly, including case: "XVID" and "xvid" are accepted but "Xvid" is not, and
// "ZYP3" has no lower-case twin. QZSB travels in a video stream yet counts as a subtitle track.
// The audio stream in each file shows that an unlisted video code does not stop the streams after
// it from being read.
TEST(FileInfo, OnlyTheListedVideoCodesMakeVideoNodes) {
    struct Row {
        const char* code;
        ZKVInfoKind kind;  // ZKV_INFO_FILE: no node
    };
    const Row rows[] = {
        {"QZ50", ZKV_INFO_VIDEO}, {"XVID", ZKV_INFO_VIDEO}, {"xvid", ZKV_INFO_VIDEO}, {"ZYP3", ZKV_INFO_VIDEO},
        {"ZYPH", ZKV_INFO_VIDEO}, {"zyph", ZKV_INFO_VIDEO}, {"QZSB", ZKV_INFO_SUBTITLE}, {"Xvid", ZKV_INFO_FILE},
        {"zyp3", ZKV_INFO_FILE},  {"H264", ZKV_INFO_FILE},  {"qzsb", ZKV_INFO_FILE},     {"DIVX", ZKV_INFO_FILE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        Parsed p({headerTitle(1, {videoStream(r.code, 640, 480), audioStream(0x55, 44100, 16000)})});
        ASSERT_NE(p.info, nullptr);
        ZKVTitleInfo* t = p.info->getTitle(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getVideoTrack() != nullptr, r.kind == ZKV_INFO_VIDEO);
        EXPECT_EQ(t->getSubtitleTrackCount(), r.kind == ZKV_INFO_SUBTITLE ? 1 : 0);
        EXPECT_EQ(t->getAudioTrackCount(), 1);
        std::vector<ZKVObject*> strf;
        p.file->findAll(ZKV_STRF, strf);
        ZKVInfoNode* node = strf.at(0)->getInfoNode();
        if (r.kind == ZKV_INFO_FILE) {
            // An unlisted code leaves its strf chunk without a node; no generic node stands in for
            // it.
            EXPECT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getKind(), r.kind);
        }
    }
}

// Duration is scale / rate and fps is rate / scale, both in floating point, so a zero word gives
// infinity or NaN instead of a trap. With scale 1 and rate 0, the duration is 1 / 0 = infinity and
// fps is 0 / 1 = 0. Scale 0xFFFFFFFF reads as -1, giving -1 / 25 = -0.04 and 25 / -1 = -25.
TEST(FileInfo, FrameTimingFollowsFloatingPointRules) {
    struct Row {
        uint32_t scale, rate;
        double duration, fps;  // NaN: expect NaN
    };
    const double inf = INFINITY, nan = NAN;
    const Row rows[] = {
        {1001, 30000, 1001.0 / 30000, 30000.0 / 1001},
        {1, 25, 0.04, 25.0},
        {1, 0, inf, 0.0},
        {0, 25, 0.0, inf},
        {0, 0, nan, nan},
        {0xFFFFFFFFu, 25, -0.04, -25.0},  // both words are signed
        {1, 0x80000000u, -1.0 / 2147483648.0, -2147483648.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << "/" << r.rate);
        Parsed p({headerTitle(1, {videoStream("XVID", 640, 480, r.scale, r.rate)})});
        ASSERT_NE(p.info, nullptr);
        ZKVVideoTrackInfo* v = p.info->getTitle(0)->getVideoTrack();
        ASSERT_NE(v, nullptr);
        // NaN is unequal even to itself, so an equality check could not pass and isnan has to be
        // asked.
        if (std::isnan(r.duration)) EXPECT_TRUE(std::isnan(v->getFrameDuration()));
        else EXPECT_FLOAT_EQ(v->getFrameDuration(), static_cast<float>(r.duration));
        if (std::isnan(r.fps)) EXPECT_TRUE(std::isnan(v->getFps()));
        else EXPECT_FLOAT_EQ(v->getFps(), static_cast<float>(r.fps));
    }
}

// Tags without a name are printed as lower-case hex with no leading zeros. The tag is a signed
// 16-bit value that is widened before printing: 0x7FFF stays as it is, while 0x8000 becomes
// 0xffff8000.
TEST(FileInfo, AudioFormatNames) {
    struct Row {
        uint16_t tag;
        const wchar_t* name;
    };
    const Row rows[] = {{0x55, L"MP3"},   {0x50, L"MP3"},         {0x2000, L"AC3"},        {0x161, L"0x161"},
                        {0x1, L"0x1"},    {0x0, L"0x0"},          {0x7FFF, L"0x7fff"},     {0x8000, L"0xffff8000"},
                        {0xFFFE, L"0xfffffffe"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        Parsed p({headerTitle(1, {videoStream("XVID", 640, 480), audioStream(r.tag, 22050, 8000)})});
        ASSERT_NE(p.info, nullptr);
        ZKVAudioTrackInfo* a = p.info->getTitle(0)->getAudioTrack(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getFormat(), r.name);
    }
}

TEST(FileInfo, StreamsPairByIndexAndStopAtTheFirstMissingFormat) {
    // Three stream headers, two formats: the third stream gets no node even
    // though it is a video stream.
    fx::Item videoHeaderOnly = fx::list("strl", {fx::strh(fx::videoStreamHeader())});
    fx::Item hdrl = headerList(1, {audioStream(0x55, 44100, 16000), audioStream(0x2000, 48000, 32000)});
    // headerList builds complete streams, so the one without a strf is appended by hand. The
    // headers are now audio, audio, video against two audio formats.
    hdrl.children().push_back(videoHeaderOnly);
    Parsed p({fx::riff("AVI ", {hdrl, fx::list("movi", {}), fx::idx1()})});
    ASSERT_NE(p.info, nullptr);
    ZKVTitleInfo* t = p.info->getTitle(0);
    EXPECT_EQ(t->getAudioTrackCount(), 2);
    EXPECT_EQ(t->getVideoTrack(), nullptr);

    // Pairing is by order in the header list, not by stream list: a strl with
    // no strf shifts the formats onto the earlier headers.
    fx::Item shifted = headerList(1, {});
    // The stream headers read video, audio, and the one format is the 352x288 video format stored
    // in the second strl.
    shifted.children().push_back(videoHeaderOnly);
    shifted.children().push_back(fx::list(
        "strl", {fx::strh(fx::audioStreamHeader()), fx::strfVideo([](AviVideoFormat& f) {
                     f.biWidth = 352;
                     f.biHeight = 288;
                 })}));
    Parsed q({fx::riff("AVI ", {shifted, fx::list("movi", {})})}, "shifted.avi");
    ASSERT_NE(q.info, nullptr);
    ASSERT_NE(q.info->getTitle(0)->getVideoTrack(), nullptr);
    // Header 0, the video one, is paired with format 0 from the other strl, hence the width of
    // 352. Header 1 finds no second format, so there is no audio track.
    EXPECT_EQ(q.info->getTitle(0)->getVideoTrack()->getWidth(), 352);
    EXPECT_EQ(q.info->getTitle(0)->getAudioTrackCount(), 0);
}

TEST(FileInfo, OnlyTheFirstHeaderListBeforeMoviIsRead) {
    fx::Item hdrl = headerList(99, {videoStream("XVID", 640, 480)});
    fx::Item second = headerList(7, {audioStream(0x55, 44100, 16000)});

    Parsed after({fx::riff("AVI ", {fx::list("movi", {}), hdrl})}, "after.avi");
    ASSERT_NE(after.info, nullptr);
    // The title node exists all the same, with zero frames and no children, since nothing behind
    // movi is searched for headers.
    EXPECT_EQ(after.info->getTitle(0)->getTotalFrames(), 0);
    EXPECT_EQ(after.info->getTitle(0)->getVideoTrack(), nullptr);
    EXPECT_TRUE(after.info->getTitle(0)->getChildren().empty());

    Parsed two({fx::riff("AVI ", {hdrl, second, fx::list("movi", {})})}, "two.avi");
    ASSERT_NE(two.info, nullptr);
    // Nothing from the second list is merged in: the count stays 99 rather than 7, and its audio
    // stream is absent.
    EXPECT_EQ(two.info->getTitle(0)->getTotalFrames(), 99);
    EXPECT_NE(two.info->getTitle(0)->getVideoTrack(), nullptr);
    EXPECT_EQ(two.info->getTitle(0)->getAudioTrackCount(), 0);

    // A header list without avih still yields its streams.
    Parsed bare({fx::riff("AVI ", {fx::list("hdrl", {fx::strl(videoStream("XVID", 640, 480))}), fx::list("movi", {})})},
                "bare.avi");
    ASSERT_NE(bare.info, nullptr);
    EXPECT_EQ(bare.info->getTitle(0)->getTotalFrames(), 0);
    EXPECT_NE(bare.info->getTitle(0)->getVideoTrack(), nullptr);
}

TEST(FileInfo, TruncatedFormatReadsAsZeros) {
    // The last strf holds only its first 8 bytes, and the file ends there:
    // the fields behind them read as 0 rather than as stray memory.
    fx::Item shortStrf = fx::chunk("strf", fx::Bytes().le16(0x55).le16(2).le32(44100));
    fx::Item hdrl = headerList(1, {});
    hdrl.children().push_back(fx::list("strl", {fx::strh(fx::audioStreamHeader()), shortStrf}));
    // There is no movi list or index behind the header list, because the short strf has to be the
    // last thing in the file.
    Parsed p({fx::riff("AVI ", {hdrl})});
    ASSERT_NE(p.info, nullptr);
    ZKVAudioTrackInfo* a = p.info->getTitle(0)->getAudioTrack(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getFrequency(), 44100);
    // The eight stored bytes hold the tag, the channel count and the sample rate. The byte rate
    // would start at offset 8, just past the end.
    EXPECT_EQ(a->getBitrate(), 0);
}

TEST(FileInfo, FindParentInfoWalksUpToTheNearestDescribedChunk) {
    Parsed p({plainTitle()});
    ASSERT_NE(p.info, nullptr);
    std::vector<ZKVObject*> strh, strf, movi;
    p.file->findAll(ZKV_STRH, strh);
    p.file->findAll(ZKV_STRF, strf);
    p.file->findAll(ZKV_MOVI, movi);
    ZKVTitleInfo* title = p.info->getTitle(0);
    // The search begins at the chunk itself, so a strf with its own node returns that node, not
    // the title above it.
    EXPECT_EQ(ZKVInfoNode::findParentInfo(strf.at(0)), title->getVideoTrack());
    // A strh has no node of its own, so the walk climbs to the RIFF chunk and finds the title.
    EXPECT_EQ(ZKVInfoNode::findParentInfo(strh.at(0)), title);
    EXPECT_EQ(ZKVInfoNode::findParentInfo(movi.at(0)), title);
    EXPECT_EQ(ZKVInfoNode::findParentInfo(p.file), p.info);
    EXPECT_EQ(ZKVInfoNode::findParentInfo(nullptr), nullptr);
}

TEST(FileInfo, MetaDataNodeKeepsLinesAndCounts) {
    ZKVMetaDataInfo meta(nullptr);
    EXPECT_TRUE(meta.getGraphLines().empty());
    EXPECT_EQ(meta.getGraphPacketCount() + meta.getTripleCount() + meta.getUriRefPacketCount() + meta.getValuePacketCount(), 0);
    meta.addGraphLine("first");
    meta.addGraphLine("second");
    // Four different values, so that a setter writing to a neighbour's field would show.
    meta.setGraphPacketCount(1);
    meta.setTripleCount(2);
    meta.setUriRefPacketCount(3);
    meta.setValuePacketCount(4);
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(meta.getGraphLines(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(meta.getGraphPacketCount(), 1);
    EXPECT_EQ(meta.getTripleCount(), 2);
    EXPECT_EQ(meta.getUriRefPacketCount(), 3);
    EXPECT_EQ(meta.getValuePacketCount(), 4);
}
