// The menu model validator: the walk, the log, the structure check and the
// rules of every node type, on trees read from MENU chunks written by the
// fixture writer and on trees built in code.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MenuTrees.h"
#include "fixture/MenuWriter.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

namespace {

using menutree::lines;
using menutree::make;
using menutree::show;
using menutree::Tree;

// Sends the chunk tree through its byte form and the real parser, so a test sees nodes built the
// way a file would build them. The bytes live only in this function, while the returned tree is
// used after it ends. A parse that yields no tree gives an empty Tree, which is why callers assert
// on it before validating.
Tree readMenu(const fx::MenuChunk& chunk) {
    std::vector<uint8_t> bytes = chunk.write();
    return Tree(MenuChunkUtility::parseMenu(bytes.data(), bytes.size()));
}

// Result of one validation run, held by value so it can be examined after the validator that
// produced it has gone out of scope.
struct Outcome {
    bool valid;
    std::vector<std::wstring> log;
    // Taken from the validator's own counter, not from the number of log lines, so that expectLog
    // can compare the two.
    int32_t errors;
};

// Takes the validator from the caller so that a test can run several trees through the same one
// and see what carries over between runs.
Outcome validate(MenuValidator& validator, MenuNode* root) {
    // The true marks the node as the root of the run. The call has its own statement because the
    // message and the count read on the next line are filled in by it.
    bool valid = validator.validateNode(root, true);
    return {valid, lines(validator.getMessage()), validator.getErrorCount()};
}

// Uses a new validator for each call, so ids, log and count from an earlier tree cannot influence
// the result.
Outcome validate(MenuNode* root) {
    UploadMenuValidator validator;
    return validate(validator, root);
}

// Ties three results together: the log must match line by line and in order, the run is valid
// exactly when no line is expected, and the error count equals the number of lines. With two
// expected lines, for example, valid must be false and errors 2. This works only while each error
// is one line and no line is dropped for length.
void expectLog(const Outcome& o, const std::vector<std::wstring>& expected) {
    EXPECT_EQ(o.log, expected) << show(o.log);
    EXPECT_EQ(o.valid, expected.empty());
    EXPECT_EQ(o.errors, static_cast<int32_t>(expected.size()));
}

// Common start of the reference errors. The rest of such a line gives the node, the accepted types
// in angle brackets and the type actually found, which is empty when the objectId is unknown.
const std::wstring WT = L"Wrong target type on element ";

}  // namespace

// ---- the walk and the log ---------------------------------------------------

TEST(MenuValidator, TheFixturesValidMenuPasses) {
    // This baseline must give an empty log, because the one-change cases further down attribute
    // every line they see to their single change.
    Tree root = readMenu(fx::validMenu());
    ASSERT_TRUE(root);
    Outcome o = validate(root.get());
    EXPECT_TRUE(o.valid);
    EXPECT_TRUE(o.log.empty()) << show(o.log);
    EXPECT_EQ(o.errors, 0);
}

TEST(MenuValidator, RootWithAParentAndChildWithoutOne) {
    // A root that has a parent: the line comes after the structure check's.
    Tree holder(new Media());
    // The lookup is validated as a root although it hangs below holder, which is what triggers the
    // parent error.
    TranslationLookup* lookup = make<TranslationLookup>(holder.get(), 5);
    // The Title keeps its default fields, so it also fails its own rules: no translation target,
    // empty track ids where four characters are needed, and no tracks below it. The translation
    // error appears twice in the expected log, once before and once after the track id lines.
    make<Title>(lookup, 6);  // not allowed below a TranslationLookup
    expectLog(validate(lookup), {L"Unexpected child node of TranslationLookup: Title",
                                 L"Root node has a parent:TranslationLookup objectId: 5",
                                 WT + L"Title objectId: 6 expected target type: <TranslationLookup> actual target type: ",
                                 L"Invalid audio track id on Title objectId: 6 (string size wrong) ",
                                 L"Invalid subtitle track id on Title objectId: 6 (string size wrong) ",
                                 WT + L"Title objectId: 6 expected target type: <TranslationLookup> actual target type: ",
                                 L"Video track non present in any child of Title objectId: 6",
                                 L"Expected audio track <> not found in any child of Title objectId: 6",
                                 L"Expected subtitle track <> not found in any child of Title objectId: 6",
                                 L"There != 1 video Track: 0 in Title objectId: 6"});

    // A child whose parent pointer was never set.
    Tree table(make<TranslationTable>(nullptr, 1));
    // The lookup is made with no parent and attached by addChild alone. The expected error shows
    // that addChild leaves the parent pointer unset, so code that builds trees this way has to set
    // it separately.
    table->addChild(make<TranslationLookup>(nullptr, 2));
    expectLog(validate(table.get()), {L"Non-root node does not have parent:TranslationLookup objectId: 2"});
}

TEST(MenuValidator, NamesWithoutARuleAreReportedAndNotWalked) {
    // The first name is one the schema admits below Action, yet it has no rule of its own. The
    // last differs from Title only in case, so it pins down that names are matched
    // case-sensitively.
    for (const wchar_t* name : {L"MenuExternalTransitionAction", L"MediaSourceExternal", L"Bogus", L"title"}) {
        // Narrows the name one character at a time for the trace text, which is enough because
        // these names are plain ASCII.
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        Tree root(make<MenuNode>(nullptr, 1));
        root->setTypeName(name);
        // The child's name is unknown too. If the walk went below the root, a second "Unrecognized
        // node name" line would appear and the comparison would fail.
        MenuNode* below = make<MenuNode>(root.get(), 2);
        below->setTypeName(L"Also unknown");
        // The structure check still visits the child; no rule reaches it.
        expectLog(validate(root.get()), {std::wstring(L"Unexpected child node of ") + name + L": Also unknown",
                                         std::wstring(L"Unrecognized node name in validation:") + name});
    }
}

