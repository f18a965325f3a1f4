// The menu tests of rows 4-9 on whole files built with the menu file writer:
// a valid file passes every row, and each mutation yields its record.
#include <functional>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "checks/ContainerWalks.h"
#include "engine/ZKVFileInfo.h"
#include "fuzz/SampleFiles.h"
#include "menu/MediaReferenceTests.h"
#include "menu/MenuContainerTests.h"
#include "menu/MenuObjectVersionTest.h"
#include "menu/MenuNode.h"
#include "MenuTrees.h"

using namespace checks;

namespace {

// "0x%I64x(%I64i)" of a value: hexadecimal, then signed decimal.
std::wstring hexDec(uint64_t v) {
    // The longest result has 40 characters: "0x" with 16 digits, two parentheses and up to 20
    // characters of signed decimal, so 64 units leave room for the terminator.
    wchar_t buf[64];
    // The same 64 bits are printed twice, so a value in the upper half of the range has a negative
    // decimal part: ~0ull - 3 gives 0xfffffffffffffffc(-4).
    swprintf(buf, 64, L"0x%llx(%lld)", static_cast<unsigned long long>(v), static_cast<long long>(v));
    return buf;
}

using Factory = ZKVTestObject* (*)();

// A new test object is made for each run, so nothing a row remembers from one image can reach the
// next.
Records runRow(Factory make, const fx::Image& image) { return runOn(make(), writeScratch(image.bytes)); }

// The file position of the entry of the given rank among the entries of an
// index (as placed in the image) whose id is code.
uint64_t entryPosition(const fx::Image& image, const std::string& indexLabel, const std::string& code, int rank) {
    const fx::Placement& at = image.at(indexLabel);
    // The rank is decremented only when the code matches, because && stops before it otherwise. It
    // therefore counts matching entries from 0: rank 1 of "00dc" is the second 00dc entry,
    // whatever lies between the two. The bound p + 16 keeps the four bytes read inside the index
    // data.
    for (uint64_t p = at.dataPos; p + 16 <= at.dataPos + at.dataSize; p += 16)
        if (std::string(image.bytes.begin() + p, image.bytes.begin() + p + 4) == code && rank-- == 0) return p;
    // A miss fails the running test but does not stop it; the 0 returned just lets the caller
    // finish building its message.
    ADD_FAILURE() << "no entry " << code;
    return 0;
}

// Returns a reference into the first menu of the file, so a caller's change is made in place and
// is part of the next assemble(). A misspelt name throws, which ends the test instead of leaving a
// mutation without effect.
fx::MenuChunk& chunkOf(fx::MenuFile& file, const std::string& name) {
    fx::MenuChunk* c = file.menu(0).find(name);
    if (!c) throw std::invalid_argument("no menu chunk " + name);
    return *c;
}

// A menu of the given version, without the rest of a menu.
fx::Item versionedMenu(std::optional<uint32_t> version) {
    // With no version the chunk carries no version marker, which the version order row reads as
    // version 0.
    return fx::menuItem(fx::menuChunk(1, -1, L"en", version));
}

// Assembled on first use and then shared by the tests, hence const. A test that needs a changed
// file has to start from its own fx::validMenuFile().
const fx::Image& validImage() {
    static const fx::Image image = fx::validMenuFile().assemble();
    return image;
}

// The rows whose verdict on an undamaged menu file is checked together; a new menu row belongs
// here too, so that it is also shown to stay silent on valid input.
const Factory kMenuRows[] = {MediaSourceOffsetTest::create, MediaTrackReferenceTest::create, MenuSizeTest::create,
                             MenuVersionOrderTest::create, OverlayLocationTest::create,
                             MenuObjectVersionTest::create};

}  // namespace

TEST(MenuRows, ValidFilePassesEveryMenuRow) {
    // The menu RIFF's form in either case.
    const fx::Image lowerForm = fx::validMenuFile().form("menu").assemble();
    Parsed parsed(lowerForm.write("lower-form.zkv"));
    // Makes sure the lower-case form is still taken for a menu RIFF. Without this the rows below
    // could pass simply because they found no menu to look at.
    EXPECT_EQ(nodesOf(parsed.root(), ZKV_MENU_RIFF).size(), 1u);
    for (const fx::Image* image : {&validImage(), &lowerForm}) {
        for (Factory make : kMenuRows) {
            Records r = runRow(make, *image);
            EXPECT_TRUE(r.passed());
            // A pass is itself a record, so a clean run leaves one record and not an empty list.
            EXPECT_EQ(r.list.size(), 1u);
            EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
        }
    }
}

TEST(MenuRows, ValidFilePassesAWholeCheck) {
    // Goes through the complete check and not through a single row, so it also shows that the rows
    // are part of that check and can be found by their titles.
    Check c = checkFile(writeScratch(validImage().bytes));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_TRUE(c.pass);
    for (const wchar_t* row : {L"Check RIFF offsets in all MediaSource objects",
                               L"Check MediaTracks reference valid avi media tracks",
                               L"Check QMNU chunk < 4MB, MENU chunk < 300kB",
                               L"Check menu chunk with the highest version appears first.",
                               L"Checks that all subtitle overlays with MRIF chunks are properly located.",
                               L"Check if 4CC codes are allowed in this version."}) {
        std::vector<ZKVError> r = c.of(row);
        // ASSERT, because r[0] is read next: a title that matches no row would give an empty
        // vector.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].getMessage(), L"Test Passed");
    }
}

TEST(MenuRows, TheSweepSampleWithAMenuPassesACheck) {
    // The sweeps mutate it to reach the menu rows with damaged menus.
    Check c = checkFile(writeScratch(zkvharness::menuFile()));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    EXPECT_TRUE(c.pass);
    // at(0) throws when the row left no record, so a check that never ran this row fails the test
    // as well.
    EXPECT_EQ(c.of(L"Check MediaTracks reference valid avi media tracks").at(0).getMessage(), L"Test Passed");
}

