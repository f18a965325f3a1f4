// The menu tests of one check share one read of each MENU chunk.
#include <gtest/gtest.h>

#include "engine/CheckCache.h"
#include "engine/MenuObjectTestBase.h"
#include "engine/ZKVObject.h"
#include "TreeFixture.h"
#include "fixture/MenuFile.h"
#include "fixture/MenuWriter.h"
#include "fixture/Title.h"
#include "fixture/Writer.h"
#include "menu/MenuNode.h"

namespace {

struct Probe : MenuObjectTestBase {};

}  // namespace

TEST(SharedMenuTree, OneReadPerChunkPerCheck) {
    fx::MenuChunk refused = fx::validMenu();
    refused.set("version", fx::u32(7));
    fx::Image image = fx::assemble(
        {fx::title().riff(), fx::menuRiff({fx::menuItem(fx::validMenu()), fx::menuItem(refused)})});
    tree::Tree file = tree::parseImage(image, "shared-tree.zkv");
    std::vector<ZKVObject*> menus = tree::all(file.get(), ZKV_MENU_CHUNK);
    ASSERT_EQ(menus.size(), 2u);

    Probe first, second;
    const MenuNode* tree = first.menuTreeOf(menus[0]);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getTypeName(), L"ZyphMediaManager");
    EXPECT_EQ(second.menuTreeOf(menus[0]), tree);  // the same tree, not a second read
    EXPECT_TRUE(second.getMenuError().empty());

    // A refused chunk gives every test the reader's message.
    EXPECT_EQ(first.menuTreeOf(menus[1]), nullptr);
    EXPECT_EQ(second.menuTreeOf(menus[1]), nullptr);
    const std::wstring message = L"The menu version: 7 exceeds the currently supported version: 1";
    EXPECT_EQ(first.getMenuError(), message);
    EXPECT_EQ(second.getMenuError(), message);

    // The next check reads again.
    checkCacheOf(file.get())->clear();
    const MenuNode* again = first.menuTreeOf(menus[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getTypeName(), L"ZyphMediaManager");
}
