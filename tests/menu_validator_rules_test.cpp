// Validator rules on trees built in code: action sequences, titles and
// chapters with their tracks, child counts, the metadata rules, the language
// code table, the checked downcast, and the bound on the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MenuTrees.h"
#include "checks/StrnCodeTables.h"
#include "fixture/MenuWriter.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

namespace {

using menutree::lines;
using menutree::make;
using menutree::show;
using menutree::Tree;

// ---- action sequences ---------------------------------------------------------

struct Sequence {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    std::vector<std::wstring> children;  // class names, objectIds 11, 12, ...
    bool enter;                          // the enter kinds, else all six
    // The lines must come in the validator's order: those about single children first, then the
    // one about the container as a whole.
    std::vector<std::wstring> expected;  // each followed by " for <name> in " + owner, unless it has "|"
};

// Creates the child below parent, in call order, which is the order the sequence check sees. A
// name that is not one of the six action classes gives a Title, so a misspelled name in the table
// would silently test that instead.
MenuNode* actionOfClass(MenuNode* parent, const std::wstring& name, int32_t id) {
    if (name == L"AudioSelectAction") return make<AudioSelectAction>(parent, id);
    if (name == L"SubtitleSelectAction") return make<SubtitleSelectAction>(parent, id);
    if (name == L"MenuTransitionAction") return make<MenuTransitionAction>(parent, id);
    if (name == L"ButtonTransitionAction") return make<ButtonTransitionAction>(parent, id);
    if (name == L"PlayAction") return make<PlayAction>(parent, id);
    if (name == L"PlayFromCurrentOffsetAction") return make<PlayFromCurrentOffsetAction>(parent, id);
    return make<Title>(parent, id);
}

// Matches the menu with objectId 1 that the tests below use as the container's owner; change both
// together.
const std::wstring OWNER = L"ZyphMediaMenu objectId: 1";

}  // namespace

// Calls checkActionSequence directly on a container built by hand, so no other validator rule can
// add lines and the whole log can be compared.
TEST(ActionSequence, OrderCountsAndAllowedKinds) {
    const std::wstring A = L"AudioSelectAction", S = L"SubtitleSelectAction", M = L"MenuTransitionAction",
                       B = L"ButtonTransitionAction", P = L"PlayAction", O = L"PlayFromCurrentOffsetAction",
                       T = L"Title";
    // Beginnings of lines about one child; the table adds the class and objectId of that child, 11
    // for the first and 12 for the second.
    const std::wstring PRE = L"There are illegal actions preceding ", MORE = L"There are more than one ",
                       INVALID = L"Invalid action child: ";
    // The two spaces after "one" are part of the expected text. The bar marks a line that names no
    // child.
    const std::wstring TWO = L"There is more than one  PlayAction or PlayFromCurrentOffsetAction|";
    // This line names neither child nor container: the owner follows directly after "in ".
    const std::wstring BM = L"There is an illegal ButtonTransition preceeding a MenuTransition in |";
    // A repeat of the same class gives the "more than one" line, while a different class in the
    // wrong place gives the "preceding" line. Two plays of any mix add the after-loop line as
    // well: {P, P} gives MORE and TWO, {P, O} gives PRE and TWO. A menu transition may follow
    // either kind of play, but not a button transition. In "play on enter" the refused play still
    // counts as a predecessor, so the select after it is reported too.
    const Sequence cases[] = {
        {"empty", {}, false, {}},
        {"selects then play", {A, S, P}, false, {}},
        {"play then menu transition", {P, M}, false, {}},
        {"menu transition then play", {M, P}, false, {PRE + L"PlayAction objectId: 12"}},
        {"menu then button transition", {M, B}, false, {}},
        {"button then menu transition", {B, M}, false, {BM}},
        {"button transition then play", {B, P}, false, {PRE + L"PlayAction objectId: 12"}},
        {"play then button transition", {P, B}, false, {PRE + L"ButtonTransitionAction objectId: 12"}},
        {"two plays", {P, P}, false, {MORE + L"PlayAction objectId: 12", TWO}},
        {"play then offset play", {P, O}, false, {PRE + L"PlayFromCurrentOffsetAction objectId: 12", TWO}},
        {"offset play then play", {O, P}, false, {PRE + L"PlayAction objectId: 12", TWO}},
        {"two offset plays", {O, O}, false, {MORE + L"PlayFromCurrentOffsetAction objectId: 12", TWO}},
        {"two menu transitions", {M, M}, false, {MORE + L"MenuTransitionAction objectId: 12"}},
        {"two button transitions", {B, B}, false, {MORE + L"ButtonTransitionAction objectId: 12"}},
        {"select after a transition", {M, S}, false, {PRE + L"SubtitleSelectAction objectId: 12"}},
        {"audio select after a play", {P, A}, false, {PRE + L"AudioSelectAction objectId: 12"}},
        {"subtitle select after an offset play", {O, S}, false, {PRE + L"SubtitleSelectAction objectId: 12"}},
        {"audio select after an offset play", {O, A}, false, {PRE + L"AudioSelectAction objectId: 12"}},
        {"button transition after an offset play", {O, B}, false, {PRE + L"ButtonTransitionAction objectId: 12"}},
        {"menu transition after an offset play", {O, M}, false, {}},
        {"play on enter", {P, S}, true,
         {INVALID + L"PlayAction objectId: 11", PRE + L"SubtitleSelectAction objectId: 12"}},
        {"selects on enter", {S, A}, true, {}},
        {"class outside the six", {T}, false, {INVALID + L"Title objectId: 11"}},
    };
    for (const Sequence& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is a plain Action in both cases; the name is passed separately and shows up in
        // the messages.
        const std::wstring containerName = c.enter ? L"EnterAction" : L"ExitAction";
        Tree owner(make<ZyphMediaMenu>(nullptr, 1));
        MenuNode* container = make<Action>(owner.get(), 10);
        int32_t id = 11;
        for (const std::wstring& child : c.children) actionOfClass(container, child, id++);
        // An enter container may hold only the two selects. Every other case gets all six kinds,
        // so a Title is the only class refused there.
        std::vector<std::wstring> kinds{A, S};
        if (!c.enter) kinds.insert(kinds.end(), {M, B, P, O});
        // A new validator for each case, because messages add up within one.
        UploadMenuValidator v;
        bool ok = v.checkActionSequence(containerName, owner.get(), container, kinds);
        std::vector<std::wstring> expected;
        for (const std::wstring& e : c.expected) {
            size_t bar = e.find(L'|');
            // With an ExitAction, MORE + "PlayAction objectId: 12" grows to "There are more than
            // one PlayAction objectId: 12 for ExitAction in ZyphMediaMenu objectId: 1". TWO loses
            // its bar and gets the same ending. BM loses its bar and gets the owner alone.
            expected.push_back(bar == std::wstring::npos ? e + L" for " + containerName + L" in " + OWNER
                               : e.substr(0, bar) + (e == BM ? L"" : L" for " + containerName + L" in ") + OWNER);
        }
        std::vector<std::wstring> got = lines(v.getMessage());
        EXPECT_EQ(got, expected) << show(got);
        // The verdict has to agree with the log: true exactly when no line was expected.
        EXPECT_EQ(ok, expected.empty());
    }
    UploadMenuValidator v;
    Tree owner(make<ButtonMenu>(nullptr, 1));
    // A null container passes even with an empty list of allowed kinds, and counts no error.
    EXPECT_TRUE(v.checkActionSequence(L"SelectAction", owner.get(), nullptr, {}));
    EXPECT_EQ(v.getErrorCount(), 0);
}

