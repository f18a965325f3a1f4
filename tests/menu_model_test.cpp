/*
 * Checks the tree of menu nodes that models a menu, and the factory that makes nodes from class
 * names. The first tests pin the name tables and the values a new node starts with; later ones
 * cover ids, child lists, searches by type and destruction. Linking takes two calls, addChild for
 * the parent's list and setParent for the way back, which the helper attach makes together and the
 * factory does itself when given a parent. A parent deletes the nodes in its list, so attached
 * nodes come from new. Ids come from the global counter nextObjectId, which the tests share.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "menu/MenuNode.h"
#include "menu/MetaDataReaderImpl.h"

namespace {

// A node that counts its destructions.
struct CountedNode : MenuNode {
    // The counter is held by reference and must outlive the node. The default name is no entry of
    // MenuClassNames, so a search for a real class name passes over the node.
    explicit CountedNode(int& counter, const std::wstring& name = L"Counted") : counter_(counter) {
        setTypeName(name);
    }
    // The base destructor is virtual, so a delete through a MenuNode pointer, as a parent does for
    // its children, is counted too.
    ~CountedNode() override { ++counter_; }
    int& counter_;
};

// Links both ways, since addChild alone leaves the child's parent null. The child must come from
// new, because the parent deletes it. Returning the child lets a loop hang each new node below the
// last one.
MenuNode* attach(MenuNode* parent, MenuNode* child) {
    parent->addChild(child);
    child->setParent(parent);
    return child;
}

}  // namespace

TEST(MenuNodeTables, ClassAndMediaTypeNames) {
    // Every entry in table order: the validator's schema and the factory index them.
    const wchar_t* const classNames[] = {
        L"ZyphMediaManager", L"LanguageMenus", L"Media", L"ZyphMediaMenu", L"MediaTrack", L"ButtonMenu",
        L"PlayAction", L"PlayFromCurrentOffsetAction", L"MenuTransitionAction", L"MenuExternalTransitionAction",
        L"MediaSourceExternal", L"ButtonTransitionAction", L"MediaSource", L"MenuRectangle", L"Action",
        L"SubtitleSelectAction", L"AudioSelectAction", L"Title", L"Chapter", L"TranslationTable",
        L"TranslationLookup", L"Translation", L"MenuTracks", L"MetaData", L"CertLevelMetaData",
        L"CodecInfoMetaData", L"CodecSettingsMetaData", L"CreatorMetaData", L"CreatorToolMetaData",
        L"EncoderNameMetaData", L"EncoderURIMetaData", L"FileIDMetaData", L"FrameRateMetaData",
        L"FrameTypeMetaData", L"GenreMetaData", L"InputSourceMetaData", L"PixelAspectRatioMetaData",
        L"PublisherMetaData", L"QuantizerMetaData", L"RightsMetaData", L"RuntimeMetaData", L"TitleMetaData",
        L"TypeMetaData", L"VideoResolutionMetaData"};
    // An ASSERT, since the loop below indexes both arrays up to the count: a longer table would
    // otherwise read past classNames.
    ASSERT_EQ(sizeof(classNames) / sizeof(classNames[0]), static_cast<size_t>(MENU_CLASS_NAME_COUNT));
    for (int i = 0; i < MENU_CLASS_NAME_COUNT; ++i) {
        ASSERT_NE(MenuClassNames[i], nullptr) << i;
        EXPECT_STREQ(MenuClassNames[i], classNames[i]) << i;
    }

    const wchar_t* const mediaTypes[] = {L"menuAvi",         L"featureAvi",           L"featureVideo",
                                         L"featureAudio",    L"featureSubtitle",      L"featureExternalAvi",
                                         L"featureExternalVideo", L"featureExternalAudio", L"featureExternalSubtitle"};
    ASSERT_EQ(sizeof(mediaTypes) / sizeof(mediaTypes[0]), static_cast<size_t>(MEDIA_TYPE_NAME_COUNT));
    for (int i = 0; i < MEDIA_TYPE_NAME_COUNT; ++i) EXPECT_STREQ(MediaTypeNames[i], mediaTypes[i]) << i;
}

TEST(MenuNodeTypes, EachClassCarriesItsOwnName) {
    // The derived class overrides the name its base constructor set.
    PlayFromCurrentOffsetAction offsetPlay;
    // Read through the base class, so the name has to come from the object and not from the type
    // of the reference.
    PlayAction& asPlay = offsetPlay;
    EXPECT_EQ(asPlay.getTypeName(), L"PlayFromCurrentOffsetAction");
    EXPECT_EQ(PlayAction().getTypeName(), L"PlayAction");
    EXPECT_EQ(ZyphMediaManager().getTypeName(), L"ZyphMediaManager");
    EXPECT_EQ(VideoResolutionMetaData().getTypeName(), L"VideoResolutionMetaData");
    // A plain node has an empty name and so bears none of the class names.
    EXPECT_EQ(MenuNode().getTypeName(), L"");
}

TEST(MenuNodeTypes, InitialFieldValues) {
    MediaTrack track;
    EXPECT_EQ(track.getSourceTrackId(), L"none");
    // The end starts at -1 and the start at 0, so an end that was never set differs from an end at
    // frame 0.
    EXPECT_EQ(track.getEndFrame(), -1);
    EXPECT_EQ(track.getStartFrame(), 0);
    EXPECT_EQ(track.getStartTime(), 0.0);
    EXPECT_EQ(track.getEndTime(), 0.0);
    EXPECT_EQ(track.getMediaSourceId(), -1);
    EXPECT_EQ(track.getType(), L"");

    ZyphMediaManager manager;
    EXPECT_EQ(manager.getVersion(), L"1.0");
    EXPECT_EQ(manager.getStartMenuId(), -1);
    EXPECT_EQ(manager.getLeadingValue(), 0u);
    manager.setVersion(7);  // the menu version is not kept
    EXPECT_EQ(manager.getVersion(), L"1.0");

    EXPECT_EQ(MetaData().getVersion(), L"1.0");
    MenuRectangle rect;
    EXPECT_EQ(rect.getRectValue1(), -1);
    EXPECT_EQ(rect.getRectValue4(), -1);
    FrameTypeMetaData frameType;
    EXPECT_EQ(frameType.getFrameCount3(), 0);
    EXPECT_EQ(MediaSource().getRiffOffset(), 0u);
}

// The references start unset (-1) and the texts empty, apart from the few
// fields whose initial value is something else.
TEST(MenuNodeTypes, InitialValuesOfEveryClass) {
    ZyphMediaManager manager;
    EXPECT_EQ(manager.getDefaultLanguage(), L"");

    LanguageMenus languageMenus;
    EXPECT_EQ(languageMenus.getLanguageCode(), L"");
    EXPECT_EQ(languageMenus.getMenuId(), -1);
    EXPECT_EQ(languageMenus.getOverrideMenuId(), -1);
    // The reference falls back from the override to the menu id; with both unset the result is
    // still -1.
    EXPECT_EQ(languageMenus.getMenuReference(), -1);

    ZyphMediaMenu menu;
    // One loop for all the ids: a failure prints the value found but not which id had it.
    for (int32_t id : {menu.getFirstMediaTrackId(), menu.getSecondMediaTrackId(), menu.getButtonMenuId(),
                       menu.getExitActionId(), menu.getEnterActionId()})
        EXPECT_EQ(id, -1);
    EXPECT_EQ(menu.getLabel(), L"");
    EXPECT_EQ(menu.getMenuType(), L"");

    MediaTrack track;
    EXPECT_EQ(track.getTrackId(), L"");
    EXPECT_EQ(track.getLabel(), L"");
    EXPECT_EQ(track.getTranslationLookupId(), -1);

    ButtonMenu button;
    for (int32_t id : {button.getMediaTrackId(), button.getSelectActionId(), button.getLinkedButtonId1(),
                       button.getLinkedButtonId2(), button.getLinkedButtonId3(), button.getLinkedButtonId4()})
        EXPECT_EQ(id, -1);
    EXPECT_EQ(button.getLabel(), L"");

    EXPECT_EQ(MenuTransitionAction().getMenuId(), -1);
    EXPECT_EQ(ButtonTransitionAction().getButtonId(), -1);

    MediaSource source;
    EXPECT_EQ(source.getMediaType(), L"");
    EXPECT_EQ(source.getSourceValue(), 0u);

    MenuRectangle rect;
    EXPECT_EQ(rect.getRectValue2(), -1);
    EXPECT_EQ(rect.getRectValue3(), -1);

    SubtitleSelectAction subtitleSelect;
    EXPECT_EQ(subtitleSelect.getTitleId(), -1);
    // Tracks are referred to by text, so unset is the empty string here, while the title is
    // referred to by number and starts at -1.
    EXPECT_EQ(subtitleSelect.getTrackId(), L"");
    AudioSelectAction audioSelect;
    EXPECT_EQ(audioSelect.getTitleId(), -1);
    EXPECT_EQ(audioSelect.getTrackId(), L"");

    Title title;
    EXPECT_EQ(title.getTranslationLookupId(), -1);
    EXPECT_EQ(title.getAudioTrackId(), L"");
    EXPECT_EQ(title.getSubtitleTrackId(), L"");
    EXPECT_EQ(Chapter().getTranslationLookupId(), -1);

    Translation translation;
    EXPECT_EQ(translation.getLanguageCode(), L"");
    EXPECT_EQ(translation.getValue(), L"");

    // Metadata nodes: texts empty, numbers 0.
    EXPECT_EQ(CertLevelMetaData().getValue(), L"");
    TitleMetaData titleMeta;
    EXPECT_EQ(titleMeta.getValue(), L"");
    EXPECT_EQ(titleMeta.getLanguage(), L"");
    CodecSettingsMetaData settings;
    EXPECT_EQ(settings.getSettings(), L"");
    EXPECT_EQ(settings.getSettingsValue(), 0);
    FrameRateMetaData rate;
    EXPECT_EQ(rate.getRate(), 0);
    EXPECT_EQ(rate.getScale(), 0);
    EXPECT_EQ(FrameTypeMetaData().getFrameTypeValue(), 0);
    QuantizerMetaData quantizer;
    EXPECT_EQ(quantizer.getQuantizerValue1(), 0);
    EXPECT_EQ(quantizer.getDistribution(), 0);
    VideoResolutionMetaData resolution;
    EXPECT_EQ(resolution.getWidth(), 0);
    EXPECT_EQ(resolution.getHeight(), 0);
    EXPECT_EQ(RuntimeMetaData().getRuntimeLength(), 0);
}

TEST(MenuNodeTypes, SettersKeepFullValues) {
    MediaSource source;
    // The value needs 61 bits: a field of 32 bits would give back 0x9ABCDEF0.
    source.setRiffOffset(0x123456789ABCDEF0ULL);
    EXPECT_EQ(source.getRiffOffset(), 0x123456789ABCDEF0ULL);
    MediaTrack track;
    track.setStartTime(1.25);
    // 1.25 is exact in binary, so comparing with EXPECT_EQ is sound; a field of whole numbers
    // would return 1.
    EXPECT_EQ(track.getStartTime(), 1.25);
    std::wstring label = L"first";
    track.setLabel(label);
    // The setter has to keep a copy: the caller's string changes afterwards and the label must not
    // follow it.
    label = L"changed";
    EXPECT_EQ(track.getLabel(), L"first");
}

TEST(LanguageMenus, MenuReferencePrefersTheOverride) {
    LanguageMenus menus;
    menus.setMenuId(7);
    EXPECT_EQ(menus.getMenuReference(), 7);
    menus.setOverrideMenuId(9);
    // The menu id 7 is still set; an override other than -1 wins over it.
    EXPECT_EQ(menus.getMenuReference(), 9);
}

TEST(MenuNodeIds, ConsecutiveConstructionsTakeConsecutiveIds) {
    Title first;
    Chapter second;
    // The sum is made in uint32_t, where INT32_MAX + 1 wraps to INT32_MIN; in int32_t it would be
    // undefined overflow. No other node may be constructed between the two, or the ids are no
    // longer neighbours.
    EXPECT_EQ(second.getObjectId(), static_cast<int32_t>(static_cast<uint32_t>(first.getObjectId()) + 1u));
}

TEST(MenuNodeIds, CounterWrapsFromTheLargestId) {
    // The counter is global, so it is put back at the end. The checks between are EXPECTs, which
    // go on after a failure; an ASSERT would return before the counter is restored.
    const int32_t saved = nextObjectId;
    nextObjectId = INT32_MAX;
    Title last;
    Title wrapped;
    // The first node takes 2147483647 and the counter wraps to -2147483648, which the second node
    // takes, leaving the counter at -2147483647.
    EXPECT_EQ(last.getObjectId(), INT32_MAX);
    EXPECT_EQ(wrapped.getObjectId(), INT32_MIN);
    EXPECT_EQ(nextObjectId, INT32_MIN + 1);
    nextObjectId = saved;
}

TEST(MenuNodeChildren, GetChildOutOfRangeIsNull) {
    Media leaf;
    EXPECT_EQ(leaf.getChildCount(), 0);
    EXPECT_EQ(leaf.getChild(0), nullptr);
    // The largest index is also what -1 becomes when converted to the unsigned parameter.
    EXPECT_EQ(leaf.getChild(UINT32_MAX), nullptr);
    Media parent;
    MenuNode* only = attach(&parent, new Title);
    EXPECT_EQ(parent.getChild(0), only);
    EXPECT_EQ(parent.getChild(1), nullptr);
}

TEST(MenuNodeChildren, AddChildDoesNotSetTheParent) {
    Media parent;
    auto* child = new Title;
    parent.addChild(child);
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent.getChildCount(), 1);
}

TEST(MenuNodeChildren, ChildrenByTypeMatchesExactly) {
    Media parent;
    MenuNode* t1 = attach(&parent, new Title);
    attach(&parent, new Chapter);
    MenuNode* t2 = attach(&parent, new Title);
    EXPECT_EQ(parent.getChildrenByType(L"Title"), (std::vector<MenuNode*>{t1, t2}));
    // Searches compare case, unlike the factory, which accepts a class name in any case.
    EXPECT_TRUE(parent.getChildrenByType(L"title").empty());
    EXPECT_TRUE(parent.getChildrenByType(L"TITLE").empty());
}

TEST(MenuNodeChildren, DescendantsInPreOrderWithoutTheStartNode) {
    // A(B(C), C) with B and C of the searched type, and A of it too.
    Title a;
    MenuNode* b = attach(&a, new Title);
    MenuNode* cUnderB = attach(b, new Title);
    attach(&a, new Chapter);
    MenuNode* cUnderA = attach(&a, new Title);
    std::vector<MenuNode*> found;
    a.findDescendantsByType(L"Title", found);
    // Each node comes before its own children, and a subtree is finished before the next sibling:
    // b, the node under it, then the last child of a. A walk level by level would give cUnderA
    // before cUnderB. The start node is left out although its type matches.
    EXPECT_EQ(found, (std::vector<MenuNode*>{b, cUnderB, cUnderA}));

    // The caller's list is appended to, not replaced.
    std::vector<MenuNode*> more{&a};
    a.findDescendantsByType(L"Chapter", more);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0], &a);
    EXPECT_EQ(more[1]->getTypeName(), L"Chapter");
}

TEST(MenuNodeChildren, RemoveChildDropsEveryEntryAndKeepsTheNode) {
    int destroyed = 0;
    auto parent = std::make_unique<Media>();
    auto* kept = new CountedNode(destroyed);
    MenuNode* other = attach(parent.get(), new Title);
    parent->addChild(kept);
    kept->setParent(parent.get());
    parent->addChild(kept);  // listed twice
    // The list holds other, kept, kept; both entries of kept go in one call, so the count falls
    // from 3 to 1.
    parent->removeChild(kept);
    EXPECT_EQ(parent->getChildCount(), 1);
    EXPECT_EQ(parent->getChild(0), other);
    // The removed node still points at its former parent. Whoever keeps the node must not follow
    // that pointer once the parent is gone.
    EXPECT_EQ(kept->getParent(), parent.get());
    parent.reset();
    // Removal hands the node back to the caller: destroying the parent no longer deletes it, so
    // the test does.
    EXPECT_EQ(destroyed, 0);
    delete kept;
    EXPECT_EQ(destroyed, 1);
}

TEST(MenuNodeDestruction, EveryNodeBelowTheRootOnce) {
    int destroyed = 0;
    auto* root = new CountedNode(destroyed);
    MenuNode* a = attach(root, new CountedNode(destroyed));
    attach(a, new CountedNode(destroyed));
    attach(a, new CountedNode(destroyed));
    attach(root, new CountedNode(destroyed));
    root->addChild(nullptr);  // empty entries are skipped
    delete root;
    // The root, a, the two nodes below a and the second child of the root make 5.
    EXPECT_EQ(destroyed, 5);
}

TEST(MenuNodeDestruction, DeepTreesNeedNoDeepStack) {
    // A chain far deeper than any stack frame budget would allow recursively.
    int destroyed = 0;
    auto* root = new CountedNode(destroyed);
    MenuNode* tip = root;
    const int depth = 200000;
    // Odd steps make a Title and even ones a Chapter, so 200000 steps give 100000 titles. The root
    // keeps the name Counted and matches neither.
    for (int i = 0; i < depth; ++i) tip = attach(tip, new CountedNode(destroyed, i % 2 ? L"Title" : L"Chapter"));
    std::vector<MenuNode*> titles;
    // The search has to cope with the same depth as the destruction, so it cannot recurse per
    // level either.
    root->findDescendantsByType(L"Title", titles);
    EXPECT_EQ(titles.size(), static_cast<size_t>(depth / 2));
    delete root;
    EXPECT_EQ(destroyed, depth + 1);
}

// ---- node factory -------------------------------------------------------

TEST(NodeFactory, NameMatchingIgnoresCase) {
    MetaDataReaderImpl factory;
    for (const wchar_t* name : {L"MetaData", L"metadata", L"METADATA", L"mEtAdAtA"}) {
        // Without a parent nobody else owns the node, hence the unique_ptr.
        std::unique_ptr<MenuNode> node(factory.createNode(name, nullptr));
        ASSERT_NE(node, nullptr) << name;
        // The node carries the spelling of its class, not the one asked for. The cast below checks
        // the real class, since a type name can be set on any node.
        EXPECT_EQ(node->getTypeName(), L"MetaData");
        EXPECT_NE(dynamic_cast<MetaData*>(node.get()), nullptr);
    }
}

TEST(NodeFactory, EveryNodeClassAndOnlyThose) {
    MetaDataReaderImpl factory;
    for (const wchar_t* name : MenuClassNames) {
        std::unique_ptr<MenuNode> node(factory.createNode(name, nullptr));
        const std::wstring text = name;
        // These two names stand in the table, but the factory makes no node for them and returns
        // null.
        if (text == L"MediaSourceExternal" || text == L"MenuExternalTransitionAction") {
            EXPECT_EQ(node, nullptr) << text;
        } else {
            ASSERT_NE(node, nullptr) << text;
            EXPECT_EQ(node->getTypeName(), text);
        }
    }
    // The Kelvin sign folds to "k" under Unicode case folding; class names
    // are matched with ASCII folding only.
    for (const wchar_t* name : {L"", L"Titl", L"Titles", L"Title ", L"TranslationLoo\u212Aup"})
        EXPECT_EQ(factory.createNode(name, nullptr), nullptr) << name;
}

TEST(NodeFactory, DerivedClassIsMadeNotItsBase) {
    MetaDataReaderImpl factory;
    std::unique_ptr<MenuNode> node(factory.createNode(L"playfromcurrentoffsetaction", nullptr));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTypeName(), L"PlayFromCurrentOffsetAction");
    EXPECT_NE(dynamic_cast<PlayFromCurrentOffsetAction*>(node.get()), nullptr);
}

TEST(NodeFactory, AttachesToTheParent) {
    MetaDataReaderImpl factory;
    MetaData parent;
    // A child already in the list shows that the factory appends: the new node must come at index
    // 1.
    attach(&parent, new TitleMetaData);
    // Kept as a raw pointer, because the parent owns the node now; a unique_ptr would delete it a
    // second time.
    MenuNode* made = factory.createNode(L"TitleMetaData", &parent);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(parent.getChildCount(), 2);
    EXPECT_EQ(parent.getChild(1), made);
    EXPECT_EQ(made->getParent(), &parent);

    // An unknown name must leave the parent as it was, without even an empty entry in its list.
    EXPECT_EQ(factory.createNode(L"NoSuchNode", &parent), nullptr);
    EXPECT_EQ(parent.getChildCount(), 2);

    std::unique_ptr<MenuNode> loose(factory.createNode(L"GenreMetaData", nullptr));
    EXPECT_EQ(loose->getParent(), nullptr);
}

TEST(NodeFactory, MadeNodesTakeTheCounterValue) {
    MetaDataReaderImpl factory;
    // Read before the call, since the counter holds the id the next node will take. The factory
    // may construct no other node on the way, or the made node's id would be higher.
    const int32_t expected = nextObjectId;
    std::unique_ptr<MenuNode> node(factory.createNode(L"Chapter", nullptr));
    EXPECT_EQ(node->getObjectId(), expected);
}