TEST(MenuRows, TheWriterPointsEachSourceAtItsTarget) {
    const fx::Image& image = validImage();
    Parsed parsed(image.write("valid-menu.zkv"));
    ZKVObject* menuChunk = nodesOf(parsed.root(), ZKV_MENU_CHUNK).at(0);
    // The test object is not run; it is used just for its menuTreeOf, which turns the MENU chunk
    // into a tree of nodes.
    MenuObjectVersionTest probe;
    const MenuNode* tree = probe.menuTreeOf(menuChunk);
    ASSERT_TRUE(tree);
    std::vector<MenuNode*> sources;
    tree->findDescendantsByType(L"MediaSource", sources);
    // Guards the two indexed reads below, which also rely on the order of the search: the menu's
    // own source comes first, the title's source second.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(static_cast<MediaSource*>(sources[0])->getRiffOffset(), image.at("menuAvimrif").idPos);
    EXPECT_EQ(static_cast<MediaSource*>(sources[1])->getRiffOffset(), image.at("title1riff").idPos);
    // The first title starts the file. The literal "0x0(0)" offsets in the expected messages
    // further down depend on this.
    EXPECT_EQ(image.at("title1riff").idPos, 0u);
    // The odd-sized MENU chunk is followed by its pad byte.
    EXPECT_EQ(image.at("menu0").padded, image.at("menu0").dataSize % 2 == 1);
}

namespace {

// One line of a table: a change to the valid file, the row to run on the result, and what that row
// must then report. expectMutation plays it.
struct Mutation {
    const char* name;
    Factory row;
    // Runs before the file is assembled, so it can name targets by label but cannot know
    // positions; those are available to the message function, which gets the built image.
    std::function<void(fx::MenuFile&)> mutate;
    std::vector<int> codes;  // the findings, in order ("Test Passed" not counted)
    // The first finding's message, from the built image (empty: not compared).
    std::function<std::wstring(const fx::Image&)> message;
};

// Each case starts from a new valid file, so mutations do not add up and a finding can be put down
// to the one change made here.
void expectMutation(const Mutation& m) {
    // All cases fail on the same lines below, so the trace with the name is what tells them apart
    // in the output.
    SCOPED_TRACE(m.name);
    fx::MenuFile file = fx::validMenuFile();
    m.mutate(file);
    fx::Image image = file.assemble();
    Records r = runRow(m.row, image);
    // Compares the codes with their order and number, so an extra finding fails the case just as a
    // missing one does.
    EXPECT_EQ(r.findingCodes(), m.codes);
    // An empty list means that the mutation must be tolerated: the row has to pass at information
    // level, and no message is compared.
    if (m.codes.empty()) {
        EXPECT_TRUE(r.passed());
        EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
        return;
    }
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    // EXPECT does not stop the test, so the list may still be empty here when the codes did not
    // match; the check keeps list[0] from being read then.
    if (m.message && !r.list.empty()) {
        EXPECT_EQ(r.list[0].getMessage(), m.message(image));
    }
}

// Begins with a space because it is appended to the position in unableAt. The 2 is the version
// that withRefusedMenu sets.
const std::wstring kUnableVersion2 = L" The menu version: 2 exceeds the currently supported version: 1";

// The 14005 message of the first title's chapter video with compression c.
std::function<std::wstring(const fx::Image&)> notAVideoTrack(const std::wstring& c) {
    // The text is captured by value since the returned function outlives the parameter. An empty c
    // is allowed and leaves two spaces in a row before "at AVI", which the short-format cases
    // expect.
    return [c](const fx::Image&) {
        return L"MediaTrack id: 9 is a video track referencing the track 00dc. The physical track is not a valid "
               L"video track: " + c + L" at AVI  offset: 0x0(0) ";
    };
}

// The first title with its video stream format replaced by strf, followed
// by a strd holding a video code (which a read past the strf would find).
fx::Item titleWithShortStrf(const fx::Bytes& strf) {
    fx::TitleSpec spec;
    // With 100 frames the index still holds the chapter's start and end frames, so a finding comes
    // from the stream format and not from a missing frame.
    spec.frames = 100;
    fx::setFourcc(spec.video.video.biCompression, "xvid");
    fx::Title t = fx::title(spec);
    // The header list is put together by hand to control what lies directly behind the strf. It
    // has a single stream, while the movi list and the index are taken over from the generated
    // title.
    fx::Item hdrl = fx::list("hdrl", {fx::avih(t.avih),
                                      fx::list("strl", {fx::strh(t.streams[0].header), fx::chunk("strf", strf),
                                                        fx::strd(fx::Bytes().text("QZ50"))})});
    // Keeps the label of the title it replaces, so the menu's title source still resolves to it.
    return fx::riff("AVI ", {hdrl, t.moviList(), t.idx1}).label("title1riff");
}

// Raises the first menu's version to one the reader does not accept. Rows 4 and 5 then cannot get
// a tree and report that, under 13001 and 14002, in place of their own findings.
fx::MenuFile& withRefusedMenu(fx::MenuFile& f) {
    f.menu(0).set("version", fx::u32(2));
    return f;
}

// The position is that of the chunk's data, not of its id. Both tables share this text, as the
// rows differ in the code alone.
std::wstring unableAt(const fx::Image& image) {
    return L"unable to parse MENU at : " + hexDec(image.at("menu0").dataPos) + kUnableVersion2;
}

}  // namespace