TEST(ActionSequence, ASharedContainerIsReportedForEveryReference) {
    // Two buttons share one select container holding two plays.
    Tree menu(make<ZyphMediaMenu>(nullptr, 1));
    // The container is a child of the menu, not of a button; the buttons reach it only through its
    // objectId 2.
    MenuNode* shared = make<Action>(menu.get(), 2);
    make<PlayAction>(shared, 3);
    make<PlayAction>(shared, 4);
    for (int32_t id : {5, 6}) make<ButtonMenu>(menu.get(), id)->setSelectActionId(2);
    UploadMenuValidator v;
    // The whole menu is validated here, so other rules may add lines of their own. That is why the
    // test counts one exact line instead of comparing the log.
    v.validateNode(menu.get(), true);
    std::vector<std::wstring> log = lines(v.getMessage());
    for (const wchar_t* button : {L"ButtonMenu objectId: 5", L"ButtonMenu objectId: 6"}) {
        // 22 is the exact length of "ButtonMenu objectId: 5"; a longer objectId would be cut off
        // in the trace.
        SCOPED_TRACE(std::string(button, button + 22));
        std::wstring more = L"There are more than one PlayAction objectId: 4 for SelectAction in " + std::wstring(button);
        // Exactly one line for each button: a container already checked for one button is checked
        // again for the next, and the line names the button it was reached from. Play 4 is named
        // because it is the second of the two.
        EXPECT_EQ(std::count(log.begin(), log.end(), more), 1);
    }
}

TEST(ActionSequence, AnOptionalReferenceOfMinusOneNamesNoContainerTheRequiredExitDoes) {
    // An Action whose objectId is -1 holds two plays. The optional select and
    // enter references of -1 are unset and take no container; the required
    // exit reference of -1 names that Action, whose sequence is checked.
    Tree menu(make<ZyphMediaMenu>(nullptr, 1));
    MenuNode* container = make<Action>(menu.get(), -1);
    make<PlayAction>(container, 3);
    make<PlayAction>(container, 4);
    // The button points at -1 explicitly, the same number the Action carries, so a plain lookup by
    // id would find the container.
    make<ButtonMenu>(menu.get(), 5)->setSelectActionId(-1);
    UploadMenuValidator v;
    EXPECT_FALSE(v.validateNode(menu.get(), true));
    std::vector<std::wstring> exitLines;
    for (const std::wstring& line : lines(v.getMessage())) {
        // No line may mention a select or enter container, whatever other rules have to say about
        // this menu.
        EXPECT_EQ(line.find(L"SelectAction in"), std::wstring::npos) << show({line});
        EXPECT_EQ(line.find(L"EnterAction in"), std::wstring::npos) << show({line});
        if (line.find(L"ExitAction in") != std::wstring::npos) exitLines.push_back(line);
    }
    // Both lines name the menu as the owner, so the container was reached through the menu's exit
    // reference: first the second play, then the line about two plays.
    EXPECT_EQ(exitLines, (std::vector<std::wstring>{
                             L"There are more than one PlayAction objectId: 4 for ExitAction in " + OWNER,
                             L"There is more than one  PlayAction or PlayFromCurrentOffsetAction for ExitAction in " +
                                 OWNER,
                         }))
        << show(exitLines);
}

// ---- titles and chapters ----------------------------------------------------