TEST(MenuValidator, ATypeNameThatIsNotTheNodesClassIsNotReadAsThatClass) {
    // A Chapter renamed Title (and a Title renamed MediaTrack) cannot be read
    // as the class its name says: the node is reported, nothing is misread.
    Tree root(make<TranslationTable>(nullptr, 1));
    // Each new name belongs to a type that has a rule, so the name lookup alone would succeed.
    // Only a check of the node's real class can make these three fail as unrecognized.
    make<Chapter>(root.get(), 2)->setTypeName(L"ZyphMediaMenu");
    make<Title>(root.get(), 3)->setTypeName(L"MediaTrack");
    make<ZyphMediaMenu>(root.get(), 4)->setTypeName(L"PlayAction");
    Outcome o = validate(root.get());
    // The structure check runs first and may add placement lines, so only the last three lines are
    // compared. The size is asserted beforehand because size() - 3 would wrap around to a huge
    // index on a shorter log.
    ASSERT_GE(o.log.size(), 3u);
    EXPECT_EQ(o.log[o.log.size() - 3], L"Unrecognized node name in validation:ZyphMediaMenu");
    EXPECT_EQ(o.log[o.log.size() - 2], L"Unrecognized node name in validation:MediaTrack");
    EXPECT_EQ(o.log[o.log.size() - 1], L"Unrecognized node name in validation:PlayAction");
    EXPECT_FALSE(o.valid);
}

TEST(MenuValidator, ValidateChildrenGoesOnAfterAFailure) {
    Tree root(make<Action>(nullptr, 1));
    // The first two children break the same rule, so a loop that stopped at the first failure
    // would leave lines out.
    make<MenuTransitionAction>(root.get(), 2);  // menuId -1: required
    make<MenuTransitionAction>(root.get(), 3);
    make<ButtonTransitionAction>(root.get(), 4);
    UploadMenuValidator v;
    v.validateNode(root.get(), true);  // registers the ids
    // Called directly, validateChildren neither clears the log nor forgets the registered ids. Its
    // lines are therefore appended to those of the run before.
    EXPECT_FALSE(v.validateChildren(root.get()));
    std::vector<std::wstring> log = lines(v.getMessage());
    // The walk's three lines, then validateChildren's own three.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3], WT + L"MenuTransitionAction objectId: 2 expected target type: <ZyphMediaMenu> actual target type: ");
    EXPECT_EQ(log[4], WT + L"MenuTransitionAction objectId: 3 expected target type: <ZyphMediaMenu> actual target type: ");
    EXPECT_EQ(log[5], WT + L"ButtonTransitionAction objectId: 4 expected target type: <ButtonMenu> actual target type: ");
    // With no children there is nothing to fail, so the result is true even though the log still
    // holds six errors. The return value speaks for this call only, not for the accumulated error
    // count.
    Tree leaf(make<Action>(nullptr, 9));
    EXPECT_TRUE(v.validateChildren(leaf.get()));
}

TEST(MenuValidator, EachRootValidationStartsAfresh) {
    // One validator serves all three trees here; the overload that makes a new one would hide any
    // leftover state.
    UploadMenuValidator v;
    Tree first(make<Action>(nullptr, 1));
    // Points the transition at the root itself. Id 1 is known but belongs to an Action, so the
    // error names Action as the actual type instead of leaving it empty.
    make<MenuTransitionAction>(first.get(), 2)->setMenuId(1);
    Outcome a = validate(v, first.get());
    ASSERT_EQ(a.log.size(), 1u);
    EXPECT_EQ(a.log[0], WT + L"MenuTransitionAction objectId: 2 expected target type: <ZyphMediaMenu> actual target type: Action");

    // objectId 1 belonged to the first tree only: unknown in the second.
    Tree second(make<Action>(nullptr, 5));
    // Uses id 1 again, which exists in no node of this tree. A leftover entry from the first run
    // would show up as actual type Action.
    make<ButtonTransitionAction>(second.get(), 6)->setButtonId(1);
    Outcome b = validate(v, second.get());
    expectLog(b, {WT + L"ButtonTransitionAction objectId: 6 expected target type: <ButtonMenu> actual target type: "});
    // An unknown id gives an empty type name and a null node, so callers of nodeWithId must be
    // ready for null.
    EXPECT_EQ(v.typeOf(1), L"");
    EXPECT_EQ(v.nodeWithId(1), nullptr);
    first.reset();  // the first tree is gone; the validator holds nothing of it

    // A valid tree after two failing ones must end with an empty log and a count of zero.
    Tree fine(make<Action>(nullptr, 7));
    expectLog(validate(v, fine.get()), {});
}