// A source under MenuTracks has to point at an MRIF id and one under a Title at a RIFF id; 13002
// and 13003 tell the two apart. The messages quote the id found first and the id wanted last.
TEST(MenuRows, MediaSourceOffsets) {
    const Factory row = MediaSourceOffsetTest::create;
    const Mutation cases[] = {
        {"menu source at a title", row, [](fx::MenuFile& f) { f.point(0, "menuSource", "title1riff"); }, {13002},
         [](const fx::Image&) { return L"RIFF found at MediaSource riff offset : 0x0(0) , should have been: MRIF"; }},
        {"title source at the menu AVI", row, [](fx::MenuFile& f) { f.point(0, "titleSource", "menuAvimrif"); },
         {13003},
         [](const fx::Image& i) {
             // The menu AVI's position depends on the layout of the whole file, so it is taken
             // from the built image, unlike the first title's fixed 0.
             return L"MRIF found at MediaSource riff offset : " + hexDec(i.at("menuAvimrif").idPos) +
                    L" , should have been: RIFF";
         }},
        {"the comparison is case-sensitive", row, [](fx::MenuFile& f) { f.item("menuAvimrif").id("mrif"); }, {13002},
         [](const fx::Image& i) {
             // Just the id in the file is changed to lower case; the source still points at the
             // right place, so the spelling alone causes the finding.
             return L"mrif found at MediaSource riff offset : " + hexDec(i.at("menuAvimrif").idPos) +
                    L" , should have been: MRIF";
         }},
        {"title source past the end of the file", row,
         [](fx::MenuFile& f) { f.setRiffOffset(0, "titleSource", ~0ull); }, {13003},
         [](const fx::Image&) {
             // No id can be read at this offset, so the message starts with the space that would
             // follow it. The offset with all bits set prints as -1.
             return L" found at MediaSource riff offset : 0xffffffffffffffff(-1) , should have been: RIFF";
         }},
        {"title source at the second title", row, [](fx::MenuFile& f) { f.point(0, "titleSource", "title2riff"); }, {},
         nullptr},
        {"both wrong, one record each in tree order", row,
         [](fx::MenuFile& f) {
             // Both sources are turned to the wrong kind of target, which shows that the first
             // finding does not end the row.
             f.point(0, "menuSource", "title2riff");
             f.point(0, "titleSource", "menuAvimrif");
         },
         {13002, 13003}, nullptr},
        {"a source held by neither MenuTracks nor a Title is not checked", row,
         [](fx::MenuFile& f) { chunkOf(f, "media").child(fx::mediaSource(90, 0, 5)); }, {}, nullptr},
        {"a menu the reader refuses", row, [](fx::MenuFile& f) { withRefusedMenu(f); }, {13001}, unableAt},
    };
    for (const Mutation& m : cases) expectMutation(m);
}