namespace {

// A menu root with a Media, a TranslationTable with one lookup (id 3) and
// whatever the test adds below the Media.
struct MediaTree {
    // The order of these members matters: media is created below root.get(), so root has to be
    // initialised first. The other two members are plain pointers into root's tree.
    Tree root{make<ZyphMediaManager>(nullptr, 1)};
    MenuNode* media = make<Media>(root.get(), 2);
    // Its parent is the MenuTracks node with id 5, which other tests reach through getParent().
    MediaSource* source;
    MediaTree() {
        // The inner call creates the table and the outer one places the lookup in it. Titles,
        // chapters and tracks made by the helpers all refer to this id 3.
        make<TranslationLookup>(make<TranslationTable>(root.get(), 4), 3);
        source = make<MediaSource>(make<MenuTracks>(media, 5), 6);
        // The tests compare whole logs, so the bare fixture must not cause any line itself; the
        // default language is part of that.
        static_cast<ZyphMediaManager*>(root.get())->setDefaultLanguage(L"en");
    }
    // audio and subtitle are the track ids the title expects to find in its chapters. L"none"
    // expects no track, and tracks of that kind may still be present.
    Title* title(MenuNode* parent, int32_t id, const std::wstring& audio, const std::wstring& subtitle) {
        Title* t = make<Title>(parent, id);
        t->setTranslationLookupId(3);
        t->setAudioTrackId(audio);
        t->setSubtitleTrackId(subtitle);
        return t;
    }
    Chapter* chapter(MenuNode* parent, int32_t id) {
        Chapter* c = make<Chapter>(parent, id);
        c->setTranslationLookupId(3);
        return c;
    }
    // Refers to source 6 and lookup 3, both of which exist in the fixture, so a line about a track
    // made here comes from its id, its type or its place in the tree.
    MediaTrack* track(MenuNode* parent, int32_t id, const std::wstring& trackId, const std::wstring& type) {
        MediaTrack* t = make<MediaTrack>(parent, id);
        t->setMediaSourceId(6);
        t->setTranslationLookupId(3);
        t->setTrackId(trackId);
        t->setType(type);
        return t;
    }
    // Uses a new validator for each call, so repeated calls do not add up. It also checks, for
    // every test that uses it, that the verdict is true exactly when the log is empty.
    std::vector<std::wstring> validate() {
        UploadMenuValidator v;
        bool ok = v.validateNode(root.get(), true);
        std::vector<std::wstring> log = lines(v.getMessage());
        EXPECT_EQ(ok, log.empty());
        return log;
    }
};

}  // namespace

TEST(TitleRules, ATitleWithoutChaptersIsItsOwnChapter) {
    MediaTree m;
    // The expected audio id is met by track 12 directly below the title, and the one video track
    // satisfies the video count.
    Title* t = m.title(m.media, 10, L"01wb", L"none");
    m.track(t, 11, L"00dc", L"video");
    m.track(t, 12, L"01wb", L"audio");
    EXPECT_EQ(m.validate(), std::vector<std::wstring>{});

    // With no tracks at all, the two video lines name the Title itself, as they would name a
    // Chapter. L"none" keeps any line about missing audio or subtitles away.
    MediaTree empty;
    empty.title(empty.media, 10, L"none", L"none");
    EXPECT_EQ(empty.validate(), (std::vector<std::wstring>{L"Video track non present in any child of Title objectId: 10",
                                                           L"There != 1 video Track: 0 in Title objectId: 10"}));
}

TEST(TitleRules, TrackIdsCountsAndChapterLimits) {
    MediaTree m;
    Title* t = m.title(m.media, 10, L"none", L"none");
    Chapter* c = m.chapter(t, 11);
    // Track ids have to be exactly four characters long, so one is tested on each side of that.
    m.track(c, 12, L"00dc", L"video");
    m.track(c, 13, L"01w", L"audio");             // 3 characters
    m.track(c, 14, L"02wbx", L"audio");           // 5 characters
    // The track id itself is fine; the three-character source track id is reported separately,
    // with its own wording.
    m.track(c, 15, L"03wb", L"audio")->setSourceTrackId(L"src");
    // Tracks 13, 14 and 15 plus these six make nine. The badly sized ids still count towards the
    // limit of eight. The new ids run from "a0wb" to "a5wb", four characters each and all
    // different.
    for (int32_t i = 0; i < 6; ++i) m.track(c, 20 + i, L"a" + std::to_wstring(i) + L"wb", L"audio");  // 9 in all
    Chapter* second = m.chapter(t, 30);  // the same ids in another chapter are fine
    m.track(second, 31, L"00dc", L"video");
    m.track(second, 32, L"03wb", L"audio");
    // Together with chapters 11 and 30 this makes 101. None of the 99 has a track, so each brings
    // two video lines of its own.
    for (int32_t i = 0; i < 99; ++i) m.chapter(t, 100 + i);  // 101 chapters
    std::vector<std::wstring> log = m.validate();
    const std::wstring C = L"Chapter objectId: ";
    std::vector<std::wstring> expected{
        L"Invalid track id on MediaTrack objectId: 13 (string size wrong) ",
        L"Invalid track id on MediaTrack objectId: 14 (string size wrong) ",
        L"Invalid source track id on MediaTrack objectId: 15 (string size wrong) ",
        L"There are > 8 audio tracks: 9 in Chapter objectId: 11",
    };
    // The log follows the tree: track lines come before the count line of their chapter, and
    // chapters come in child order. Chapter 30 is in order and adds nothing.
    for (int32_t i = 0; i < 99; ++i) {
        expected.push_back(L"Video track non present in any child of " + C + std::to_wstring(100 + i));
        expected.push_back(L"There != 1 video Track: 0 in " + C + std::to_wstring(100 + i));
    }
    // The title's own count comes last, after all its chapters. The log thus has 4 + 198 + 1 = 203
    // lines.
    expected.push_back(L"More than:100 Chapters: 101 in node: Title objectId: 10");
    EXPECT_EQ(log, expected) << show(log);
}