TEST(MenuValidator, CheckTarget) {
    UploadMenuValidator v;
    Tree root(make<Action>(nullptr, 1));
    // This node only lends its type and id to the error text. The target under test is passed to
    // checkTarget as an argument, so the node's own menuId plays no part.
    MenuNode* node = make<MenuTransitionAction>(root.get(), 2);
    make<Chapter>(root.get(), 3);
    make<Title>(root.get(), -1);
    // Registers the ids of the tree. Without this step, targets 3 and -1 would have no known type
    // and the rows that expect a match would fail.
    v.checkStructure(root.get());
    struct Case {
        int32_t target;
        // The accepted types, in the order the message joins them with " or ". Repeated names are
        // kept, as the Title or Title row shows.
        std::vector<std::wstring> allowed;
        bool required;
        // The expected return value. When it is true, the log and the count must also stay as they
        // were, and tail is not used.
        bool ok;
        std::wstring tail;  // after "... expected target type: <"
    };
    // The rows separate two rules. Target -1 passes unseen only when the reference is optional;
    // when required it is looked up like any other id. Target 99 fails although it is optional,
    // because only -1 stands for no reference. An empty list of accepted types matches nothing, so
    // even the known Chapter is refused.
    const Case cases[] = {
        {3, {L"Chapter"}, true, true, L""},
        {3, {L"Title", L"Chapter"}, true, true, L""},
        {3, {L"Title", L"Media"}, true, false, L"Title or Media> actual target type: Chapter"},
        {3, {L"Title", L"Title"}, false, false, L"Title or Title> actual target type: Chapter"},
        {99, {L"Title"}, false, false, L"Title> actual target type: "},
        {-1, {L"Media"}, false, true, L""},
        // -1 has no meaning of its own when required: here a Title carries it.
        {-1, {L"Title"}, true, true, L""},
        {-1, {L"Media"}, true, false, L"Media> actual target type: Title"},
        {3, {}, true, false, L"> actual target type: Chapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The validator is shared by the rows and its log keeps growing, so each row is measured
        // against the state just before it.
        int32_t before = v.getErrorCount();
        std::wstring logBefore = v.getMessage();
        EXPECT_EQ(v.checkTarget(node, c.target, c.allowed, c.required), c.ok);
        if (c.ok) {
            EXPECT_EQ(v.getErrorCount(), before);
            EXPECT_EQ(v.getMessage(), logBefore);
        } else {
            // A refused target must add exactly one error and one line, ended by a newline
            // followed by a carriage return in that order.
            EXPECT_EQ(v.getErrorCount(), before + 1);
            EXPECT_EQ(v.getMessage(), logBefore + WT + L"MenuTransitionAction objectId: 2 expected target type: <" +
                                          c.tail + L"\n\r");
        }
    }
    // The form for a single type must agree with the list form. The lower-case spelling on the
    // next line fails, so type names are compared exactly.
    EXPECT_TRUE(v.checkTargetOfType(node, 3, L"Chapter", true));
    EXPECT_FALSE(v.checkTargetOfType(node, 3, L"chapter", true));
}

TEST(MenuValidator, TheLogKeepsWhatFitsAndCountsEverything) {
    UploadMenuValidator v;
    // By default the limit is the largest 32-bit unsigned value, so ordinary runs lose no lines.
    EXPECT_EQ(v.getMaxLogLength(), 0xFFFFFFFFu);
    // A line is kept when its length plus the current log length plus 1 is below the limit, but
    // storing it adds two characters for the line end. The last line here passes with 3 + 7 + 1 =
    // 11 and brings the log to exactly 12 characters.
    v.setMaxLogLength(12);
    v.addError(L"12345");       // 5 + 0 + 1 < 12: kept, the log is 7 long
    v.addError(L"abcd");        // 4 + 7 + 1 = 12: dropped
    v.addError(L"abc");         // 3 + 7 + 1 < 12: kept
    EXPECT_EQ(v.getMessage(), L"12345\n\rabc\n\r");
    // Dropped lines still count as errors: three were added, two are in the log and one is
    // unlogged. A short log therefore does not mean few errors.
    EXPECT_EQ(v.getErrorCount(), 3);
    EXPECT_EQ(v.getUnloggedCount(), 1u);
    // A new root starts the count again.
    Tree root(make<Action>(nullptr, 1));
    // The tree is valid, so an unlogged count left over from before cannot be confused with a new
    // one.
    v.validateNode(root.get(), true);
    EXPECT_EQ(v.getUnloggedCount(), 0u);
}

TEST(MenuValidator, DeepTreesBuiltInCodeDoNotExhaustTheStack) {
    // Far deeper than any tree the reader makes: the walk is bounded, and the
    // nodes past the bound fail instead of being skipped.
    Tree root(make<Title>(nullptr, 0));
    MenuNode* at = root.get();
    // Each Title becomes the only child of the one before, and its id equals its depth, with the
    // root at 0. The error for the first node past the bound therefore has to name the id
    // MENU_MAX_VALIDATION_DEPTH.
    for (int i = 1; i < 100000; ++i) at = make<Title>(at, i);
    UploadMenuValidator v;
    EXPECT_FALSE(v.validateNode(root.get(), true));
    // Searches for one line instead of comparing the whole log, because these bare Titles break
    // many other rules as well.
    EXPECT_NE(v.getMessage().find(L"Menu node nested too deeply to validate:Title objectId: " +
                                  std::to_wstring(MENU_MAX_VALIDATION_DEPTH)),
              std::wstring::npos);
}

// ---- structure and schema ---------------------------------------------------

TEST(MenuStructure, TheSchemaOfAllowedChildren) {
    UploadMenuValidator v;
    const auto& schema = v.buildSchema();
    // The totals guard the table against accidental edits: 42 parent types, 12 of them with
    // children, and 49 parent and child pairs. Adding a node type or a permitted placement means
    // updating these numbers too.
    EXPECT_EQ(schema.size(), 42u);
    size_t pairs = 0, withChildren = 0;
    for (const auto& row : schema) {
        pairs += row.second.size();
        withChildren += row.second.empty() ? 0 : 1;
        // A permitted child is stored with the value true. A false entry would make a lookup by
        // key and a lookup by value disagree.
        for (const auto& child : row.second) EXPECT_TRUE(child.second);
    }
    EXPECT_EQ(pairs, 49u);
    EXPECT_EQ(withChildren, 12u);
    // The name is permitted as a child of Action but has no row as a parent, which fits its being
    // reported as unrecognized when the walk reaches it.
    EXPECT_EQ(schema.count(L"MenuExternalTransitionAction"), 0u);
    EXPECT_EQ(schema.at(L"Action").count(L"MenuExternalTransitionAction"), 1u);
    EXPECT_EQ(schema.at(L"Title").count(L"Title"), 1u);
    EXPECT_TRUE(schema.at(L"VideoResolutionMetaData").empty());
    // Compares addresses: a second call has to return the same table, not a rebuilt copy, so the
    // reference taken at the top stays usable.
    EXPECT_EQ(&v.buildSchema(), &schema);
}

TEST(MenuStructure, DuplicateIdsAndMisplacedNodes) {
    // Two nodes with objectId 7: the first keeps the type, the map of nodes the last.
    Tree root(make<Media>(nullptr, 1));
    Title* title = make<Title>(root.get(), 7);
    // Shares id 7 with its own parent. The parent is registered first, so the duplicate is
    // reported on the Chapter.
    Chapter* chapter = make<Chapter>(title, 7);
    MediaSource* source = make<MediaSource>(title, 8);
    make<ButtonMenu>(source, 9);  // MediaSource admits no child
    // The menu is refused below Media, yet the check goes on into it. Its two MediaTracks are
    // refused in turn, which gives the two identical lines in the expected log.
    ZyphMediaMenu* misplaced = make<ZyphMediaMenu>(root.get(), 10);
    make<MediaTrack>(misplaced, 11);
    // The inner call runs first, putting MediaTrack 12 below the menu and then the Title below
    // that track. The Title reuses id 11 and is misplaced as well, and the placement line comes
    // before the duplicate line.
    make<Title>(make<MediaTrack>(misplaced, 12), 11);  // below an unexpected node: walked too
    UploadMenuValidator v;
    // Calls the structure check on its own, so the unset references of these bare nodes add no
    // lines. The order is depth first: everything below the Title is reported before the second
    // child of Media.
    v.checkStructure(root.get());
    EXPECT_EQ(lines(v.getMessage()), (std::vector<std::wstring>{
                                         L"Non-unique objectId on Chapter: 7",
                                         L"Unexpected child node of MediaSource: ButtonMenu",
                                         L"Unexpected child node of Media: ZyphMediaMenu",
                                         L"Unexpected child node of ZyphMediaMenu: MediaTrack",
                                         L"Unexpected child node of ZyphMediaMenu: MediaTrack",
                                         L"Unexpected child node of MediaTrack: Title",
                                         L"Non-unique objectId on Title: 11",
                                     }));
    // For a duplicate id the two lookups disagree: the type is that of the Title, while the node
    // is the Chapter. Code that reads a node by id must not assume its class from typeOf.
    EXPECT_EQ(v.typeOf(7), L"Title");
    EXPECT_EQ(v.nodeWithId(7), chapter);
    EXPECT_EQ(v.getErrorCount(), 7);
}

TEST(MenuStructure, AllowedPlacements) {
    Tree root(make<ZyphMediaManager>(nullptr, 1));
    MenuNode* media = make<Media>(root.get(), 2);
    MenuNode* tracks = make<MenuTracks>(media, 3);
    make<MediaSource>(tracks, 4);
    MenuNode* outer = make<Title>(media, 5);
    // Reads from the inside out: Title 6 goes below Title 5, Chapter 7 below Title 6 and
    // MediaTrack 8 below the Chapter. It covers a Title within a Title together with the usual
    // chain under it.
    make<MediaTrack>(make<Chapter>(make<Title>(outer, 6), 7), 8);
    MenuNode* metaData = make<MetaData>(root.get(), 9);
    make<CertLevelMetaData>(metaData, 10);
    make<VideoResolutionMetaData>(metaData, 11);
    UploadMenuValidator v;
    v.checkStructure(root.get());
    EXPECT_EQ(v.getMessage(), L"");
    // The menu is permitted below the manager, but the metadata node is not permitted below a
    // menu.
    make<TitleMetaData>(make<ZyphMediaMenu>(root.get(), 12), 13);
    v.checkStructure(root.get());  // registers everything again
    // Only the last line is compared. Node 13 is visited last and its id is new, so its placement
    // error ends the log whatever the second pass reports for the nodes seen before.
    EXPECT_EQ(lines(v.getMessage()).back(), L"Unexpected child node of ZyphMediaMenu: TitleMetaData");
}

// ---- rules on a complete menu, one change at a time -------------------------

namespace {

// Object ids of fx::validMenu(): manager 1, media 2, menuTracks 3,
// menuSource 4, menuVideo 5, title 6, titleSource 7, chapter 8,
// chapterVideo 9, chapterAudio 10, chapterSubtitle 11, translations 12,
// titleLookup 13, titleTranslation 14, chapterLookup 15,
// chapterTranslation 16, languageMenus 17, mainMenu 18, exitAction 19,
// button 20, exitPlay 22, selectAction 23, buttonRect 24, selectPlay 25.
struct Mutation {
    // Shown in the trace of a failing case, since the shared comparison would not otherwise tell
    // which row failed.
    const char* name;
    // Edits a private copy of the valid menu before it is written to bytes, so a change goes
    // through the writer and the parser as well.
    std::function<void(fx::MenuChunk&)> change;
    // The complete log in order. An empty list states that the changed menu must still be valid.
    std::vector<std::wstring> expected;
};

// Finds the chunk by the label the fixture gave it, not by its objectId, and overwrites one field.
void setField(fx::MenuChunk& menu, const char* chunk, const char* field, fx::MenuField value) {
    fx::MenuChunk* c = menu.find(chunk);
    // A fatal assertion only leaves this helper, which is why it returns void. The calling case
    // goes on with an unchanged menu and records the failure.
    ASSERT_TRUE(c) << chunk;
    c->set(field, value);
}

// Removes a child by its position in the parent. The label must exist and the index must be in
// range, as neither is checked here. In the valid menu, child 0 of mainMenu is the exit action and
// child 1 the button.
void removeChild(fx::MenuChunk& menu, const char* parent, size_t index) {
    std::vector<fx::MenuChunk>& kids = menu.find(parent)->children();
    kids.erase(kids.begin() + static_cast<long>(index));
}

// Inserts before the child at the given position, so index 0 makes the new chunk the first child.
// Position matters because several action rules depend on what precedes a node.
void insertChild(fx::MenuChunk& menu, const char* parent, size_t index, const fx::MenuChunk& child) {
    std::vector<fx::MenuChunk>& kids = menu.find(parent)->children();
    kids.insert(kids.begin() + static_cast<long>(index), child);
}

// These three are the node names as they appear inside messages, with the ids the fixture assigns.
// Renumbering the fixture means changing them here.
const std::wstring MENU = L"ZyphMediaMenu objectId: 18";
const std::wstring BUTTON = L"ButtonMenu objectId: 20";
const std::wstring CHAPTER = L"Chapter objectId: 8";

// The exit container holds a menu transition, its play and a second play.
void exitTransitionThenTwoPlays(fx::MenuChunk& menu) {
    // Leaves the container with transition 30, play 22 and play 31, in that order.
    insertChild(menu, "exitAction", 0, fx::menuTransitionAction(30, "mainMenu"));
    menu.find("exitAction")->child(fx::playAction(31, "title", "chapter"));
}

// The transition makes both plays illegal, so each gets a line about preceding actions. Play 31 is
// also reported as the second play, and a closing line sums up the container. The double space in
// that last line is part of the message.
std::vector<std::wstring> exitTransitionThenTwoPlaysLog() {
    const std::wstring tail = L" for ExitAction in " + MENU;
    return {L"There are illegal actions preceding PlayAction objectId: 22" + tail,
            L"There are more than one PlayAction objectId: 31" + tail,
            L"There are illegal actions preceding PlayAction objectId: 31" + tail,
            L"There is more than one  PlayAction or PlayFromCurrentOffsetAction" + tail};
}

}  // namespace

TEST(MenuRules, OneChangeToAValidMenu) {
    // Neighbouring rows mark the edges of a rule. For languages, "EN-us" passes while "e" and "xx"
    // fail, so the first two letters decide, without regard to case but without locale folding
    // either. Menu types must match in full and in case. For references, -1 is accepted where the
    // target is optional, such as the start menu, and reported with an empty actual type where it
    // is required, such as the exit action.
    const Mutation cases[] = {
        {"default language in capitals and longer",
         [](fx::MenuChunk& m) { setField(m, "manager", "defaultLanguage", fx::text(L"EN-us")); }, {}},
        {"empty default language",
         [](fx::MenuChunk& m) { setField(m, "manager", "defaultLanguage", fx::text(L"")); },
         {L"Unknown language code:  in node ZyphMediaManager objectId: 1"}},
        {"one-letter language",
         [](fx::MenuChunk& m) { setField(m, "manager", "defaultLanguage", fx::text(L"e")); },
         {L"Unknown language code: e in node ZyphMediaManager objectId: 1"}},
        {"no locale folding",
         [](fx::MenuChunk& m) { setField(m, "manager", "defaultLanguage", fx::text(L"\x0130S")); },
         {L"Unknown language code: \x0130S in node ZyphMediaManager objectId: 1"}},
        {"start menu names a Title",
         [](fx::MenuChunk& m) { setField(m, "manager", "startMenuId", fx::ref("title")); },
         {WT + L"ZyphMediaManager objectId: 1 expected target type: <ZyphMediaMenu> actual target type: Title"}},
        {"no start menu", [](fx::MenuChunk& m) { setField(m, "manager", "startMenuId", fx::i32(-1)); }, {}},
        {"two Media",
         [](fx::MenuChunk& m) { m.child(fx::media(40)); },
         {L"Wrong number of Media objects : 2 in node: ZyphMediaManager objectId: 1"}},
        {"two TranslationTables",
         [](fx::MenuChunk& m) { m.child(fx::translationTable(41)); },
         {L"Wrong number of TranslationTable objects : 2 in node: ZyphMediaManager objectId: 1"}},
        {"two MenuTracks",
         [](fx::MenuChunk& m) { m.find("media")->child(fx::menuTracks(42)); },
         {L"More than one MenuTracks objects : 2 in node: Media objectId: 2"}},
        {"unknown language of a LanguageMenus",
         [](fx::MenuChunk& m) { setField(m, "languageMenus", "languageCode", fx::text(L"xx")); },
         {L"Unknown language code: xx in node LanguageMenus objectId: 17"}},
        {"LanguageMenus names a Title",
         [](fx::MenuChunk& m) { setField(m, "languageMenus", "menuId", fx::ref("title")); },
         {WT + L"LanguageMenus objectId: 17 expected target type: <ZyphMediaMenu or LanguageMenus> actual target type: Title",
          WT + L"LanguageMenus objectId: 17 expected target type: <ZyphMediaMenu or LanguageMenus or ZyphMediaMenu> "
               L"actual target type: Title",
          WT + L"LanguageMenus objectId: 17 expected target type: <ZyphMediaMenu or LanguageMenus or ZyphMediaMenu or "
               L"ZyphMediaMenu> actual target type: Title"}},
        {"LanguageMenus names a Title, overridden",
         [](fx::MenuChunk& m) {
             // One wrong menuId is reported again each time the list of accepted types grows.
             // Without an override this gives three lines, with the list ending at four entries.
             setField(m, "languageMenus", "menuId", fx::ref("title"));
             // A valid override suppresses only the third of those lines; the first two still
             // appear.
             setField(m, "languageMenus", "overrideMenuId", fx::ref("mainMenu"));
         },
         {WT + L"LanguageMenus objectId: 17 expected target type: <ZyphMediaMenu or LanguageMenus> actual target type: Title",
          WT + L"LanguageMenus objectId: 17 expected target type: <ZyphMediaMenu or LanguageMenus or ZyphMediaMenu> "
               L"actual target type: Title"}},
        {"menu type in capitals",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "menuType", fx::text(L"Chapter")); },
         {L"Invalid menuType: Chapter on " + MENU}},
        {"menu type that only begins like one",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "menuType", fx::text(L"titles")); },
         {L"Invalid menuType: titles on " + MENU}},
        {"menu type with a tail",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "menuType", fx::text(L"otherX")); },
         {L"Invalid menuType: otherX on " + MENU}},
        {"menu type cut short",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "menuType", fx::text(L"subtitl")); },
         {L"Invalid menuType: subtitl on " + MENU}},
        {"menu type force", [](fx::MenuChunk& m) { setField(m, "mainMenu", "menuType", fx::text(L"force")); }, {}},
        {"no first media track",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "firstMediaTrackId", fx::i32(-1)); },
         {WT + MENU + L" expected target type: <MediaTrack> actual target type: "}},
        {"second media track names a Chapter",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "secondMediaTrackId", fx::ref("chapter")); },
         {WT + MENU + L" expected target type: <MediaTrack> actual target type: Chapter"}},
        {"no button reference with a button",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "buttonMenuId", fx::i32(-1)); },
         {WT + MENU + L" expected target type: <ButtonMenu> actual target type: "}},
        {"no button, any button reference",
         [](fx::MenuChunk& m) {
             // Takes the button out of the menu. The reference set next names a Title, which would
             // be refused if the menu had a button, so the empty log shows that it is checked only
             // when one is present.
             removeChild(m, "mainMenu", 1);
             setField(m, "mainMenu", "buttonMenuId", fx::ref("title"));
         },
         {}},
        {"no exit action",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "exitActionId", fx::i32(-1)); },
         {WT + MENU + L" expected target type: <Action> actual target type: "}},
        {"enter action holding a play",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "enterActionId", fx::ref("exitAction")); },
         {L"Invalid action child: PlayAction objectId: 22 for EnterAction in " + MENU}},
        {"exit action names a play",
         [](fx::MenuChunk& m) { setField(m, "mainMenu", "exitActionId", fx::ref("selectPlay")); },
         {WT + MENU + L" expected target type: <Action> actual target type: PlayAction"}},
        {"menu transition before the play",
         [](fx::MenuChunk& m) { insertChild(m, "exitAction", 0, fx::menuTransitionAction(30, "mainMenu")); },
         {L"There are illegal actions preceding PlayAction objectId: 22 for ExitAction in " + MENU}},
        {"menu transition before two plays",
         [](fx::MenuChunk& m) { exitTransitionThenTwoPlays(m); }, exitTransitionThenTwoPlaysLog()},
        // The exit reference is required: -1 names the container that carries it.
        {"menu transition before two plays, container of objectId -1",
         [](fx::MenuChunk& m) {
             exitTransitionThenTwoPlays(m);
             // Written as unsigned, these bits read back as the signed value -1. The container is
             // still found through the required exit reference, so the log is the same as in the
             // case before.
             setField(m, "exitAction", "objectId", fx::u32(0xFFFFFFFFu));
         },
         exitTransitionThenTwoPlaysLog()},
        {"button transition before a menu transition",
         [](fx::MenuChunk& m) {
             // Removes the exit play first, so that the rules about plays add no lines and only
             // the order of the two transitions is tested.
             removeChild(m, "exitAction", 0);
             m.find("exitAction")->child(fx::buttonTransitionAction(30, "button"));
             m.find("exitAction")->child(fx::menuTransitionAction(31, "mainMenu"));
         },
         {L"There is an illegal ButtonTransition preceeding a MenuTransition in " + MENU}},
        {"two plays to select",
         [](fx::MenuChunk& m) { m.find("selectAction")->child(fx::playAction(30, "title", "chapter")); },
         {L"There are more than one PlayAction objectId: 30 for SelectAction in " + BUTTON,
          L"There is more than one  PlayAction or PlayFromCurrentOffsetAction for SelectAction in " + BUTTON}},
        {"select container of a Title",
         [](fx::MenuChunk& m) { setField(m, "button", "selectActionId", fx::ref("title")); },
         {WT + BUTTON + L" expected target type: <Action> actual target type: Title",
          L"Invalid action child: MediaSource objectId: 7 for SelectAction in " + BUTTON,
          L"Invalid action child: Chapter objectId: 8 for SelectAction in " + BUTTON}},
        {"no rectangle",
         [](fx::MenuChunk& m) { removeChild(m, "button", 0); },
         {L"Wrong number of MenuRectangles : 0 in node: " + BUTTON}},
        {"two rectangles",
         [](fx::MenuChunk& m) { m.find("button")->child(fx::menuRectangle(30, 0, 0, 1, 1)); },
         {L"Wrong number of MenuRectangles : 2 in node: " + BUTTON}},
        {"linked button names a Title",
         [](fx::MenuChunk& m) { setField(m, "button", "linkedButtonId3", fx::ref("title")); },
         {WT + BUTTON + L" expected target type: <ButtonMenu> actual target type: Title"}},
        {"fourth linked button names a Title",
         [](fx::MenuChunk& m) { setField(m, "button", "linkedButtonId4", fx::ref("title")); },
         {WT + BUTTON + L" expected target type: <ButtonMenu> actual target type: Title"}},
        {"fourth linked button names the button",
         [](fx::MenuChunk& m) { setField(m, "button", "linkedButtonId4", fx::ref("button")); }, {}},
        {"button shows no track",
         [](fx::MenuChunk& m) { setField(m, "button", "mediaTrackId", fx::i32(-1)); },
         {WT + BUTTON + L" expected target type: <MediaTrack> actual target type: "}},
        {"play of a Chapter as title",
         [](fx::MenuChunk& m) { setField(m, "exitPlay", "titleId", fx::ref("chapter")); },
         {WT + L"PlayAction objectId: 22 expected target type: <Title> actual target type: Chapter"}},
        {"play of a Title as chapter", [](fx::MenuChunk& m) { setField(m, "exitPlay", "chapterId", fx::ref("title")); },
         {}},
        {"play of a Translation as chapter",
         [](fx::MenuChunk& m) { setField(m, "exitPlay", "chapterId", fx::ref("titleTranslation")); },
         {WT + L"PlayAction objectId: 22 expected target type: <Title or Chapter> actual target type: Translation"}},
        {"play from the current offset",
         [](fx::MenuChunk& m) { m.find("selectPlay")->fourcc() = "PLY0"; }, {}},
        {"offset play of a MediaTrack",
         [](fx::MenuChunk& m) {
             // Changing the four-character code alone turns the node into a
             // PlayFromCurrentOffsetAction; its fields stay as they were. Its titleId has to name
             // a Title just as for a plain play.
             m.find("selectPlay")->fourcc() = "PLY0";
             setField(m, "selectPlay", "titleId", fx::ref("menuVideo"));
         },
         {WT + L"PlayFromCurrentOffsetAction objectId: 25 expected target type: <Title> actual target type: MediaTrack"}},
        {"select actions first",
         [](fx::MenuChunk& m) {
             // Both inserts use position 0, so the second lands in front: audio select 30,
             // subtitle select 31, then the play. Selects are valid ahead of a play, whereas the
             // next case puts one after it and is reported.
             insertChild(m, "selectAction", 0, fx::subtitleSelectAction(31, "title", "02sb"));
             insertChild(m, "selectAction", 0, fx::audioSelectAction(30, "title", "01wb"));
         },
         {}},
        {"audio select after the play, of a Chapter",
         [](fx::MenuChunk& m) { m.find("selectAction")->child(fx::audioSelectAction(30, "chapter", "01wb")); },
         {L"There are illegal actions preceding AudioSelectAction objectId: 30 for SelectAction in " + BUTTON,
          WT + L"AudioSelectAction objectId: 30 expected target type: <Title> actual target type: Chapter"}},
        {"subtitle select of a MediaTrack",
         [](fx::MenuChunk& m) { insertChild(m, "selectAction", 0, fx::subtitleSelectAction(30, "menuVideo", "02sb")); },
         {WT + L"SubtitleSelectAction objectId: 30 expected target type: <Title> actual target type: MediaTrack"}},
        {"menu transition to a button",
         [](fx::MenuChunk& m) { m.find("exitAction")->child(fx::menuTransitionAction(30, "button")); },
         {WT + L"MenuTransitionAction objectId: 30 expected target type: <ZyphMediaMenu> actual target type: ButtonMenu"}},
        {"button transition to a menu",
         [](fx::MenuChunk& m) { m.find("exitAction")->child(fx::buttonTransitionAction(30, "mainMenu")); },
         {L"There are illegal actions preceding ButtonTransitionAction objectId: 30 for ExitAction in " + MENU,
          WT + L"ButtonTransitionAction objectId: 30 expected target type: <ButtonMenu> actual target type: "
               L"ZyphMediaMenu"}},
        {"track of unknown type",
         [](fx::MenuChunk& m) { setField(m, "chapterAudio", "type", fx::text(L"Audio")); },
         {L"Invalid type on MediaTrack objectId: 10", L"Expected audio track <01wb> not found in any child of " + CHAPTER}},
        {"track without a source",
         [](fx::MenuChunk& m) { setField(m, "chapterVideo", "mediaSourceId", fx::ref("titleLookup")); },
         {WT + L"MediaTrack objectId: 9 expected target type: <MediaSource> actual target type: TranslationLookup"}},
        {"subtitle track without translation",
         [](fx::MenuChunk& m) { setField(m, "chapterSubtitle", "translationLookupId", fx::i32(-1)); },
         {WT + L"MediaTrack objectId: 11 expected target type: <TranslationLookup> actual target type: "}},
        {"menu track of type audio without translation",
         [](fx::MenuChunk& m) { setField(m, "menuVideo", "type", fx::text(L"audio")); },
         {}},
        {"video track without its chapter's video",
         [](fx::MenuChunk& m) { removeChild(m, "chapter", 0); },
         {L"Video track non present in any child of " + CHAPTER, L"There != 1 video Track: 0 in " + CHAPTER}},
        {"second video track",
         [](fx::MenuChunk& m) {
             // The track id is new and the source is valid, so only the video count is wrong. It
             // shows up twice, once on the extra track and once as a total for the chapter.
             m.find("chapter")->child(fx::mediaTrack(30, "titleSource", "03dc", 0, 9, L"", -1, L"video"));
         },
         {L"Video track already exists, redefined on objectId: 30", L"There != 1 video Track: 2 in " + CHAPTER}},
        {"video track with negative times",
         [](fx::MenuChunk& m) {
             // Replaces the chapter's video track under the same objectId 9, so the number of
             // tracks stays right. Start and end are judged separately, and each negative time
             // gets its own line.
             m.find("chapter")->children()[0] =
                 fx::mediaTrack(9, "titleSource", "00wb", -1, -2, L"", -1, L"video");
         },
         {L"Video track has invalid start time on objectId: 9", L"Video track has invalid end time on objectId: 9"}},
        {"audio track id repeated by a subtitle track",
         [](fx::MenuChunk& m) {
             // Id 01wb already belongs to the chapter's audio track. Track ids must therefore
             // differ across types, not only among tracks of one type.
             m.find("chapter")->child(
                 fx::mediaTrack(30, "titleSource", "01wb", 0, 9, L"", "chapterLookup", L"subtitle"));
         },
         {L"Non-unique trackId on MediaTrack objectId: 30"}},
        {"same track id twice",
         [](fx::MenuChunk& m) {
             // Here the repeated id is that of the existing subtitle track, so both tracks are of
             // the same type. The lookup is supplied so that no missing translation is reported as
             // well.
             m.find("chapter")->child(
                 fx::mediaTrack(30, "titleSource", "02sb", 0, 9, L"", "chapterLookup", L"subtitle"));
         },
         {L"Non-unique trackId on MediaTrack objectId: 30"}},
        {"title's audio id of 3 characters",
         [](fx::MenuChunk& m) { setField(m, "title", "audioTrackId", fx::text(L"01w")); },
         {L"Invalid audio track id on Title objectId: 6 (string size wrong) ",
          L"Expected audio track <01w> not found in any child of " + CHAPTER}},
        {"title's subtitle id of 5 characters",
         [](fx::MenuChunk& m) { setField(m, "title", "subtitleTrackId", fx::text(L"02sbx")); },
         {L"Invalid subtitle track id on Title objectId: 6 (string size wrong) ",
          L"Expected subtitle track <02sbx> not found in any child of " + CHAPTER}},
        {"title without audio or subtitles",
         [](fx::MenuChunk& m) {
             // The word has the required four characters and also stands for no track, so neither
             // the length rule nor the search in the chapters reports it. The chapter may still
             // contain audio and subtitle tracks.
             setField(m, "title", "audioTrackId", fx::text(L"none"));
             setField(m, "title", "subtitleTrackId", fx::text(L"none"));
         },
         {}},
        {"title's audio id names the subtitle track",
         [](fx::MenuChunk& m) { setField(m, "title", "audioTrackId", fx::text(L"02sb")); },
         {L"Expected audio track <02sb> not found in any child of " + CHAPTER}},
        {"chapter without translation",
         [](fx::MenuChunk& m) { setField(m, "chapter", "translationLookupId", fx::ref("translations")); },
         {WT + CHAPTER + L" expected target type: <TranslationLookup> actual target type: TranslationTable"}},
        {"title without translation",
         [](fx::MenuChunk& m) { setField(m, "title", "translationLookupId", fx::i32(-1)); },
         {WT + L"Title objectId: 6 expected target type: <TranslationLookup> actual target type: "}},
        {"translation of an unknown language",
         [](fx::MenuChunk& m) { setField(m, "titleTranslation", "languageCode", fx::text(L"q")); },
         {L"Unknown language code: q in node Translation objectId: 14"}},
        {"duplicate objectId",
         [](fx::MenuChunk& m) { setField(m, "chapterTranslation", "objectId", fx::u32(14)); },
         {L"Non-unique objectId on Translation: 14"}},
        {"media track below a menu",
         [](fx::MenuChunk& m) {
             // The track has a valid source and type, so the one expected line comes from its
             // placement alone.
             m.find("mainMenu")->child(fx::mediaTrack(30, "menuSource", "09dc", 0, 9, L"", -1, L"video"));
         },
         {L"Unexpected child node of ZyphMediaMenu: MediaTrack"}},
        {"unknown objectId as a reference",
         [](fx::MenuChunk& m) { setField(m, "exitPlay", "titleId", fx::i32(777)); },
         {WT + L"PlayAction objectId: 22 expected target type: <Title> actual target type: "}},
    };
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a new valid menu for each row, so changes do not add up.
        fx::MenuChunk menu = fx::validMenu();
        c.change(menu);
        Tree root = readMenu(menu);
        // A menu that cannot be parsed ends the whole test here, and the rows after it are not
        // run.
        ASSERT_TRUE(root);
        expectLog(validate(root.get()), c.expected);
    }
}

TEST(MenuValidator, NothingBelowAMediaSourceIsValidated) {
    // The structure check reports the child; no rule reaches it, so its
    // missing references go unreported.
    Tree root(make<MenuTracks>(nullptr, 1));
    MenuNode* source = make<MediaSource>(root.get(), 2);
    // A bare ButtonMenu has no rectangle and no targets, so its own rules would add several lines
    // if the walk reached it. The single expected line shows that it does not.
    make<ButtonMenu>(source, 3);
    expectLog(validate(root.get()), {L"Unexpected child node of MediaSource: ButtonMenu"});
}