// The row follows a chapter's track to its title RIFF, then checks the stream number, the stream's
// compression, and the start and end frames in the index. The cases go through these steps one at
// a time, mostly by changing the first title's video track.
TEST(MenuRows, MediaTrackReferences) {
    const Factory row = MediaTrackReferenceTest::create;
    // The first title with this many video streams and two key frames of the
    // chapter's track code, which names the last stream.
    auto streamsUpTo = [](fx::MenuFile& f, int streams, const std::string& code) {
        fx::Stream video = fx::xvidVideo();
        fx::setFourcc(video.video.biCompression, "xvid");
        std::vector<fx::Item> hdrl{fx::avih()};
        // The copies are numbered from 0, so 18 streams make 17 the last valid number. "17dc" is
        // thus in range and meets the limit on track numbers, not 14004; 17 streams with "16dc" is
        // the highest number that passes.
        for (int k = 0; k < streams; ++k) hdrl.push_back(fx::strl(video));
        // Flag 0x10 marks an index entry as a key frame, which a start frame has to be.
        fx::Item index = fx::idx1({fx::entry(code, 0x10, 4, 10), fx::entry(code, 0x10, 4, 10)});
        // The movi list can stay empty: the case with 17 streams passes without any media data, on
        // the headers and the index alone.
        f.item("title1riff") = fx::riff("AVI ", {fx::list("hdrl", hdrl), fx::list("movi", {}), index}).label("title1riff");
        chunkOf(f, "chapterVideo").set("trackId", fx::trackId(code));
        // The new index has just two entries for the track, frames 0 and 1, so the chapter has to
        // be shortened to them or its end frame would be reported missing.
        chunkOf(f, "chapterVideo").set("first", fx::i32(0));
        chunkOf(f, "chapterVideo").set("second", fx::i32(1));
    };
    auto bareTitle = [](fx::MenuFile& f) {
        // A third title without an index.
        fx::Title t = fx::title();
        // Appended behind the existing items, so the offsets of the two titles before it do not
        // move.
        f.after(fx::riff("AVI ", {t.hdrl(), t.moviList()}).label("bare"));
    };
    // Some mutations capture the two helpers above by reference. That holds because the whole
    // table is run before this function returns.
    const Mutation cases[] = {
        {"a title RIFF without an index", row,
         [&](fx::MenuFile& f) {
             // The title has to be added before the source is pointed at its label.
             bareTitle(f);
             f.point(0, "titleSource", "bare");
         },
         {50002, 14003},
         [](const fx::Image& i) {
             // This is the text of 50002, the first of the two records; the 14003 that follows is
             // compared by code alone.
             return L"AVI  at : " + hexDec(i.at("bare").dataPos) + L" does not contain an index chunk \n";
         }},
        {"a source inside a chunk's data", row,
         [](fx::MenuFile& f) { f.setRiffOffset(0, "titleSource", 4); }, {50002, 14003},
         [](const fx::Image&) { return L" at : 0x4(4) does not contain an index chunk \n"; }},
        {"a source at the end of the 64-bit range", row,
         [](fx::MenuFile& f) { f.setRiffOffset(0, "titleSource", ~0ull - 3); }, {50002, 14003},
         [](const fx::Image&) { return L" at : 0xfffffffffffffffc(-4) does not contain an index chunk \n"; }},
        {"a track beyond the streams", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("trackId", fx::trackId("05dc")); }, {14004},
         [](const fx::Image&) {
             // The first title has three streams, numbered 0 to 2, so the 5 read from "05dc" is
             // out of range. The next case expects the same code for a negative number.
             return L"MediaTrack references 05dc exceeds the number of tracks : 3 at AVI  offset: 0x0(0) ";
         }},
        {"a negative track number", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("trackId", fx::trackId("-1dc")); }, {14004}, nullptr},
        // Without digits the track number reads as 0; the index holds no such code.
        {"a track id without digits", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("trackId", fx::trackId("xydc")); }, {14006, 14008},
         nullptr},
        {"a track id of units beyond ASCII", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("trackId", fx::trackId("\xff\xfe" "dc")); },
         {14006, 14008},
         [](const fx::Image&) {
             // The bytes 0xff and 0xfe come back widened with their sign, as 0xffff and 0xfffe.
             // The literal is split before "dc" because d and c are hexadecimal digits and would
             // otherwise be taken into the escape.
             return std::wstring(L"MediaTrack id: 9 trackID \xffff\xfffe" L"dc startingframe: 0 was not found. RIFF "
                                 L"offset: 0x0(0) ");
         }},
        {"a track number above 16", row, [&](fx::MenuFile& f) { streamsUpTo(f, 18, "17dc"); }, {14013},
         [](const fx::Image&) {
             return std::wstring(L"The FourCC of the index for the MediaTrack does not match expected values.");
         }},
        {"a track number of 16", row, [&](fx::MenuFile& f) { streamsUpTo(f, 17, "16dc"); }, {}, nullptr},
        {"a start frame that is not a key frame", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("first", fx::i32(1)); }, {14007},
         [](const fx::Image& i) {
             // Frames are counted from 0 among the entries with the track's own code, so start
             // frame 1 is the entry of rank 1, the second 00dc entry. Entries of other tracks in
             // between do not count.
             return L"MediaTrack id: 9 trackID 00dc startingframe: 1 is not a key frame. index offset: " +
                    hexDec(entryPosition(i, "title1idx1", "00dc", 1)) + L"  RIFF offset: 0x0(0) ";
         }},
        {"a start frame past the index", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("first", fx::i32(100)); }, {14006},
         [](const fx::Image&) {
             // Frames 0 to 99 exist, so 100 is the first number past the end. The frame is then
             // reported as not found, and not as lacking the key frame flag.
             return std::wstring(L"MediaTrack id: 9 trackID 00dc startingframe: 100 was not found. RIFF offset: "
                                 L"0x0(0) ");
         }},
        {"an end frame past the index", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("second", fx::i32(100)); }, {14008},
         [](const fx::Image&) {
             // The end frame has its own code and wording, 14008 with "endingFrame", so it can be
             // told from a missing start frame.
             return std::wstring(L"MediaTrack id: 9 trackID 00dc endingFrame: 100 was not found. RIFF offset: "
                                 L"0x0(0) ");
         }},
        {"an end frame of -1", row,
         [](fx::MenuFile& f) { chunkOf(f, "chapterVideo").set("second", fx::i32(-1)); }, {14008}, nullptr},
        {"the second title's index puts the type first", row,
         [](fx::MenuFile& f) { f.point(0, "titleSource", "title2riff"); }, {}, nullptr},
        {"a later title whose index keeps the forward codes", row,
         [](fx::MenuFile& f) {
             // The track 00dc is looked up with the type first in a title after the first one, as
             // the case before this shows. The title built here has forward codes, so neither the
             // start nor the end frame is found and both codes appear.
             fx::TitleSpec spec;
             spec.frames = 100;
             fx::setFourcc(spec.video.video.biCompression, "xvid");
             f.item("title2riff") = fx::title(spec).riff().label("title2riff");
             f.point(0, "titleSource", "title2riff");
         },
         {14006, 14008}, nullptr},
        {"chapters that overlap", row, [](fx::MenuFile& f) { setChapters(f, {{0, 50}, {50, 99}}); }, {14010},
         [](const fx::Image&) {
             // An end frame must lie below the next start, so 50 against 50 is an overlap. The
             // next case lists 50-99 before 0-49 and still passes, since chapters are compared in
             // the order of their start frames: 49 is below 50, while menu order would compare 99
             // with 0.
             return std::wstring(L"MediaTrack id: 101 trackID 00dc endingFrame: 50 was >= the next starting frame 50 "
                                 L"RIFF offset: 0x0(0) ");
         }},
        {"chapters that meet", row, [](fx::MenuFile& f) { setChapters(f, {{50, 99}, {0, 49}}); }, {}, nullptr},
        {"the later of two chapters with one start frame is checked", row,
         [](fx::MenuFile& f) { setChapters(f, {{0, 500}, {0, 99}}); }, {}, nullptr},
        {"the later of two chapters with one start frame is reported", row,
         [](fx::MenuFile& f) { setChapters(f, {{0, 99}, {0, 500}}); }, {14008}, nullptr},
        {"a video track of another compression", row,
         [](fx::MenuFile& f) {
             fx::TitleSpec spec;
             spec.frames = 100;
             spec.audio = {fx::mp3Audio()};
             spec.subtitles = {fx::subtitleTrack()};
             // The title is otherwise complete, with sound, subtitles and 100 frames, so 14005 is
             // expected alone.
             fx::setFourcc(spec.video.video.biCompression, "H264");
             f.item("title1riff") = fx::title(spec).riff().label("title1riff");
         },
         {14005},
         notAVideoTrack(L"H264")},
        {"a stream format too short for the header is not read past its end", row,
         [](fx::MenuFile& f) {
             // An 8-byte strf followed by a strd whose data, 16 bytes after
             // the strf's data, holds a video code.
             f.item("title1riff") = titleWithShortStrf(fx::Bytes().zeros(8));
         },
         {14005},
         notAVideoTrack(L"")},
        // 18 and 19 bytes: the code's first bytes "QZ" or "QZ5" are in the
        // chunk, the rest would be the "strd" behind it.
        {"a stream format of 18 bytes cannot hold its compression code", row,
         [](fx::MenuFile& f) { f.item("title1riff") = titleWithShortStrf(fx::Bytes().zeros(16).text("QZ")); },
         {14005},
         notAVideoTrack(L"")},
        {"a stream format of 19 bytes cannot hold its compression code", row,
         [](fx::MenuFile& f) { f.item("title1riff") = titleWithShortStrf(fx::Bytes().zeros(16).text("QZ5")); },
         {14005},
         notAVideoTrack(L"")},
        {"a stream format of 20 bytes holds its compression code", row,
         [](fx::MenuFile& f) { f.item("title1riff") = titleWithShortStrf(fx::Bytes().zeros(16).text("QZ50")); },
         {},
         nullptr},
        {"chapters without a media source", row,
         [](fx::MenuFile& f) {
             // Has to come before the loop below, which drops the source chunk that this call
             // finds by name.
             f.setRiffOffset(0, "titleSource", 0);
             fx::MenuChunk& title = chunkOf(f, "title");
             std::vector<fx::MenuChunk> kept;
             // Copies every child except the media sources and then replaces the title's children
             // with the copies, which leaves the chapters in a title without a source.
             for (fx::MenuChunk& c : title.children())
                 if (c.fourcc() != "MEDS") kept.push_back(c);
             title.children() = kept;
             // The tracks are looked up again by name because the assignment above replaced the
             // title's children; a reference taken earlier could no longer be used.
             for (const char* t : {"chapterVideo", "chapterAudio", "chapterSubtitle"})
                 chunkOf(f, t).set("mediaSourceId", fx::u32(7));
         },
         {14011}, [](const fx::Image&) { return std::wstring(L"Title id: 6 has Chapters but no MediaSource"); }},
        {"a menu the reader refuses", row, [](fx::MenuFile& f) { withRefusedMenu(f); }, {14002}, unableAt},
    };
    for (const Mutation& m : cases) expectMutation(m);
}