TEST(TitleRules, EightAudioAndEightSubtitleTracksPassNineFail) {
    // The two limits are separate: 8 audio and 8 subtitle tracks pass together, although that
    // makes 16 besides the video.
    for (int n : {8, 9}) {
        SCOPED_TRACE(n);
        MediaTree m;
        Chapter* c = m.chapter(m.title(m.media, 10, L"none", L"none"), 11);
        m.track(c, 12, L"00dc", L"video");
        for (int i = 0; i < n; ++i) {
            // The ids stay four characters long only while i has one digit. The objectIds run from
            // 20 and from 40, so up to nine tracks of each kind do not collide.
            m.track(c, 20 + i, L"a" + std::to_wstring(i) + L"wb", L"audio");
            m.track(c, 40 + i, L"s" + std::to_wstring(i) + L"sb", L"subtitle");
        }
        std::vector<std::wstring> expected;
        if (n == 9)
            expected = {L"There are > 8 audio tracks: 9 in Chapter objectId: 11",
                        L"There are > 8 subtitle tracks: 9 in Chapter objectId: 11"};
        EXPECT_EQ(m.validate(), expected);
    }
}

TEST(TitleRules, ANestedTitleLeavesTheOuterTitlesLaterChaptersChecked) {
    // The outer Title expects audio "01wb"; after the inner Title its second
    // chapter has no audio track and no video: both are reported.
    MediaTree m;
    // The inner title expects no audio. If its expectation stayed in force after it ends, the
    // audio line for chapter 30 would be missing.
    Title* outer = m.title(m.media, 10, L"01wb", L"none");
    Chapter* first = m.chapter(outer, 11);
    m.track(first, 12, L"00dc", L"video");
    m.track(first, 13, L"01wb", L"audio");
    // Added between the two outer chapters, so that validation enters and leaves the inner title
    // before it reaches chapter 30.
    Title* inner = m.title(outer, 20, L"none", L"none");
    m.track(m.chapter(inner, 21), 22, L"00dc", L"video");
    // Left without tracks on purpose: it must fail both the video rule and the outer title's audio
    // rule.
    m.chapter(outer, 30);
    std::vector<std::wstring> log = m.validate();
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Video track non present in any child of Chapter objectId: 30",
                                              L"Expected audio track <01wb> not found in any child of Chapter objectId: 30",
                                              L"There != 1 video Track: 0 in Chapter objectId: 30"}))
        << show(log);
}

TEST(TitleRules, AFollowingTitleStartsWithThePreviousChaptersTracks) {
    // Only a chapter (or a Title that is its own chapter) starts with no
    // tracks seen: a track placed directly below the next Title, before its
    // first chapter, still meets the previous Title's video track and id.
    MediaTree m;
    Title* first = m.title(m.media, 10, L"none", L"none");
    m.track(first, 11, L"00dc", L"video");
    Title* second = m.title(m.media, 20, L"none", L"none");
    m.track(second, 21, L"00dc", L"video");
    // The same id and a second video track bring no line here, because chapter 22 starts afresh.
    m.track(m.chapter(second, 22), 23, L"00dc", L"video");
    std::vector<std::wstring> log = m.validate();
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Video track already exists, redefined on objectId: 21",
                                              L"Non-unique trackId on MediaTrack objectId: 21"}))
        << show(log);
}

TEST(TitleRules, AChapterOutsideATitleChecksOnlyItsReferenceAndCounts) {
    MediaTree m;
    // Placed directly below Media, where a Chapter is an unexpected child; it is still validated
    // after that line.
    Chapter* loose = m.chapter(m.media, 10);
    m.track(loose, 11, L"00dc", L"video");
    m.track(loose, 12, L"00dc", L"video");  // not seen as a repeat outside a Title
    std::vector<std::wstring> log = m.validate();
    // The two video tracks show up only in the count of 2. There is no "redefined" and no
    // "Non-unique" line, although both type and id repeat.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Unexpected child node of Media: Chapter",
                                              L"There != 1 video Track: 2 in Chapter objectId: 10"}))
        << show(log);
}

TEST(TitleRules, TrackLookupRequiredOutsideMenuTracksUnlessVideo) {
    struct Case {
        bool inMenuTracks;
        const wchar_t* type;
        bool reported;
    };
    // Of the four combinations only the subtitle track outside MenuTracks needs a lookup:
    // MenuTracks exempts the audio track, and a video track is exempt in both places.
    for (const Case& c : {Case{true, L"audio", false}, Case{true, L"video", false}, Case{false, L"video", false},
                          Case{false, L"subtitle", true}}) {
        SCOPED_TRACE(std::string(c.type, c.type + wcslen(c.type)) + (c.inMenuTracks ? " in MenuTracks" : ""));
        // Below MenuTracks, or below a Title that is its own chapter.
        Tree root(c.inMenuTracks ? static_cast<MenuNode*>(new MenuTracks()) : new Title());
        // Sits in the same tree, so the track's source reference to 3 resolves. The lookup
        // reference is left unset, which is what the test is about.
        make<MediaSource>(root.get(), 3);
        MediaTrack* t = make<MediaTrack>(root.get(), 4);
        t->setMediaSourceId(3);
        t->setType(c.type);
        UploadMenuValidator v;
        v.validateNode(root.get(), true);
        // Nothing was found for the reference, so the text after "actual target type: " is empty
        // and the line end follows directly.
        const std::wstring line = L"Wrong target type on element MediaTrack objectId: 4 expected target type: "
                                  L"<TranslationLookup> actual target type: \n\r";
        // Searches for one line, because these bare trees can break other rules as well.
        EXPECT_EQ(v.getMessage().find(line) != std::wstring::npos, c.reported) << show(lines(v.getMessage()));
    }
}

