/*
 * Checks how raw menu bytes become a tree of menu nodes. Builders in the fx namespace describe
 * chunks, write() turns them into bytes, and parse() hands these to MenuChunkUtility::parseMenu,
 * whose result is examined through its getters. Tests of refused input go through parseError()
 * instead and compare the exception text, which often holds a byte count and offset. Several tests
 * overwrite a field or the declared size of a chunk before writing it, so that the bytes disagree
 * with themselves in one chosen place. A chunk header takes 8 bytes, four for the type and four
 * for a little-endian size that counts what follows the header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "fixture/MenuWriter.h"
#include "menu/MenuChunkUtility.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The unique_ptr takes over the raw pointer from parseMenu, so the root is deleted when the test
// leaves its scope, also after a failed assertion.
std::unique_ptr<MenuNode> parse(const Bytes& bytes) {
    return std::unique_ptr<MenuNode>(MenuChunkUtility::parseMenu(bytes.data(), bytes.size()));
}

// The written bytes are a temporary that is gone once this returns. Tests read text and numbers
// from the node afterwards, so they depend on nodes holding their own copies instead of pointing
// into the buffer.
std::unique_ptr<MenuNode> parse(const fx::MenuChunk& chunk) { return parse(chunk.write()); }

// The message of the MenuException the bytes raise; a marker text when none.
std::wstring parseError(const Bytes& bytes) {
    // Catching the base class by reference also takes in MenuVersionException and keeps its
    // message. An exception of another type passes through and fails the test.
    try {
        parse(bytes);
    } catch (const MenuException& e) {
        return e.getMessage();
    }
    // Differs from the messages the tests expect, so input that is wrongly accepted fails the
    // comparison and shows this text as the reason.
    return L"<no exception>";
}

std::wstring parseError(const fx::MenuChunk& chunk) { return parseError(chunk.write()); }

// Checks the type twice: the name must match exactly, and dynamic_cast must succeed. The cast
// alone would also accept a subclass of Node. It uses EXPECT macros because the fatal ASSERT ones
// work only in functions returning void.
template <class Node>
Node* as(MenuNode* node, const wchar_t* typeName) {
    EXPECT_NE(node, nullptr);
    // EXPECT_NE lets the function run on, so a null node has to leave here before getTypeName() is
    // called on it.
    if (!node) return nullptr;
    EXPECT_EQ(node->getTypeName(), typeName);
    return dynamic_cast<Node*>(node);
}

}  // namespace

// ---- every FourCC into its class, fields in wire order --------------------

struct FourccCase {
    // Becomes the last part of the test name, so it has to be unique among the cases and made of
    // characters GoogleTest accepts there.
    const char* name;
    fx::MenuChunk chunk;
    // Receives a borrowed pointer; the test body keeps ownership of the node.
    std::function<void(MenuNode*)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FourccCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const FourccCase& c, std::ostream* os) { *os << c.name; }

class ReadsEachFourcc : public ::testing::TestWithParam<FourccCase> {};

TEST_P(ReadsEachFourcc, IntoItsClassWithItsFields) {
    const FourccCase& c = GetParam();
    std::unique_ptr<MenuNode> node = parse(c.chunk);
    // Fatal on purpose, as the lines below dereference the node.
    ASSERT_NE(node, nullptr);
    // The builder gives each chunk a size that covers just its fields, so a child here would mean
    // the reader took fewer field bytes than the chunk holds and went on to parse the rest as a
    // chunk.
    EXPECT_EQ(node->getChildCount(), 0);
    EXPECT_EQ(node->getParent(), nullptr);
    c.check(node.get());
}

// Distinct values everywhere, so a field read into the wrong place shows.
INSTANTIATE_TEST_SUITE_P(
    MenuReader, ReadsEachFourcc,
    ::testing::Values(
        FourccCase{"MENU", fx::menuChunk(0x11, 0x12, L"de", 1u, 0x0102030405060708ULL),
                   [](MenuNode* n) {
                       auto* m = as<ZyphMediaManager>(n, L"ZyphMediaManager");
                       // All eight bytes of this number differ, so a wrong byte order or a swap of
                       // the two 32-bit halves changes the result.
                       EXPECT_EQ(m->getLeadingValue(), 0x0102030405060708ULL);
                       EXPECT_EQ(m->getObjectId(), 0x11);
                       EXPECT_EQ(m->getStartMenuId(), 0x12);
                       EXPECT_EQ(m->getDefaultLanguage(), L"de");
                       // The chunk carries the number 1, but the getter gives this text. The
                       // accepted versions tested further down give the same text, so it does not
                       // mirror the number read.
                       EXPECT_EQ(m->getVersion(), L"1.0");
                   }},
        FourccCase{"LGMN", fx::languageMenus(0x21, L"fr", 0x22, 0x23),
                   [](MenuNode* n) {
                       auto* m = as<LanguageMenus>(n, L"LanguageMenus");
                       EXPECT_EQ(m->getObjectId(), 0x21);
                       EXPECT_EQ(m->getLanguageCode(), L"fr");
                       EXPECT_EQ(m->getMenuId(), 0x22);
                       EXPECT_EQ(m->getOverrideMenuId(), 0x23);
                   }},
        FourccCase{"WMEN", fx::zyphMediaMenu(0x31, 0x32, 0x33, 0x34, 0x35, 0x36, L"title", L"Top"),
                   [](MenuNode* n) {
                       auto* m = as<ZyphMediaMenu>(n, L"ZyphMediaMenu");
                       EXPECT_EQ(m->getObjectId(), 0x31);
                       EXPECT_EQ(m->getFirstMediaTrackId(), 0x32);
                       EXPECT_EQ(m->getSecondMediaTrackId(), 0x33);
                       EXPECT_EQ(m->getButtonMenuId(), 0x34);
                       EXPECT_EQ(m->getEnterActionId(), 0x35);
                       EXPECT_EQ(m->getExitActionId(), 0x36);
                       EXPECT_EQ(m->getMenuType(), L"title");
                       EXPECT_EQ(m->getLabel(), L"Top");
                   }},
        FourccCase{"BMEN", fx::buttonMenu(0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, L"Go"),
                   [](MenuNode* n) {
                       auto* m = as<ButtonMenu>(n, L"ButtonMenu");
                       EXPECT_EQ(m->getObjectId(), 0x41);
                       EXPECT_EQ(m->getMediaTrackId(), 0x42);
                       EXPECT_EQ(m->getLinkedButtonId1(), 0x43);
                       EXPECT_EQ(m->getLinkedButtonId2(), 0x44);
                       EXPECT_EQ(m->getLinkedButtonId3(), 0x45);
                       EXPECT_EQ(m->getLinkedButtonId4(), 0x46);
                       EXPECT_EQ(m->getSelectActionId(), 0x47);
                       EXPECT_EQ(m->getLabel(), L"Go");
                   }},
        FourccCase{"MREC", fx::menuRectangle(0x51, 0x52, 0x53, 0x54, -7),
                   [](MenuNode* n) {
                       auto* m = as<MenuRectangle>(n, L"MenuRectangle");
                       EXPECT_EQ(m->getObjectId(), 0x51);
                       EXPECT_EQ(m->getRectValue1(), 0x52);
                       EXPECT_EQ(m->getRectValue2(), 0x53);
                       EXPECT_EQ(m->getRectValue3(), 0x54);
                       // A negative value shows that the field is read as a signed number.
                       EXPECT_EQ(m->getRectValue4(), -7);
                   }},
        FourccCase{"PLAY", fx::playAction(0x61, 0x62, 0x63),
                   [](MenuNode* n) {
                       auto* m = as<PlayAction>(n, L"PlayAction");
                       EXPECT_EQ(m->getObjectId(), 0x61);
                       EXPECT_EQ(m->getTitleId(), 0x62);
                       EXPECT_EQ(m->getChapterId(), 0x63);
                   }},
        FourccCase{"PLY0", fx::playFromCurrentOffsetAction(0x71, 0x72, 0x73),
                   [](MenuNode* n) {
                       auto* m = as<PlayFromCurrentOffsetAction>(n, L"PlayFromCurrentOffsetAction");
                       EXPECT_EQ(m->getObjectId(), 0x71);
                       EXPECT_EQ(m->getTitleId(), 0x72);
                       EXPECT_EQ(m->getChapterId(), 0x73);
                   }},
        FourccCase{"MNTX", fx::menuTransitionAction(0x81, 0x82),
                   [](MenuNode* n) {
                       auto* m = as<MenuTransitionAction>(n, L"MenuTransitionAction");
                       EXPECT_EQ(m->getObjectId(), 0x81);
                       EXPECT_EQ(m->getMenuId(), 0x82);
                   }},
        FourccCase{"BNTX", fx::buttonTransitionAction(0x91, 0x92),
                   [](MenuNode* n) {
                       auto* m = as<ButtonTransitionAction>(n, L"ButtonTransitionAction");
                       EXPECT_EQ(m->getObjectId(), 0x91);
                       EXPECT_EQ(m->getButtonId(), 0x92);
                   }},
        FourccCase{"MDIA", fx::media(0xA1),
                   [](MenuNode* n) { EXPECT_EQ(as<Media>(n, L"Media")->getObjectId(), 0xA1); }},
        FourccCase{"MEDS", fx::mediaSource(0xB1, 0xFFFFFFF0u, 0x1122334455667788ULL),
                   [](MenuNode* n) {
                       auto* m = as<MediaSource>(n, L"MediaSource");
                       EXPECT_EQ(m->getObjectId(), 0xB1);
                       EXPECT_EQ(m->getSourceValue(), 0xFFFFFFF0ULL);  // unsigned, not sign-extended
                       EXPECT_EQ(m->getRiffOffset(), 0x1122334455667788ULL);
                       // The builder is given no media type, so this pins the value the node has
                       // when the chunk supplies none.
                       EXPECT_EQ(m->getMediaType(), L"");
                   }},
        FourccCase{"MEDT", fx::mediaTrack(0xC1, 0xC2, "03dc", 5, 77, L"lbl", 0xC3, L"video"),
                   [](MenuNode* n) {
                       auto* m = as<MediaTrack>(n, L"MediaTrack");
                       EXPECT_EQ(m->getObjectId(), 0xC1);
                       EXPECT_EQ(m->getMediaSourceId(), 0xC2);
                       EXPECT_EQ(m->getTrackId(), L"03dc");
                       // The id 03dc ends in dc, which makes the number pair frames. For an id
                       // ending in wb the same two fields would be taken as times, see
                       // PairMeaningFollowsTheTrackId.
                       EXPECT_EQ(m->getStartFrame(), 5);
                       EXPECT_EQ(m->getEndFrame(), 77);
                       EXPECT_EQ(m->getLabel(), L"lbl");
                       EXPECT_EQ(m->getTranslationLookupId(), 0xC3);
                       EXPECT_EQ(m->getType(), L"video");
                       // Not among the values passed to the builder; the node reports this text by
                       // itself.
                       EXPECT_EQ(m->getSourceTrackId(), L"none");
                   }},
        FourccCase{"ACTN", fx::action(0xD1),
                   [](MenuNode* n) { EXPECT_EQ(as<Action>(n, L"Action")->getObjectId(), 0xD1); }},
        FourccCase{"STAC", fx::subtitleSelectAction(0xE1, 0xE2, "02sb"),
                   [](MenuNode* n) {
                       auto* m = as<SubtitleSelectAction>(n, L"SubtitleSelectAction");
                       EXPECT_EQ(m->getObjectId(), 0xE1);
                       EXPECT_EQ(m->getTitleId(), 0xE2);
                       EXPECT_EQ(m->getTrackId(), L"02sb");
                   }},
        FourccCase{"ASAC", fx::audioSelectAction(0xF1, 0xF2, "01wb"),
                   [](MenuNode* n) {
                       auto* m = as<AudioSelectAction>(n, L"AudioSelectAction");
                       EXPECT_EQ(m->getObjectId(), 0xF1);
                       EXPECT_EQ(m->getTitleId(), 0xF2);
                       EXPECT_EQ(m->getTrackId(), L"01wb");
                   }},
        FourccCase{"MNTK", fx::menuTracks(0x101),
                   [](MenuNode* n) { EXPECT_EQ(as<MenuTracks>(n, L"MenuTracks")->getObjectId(), 0x101); }},
        FourccCase{"TITL", fx::title(0x111, 0x112, L"01wb", L"none"),
                   [](MenuNode* n) {
                       auto* m = as<Title>(n, L"Title");
                       EXPECT_EQ(m->getObjectId(), 0x111);
                       EXPECT_EQ(m->getTranslationLookupId(), 0x112);
                       EXPECT_EQ(m->getAudioTrackId(), L"01wb");
                       EXPECT_EQ(m->getSubtitleTrackId(), L"none");
                   }},
        FourccCase{"CHAP", fx::chapter(0x121, 0x122),
                   [](MenuNode* n) {
                       auto* m = as<Chapter>(n, L"Chapter");
                       EXPECT_EQ(m->getObjectId(), 0x121);
                       EXPECT_EQ(m->getTranslationLookupId(), 0x122);
                   }},
        FourccCase{"TRTB", fx::translationTable(0x131),
                   [](MenuNode* n) {
                       EXPECT_EQ(as<TranslationTable>(n, L"TranslationTable")->getObjectId(), 0x131);
                   }},
        FourccCase{"TRLK", fx::translationLookup(0x141),
                   [](MenuNode* n) {
                       EXPECT_EQ(as<TranslationLookup>(n, L"TranslationLookup")->getObjectId(), 0x141);
                   }},
        FourccCase{"TRAN", fx::translation(0x151, L"it", L"Capitolo"),
                   [](MenuNode* n) {
                       auto* m = as<Translation>(n, L"Translation");
                       EXPECT_EQ(m->getObjectId(), 0x151);
                       EXPECT_EQ(m->getLanguageCode(), L"it");
                       EXPECT_EQ(m->getValue(), L"Capitolo");
                   }}),
    [](const ::testing::TestParamInfo<FourccCase>& info) { return std::string(info.param.name); });

TEST(MenuReader, UnsetReferencesReadAsMinusOne) {
    // -1 is written as four 0xFF bytes and must come back as -1, not as 4294967295.
    std::unique_ptr<MenuNode> node = parse(fx::languageMenus(3, L"en", -1, -1));
    auto* menus = as<LanguageMenus>(node.get(), L"LanguageMenus");
    EXPECT_EQ(menus->getMenuId(), -1);
    EXPECT_EQ(menus->getOverrideMenuId(), -1);
}

TEST(MenuReader, ObjectIdComesFromTheChunkNotTheCounter) {
    // Has to be sampled before parsing. The later check asks only for a difference, so it does not
    // fix how many values one parse may take from the counter.
    const int32_t before = nextObjectId;
    std::unique_ptr<MenuNode> node = parse(fx::media(4242));
    EXPECT_EQ(node->getObjectId(), 4242);
    EXPECT_NE(nextObjectId, before);  // the constructor still took a value
}

// ---- the version marker ---------------------------------------------------

TEST(MenuReaderVersion, AcceptedVersionsPutObjectIdAfterTheVersion) {
    // The two large values have the top bit set. Read as signed numbers they are -1 and
    // -2147483648, which do not exceed 1, so they are accepted. An unsigned comparison would
    // refuse them and break this test.
    for (uint32_t version : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
        std::unique_ptr<MenuNode> root = parse(fx::menuChunk(0x55, 0x66, L"en", version));
        auto* manager = as<ZyphMediaManager>(root.get(), L"ZyphMediaManager");
        // The right ids show that the marker and the version number were both consumed before
        // objectId was read.
        EXPECT_EQ(manager->getObjectId(), 0x55) << version;
        EXPECT_EQ(manager->getStartMenuId(), 0x66) << version;
        EXPECT_EQ(manager->getVersion(), L"1.0");
    }
}

TEST(MenuReaderVersion, NewerVersionIsRefused) {
    // 0x7FFFFFFF is the largest value that is still positive as a signed number, so it marks the
    // upper end of the refused range.
    for (uint32_t version : {2u, 3u, 0x7FFFFFFFu}) {
        const Bytes bytes = fx::menuChunk(1, -1, L"en", version).write();
        try {
            parse(bytes);
            // Records a failure without leaving the test, so the remaining versions are still
            // tried.
            ADD_FAILURE() << "version " << version << " accepted";
        } catch (const MenuVersionException& e) {
            // The handler names the derived class, so a plain MenuException would escape it and
            // fail the test. The number in the message is the version found in the chunk.
            EXPECT_EQ(e.getMessage(), L"The menu version: " + std::to_wstring(version) +
                                          L" exceeds the currently supported version: 1");
        }
    }
    // A handler of the base class receives it too.
    EXPECT_EQ(parseError(fx::menuChunk(1, -1, L"en", 2u)),
              L"The menu version: 2 exceeds the currently supported version: 1");
}

TEST(MenuReaderVersion, WithoutTheMarkerItsBytesAreTheObjectId) {
    // std::nullopt leaves out marker and version, so objectId directly follows the 64-bit leading
    // value. Its bytes are 04 03 02 01, which do not begin with the marker.
    std::unique_ptr<MenuNode> plain = parse(fx::menuChunk(0x01020304u, 9, L"en", std::nullopt));
    auto* manager = as<ZyphMediaManager>(plain.get(), L"ZyphMediaManager");
    EXPECT_EQ(manager->getObjectId(), 0x01020304);
    EXPECT_EQ(manager->getStartMenuId(), 9);
    EXPECT_EQ(manager->getDefaultLanguage(), L"en");

    // The marker is compared case-sensitively: "veR" is the start of objectId.
    fx::MenuChunk lower = fx::menuChunk(0, 9, L"en", std::nullopt);
    // The bytes 76 65 52 00 read as a little-endian number give 0x00526576, the id expected below.
    lower.set("objectId", fx::rawField({'v', 'e', 'R', 0x00}));
    EXPECT_EQ(parse(lower)->getObjectId(), 0x00526576);
}

TEST(MenuReaderVersion, MarkerBytesMakeTheVersionField) {
    // An objectId whose first three bytes are "VER" is read as the marker;
    // the fields after it shift by three bytes.
    fx::MenuChunk chunk("MENU");
    // With the 8-byte header the leading value fills offsets 8 to 15, the marker 16 to 18, the
    // version 19 to 22, and objectId 0x77 starts at 23. Fields after the marker are therefore not
    // aligned to four bytes.
    chunk.add(fx::u64(0)).add(fx::rawField({'V', 'E', 'R'})).add(fx::u32(1)).add(fx::u32(0x77)).add(fx::u32(5));
    chunk.add(fx::text(L"en"));
    std::unique_ptr<MenuNode> root = parse(chunk);
    auto* manager = as<ZyphMediaManager>(root.get(), L"ZyphMediaManager");
    EXPECT_EQ(manager->getObjectId(), 0x77);
    EXPECT_EQ(manager->getStartMenuId(), 5);
}

// ---- text fields ----------------------------------------------------------

struct TextCase {
    // The length in bytes as written to the chunk, which may disagree with the units that follow
    // it.
    int32_t byteLength;
    std::wstring units;  // written after the length
    std::wstring expected;
};

// Shows only the length, since the texts can be 1024 units long or hold zero units and lone
// surrogates.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "length " << c.byteLength; }

class TextFields : public ::testing::TestWithParam<TextCase> {};

// The value text after the language code shows how many bytes the code took.
TEST_P(TextFields, LengthDecidesTextAndConsumption) {
    const TextCase& c = GetParam();
    fx::MenuChunk chunk = fx::translation(8, L"", L"vv");
    // Replaces the empty text from the builder, so the declared length and the units written can
    // be chosen separately. The value field stays right behind it.
    chunk.set("languageCode", fx::textWithLength(c.byteLength, c.units));
    std::unique_ptr<MenuNode> node = parse(chunk);
    auto* t = as<Translation>(node.get(), L"Translation");
    EXPECT_EQ(t->getLanguageCode(), c.expected);
    // Comes out right only if the reader stopped exactly at the end of the language code. One byte
    // too many or too few would shift the length of this text.
    EXPECT_EQ(t->getValue(), L"vv");
}

// The unit count is the byte length divided by two and rounded down, and an odd last byte is not
// consumed: length 5 takes 2 units, or 4 bytes, and length 1 takes nothing. Negative lengths count
// as empty. 2048 bytes give 1024 units, the longest text accepted. The smallest 32-bit number is
// spelled as a subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(MenuReader, TextFields,
                         ::testing::Values(TextCase{0, L"", L""}, TextCase{1, L"", L""}, TextCase{-1, L"", L""},
                                           TextCase{-2147483647 - 1, L"", L""}, TextCase{5, L"ab", L"ab"},
                                           TextCase{4, L"ab", L"ab"}, TextCase{2, L"x", L"x"},
                                           TextCase{2048, std::wstring(1024, L'q'), std::wstring(1024, L'q')},
                                           // Units are kept as they are, zero and lone surrogates included.
                                           TextCase{8, std::wstring{L'a', 0, 0xD800, 0xFFFF},
                                                    std::wstring{L'a', 0, 0xD800, 0xFFFF}}));

TEST(MenuReader, TextOverTheLimitIsRefused) {
    struct {
        // The declared length in bytes, while the message reports units: 2050 and 2051 both halve
        // to 1025, the first count above the limit, and 0x7FFFFFFF halves to 1073741823.
        int32_t byteLength;
        size_t unitsPresent;
        const wchar_t* message;
    } cases[] = {
        {2050, 1025, L"MenuChunkUtility::readTextField text size too large : 1025\n"},
        {2051, 1025, L"MenuChunkUtility::readTextField text size too large : 1025\n"},
        // A hostile length with nothing behind it is refused before any read.
        {0x7FFFFFFF, 0, L"MenuChunkUtility::readTextField text size too large : 1073741823\n"},
    };
    for (const auto& c : cases) {
        fx::MenuChunk chunk = fx::translation(8, L"", L"");
        // The first two cases supply all 1025 units, so the limit and not the end of the buffer
        // must be what stops them.
        chunk.set("languageCode", fx::textWithLength(c.byteLength, std::wstring(c.unitsPresent, L'z')));
        EXPECT_EQ(parseError(chunk), c.message) << c.byteLength;
    }
}

TEST(MenuReader, TextRunningPastTheBufferIsRefused) {
    fx::MenuChunk chunk = fx::translation(8, L"", L"");
    chunk.remove("value");
    // 2000 bytes are 1000 units, which is under the text limit, so only the buffer check can
    // refuse this. The text starts at offset 16, after 8 bytes of header, 4 of objectId and 4 of
    // length. Three units follow, so the buffer ends at 22.
    chunk.set("languageCode", fx::textWithLength(2000, L"abc"));
    const Bytes bytes = chunk.write();
    EXPECT_EQ(parseError(bytes), L"MenuChunkUtility read past the end of the menu chunk : 2000 bytes at offset 16 of " +
                                     std::to_wstring(bytes.size()) + L"\n");
}

// ---- track ids and the MEDT pair -------------------------------------------

TEST(MenuReaderTracks, PairMeaningFollowsTheTrackId) {
    // The letters at the end of the id choose how the pair is used. For wb the numbers are
    // thousandths of a second, so 1500 becomes 1.5, and the frames stay at 0 and -1. For dc and sb
    // they are stored as frames and the times stay 0. The -1 in the sb row is read from the chunk,
    // not left over.
    struct {
        const char* trackId;
        int32_t first, second;
        int32_t startFrame, endFrame;
        double startTime, endTime;
    } cases[] = {
        {"01wb", 1500, 3000, 0, -1, 1.5, 3.0},
        {"07wb", -250, 0, 0, -1, -0.25, 0.0},
        {"00dc", 0, 99, 0, 99, 0.0, 0.0},
        {"02sb", 12, -1, 12, -1, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<MenuNode> node =
            parse(fx::mediaTrack(1, 2, c.trackId, c.first, c.second, L"l", 3, L"t"));
        auto* track = as<MediaTrack>(node.get(), L"MediaTrack");
        EXPECT_EQ(track->getStartFrame(), c.startFrame) << c.trackId;
        EXPECT_EQ(track->getEndFrame(), c.endFrame) << c.trackId;
        EXPECT_DOUBLE_EQ(track->getStartTime(), c.startTime) << c.trackId;
        EXPECT_DOUBLE_EQ(track->getEndTime(), c.endTime) << c.trackId;
        EXPECT_EQ(track->getLabel(), L"l");  // the fields after the pair are where they belong
        EXPECT_EQ(track->getTranslationLookupId(), 3);
        EXPECT_EQ(track->getType(), L"t");
    }
}

TEST(MenuReaderTracks, OtherTrackIdsAreRefused) {
    // Near misses: wrong case, a wrong second letter, the parts swapped, an id of three
    // characters, an empty one and an unknown suffix.
    for (const char* id : {"01WB", "00dd", "wb01", "0wb", "", "01xy"}) {
        EXPECT_EQ(parseError(fx::mediaTrack(1, 2, id, 0, 0, L"", 3, L"")),
                  L"MenuChunkUtility::parseChunk Unhandled trackID : " + std::wstring(id, id + strlen(id)) + L"\n")
            << id;
    }
}

TEST(MenuReaderTracks, TrackIdBytesStopAtZeroAndSignExtend) {
    fx::MenuChunk chunk = fx::subtitleSelectAction(1, 2, "");
    // 0x80 is taken as a signed char, -128, and widened to the 16-bit unit 0xFF80. The zero byte
    // ends the id, so the B behind it must not appear.
    chunk.set("trackId", fx::rawField({0x80, 'A', 0x00, 'B'}));
    std::unique_ptr<MenuNode> node = parse(chunk);
    auto* select = as<SubtitleSelectAction>(node.get(), L"SubtitleSelectAction");
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ(select->getTrackId(), (std::wstring{static_cast<wchar_t>(0xFF80), L'A'}));
}

TEST(MenuReader, AsciiToWide) {
    // The array has no terminating zero, so the count argument alone must decide where the text
    // ends. 0xFF widens with its sign to 0xFFFF.
    const uint8_t bytes[] = {'M', 'E', 0xFF, 'U'};
    EXPECT_EQ(MenuChunkUtility::asciiToWide(bytes, 4), (std::wstring{L'M', L'E', static_cast<wchar_t>(0xFFFF), L'U'}));
    EXPECT_EQ(MenuChunkUtility::asciiToWide(bytes, 2), L"ME");
}

// ---- unknown chunks -------------------------------------------------------

TEST(MenuReader, UnknownFourccIsRefused) {
    // Carries the fields a MENU chunk would have, so the lower-case type is the only thing left to
    // refuse.
    fx::MenuChunk lower("menu");
    lower.add(fx::u64(0)).add(fx::u32(1)).add(fx::u32(1)).add(fx::text(L"en"));
    EXPECT_EQ(parseError(lower), L"MenuChunkUtility::parseChunk Unhandled chunk type : menu\n");
    // Ends in the letter O, whereas the accepted type PLY0 ends in the digit zero. The chunk has
    // no fields, so the type must be judged from the header alone.
    EXPECT_EQ(parseError(fx::MenuChunk("PLYO")), L"MenuChunkUtility::parseChunk Unhandled chunk type : PLYO\n");

    // Deep in a tree: the nodes read before it go with the exception.
    fx::MenuChunk menu = fx::validMenu();
    menu.find("chapter")->child(fx::MenuChunk("JUNK").add(fx::u32(0)));
    EXPECT_EQ(parseError(menu), L"MenuChunkUtility::parseChunk Unhandled chunk type : JUNK\n");
}

// ---- spans, children and the buffer end -----------------------------------

TEST(MenuReaderSpans, ChildrenInFileOrderWithTheirParents) {
    fx::MenuChunk lookup = fx::translationLookup(1);
    lookup.child(fx::translation(2, L"en", L"a")).child(fx::translation(3, L"fr", L"b")).child(
        fx::translation(4, L"de", L"c"));
    std::unique_ptr<MenuNode> root = parse(lookup);
    ASSERT_EQ(root->getChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The children were given the ids 2, 3 and 4, so index plus 2 checks the order.
        EXPECT_EQ(root->getChild(i)->getObjectId(), i + 2);
        EXPECT_EQ(root->getChild(i)->getParent(), root.get());
    }
}

TEST(MenuReaderSpans, SizeEqualToTheFieldsMeansNoChildren) {
    // The first TRLK's span ends at its fields; the TRAN after it is its sibling.
    fx::MenuChunk table = fx::translationTable(1);
    table.child(fx::translationLookup(2)).child(fx::translation(3, L"en", L"x"));
    std::unique_ptr<MenuNode> root = parse(table);
    ASSERT_EQ(root->getChildCount(), 2);
    EXPECT_EQ(root->getChild(0)->getChildCount(), 0);
    EXPECT_EQ(root->getChild(1)->getTypeName(), L"Translation");
}

TEST(MenuReaderSpans, ZeroSizeMakesTheParentContinueAfterTheHeader) {
    // The MDIA declares size 0, so its objectId bytes "TRTB" start the next
    // chunk of the parent, whose size (4) and objectId (77) follow.
    fx::MenuChunk zero("MDIA");
    // size(0) changes only the declared size; the fields are still written. The ACTN parent takes
    // 12 bytes, so the MDIA starts at 12 and its header ends at 20. The MDIA reads its objectId
    // from 20, and the parent then reads its next chunk from 20 as well.
    zero.size(0).add("objectId", fx::rawField({'T', 'R', 'T', 'B'})).add(fx::u32(4)).add(fx::u32(77));
    fx::MenuChunk parent = fx::action(1);
    parent.child(zero);
    std::unique_ptr<MenuNode> root = parse(parent);
    ASSERT_EQ(root->getChildCount(), 2);
    EXPECT_EQ(root->getChild(0)->getTypeName(), L"Media");
    // The letters TRTB are the bytes 54 52 54 42, which give this number in little-endian order.
    EXPECT_EQ(root->getChild(0)->getObjectId(), 0x42545254);
    EXPECT_EQ(root->getChild(1)->getTypeName(), L"TranslationTable");
    EXPECT_EQ(root->getChild(1)->getObjectId(), 77);
}

TEST(MenuReaderSpans, FieldsPastTheSpanAreStillRead) {
    // The MEDS declares 4 bytes but its fields take 16: all are read, and the
    // parent goes on 12 bytes after the MEDS starts, where sourceValue holds
    // "MDIA" and riffOffset a size of 4 and an objectId of 99.
    fx::MenuChunk source = fx::mediaSource(1, 0, (99ULL << 32) | 4);
    source.size(4).set("sourceValue", fx::rawField({'M', 'D', 'I', 'A'}));
    fx::MenuChunk parent = fx::menuTracks(7);
    parent.child(source);
    std::unique_ptr<MenuNode> root = parse(parent);
    ASSERT_EQ(root->getChildCount(), 2);
    auto* read = as<MediaSource>(root->getChild(0), L"MediaSource");
    // The bytes of MDIA read as a little-endian number. They are used twice, here as a field and
    // below as the type of the next chunk.
    EXPECT_EQ(read->getSourceValue(), 0x4149444Du);
    EXPECT_EQ(read->getRiffOffset(), (99ULL << 32) | 4);
    EXPECT_EQ(root->getChild(1)->getTypeName(), L"Media");
    EXPECT_EQ(root->getChild(1)->getObjectId(), 99);
}

TEST(MenuReaderSpans, HugeSizesNeverWrapOrLoop) {
    // Adding the 8 header bytes to these sizes in 32 bits would give 0, 1 and 7. With 0xFFFFFFF8 a
    // child's end would then equal its own start, and the parent would read the same child again
    // and again. The end has to be worked out in a wider type or checked first.
    for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
        fx::MenuChunk root = fx::menuChunk(1, -1, L"en");
        root.size(size);
        // rfind with position 0 can match only at the start, so this is a prefix test. The offset
        // at the end of the message is left open.
        EXPECT_EQ(parseError(root).rfind(L"MenuChunkUtility read past the end of the menu chunk : 8 bytes at offset ", 0),
                  0u)
            << size;

        fx::MenuChunk child = fx::media(2);
        child.size(size);
        fx::MenuChunk outer = fx::menuChunk(1, -1, L"en");
        outer.child(child);
        // Here the child's span, not the root's, runs beyond the buffer. The shorter prefix leaves
        // the number of bytes open too.
        EXPECT_EQ(parseError(outer).rfind(L"MenuChunkUtility read past the end of the menu chunk", 0), 0u) << size;
    }
}

TEST(MenuReaderSpans, ShortBuffersAreRefused) {
    // Six bytes cannot hold a header. The message shows that all 8 are asked for at once, before
    // the type is looked at.
    EXPECT_EQ(parseError(Bytes{'M', 'E', 'N', 'U', 0, 0}),
              L"MenuChunkUtility read past the end of the menu chunk : 8 bytes at offset 0 of 6\n");
    EXPECT_EQ(parseError(Bytes{}), L"MenuChunkUtility read past the end of the menu chunk : 8 bytes at offset 0 of 0\n");
    // A null buffer must raise the exception even though the size claims 100 bytes.
    EXPECT_THROW(MenuChunkUtility::parseMenu(nullptr, 100), MenuException);

    // Every strict prefix of a valid menu ends inside some chunk.
    const Bytes full = fx::validMenu().write();
    // Starts with the empty prefix and stops one byte short of the full menu, which is valid and
    // would not throw.
    for (size_t length = 0; length < full.size(); ++length) {
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(parse(prefix), MenuException) << length;
    }
}

TEST(MenuReaderSpans, BytesAfterTheFirstChunkAreNotRead) {
    Bytes bytes = fx::media(5).write();
    // Would raise an unknown chunk error if it were parsed, so the successful parse shows that
    // reading ends with the span of the root.
    bytes.insert(bytes.end(), {'J', 'U', 'N', 'K', 0xFF, 0xFF});
    std::unique_ptr<MenuNode> root = parse(bytes);
    EXPECT_EQ(root->getObjectId(), 5);
    EXPECT_EQ(root->getChildCount(), 0);
}

// ---- nesting depth ----------------------------------------------------------

TEST(MenuReaderDepth, SixtyFourLevelsAreRead) {
    // The 16 field bytes are objectId 1, translation lookup id 2 and two texts of length 0, so
    // each level takes 24 bytes with its header.
    std::unique_ptr<MenuNode> root = parse(fx::nestedChunks("TITL", fx::rawField({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes,
                                                            MENU_MAX_CHUNK_DEPTH));
    int levels = 1;
    // Walks down while there is exactly one child and ends at the innermost node, which has none.
    // The count starts at 1 for the root.
    for (MenuNode* node = root.get(); node->getChildCount() == 1; node = node->getChild(0)) {
        EXPECT_EQ(node->getChild(0)->getParent(), node);
        ++levels;
    }
    // Uses the number instead of MENU_MAX_CHUNK_DEPTH, so a changed limit fails here and does not
    // pass unnoticed.
    EXPECT_EQ(levels, 64);
}

TEST(MenuReaderDepth, DeeperNestingIsRefused) {
    // MDIA levels of 12 bytes: the 65th starts at byte 64 * 12.
    const Bytes objectId = fx::u32(1).bytes;
    const wchar_t* expected = L"MenuChunkUtility::parseChunk chunks nested deeper than 64 levels at offset : 768\n";
    EXPECT_EQ(parseError(fx::nestedChunks("MDIA", objectId, 65)), expected);
    // The same message for 100000 levels shows that the reader stops at the 65th and does not
    // first descend through all 1200000 bytes.
    EXPECT_EQ(parseError(fx::nestedChunks("MDIA", objectId, 100000)), expected);
}

// ---- a complete menu --------------------------------------------------------

TEST(MenuReader, ValidMenuReadsBackWhole) {
    // The two arguments come back below as the RIFF offsets of the two media sources.
    std::unique_ptr<MenuNode> root = parse(fx::validMenu(0x1000, 0x2000));
    auto* manager = as<ZyphMediaManager>(root.get(), L"ZyphMediaManager");
    EXPECT_EQ(manager->getObjectId(), 1);
    EXPECT_EQ(manager->getStartMenuId(), 18);
    EXPECT_EQ(manager->getDefaultLanguage(), L"en");
    ASSERT_EQ(root->getChildCount(), 3);
    EXPECT_EQ(root->getChild(0)->getTypeName(), L"Media");
    EXPECT_EQ(root->getChild(1)->getTypeName(), L"TranslationTable");
    EXPECT_EQ(root->getChild(2)->getTypeName(), L"LanguageMenus");

    std::vector<MenuNode*> sources;
    // The checks by index depend on the order of the results: the source under MenuTracks first,
    // then the one under Title.
    root->findDescendantsByType(L"MediaSource", sources);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->getParent()->getTypeName(), L"MenuTracks");
    // A static_cast is enough, because the search returned only nodes whose type name is
    // MediaSource.
    EXPECT_EQ(static_cast<MediaSource*>(sources[0])->getRiffOffset(), 0x1000u);
    EXPECT_EQ(sources[1]->getParent()->getTypeName(), L"Title");
    EXPECT_EQ(static_cast<MediaSource*>(sources[1])->getRiffOffset(), 0x2000u);

    std::vector<MenuNode*> tracks;
    root->findDescendantsByType(L"MediaTrack", tracks);
    ASSERT_EQ(tracks.size(), 4u);
    auto* audio = static_cast<MediaTrack*>(tracks[2]);
    EXPECT_EQ(audio->getTrackId(), L"01wb");
    // The id ends in wb, so the end is a time in seconds and 3.3 stands for 3300 in the chunk.
    // EXPECT_DOUBLE_EQ allows for the rounding, as 3.3 has no exact binary form.
    EXPECT_DOUBLE_EQ(audio->getEndTime(), 3.3);
    EXPECT_EQ(audio->getMediaSourceId(), 7);
    EXPECT_EQ(audio->getTranslationLookupId(), 15);

    std::vector<MenuNode*> menus;
    root->findDescendantsByType(L"ZyphMediaMenu", menus);
    ASSERT_EQ(menus.size(), 1u);
    auto* menu = static_cast<ZyphMediaMenu*>(menus[0]);
    EXPECT_EQ(menu->getParent()->getTypeName(), L"LanguageMenus");
    EXPECT_EQ(menu->getExitActionId(), 19);
    EXPECT_EQ(menu->getButtonMenuId(), 20);
    // An action that is not set keeps the value -1 within a complete menu too.
    EXPECT_EQ(menu->getEnterActionId(), -1);
    EXPECT_EQ(menu->getMenuType(), L"chapter");
}