TEST(MenuRows, ChaptersAreCheckedAgainstTheFeatureSourceElseTheLastOne) {
    // The chunk reader leaves mediaType empty, so only a tree built in code
    // marks a source as the feature.
    struct Case {
        const char* what;
        std::vector<const wchar_t*> types;  // of the title's sources, in order
        int chosen;                         // index of the source checked, -1 none
    };
    // A source marked featureAvi or featureVideo wins over position, and the first such source is
    // taken; without one the last source is used. In the third case indexes 1 and 2 are both
    // features, so 1 is expected although index 3 comes last.
    const Case cases[] = {
        {"none marked: the last", {L"", L"menuAvi", L""}, 2},
        {"a feature AVI before a menu AVI", {L"featureAvi", L"menuAvi"}, 0},
        {"the first of two features", {L"menuAvi", L"featureVideo", L"featureAvi", L""}, 1},
        {"names are exact", {L"featureavi", L"FeatureVideo", L"menuAvi"}, 2},
        {"no source", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menutree::Tree root(menutree::make<Title>(nullptr, 1));
        // A child that is not a source, so the search has to skip it; in the case without sources
        // it is the title's only child.
        menutree::make<Chapter>(root.get(), 2);
        std::vector<MediaSource*> sources;
        for (size_t i = 0; i < c.types.size(); ++i) {
            // The pointers are kept just to compare them later. The ids start at 10 so that they
            // differ from the 1 and 2 already used.
            sources.push_back(menutree::make<MediaSource>(root.get(), 10 + static_cast<int32_t>(i)));
            sources.back()->setMediaType(c.types[i]);
        }
        const MediaSource* got = MediaTrackReferenceTest::sourceOf(root.get());
        // Compares the node itself, not its id or type. The test for a negative index comes first,
        // so the -1 is never converted to size_t and used as an index.
        EXPECT_EQ(got, c.chosen < 0 ? nullptr : sources[static_cast<size_t>(c.chosen)]);
    }
}

TEST(MenuRows, UnknownQmnuItemsAreReportedOncePerMenuChunk) {
    fx::MenuFile file = fx::validMenuFile();
    file.addItem(fx::chunk("ABCD", fx::Bytes().zeros(4)));
    // A second MENU chunk in the same QMNU list: one unknown item seen from two menus gives the
    // two records expected below.
    file.addMenu(fx::validMenu());
    fx::Image image = file.assemble();
    Records r = runRow(MediaTrackReferenceTest::create, image);
    EXPECT_EQ(r.findingCodes(), (std::vector<int>{14001, 14001}));
    // The menu AVI is the first item of the list, so the list's data starts 4 bytes before it,
    // with the type "QMNU".
    const std::wstring start = L"QMNU at : " + hexDec(image.at("menuAvimrif").idPos - 4) + L" contains an ZKVUnknown chunk \n \nQMNU\n    MRIF\n";
    ASSERT_GE(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].getMessage().substr(0, start.size()), start);
    // The outline keeps the order of the file: the first menu, the unknown item, the added menu.
    // What lies between this ending and the start is not compared.
    const std::wstring end = L"\n    MENU\n    ZKVUnknown QMNU\n    MENU";
    EXPECT_EQ(r.list[0].getMessage().substr(r.list[0].getMessage().size() - end.size()), end);
}

TEST(MenuRows, ChapterFindingsAreCappedPerRiff) {
    // 150 chapters whose end frames do not exist: the first 100 are recorded,
    // one notice counts the other 50, the run still fails.
    fx::MenuFile file = fx::validMenuFile();
    std::vector<std::pair<int32_t, int32_t>> chapters;
    // Chapter k covers the frames from 1000k to 1000k + 999, for example 0-999 and 1000-1999. No
    // two overlap, so 14010 stays out of it, and even the first end frame, 999, lies past the 100
    // frames of the index.
    for (int32_t k = 0; k < 150; ++k) chapters.push_back({k * 1000, k * 1000 + 999});
    setChapters(file, chapters);
    Records r = runRow(MediaTrackReferenceTest::create, file.assemble());
    // The 50 is 150 chapters less the cap of 100, so it has to change along with
    // TestLog::MAX_RECORDS_PER_CODE.
    capnotice::expectCapped(r.list, 14008, TestLog::MAX_RECORDS_PER_CODE, 50);
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    EXPECT_FALSE(r.passed());
}

// ---- rows 6-8: the chunk tree only ----

namespace {

// Top-level items run through one row.
Records runItems(Factory make, const std::vector<fx::Item>& items) { return runRow(make, fx::assemble(items)); }

// The size counts the chunk's data without its header. The zeros are no readable menu, which does
// not matter to a row that only measures.
fx::Item menuOfSize(uint32_t dataBytes) { return fx::chunk("MENU", fx::Bytes().zeros(dataBytes)).label("big"); }

}  // namespace