// ---- child counts -------------------------------------------------------------

TEST(CountRules, LimitsOnChildrenOfOneKind) {
    struct Case {
        const char* name;
        std::function<MenuNode*(MenuNode* root, int n)> build;  // returns the node that is counted in
        // The highest count that brings no line and the count one above it.
        int pass, fail;
        std::wstring message;  // with the count of the failing case
    };
    // All entries share the code "en" and the menu 7, and neither repetition is reported; only
    // their number matters.
    auto languageMenus = [](MenuNode* root, int n) {
        for (int i = 0; i < n; ++i) {
            LanguageMenus* l = make<LanguageMenus>(root, 1000 + i);
            l->setLanguageCode(L"en");
            l->setMenuId(7);
        }
        return root;
    };
    auto buttons = [](MenuNode* root, int n) {
        // Takes the first menu below the root, so menu 7 must exist before this builder runs.
        ZyphMediaMenu* m = static_cast<ZyphMediaMenu*>(root->getChildrenByType(L"ZyphMediaMenu")[0]);
        for (int i = 0; i < n; ++i) {
            ButtonMenu* b = make<ButtonMenu>(m, 1000 + i);
            b->setMediaTrackId(8);
            // Button ids start at 1000 and rectangle ids at 5000, far enough apart for 101 of
            // each.
            make<MenuRectangle>(b, 5000 + i);
        }
        // Points at the first button made above, so n must be at least 1.
        m->setButtonMenuId(1000);
        return static_cast<MenuNode*>(m);
    };
    // Each title is its own chapter and holds exactly one video track, which keeps the chapter
    // rules quiet. The track id "00dc" may repeat, since every title without chapters starts with
    // no tracks seen.
    auto titles = [](MenuNode* root, int n) {
        MenuNode* media = root->getChildrenByType(L"Media")[0];
        for (int i = 0; i < n; ++i) {
            Title* t = make<Title>(media, 1000 + i);
            t->setTranslationLookupId(3);
            t->setAudioTrackId(L"none");
            t->setSubtitleTrackId(L"none");
            MediaTrack* v = make<MediaTrack>(t, 5000 + i);
            v->setType(L"video");
            v->setTrackId(L"00dc");
            v->setMediaSourceId(6);
        }
        return media;
    };
    // Puts all chapters into one title, each with its single video track, so the chapter limit is
    // the only rule that can break.
    auto chapters = [](MenuNode* root, int n) {
        MenuNode* media = root->getChildrenByType(L"Media")[0];
        Title* t = make<Title>(media, 1000);
        t->setTranslationLookupId(3);
        t->setAudioTrackId(L"none");
        t->setSubtitleTrackId(L"none");
        for (int i = 0; i < n; ++i) {
            Chapter* c = make<Chapter>(t, 2000 + i);
            c->setTranslationLookupId(3);
            MediaTrack* v = make<MediaTrack>(c, 5000 + i);
            v->setType(L"video");
            v->setTrackId(L"00dc");
            v->setMediaSourceId(6);
        }
        return static_cast<MenuNode*>(t);
    };
    const Case cases[] = {
        {"chapters", chapters, 100, 101, L"More than:100 Chapters: 101 in node: Title objectId: 1000"},
        {"LanguageMenus", languageMenus, 136, 137,
         L"There are too many LanguageMenus: 137 in node: ZyphMediaManager objectId: 1"},
        {"buttons", buttons, 100, 101, L"There are too many buttons: 101 in node: ZyphMediaMenu objectId: 7"},
        {"titles", titles, 100, 101, L"More than:100 Titles: 101 in node: Media objectId: 2"},
    };
    for (const Case& c : cases) {
        // Every count gets a new tree, so the failing run does not build on the passing one.
        for (int n : {c.pass, c.fail}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            // A manager, its Media and TranslationTable, and a menu (7) with
            // an exit action (9) and a track (8) below MenuTracks.
            MediaTree m;
            ZyphMediaMenu* menu = make<ZyphMediaMenu>(m.root.get(), 7);
            menu->setMenuType(L"other");
            menu->setFirstMediaTrackId(8);
            // The exit reference is required, so it has to name the Action made on the next line.
            menu->setExitActionId(9);
            make<Action>(menu, 9);
            // Goes below MenuTracks, next to the media source. Its lookup reference is left unset,
            // which is allowed there.
            MediaTrack* track = make<MediaTrack>(m.source->getParent(), 8);
            track->setType(L"video");
            track->setMediaSourceId(6);
            // Has to come after the menu is set up: the builders look up existing nodes and refer
            // to ids 3, 6, 7 and 8.
            c.build(m.root.get(), n);
            std::vector<std::wstring> log = m.validate();
            // The whole log is compared. One node too many must bring exactly one line, so the
            // filler nodes have to be valid in every other respect.
            EXPECT_EQ(log, n == c.pass ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.message})
                << show(log);
        }
    }
}

