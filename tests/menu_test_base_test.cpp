/*
 * Builds small file images in memory, parses them into object trees and checks what
 * MenuObjectTestBase makes of them. A MENU chunk goes through readMenuChunk, which hands back
 * either a node tree or null with the reason kept in getMenuError. The position lookups take the
 * offsets that the assembled image recorded under its labels, so expected values follow the layout
 * instead of being typed in. Errors land in a plain pointer vector that the test itself must
 * empty.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/MenuObjectTestBase.h"
#include "engine/ZKVObject.h"
#include "TreeFixture.h"
#include "fixture/Avi.h"
#include "fixture/MenuWriter.h"
#include "fixture/Title.h"
#include "fixture/Writer.h"
#include "menu/MenuNode.h"

using fx::chunk;
using fx::list;
using fx::riff;

namespace {

using tree::all;
using tree::Tree;

// Adds nothing, so the tests meet the base class's own behaviour, including a runTest that is not
// overridden.
struct Probe : MenuObjectTestBase {};

// The menu writer's chunk as a container item: its id and size become the item's header.
fx::Item menuItem(const std::vector<uint8_t>& menuBytes, uint32_t sizeOverride = 0) {
    // The writer's bytes start with a four-byte id and a four-byte size. chunk() writes its own
    // header, so these eight are skipped or they would end up in the payload. The input must hold
    // at least eight bytes.
    fx::Item item = chunk("MENU", fx::ByteVec(menuBytes.begin() + 8, menuBytes.end()));
    // Zero means "keep the real size", so a claimed size of 0 cannot be requested here.
    if (sizeOverride) item.size(sizeOverride);
    return item;
}


fx::Item smallTitle() {
    return riff("AVI ", {list("hdrl", {fx::avih()}), list("movi", {}), fx::idx1()});
}

}  // namespace

TEST(MenuTestBase, ReadsAMenuChunkIntoATree) {
    fx::Image image = fx::assemble({riff("MENU", {list("QMNU", {menuItem(fx::validMenu().write())})}), smallTitle()});
    Tree file = tree::parseImage(image, "menu-ok.zkv");
    std::vector<ZKVObject*> menus = all(file.get(), ZKV_MENU_CHUNK);
    ASSERT_EQ(menus.size(), 1u);
    Probe probe;
    // The caller owns the tree that readMenuChunk returns.
    std::unique_ptr<MenuNode> root(probe.readMenuChunk(menus[0]));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getTypeName(), L"ZyphMediaManager");
    EXPECT_TRUE(probe.getMenuError().empty());
}

TEST(MenuTestBase, AChunkThatClaimsMoreThanTheFileEndsInTheReadersError) {
    // The size field claims 2 GB; the buffer holds only what the file has.
    std::vector<uint8_t> bytes = fx::validMenu().write();
    fx::Image image = fx::assemble({riff("MENU", {list("QMNU", {menuItem(bytes, 0x7FFFFFF0)})})});
    Tree file = tree::parseImage(image, "menu-long.zkv");
    std::vector<ZKVObject*> menus = all(file.get(), ZKV_MENU_CHUNK);
    ASSERT_EQ(menus.size(), 1u);
    Probe probe;
    EXPECT_EQ(probe.readMenuChunk(menus[0]), nullptr);
    // Only a part of the message is matched; on failure the whole text is printed, narrowed
    // character by character.
    EXPECT_NE(probe.getMenuError().find(L"read past the end"), std::wstring::npos) << std::string(
        probe.getMenuError().begin(), probe.getMenuError().end());
}

TEST(MenuTestBase, ReaderMessageIsKept) {
    // A menu of a version newer than the reader knows.
    fx::Image image = fx::assemble(
        {riff("MENU", {list("QMNU", {chunk("MENU", fx::Bytes().le64(0).text("VER").le32(99).zeros(5))})})});
    Tree file = tree::parseImage(image, "menu-bad.zkv");
    Probe probe;
    EXPECT_EQ(probe.readMenuChunk(all(file.get(), ZKV_MENU_CHUNK)[0]), nullptr);
    EXPECT_EQ(probe.getMenuError(), L"The menu version: 99 exceeds the currently supported version: 1");
    // Setting a message replaces the reader's text instead of adding to it.
    probe.setMenuError(L"x");
    EXPECT_EQ(probe.getMenuError(), L"x");
}

TEST(MenuTestBase, FindChunkByRiffOffsetMatchesHeadersOnly) {
    fx::Image image = fx::assemble({smallTitle().label("t1"), smallTitle().label("t2")});
    Tree file = tree::parseImage(image, "two.zkv");
    ZKVObject* second = file->getChildren()[1];
    EXPECT_EQ(MenuObjectTestBase::findChunkByRiffOffset(image.at("t2").idPos, file.get()), second);
    EXPECT_EQ(MenuObjectTestBase::findChunkByRiffOffset(image.at("t2").dataPos, file.get()), nullptr);
    EXPECT_EQ(MenuObjectTestBase::findChunkByRiffOffset(image.at("t1").idPos, file.get()), file->getChildren()[0]);
    // The file node has no header: no position finds it.
    EXPECT_EQ(MenuObjectTestBase::findChunkByRiffOffset(~0ull - 7, file.get()), nullptr);
}

TEST(MenuTestBase, ReportMissingIndex) {
    fx::Image image = fx::assemble({riff("AVI ", {list("movi", {}), fx::idx1(), fx::idx1().label("second")}).label("two"),
                                    riff("AVI ", {list("movi", {})}).label("none")});
    Tree file = tree::parseImage(image, "indexes.zkv");
    Probe probe;
    probe.setName(L"Menu test");
    std::vector<ZKVError*> results;
    ZKVObject* found = nullptr;

    // "two" holds two idx1 chunks, and the later one is the one returned.
    ZKVObject* index = probe.reportMissingIndex(image.at("two").idPos, file.get(), results, found);
    EXPECT_EQ(found, file->getChildren()[0]);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->getOffset(), image.at("second").dataPos);
    EXPECT_TRUE(results.empty());

    // The call is given the position of the id, but the message names the data position.
    uint64_t noneData = image.at("none").dataPos;
    // found is set even though the result is null, which lets the caller tell a RIFF without an
    // index from no RIFF at all.
    EXPECT_EQ(probe.reportMissingIndex(image.at("none").idPos, file.get(), results, found), nullptr);
    EXPECT_EQ(found, file->getChildren()[1]);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getCode(), 50002);
    EXPECT_EQ(results[0]->getLevel(), 1000);
    EXPECT_EQ(results[0]->getTestName(), L"Menu test");
    wchar_t buf[128];
    swprintf(buf, 128, L"AVI  at : 0x%llx(%llu) does not contain an index chunk \n", (unsigned long long)noneData,
             (unsigned long long)noneData);
    EXPECT_EQ(results[0]->getMessage(), buf);
    // Logged on the RIFF it names.
    EXPECT_EQ(found->getMessages().back().getMessage(), std::wstring(L"Menu test:: ") + buf);

    // Nothing at the position: reported as missing, no node to log on.
    EXPECT_EQ(probe.reportMissingIndex(3, file.get(), results, found), nullptr);
    // The pointer left by the previous call is cleared, not kept.
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->getCode(), 50002);
    for (ZKVError* e : results) delete e;
}

TEST(MenuTestBase, DefaultRunTestAsksForAnOverride) {
    Probe probe;
    probe.setName(L"base");
    std::vector<ZKVError*> results;
    // The return value equals the level of the error that was added, and a null object is
    // accepted.
    EXPECT_EQ(probe.runTest(nullptr, results), 1000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getMessage(), L"This method is method must be implimented by a derived class");
    EXPECT_EQ(results[0]->getCode(), -1);
    EXPECT_EQ(results[0]->getLevel(), 1000);
    delete results[0];
}