TEST(MenuRows, MenuSizes) {
    const Factory row = MenuSizeTest::create;
    // A MENU chunk of exactly the limit is too large; one byte less is not.
    Records atLimit = runItems(row, {fx::title().riff(), fx::menuRiff({menuOfSize(0x4B000)})});
    EXPECT_EQ(atLimit.findingCodes(), std::vector<int>{15005});
    // 0x4B000 is 307200, or 300 * 1024, so the limit itself already counts as exceeding 300kB.
    EXPECT_EQ(atLimit.list.at(0).getMessage(), L"MENU size : 0x4b000(307200) exceeds 300kB");
    EXPECT_FALSE(atLimit.passed());
    EXPECT_TRUE(runItems(row, {fx::title().riff(), fx::menuRiff({menuOfSize(0x4B000 - 1)})}).passed());

    // No title: 16001, and the MENU chunks are still measured.
    Records noTitle = runItems(row, {fx::menuRiff({menuOfSize(0x4B000)})});
    // The missing title is recorded first and, despite the words "unable to continue", the menu's
    // size finding still follows.
    EXPECT_EQ(noTitle.findingCodes(), (std::vector<int>{16001, 15005}));
    EXPECT_EQ(noTitle.list.at(0).getMessage(), L"No title riff present - unable to continue\n");
    EXPECT_FALSE(noTitle.passed());
    EXPECT_EQ(noTitle.result, ERROR_LEVEL_ERROR);

    // The list checks look only at the first title's lists, once per MENU chunk.
    auto titleWith = [](std::vector<fx::Item> extra) {
        fx::Title t = fx::title();
        t.extra = std::move(extra);
        return t.riff();
    };
    fx::Item twoMenus = fx::list("qmnu", {versionedMenu(1), versionedMenu(2)});
    // Two MENU chunks in one list give the same finding twice, which shows that the list is
    // examined from each of them.
    EXPECT_EQ(runItems(row, {titleWith({twoMenus})}).findingCodes(), (std::vector<int>{15002, 15002}));
    EXPECT_TRUE(runItems(row, {titleWith({fx::list("QMNU", {versionedMenu(1)})})}).passed());
    // The very same list causes no finding in a second title, and the next line shows the same for
    // a menu RIFF.
    EXPECT_TRUE(runItems(row, {fx::title().riff(), titleWith({twoMenus})}).passed());
    EXPECT_TRUE(runItems(row, {fx::title().riff(), fx::riff("MENU", {twoMenus})}).passed());

    // A QMNU list of exactly 4 MB (its type, one MENU chunk's header and data).
    Records bigList = runItems(row, {titleWith({fx::list("QMNU", {menuOfSize(0x400000 - 12)})})});
    // The data is 0x400000 - 12 bytes, and the 4 bytes of the list type and 8 of the chunk header
    // bring the list to exactly 0x400000. The chunk itself is far above 300kB too, hence the 15005
    // after the list's 15003.
    EXPECT_EQ(bigList.findingCodes(), (std::vector<int>{15003, 15005}));
    EXPECT_EQ(bigList.list.at(0).getMessage(), L"QMNU chunk size : 0x400000(4194304) exceeds 4MB");
}

namespace {

// Runs row 7 on a parsed file, for what it leaves on the nodes and in the
// information tree.
void runVersionOrderOn(ZKVObject* root) {
    MenuVersionOrderTest test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    test.runTest(root, results);
    // The records belong to the caller and are freed here. The messages left on the nodes are held
    // separately and can still be read after this.
    for (ZKVError* e : results) delete e;
}

// The places, among the MENU chunks of the file, of the chunks that a run
// of row 7 reported against.
std::vector<size_t> versionOrderChunksReported(const fx::Image& image) {
    // Parses the file anew, so the nodes carry no messages from an earlier run of the row.
    Parsed parsed(writeScratch(image.bytes));
    runVersionOrderOn(parsed.root());
    std::vector<size_t> at;
    std::vector<ZKVObject*> chunks = nodesOf(parsed.root(), ZKV_MENU_CHUNK);
    // A place is added once per matching message, so a chunk reported twice would appear twice.
    // Other codes on the same node are passed over.
    for (size_t i = 0; i < chunks.size(); ++i)
        for (const ZKVError& m : chunks[i]->getMessages())
            if (m.getCode() == 16005 || m.getCode() == 16006) at.push_back(i);
    return at;
}

}  // namespace