TEST(CountRules, TheManagerHoldsExactlyOneMediaAndOneTranslationTable) {
    const std::wstring MANAGER = L" in node: ZyphMediaManager objectId: 1";
    for (int media : {0, 1, 2}) {
        // Runs all nine combinations, which shows that one wrong count does not hide the other.
        for (int tables : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(media) + " Media, " + std::to_string(tables) + " TranslationTables");
            Tree root(make<ZyphMediaManager>(nullptr, 1));
            static_cast<ZyphMediaManager*>(root.get())->setDefaultLanguage(L"en");
            // The ids start at 10 and 20, so no two nodes share one.
            for (int i = 0; i < media; ++i) make<Media>(root.get(), 10 + i);
            for (int i = 0; i < tables; ++i) make<TranslationTable>(root.get(), 20 + i);
            UploadMenuValidator v;
            const bool ok = v.validateNode(root.get(), true);
            std::vector<std::wstring> expected;
            // The Media line comes first. With no Media and two tables the log reads "Media
            // objects : 0", then "TranslationTable objects : 2".
            if (media != 1)
                expected.push_back(L"Wrong number of Media objects : " + std::to_wstring(media) + MANAGER);
            if (tables != 1)
                expected.push_back(L"Wrong number of TranslationTable objects : " + std::to_wstring(tables) + MANAGER);
            std::vector<std::wstring> log = lines(v.getMessage());
            EXPECT_EQ(log, expected) << show(log);
            EXPECT_EQ(ok, expected.empty());
        }
    }
}

// ---- metadata ------------------------------------------------------------------

