/*
 * Checks the node trees of version-1 menu chunks against a fixed set of class names. A run resets
 * the version, rebuilds the name map, then goes from the chunk list to each chunk's tree and on to
 * its nodes. The bool handed back up this chain means that something was reported, and only a run
 * with no report logs a pass. The map and the current menu version are members, so both must be
 * set before nodes are checked.
 */
#include "menu/MenuObjectVersionTest.h"

#include <new>
#include <vector>

#include "checks/ContainerWalks.h"
#include "engine/FourCC.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "menu/MenuNode.h"

using zkv::formatW;

const wchar_t* const MenuObjectFourCCs[21] = {L"MENU", L"LGMN", L"WMEN", L"BMEN", L"MREC", L"PLAY", L"PLYO",
                                              L"MNTX", L"BNTX", L"MDIA", L"MEDS", L"MEDT", L"ACTN", L"STAC",
                                              L"ASAC", L"MNTK", L"TITL", L"CHAP", L"TRTB", L"TRLK", L"TRAN"};

namespace {

// The class of each FourCC of MenuObjectFourCCs, in the same order.
const MenuClassId kVersionOneClasses[21] = {
    MenuClassId::ZyphMediaManager, MenuClassId::LanguageMenus,        MenuClassId::ZyphMediaMenu,
    MenuClassId::ButtonMenu,       MenuClassId::MenuRectangle,        MenuClassId::PlayAction,
    MenuClassId::PlayFromCurrentOffsetAction, MenuClassId::MenuTransitionAction,
    MenuClassId::ButtonTransitionAction, MenuClassId::Media,          MenuClassId::MediaSource,
    MenuClassId::MediaTrack,       MenuClassId::Action,               MenuClassId::SubtitleSelectAction,
    MenuClassId::AudioSelectAction, MenuClassId::MenuTracks,          MenuClassId::Title,
    MenuClassId::Chapter,          MenuClassId::TranslationTable,     MenuClassId::TranslationLookup,
    MenuClassId::Translation};

}  // namespace

ZKVTestObject* MenuObjectVersionTest::create() { return new (std::nothrow) MenuObjectVersionTest(); }

void MenuObjectVersionTest::buildObjectMap() {
    objectMap_.clear();
    // The shared index pairs the two tables, so a new entry needs the same position in both and a
    // higher bound here.
    for (int i = 0; i < 21; ++i) objectMap_[MenuObjectFourCCs[i]] = menuClassName(kVersionOneClasses[i]);
}

int MenuObjectVersionTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    menuVersion_ = 0;
    buildObjectMap();
    if (!checkMenuList(root, log)) log.passed(root);
    return log.result();
}

bool MenuObjectVersionTest::checkMenuList(ZKVObject* root, TestLog& log) {
    bool reported = false;
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        if (!FourCC::ofText(chunk->getFourCC()).is("MENU")) {
            log.addCapped(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 18002, L"Invalid qmnu chunk");
            reported = true;
            continue;
        }
        menuVersion_ = static_cast<int32_t>(static_cast<ZKVMenuChunk*>(chunk)->getVersion());
        // Menus of any other version are skipped without a report, so a file holding only version
        // 2 menus passes.
        if (menuVersion_ == 1 && checkMenuChunk(chunk, log)) reported = true;
    }
    return reported;
}

bool MenuObjectVersionTest::checkMenuChunk(ZKVObject* chunk, TestLog& log) {
    const MenuNode* tree = menuTreeOf(chunk);
    if (!tree) {
        log.addCappedWith(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 18003,
                          [&] { return unableToParse(chunk); });
        return true;
    }
    return checkNode(tree, chunk, log);
}

bool MenuObjectVersionTest::checkNode(const MenuNode* node, ZKVObject* chunk, TestLog& log) {
    bool reported = false;
    // Pre-order without recursion.
    std::vector<const MenuNode*> pending{node};
    while (!pending.empty()) {
        const MenuNode* n = pending.back();
        pending.pop_back();
        bool allowed = false;
        // Matches the map's values, not its FourCC keys, against the node's type name. A node
        // named MetaData has no entry and is reported, while its children are still checked.
        for (const auto& object : objectMap_)
            if (object.second == n->getTypeName()) allowed = true;
        if (!allowed) {
            // Logged on no chunk node; capped per MENU chunk.
            log.addCappedWith(chunk, nullptr, ERROR_LEVEL_ERROR, 18004, [&] {
                return formatW(L"Menu Object %s is not allowed for ZKV version %d", n->getTypeName(), menuVersion_);
            });
            reported = true;
        }
        // Children go on the stack last to first so that the first is popped next: for children A
        // and B, B is pushed before A, and A's whole subtree is checked before B.
        for (int32_t i = n->getChildCount(); i > 0; --i) pending.push_back(n->getChild(static_cast<uint32_t>(i - 1)));
    }
    return reported;
}