TEST(MenuRows, MenuVersionOrder) {
    const Factory row = MenuVersionOrderTest::create;
    // The expected codes follow from one rule: a version above the bound gives 16005, one equal to
    // it 16006, and each version then becomes the next bound, starting from 999. For 1000, 999 the
    // first exceeds 999 and is reported, while 999 is below 1000 and is not. For 0, 0xFFFFFFFF,
    // 0xFFFFFFFF the second exceeds 0 and the third equals the second.
    struct Case {
        std::vector<std::optional<uint32_t>> versions;
        std::vector<int> codes;
        std::vector<size_t> at;  // the MENU chunks that get them
    };
    // Versions are unsigned 32-bit numbers.
    const Case cases[] = {
        {{3, 2, 1}, {}, {}},
        {{1, 2}, {16005}, {1}},
        {{2, 2}, {16006}, {1}},
        {{1000}, {}, {}},
        {{1000, 999}, {16005}, {0}},
        {{999, 998}, {16006}, {0}},         // 999 equals the starting bound
        {{2, std::nullopt}, {}, {}},        // no marker: version 0
        {{std::nullopt, std::nullopt}, {16006}, {1}},
        {{0xFFFFFFFFu, 1}, {16005}, {0}},   // the first exceeds 999
        {{1, 0xFFFFFFFFu}, {16005}, {1}},
        {{0x80000000u, 0x7FFFFFFFu}, {16005}, {0}},
        {{0, 0xFFFFFFFFu, 0xFFFFFFFFu}, {16005, 16006}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<fx::Item> menus;
        for (const auto& v : c.versions) menus.push_back(versionedMenu(v));
        const fx::Image image = fx::assemble({fx::title().riff(), fx::menuRiff(menus)});
        Records r = runRow(row, image);
        EXPECT_EQ(r.findingCodes(), c.codes) << c.versions.size();
        EXPECT_EQ(r.passed(), c.codes.empty());
        // The records show what was found but not where, so the row is run a second time to see
        // which chunks received the messages.
        EXPECT_EQ(versionOrderChunksReported(image), c.at) << c.versions.size();
    }
    Records order = runItems(row, {fx::title().riff(), fx::menuRiff({versionedMenu(1), versionedMenu(1)})});
    EXPECT_EQ(order.list.at(0).getMessage(), L"Several menu's with the same version");
    order = runItems(row, {fx::title().riff(), fx::menuRiff({versionedMenu(1), versionedMenu(2)})});
    EXPECT_EQ(order.list.at(0).getMessage(), L"Menus not in descending version order");

    // Two menu RIFFs: information only, and no order check of either.
    Records two = runItems(row, {fx::title().riff(), fx::menuRiff({versionedMenu(1), versionedMenu(2)}),
                                 fx::menuRiff({versionedMenu(1)})});
    // The first RIFF holds versions 1 and 2, an order that gives 16005 elsewhere in this test. Two
    // records are therefore all there may be: the notice and the pass.
    ASSERT_EQ(two.list.size(), 2u);
    EXPECT_EQ(two.list[0].getCode(), 16002);
    EXPECT_EQ(two.list[0].getLevel(), ERROR_LEVEL_INFORMATION);
    EXPECT_EQ(two.list[0].getMessage(), L"Found more than one MENU RIFF");
    EXPECT_TRUE(two.passed());
    EXPECT_EQ(two.result, ERROR_LEVEL_INFORMATION);

    // The MENU chunks of a title RIFF are checked as well.
    fx::Title t = fx::title();
    // The file has no menu RIFF at all, so the 16005 can come only from the list inside the title.
    t.extra = {fx::list("QMNU", {versionedMenu(1), versionedMenu(2)})};
    EXPECT_EQ(runItems(row, {t.riff()}).findingCodes(), std::vector<int>{16005});
}

TEST(MenuRows, MenuVersionsAreKeptInTheInformationTree) {
    // Several chunks in a RIFF, or a single one.
    for (const std::vector<int>& expected : {std::vector<int>{5, 3}, std::vector<int>{7}}) {
        std::vector<fx::Item> menus;
        for (int v : expected) menus.push_back(versionedMenu(static_cast<uint32_t>(v)));
        fx::Image image = fx::assemble({fx::title().riff(), fx::menuRiff(menus)});
        Parsed parsed(image.write("versions.zkv"));
        // The information tree has to exist before the row runs, because the row stores each
        // version in the node that belongs to the chunk.
        ZKVInfoNode* info = buildFileInfo(parsed.root());
        // Takes over the tree so that it is freed at the end of the turn. Declared after parsed,
        // it goes first, while the parsed chunks still exist.
        std::unique_ptr<ZKVInfoNode> owned(info);
        runVersionOrderOn(parsed.root());
        std::vector<int> versions;
        // Reads the versions back through the chunks in file order. The cast relies on a MENU
        // chunk's information node being a ZKVMenuVersionInfo.
        for (ZKVObject* chunk : nodesOf(parsed.root(), ZKV_MENU_CHUNK))
            versions.push_back(static_cast<ZKVMenuVersionInfo*>(chunk->getInfoNode())->getVersion());
        EXPECT_EQ(versions, expected);
    }
}

TEST(MenuRows, OverlayLocation) {
    const Factory row = OverlayLocationTest::create;
    auto menuAviWith = [](std::vector<std::string> codes) {
        // Builds a menu AVI from index codes alone, with an empty movi list, since the row judges
        // the order of the index entries.
        fx::IndexEntries entries;
        for (const std::string& c : codes) entries.push_back(fx::entry(c, 0x10, 4, 10));
        return fx::mrif("AVI ", {fx::list("movi", {}), fx::idx1(entries).label("index")});
    };
    EXPECT_TRUE(runItems(row, {fx::title().riff(), fx::menuRiff({menuAviWith({"00dc", "00sb", "00sb", "00dc"})})})
                    .passed());
    // Here the type comes first in the codes, and a single subtitle entry is contiguous by itself.
    EXPECT_TRUE(runItems(row, {fx::title().riff(), fx::menuRiff({menuAviWith({"sb01", "dc00"})})}).passed());

    fx::Image broken = fx::assemble(
        {fx::title().riff(), fx::menuRiff({menuAviWith({"00sb", "00dc", "01wb", "00sb", "00dc", "00sb"})}).label("menu")});
    Records r = runRow(row, broken);
    // The subtitle run ends at entry 1 and resumes at entry 3. That first return is the one
    // reported, at 3 * 16 = 48 bytes into the index; the further return at entry 5 adds no second
    // record.
    EXPECT_EQ(r.findingCodes(), std::vector<int>{49002});
    EXPECT_EQ(r.list.at(0).getMessage(), L"Menu AVI at : " + hexDec(broken.at("menu").dataPos) +
                                             L" does not have contiguous subtitle chunks. Check the index at offset: " +
                                             hexDec(broken.at("index").dataPos + 48));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
    // A split run makes the result an error; only a severity of 1000 or 1001 replaces it.
    for (const auto& [severity, expected] : {std::pair<int, int>{1001, 1001}, std::pair<int, int>{1002, 1000}}) {
        std::unique_ptr<ZKVTestObject> test(row());
        test->setName(L"T");
        // Severity 1001 comes back as the result unchanged, while 1002 is not accepted as a
        // replacement and the result stays 1000.
        test->setSeverity(severity);
        Parsed parsed(broken.write("overlay-severity.zkv"));
        std::vector<ZKVError*> results;
        EXPECT_EQ(test->runTest(parsed.root(), results), expected) << severity;
        for (ZKVError* e : results) delete e;
    }

    // A menu RIFF without an index ends the test before the next menu RIFF.
    fx::Image none = fx::assemble({fx::title().riff(), fx::menuRiff({versionedMenu(1)}).label("menu"),
                                   fx::menuRiff({menuAviWith({"00sb", "00dc", "00sb"})})});
    Records n = runRow(row, none);
    // The second menu RIFF has a split subtitle run that would give 49002, so a single record
    // proves that it was not reached.
    ASSERT_EQ(n.list.size(), 1u);
    EXPECT_EQ(n.list[0].getCode(), 49001);
    wchar_t text[80];
    // This message gives the position as upper-case hexadecimal without the decimal part, so
    // hexDec cannot be used for it.
    swprintf(text, 80, L"No indexes in this menu. Riff Offset(0x%X)", static_cast<unsigned>(none.at("menu").dataPos));
    EXPECT_EQ(n.list[0].getMessage(), text);
    EXPECT_EQ(n.result, ERROR_LEVEL_ERROR);
}

// ---- row 9 ----

TEST(MenuRows, MenuObjectVersions) {
    const Factory row = MenuObjectVersionTest::create;
    // A version-1 chunk whose tree the reader refuses.
    fx::MenuChunk unknownChild = fx::menuChunk(1, -1, L"en", 1u);
    // A child with an id the reader does not know, which makes it refuse the whole tree; the row
    // reports that as 18003.
    unknownChild.child(fx::MenuChunk("XXXX"));
    Records refused = runItems(row, {fx::title().riff(), fx::menuRiff({fx::menuItem(unknownChild).label("m")})});
    EXPECT_EQ(refused.findingCodes(), std::vector<int>{18003});
    EXPECT_EQ(refused.result, ERROR_LEVEL_ERROR);
    // Chunks of other versions are not read.
    for (std::optional<uint32_t> version : {std::optional<uint32_t>(), std::optional<uint32_t>(2u)}) {
        fx::MenuChunk other = fx::menuChunk(1, -1, L"en", version);
        // The same unknown child that is refused above under version 1. It makes the pass
        // meaningful: had the chunk been read, there would have been a finding.
        other.child(fx::MenuChunk("XXXX"));
        EXPECT_TRUE(runItems(row, {fx::title().riff(), fx::menuRiff({fx::menuItem(other)})}).passed());
    }
    // A MENU chunk whose id is not exactly "MENU".
    fx::MenuChunk lower = fx::validMenu();
    // The menu is otherwise valid, so the 18002 is due to the spelling of the id. The parser still
    // treats the chunk as a menu, or the row would have had nothing to report.
    lower.fourcc() = "menu";
    Records r = runItems(row, {fx::title().riff(), fx::menuRiff({fx::menuItem(lower)})});
    EXPECT_EQ(r.findingCodes(), std::vector<int>{18002});
    EXPECT_EQ(r.list.at(0).getMessage(), L"Invalid qmnu chunk");
}

TEST(MenuRows, ObjectsThatVersionOneDoesNotAllow) {
    // No chunk of the reader makes such a node; a tree made by hand holds one.
    ZyphMediaManager root;
    MetaData* metadata = new MetaData();
    // The link is set in both directions, parent and child, as in a tree that the reader has
    // built.
    metadata->setParent(&root);
    root.addChild(metadata);
    MenuObjectVersionTest test;
    test.setName(L"T");
    // checkNode is called directly, without runTest, so the name and the object map have to be
    // prepared by hand first.
    test.buildObjectMap();
    std::vector<ZKVError*> results;
    TestLog log(test, results);
    // The return value is true although a finding is recorded, so it is not the verdict on the
    // node; the finding is seen only in results.
    EXPECT_TRUE(test.checkNode(&root, nullptr, log));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getCode(), 18004);
    EXPECT_EQ(results[0]->getMessage(), L"Menu Object MetaData is not allowed for ZKV version 0");
    for (ZKVError* e : results) delete e;
}