TEST(MetaDataRules, RequiredFieldsOfEveryMetadataType) {
    struct Case {
        const char* name;
        std::function<MenuNode*(MenuNode* parent)> make;
        std::vector<std::wstring> expected;  // each ends with " objectId: 2", or " (string size wrong) " after it
    };
    // A bar at the end of an expected text stands for a wrong string size; the loop below turns it
    // into the full ending.
    const std::wstring SIZE = L"|";
    const Case cases[] = {
        {"frame rate complete",
         [](MenuNode* p) {
             auto* n = make<FrameRateMetaData>(p, 2);
             n->setTrackId(L"00dc");
             n->setRate(25);
             n->setScale(1);
             return n;
         },
         {}},
        {"frame rate empty",
         [](MenuNode* p) {
             auto* n = make<FrameRateMetaData>(p, 2);
             // The scale is set to -1 and the rate is left as constructed; both are reported as
             // missing. The track id is left unset and fails the size check.
             n->setScale(-1);
             return n;
         },
         {L"Invalid track id on FrameRateMetaData" + SIZE, L"Rate missing on FrameRateMetaData",
          L"Scale missing on FrameRateMetaData"}},
        {"codec info",
         [](MenuNode* p) {
             auto* n = make<CodecInfoMetaData>(p, 2);
             n->setTrackId(L"00dcx");
             return n;
         },
         {L"Invalid track id on CodecInfoMetaData" + SIZE, L"Name missing on CodecInfoMetaData"}},
        {"codec settings", [](MenuNode* p) { return make<CodecSettingsMetaData>(p, 2); },
         {L"Invalid track id on CodecSettingsMetaData" + SIZE, L"Settings missing on CodecSettingsMetaData"}},
        {"creator", [](MenuNode* p) { return make<CreatorMetaData>(p, 2); },
         {L"Name missing on CreatorMetaData", L"Role missing on CreatorMetaData"}},
        {"frame type",
         [](MenuNode* p) {
             auto* n = make<FrameTypeMetaData>(p, 2);
             n->setTrackId(L"abc");
             return n;
         },
         {L"Invalid track id on FrameTypeMetaData" + SIZE}},
        {"input source", [](MenuNode* p) { return make<InputSourceMetaData>(p, 2); },
         {L"Invalid track id on InputSourceMetaData" + SIZE}},
        {"pixel aspect ratio", [](MenuNode* p) { return make<PixelAspectRatioMetaData>(p, 2); },
         {L"Invalid track id on PixelAspectRatioMetaData" + SIZE, L"Height missing on PixelAspectRatioMetaData",
          L"Width missing on PixelAspectRatioMetaData"}},
        {"quantizer", [](MenuNode* p) { return make<QuantizerMetaData>(p, 2); },
         {L"Invalid track id on QuantizerMetaData" + SIZE,
          L"Quantizer Distribution information missing on QuantizerMetaData"}},
        {"rights",
         [](MenuNode* p) {
             auto* n = make<RightsMetaData>(p, 2);
             // "zz" is not in the language table and still passes, so only the length of this
             // field is checked.
             n->setLanguage(L"zz");  // any two characters
             return n;
         },
         {}},
        {"runtime", [](MenuNode* p) { return make<RuntimeMetaData>(p, 2); },
         {L"Invalid track id on RuntimeMetaData" + SIZE, L"Runtime length information missing on RuntimeMetaData"}},
        {"title",
         [](MenuNode* p) {
             auto* n = make<TitleMetaData>(p, 2);
             // Three characters: reported for its size, not as an unknown language code.
             n->setLanguage(L"eng");
             return n;
         },
         {L"Invalid language code on TitleMetaData" + SIZE}},
        {"video resolution",
         [](MenuNode* p) {
             auto* n = make<VideoResolutionMetaData>(p, 2);
             n->setTrackId(L"00dc");
             return n;
         },
         {L"Height missing on VideoResolutionMetaData", L"Width missing on VideoResolutionMetaData"}},
        {"a type without required fields", [](MenuNode* p) { return make<GenreMetaData>(p, 2); }, {}},
        {"with a child",
         [](MenuNode* p) {
             auto* n = make<GenreMetaData>(p, 2);
             // The misplaced child is reported and then validated like any other, so its own
             // missing name and role follow under objectId 3.
             make<CreatorMetaData>(n, 3);
             return n;
         },
         {L"Unexpected child node of GenreMetaData: CreatorMetaData|", L"Name missing on CreatorMetaData|3",
          L"Role missing on CreatorMetaData|3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The container keeps the version it was constructed with, which has to be valid or every
        // case would get an extra line.
        Tree root(make<MetaData>(nullptr, 1));
        c.make(root.get());
        UploadMenuValidator v;
        bool ok = v.validateNode(root.get(), true);
        std::vector<std::wstring> expected;
        for (const std::wstring& e : c.expected) {
            // Three uses of the bar. "Name missing on CreatorMetaData|3" becomes "... objectId: 3"
            // instead of 2. "Unexpected child node of GenreMetaData: CreatorMetaData|" is cut at
            // the bar and gets no id. Any other text ending in a bar gets " objectId: 2 (string
            // size wrong) ". The second and third both end in a bar, so the "Unexpected" test has
            // to come before the general branch.
            size_t bar = e.find(L'|');
            if (bar == std::wstring::npos)
                expected.push_back(e + L" objectId: 2");
            else if (bar + 1 < e.size())
                expected.push_back(e.substr(0, bar) + L" objectId: " + e.substr(bar + 1));
            else if (e.find(L"Unexpected") == 0)
                expected.push_back(e.substr(0, bar));
            else
                expected.push_back(e.substr(0, bar) + L" objectId: 2 (string size wrong) ");
        }
        std::vector<std::wstring> got = lines(v.getMessage());
        EXPECT_EQ(got, expected) << show(got);
        EXPECT_EQ(ok, expected.empty());
    }
}

TEST(MetaDataRules, TheContainersVersionIsComparedExactly) {
    // "1.00" and " 1.0" would be equal to 1.0 as numbers; they fail because the text is compared.
    for (const wchar_t* version : {L"1.0", L"1.00", L" 1.0", L"2.0", L""}) {
        SCOPED_TRACE(std::string(version, version + wcslen(version)));
        Tree root(make<MetaData>(nullptr, 1));
        static_cast<MetaData*>(root.get())->setVersion(version);
        UploadMenuValidator v;
        bool ok = v.validateNode(root.get(), true);
        EXPECT_EQ(ok, std::wstring(version) == L"1.0");
        // The full message is compared, including the "\n\r" that ends each line of the log.
        EXPECT_EQ(v.getMessage(), ok ? L"" : L"Invalid version on MetaData objectId: 1\n\r");
    }
}

TEST(ManagerRules, TheVersionTextIsComparedExactlyWithTheSupportedOne) {
    for (const wchar_t* version : {L"1.0", L"1.00", L"1.0 ", L"2.0", L"1"}) {
        SCOPED_TRACE(std::string(version, version + wcslen(version)));
        // The fixture is valid otherwise, so the manager's version line is the only one that can
        // appear.
        MediaTree m;
        static_cast<ZyphMediaManager*>(m.root.get())->setVersion(std::wstring(version));
        std::vector<std::wstring> expected;
        if (std::wstring(version) != L"1.0") expected.push_back(L"Invalid version on ZyphMediaManager objectId: 1");
        EXPECT_EQ(m.validate(), expected);
    }
}

// ---- language codes --------------------------------------------------------

TEST(MenuLanguageCodes, TheTableAndTheCompare) {
    // Pins the order as well as the content, since the table's codes are joined in row order and
    // compared as one string.
    const wchar_t* codes =
        L"ab aa af sq am ar hy as ay az ba eu bn dz bh bi br bg my be km ca zh co hr cs da nl en eo et fo fj fi fr "
        L"fy gd gl ka de el kl gn gu ha iw hi hu is in ia ie ik ga it ja jw kn ks kk rw ky rn ko ku lo la lv ln lt "
        L"mk mg ms ml mt mi mr mo mn na ne no oc or om ps fa pl pt pa qu rm ro ru sm sg sa sr sh st tn sn sd si ss "
        L"sk sl so es su sw sv tl tg ta tt te th bo ti to ts tr tk tw uk ur uz vi vo cy wo xh ji yo zu";
    std::wstring joined;
    for (const MenuLanguageCode& pair : MenuLanguageCodeTable) {
        // Stops the test on a null entry, because building a wide string from a null pointer below
        // is undefined.
        ASSERT_TRUE(pair.code && pair.name);
        if (!joined.empty()) joined += L' ';
        joined += pair.code;
        EXPECT_NE(std::wstring(pair.name), L"");
    }
    EXPECT_EQ(joined, codes);
    // Row 28 is "en" in the list above. Row 135, "zu", is the last, which makes 136 rows.
    EXPECT_EQ(std::wstring(MenuLanguageCodeTable[28].name), L"English American");
    EXPECT_EQ(std::wstring(MenuLanguageCodeTable[0].name), L"Abkhazian");
    EXPECT_EQ(std::wstring(MenuLanguageCodeTable[135].name), L"Zulu");
    // The stream name test's table, pair for pair; only the name of "en" differs.
    ASSERT_EQ(LanguageCodeTable.count, static_cast<size_t>(MENU_LANGUAGE_CODE_COUNT));
    for (int i = 0; i < MENU_LANGUAGE_CODE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::wstring(MenuLanguageCodeTable[i].code), LanguageCodeTable.rows[i].code);
        // The names in row 28 differ on purpose and are checked separately: "English American"
        // here, "English" in the other table.
        if (i != 28) {
            EXPECT_EQ(std::wstring(MenuLanguageCodeTable[i].name), LanguageCodeTable.rows[i].name);
        }
    }
    EXPECT_EQ(std::wstring(LanguageCodeTable.rows[28].name), L"English");

    // One validator serves all the codes, so its log grows from case to case and is compared with
    // its earlier state.
    UploadMenuValidator v;
    Tree node(make<Translation>(nullptr, 3));
    struct Case {
        const wchar_t* code;
        bool known;
    };
    // Letter case is ignored, and "eN-US" passes on its first two letters. "he" is unknown because
    // the table lists "iw" instead. "e" and the empty code are too short to match. The Kelvin sign
    // must not be folded into the "k" of "ka"; its literal is split in two because the "a" would
    // otherwise be read as another digit of the hex escape.
    for (const Case& c : {Case{L"en", true}, Case{L"EN", true}, Case{L"eN-US", true}, Case{L"zu", true},
                          Case{L"iw", true}, Case{L"he", false}, Case{L"e", false}, Case{L"", false},
                          Case{L"\x212A" L"a", false}}) {  // KELVIN SIGN folds to k only under a locale
        SCOPED_TRACE(std::string(c.code, c.code + wcslen(c.code)));
        const std::wstring before = v.getMessage();
        EXPECT_EQ(v.checkLanguageCode(c.code, node.get()), c.known);
        // A known code leaves the log untouched. An unknown one adds a single line that repeats
        // the code as it was given.
        EXPECT_EQ(v.getMessage(), c.known ? before
                                          : before + L"Unknown language code: " + c.code +
                                                L" in node Translation objectId: 3\n\r");
    }
}

// ---- checked downcast ----------------------------------------------------------

TEST(MenuNodeCast, KeyedOnTheClassNotTheTypeName) {
    // This class derives from PlayAction, so the cast to the base succeeds, while the reverse cast
    // on a plain PlayAction gives null.
    PlayFromCurrentOffsetAction offset;
    PlayAction play;
    Chapter chapter;
    EXPECT_EQ(menuNodeAs<PlayAction>(&offset), &offset);
    EXPECT_EQ(menuNodeAs<PlayFromCurrentOffsetAction>(&offset), &offset);
    EXPECT_EQ(menuNodeAs<PlayFromCurrentOffsetAction>(&play), nullptr);
    // Changes only the name text. The object is still a Chapter, so a cast that went by the name
    // would wrongly return it as a Title.
    chapter.setTypeName(L"Title");
    EXPECT_EQ(menuNodeAs<Title>(&chapter), nullptr);
    EXPECT_EQ(menuNodeAs<Chapter>(&chapter), &chapter);
    // Binding the temporary to a const reference keeps it alive until the end of the test.
    const MenuNode& plain = MenuNode();
    EXPECT_EQ(menuNodeAs<Chapter>(&plain), nullptr);
    // A null node is accepted and gives null; the static_cast supplies the pointer type that a
    // bare nullptr lacks.
    EXPECT_EQ(menuNodeAs<Chapter>(static_cast<MenuNode*>(nullptr)), nullptr);
    EXPECT_EQ(plain.getClassId(), MenuClassId::NoClass);
    EXPECT_EQ(offset.getClassId(), MenuClassId::PlayFromCurrentOffsetAction);
}

// ---- the bound on the log -----------------------------------------------------

TEST(MenuLogBound, ManyButtonsSharingOneContainerOfManyPlays) {
    // M buttons x K plays in one shared select container: M x (K - 1) "more
    // than one" lines and M after-loop lines. Under a bound the log stops
    // growing, the count goes on, and the verdict stays false.
    const int M = 100, K = 100;
    // 100 x 99 repeat lines plus 100 after-loop lines make 10000 lines from the shared container
    // alone.
    Tree menu(make<ZyphMediaMenu>(nullptr, 1));
    MenuNode* shared = make<Action>(menu.get(), 2);
    for (int k = 0; k < K; ++k) make<PlayAction>(shared, 10 + k);
    // Button ids start at 1000, clear of the plays, which run from 10 to 109.
    for (int m = 0; m < M; ++m) make<ButtonMenu>(menu.get(), 1000 + m)->setSelectActionId(2);

    UploadMenuValidator bounded;
    // Has to be set before validation. The bound is in characters, not lines: a repeat line such
    // as the one for play 11 under button 1000 takes 95 with its line end, so only about a hundred
    // of that length fit.
    bounded.setMaxLogLength(10000);
    EXPECT_FALSE(bounded.validateNode(menu.get(), true));
    EXPECT_LT(bounded.getMessage().size(), 10000u);
    // Guards against a log that is cut far too early: it has to be filled to within a thousand
    // characters of the bound.
    EXPECT_GT(bounded.getMessage().size(), 9000u);
    const std::wstring log = bounded.getMessage();
    // The log ends with a complete line, so a line that does not fit is left out whole instead of
    // being cut in the middle.
    EXPECT_EQ(log.substr(log.size() - 2), L"\n\r");

    UploadMenuValidator unbounded;
    EXPECT_FALSE(unbounded.validateNode(menu.get(), true));
    // Errors whose lines were dropped are still counted, so the bound changes the text but not the
    // count.
    EXPECT_EQ(bounded.getErrorCount(), unbounded.getErrorCount());
    const std::vector<std::wstring> all = lines(unbounded.getMessage());
    // At least, not exactly, because the bare buttons and the menu may break other rules too.
    EXPECT_GE(all.size(), static_cast<size_t>(M * K));
    // Without a bound, each counted error has exactly one line.
    EXPECT_EQ(unbounded.getErrorCount(), static_cast<int32_t>(all.size()));
    // Every line kept is one of the whole log's.
    for (const std::wstring& line : lines(log)) EXPECT_NE(std::find(all.begin(), all.end(), line), all.end());
}