TEST(MenuRows, UnknownItemOutlinesAreCappedByTheirText) {
    // 10,000 unknown items: each 14001 record carries an outline of some
    // 200,000 characters; records stop before 1 Mi characters, the run fails.
    fx::MenuFile file = fx::validMenuFile();
    for (int k = 0; k < 10000; ++k) file.addItem(fx::chunk("ABCD"));
    Records r = runRow(MediaTrackReferenceTest::create, file.assemble());
    ASSERT_FALSE(r.list.empty());
    // All outlines here describe the same list, so the length of the first record stands for the
    // others.
    const size_t outline = r.list[0].getMessage().size();
    EXPECT_GT(outline, 200000u);
    const size_t kept = capnotice::findings(r.list, 14001).size();
    // Each unknown item adds a line of 20 characters, 200,000 for all of them, and the rest of the
    // outline a little more. 1,048,576 divided by that is 5 when rounded down, so a sixth record
    // would pass the limit.
    EXPECT_EQ(kept, MediaTrackReferenceTest::MAX_UNKNOWN_ITEM_TEXT / outline);
    EXPECT_EQ(kept, 5u);
    // One finding per item: the others are counted in a notice.
    capnotice::expectCapped(r.list, 14001, 5, 10000 - 5);
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuRows, AnUnknownItemOutlineEndsAtItsCap) {
    // 100,000 unknown items would make an outline of some 2 million
    // characters: the one record's outline ends with the line that reaches
    // 1 Mi characters.
    fx::MenuFile file = fx::validMenuFile();
    // At 20 characters a line the items would need 2,000,000 characters, well above the cap, so
    // the limit takes effect inside the very first outline.
    for (int k = 0; k < 100000; ++k) file.addItem(fx::chunk("ABCD"));
    fx::Image image = file.assemble();
    Records r = runRow(MediaTrackReferenceTest::create, image);
    // The second 14001 is the notice that counts the remaining items; it has the same code as the
    // finding.
    ASSERT_EQ(r.findingCodes(), (std::vector<int>{14001, 14001}));
    capnotice::expectCapped(r.list, 14001, 1, 100000 - 1);
    const std::wstring& message = r.list[0].getMessage();
    const std::wstring head =
        L"QMNU at : " + hexDec(image.at("menuAvimrif").idPos - 4) + L" contains an ZKVUnknown chunk \n \nQMNU\n";
    const std::wstring line = L"\n    ZKVUnknown QMNU";
    const size_t cap = MediaTrackReferenceTest::MAX_UNKNOWN_ITEM_TEXT;
    // The 6 characters taken off are a line break, the four letters of QMNU and another line
    // break. The cap applies to the outline, so the sentence before it must not be counted.
    const size_t outlineStart = head.size() - 6;  // the outline begins with "\nQMNU\n"
    EXPECT_EQ(message.substr(0, head.size()), head);
    EXPECT_GE(message.size() - outlineStart, cap);
    // The cap is tested between lines, so the outline may pass it by less than one line of 20
    // characters.
    EXPECT_LT(message.size() - outlineStart, cap + line.size());
    // The last line is complete, which shows that the outline is not cut in the middle of a line.
    EXPECT_EQ(message.substr(message.size() - line.size()), line);
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}
