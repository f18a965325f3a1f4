// Row 3, the menu model test: every MENU chunk of a file read and validated,
// on its own and in whole checks.
#include <algorithm>
#include <functional>

#include "CapNotice.h"
#include "CheckHelpers.h"
#include "engine/Format.h"
#include "engine/TextHelpers.h"
#include "fixture/MenuWriter.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuModelTest.h"

using namespace checks;

using fx::menuItem;

namespace {

// A MENU chunk whose first child is of an unknown kind.
fx::MenuChunk unreadableMenu() {
    fx::MenuChunk menu = fx::validMenu();
    // Placed in front of the valid children, the unknown chunk makes the parse itself fail, so the
    // menu never gets as far as validation.
    menu.children().insert(menu.children().begin(), fx::MenuChunk("ABCD"));
    return menu;
}

// This menu still parses and fails only in validation, with a single log line. The language is
// repeated in that line, so a test can tell which chunk a record came from.
fx::MenuChunk menuWithLanguage(const std::wstring& language) {
    fx::MenuChunk menu = fx::validMenu();
    menu.find("manager")->set("defaultLanguage", fx::text(language));
    return menu;
}

// Log lines end in "\n\r", in that order, and the tests that split or search a log rely on it.
std::wstring unknownLanguageLine(const std::wstring& language) {
    return L"Unknown language code: " + language + L" in node ZyphMediaManager objectId: 1\n\r";
}

fx::Item smallTitle() { return fx::title().riff(); }

}  // namespace

TEST(MenuModelTest, AFileWithoutMenuChunksPasses) {
    // The menu RIFF holds a menu title but no MENU chunk, so a menu RIFF alone must not count as
    // an error.
    Records r = run<MenuModelTest>(std::vector<fx::Item>{smallTitle(), fx::menuRiff({fx::title(fx::menuAviSpec()).mrif()})});
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.list.size(), 1u);
    EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
}

TEST(MenuModelTest, AValidMenuPasses) {
    Records r = run<MenuModelTest>(std::vector<fx::Item>{smallTitle(), fx::menuRiff({menuItem(fx::validMenu())})});
    EXPECT_TRUE(r.passed()) << (r.list.empty() ? std::string() : narrow(r.list[0].getMessage()));
    EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
}

TEST(MenuModelTest, UnreadableThenInvalidChunkInChunkOrder) {
    fx::Image image = fx::assemble({smallTitle(), fx::menuRiff({menuItem(unreadableMenu()).label("bad"),
                                                               menuItem(menuWithLanguage(L"q")).label("invalid")})});
    Records r = run<MenuModelTest>(image.bytes);
    ASSERT_EQ(r.list.size(), 2u);
    // The reported position is where the chunk's data starts, not its id. It is passed twice
    // because the message prints it in hexadecimal and in decimal.
    const uint64_t at = image.at("bad").dataPos;
    EXPECT_EQ(r.list[0].getCode(), 12001);
    EXPECT_EQ(r.list[0].getLevel(), ERROR_LEVEL_ERROR);
    EXPECT_EQ(r.list[0].getMessage(),
              zkv::formatW(L"unable to parse MENU at : 0x%I64x(%I64i) ", at, at) +
                  L"MenuChunkUtility::parseChunk Unhandled chunk type : ABCD\n");
    EXPECT_EQ(r.list[1].getCode(), 12002);
    EXPECT_EQ(r.list[1].getLevel(), ERROR_LEVEL_ERROR);
    EXPECT_EQ(r.list[1].getMessage(), unknownLanguageLine(L"q"));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuModelTest, EachRecordHoldsOnlyItsOwnChunksLines) {
    // The valid chunk between the two invalid ones must add no record, and the second record must
    // not repeat the line for "1".
    fx::Image image = fx::assemble({smallTitle(), fx::menuRiff({menuItem(menuWithLanguage(L"1")),
                                                               menuItem(fx::validMenu()),
                                                               menuItem(menuWithLanguage(L"2"))})});
    Records r = run<MenuModelTest>(image.bytes);
    ASSERT_EQ(r.codes(), (std::vector<int>{12002, 12002}));
    EXPECT_EQ(r.list[0].getMessage(), unknownLanguageLine(L"1"));
    EXPECT_EQ(r.list[1].getMessage(), unknownLanguageLine(L"2"));
}

TEST(MenuModelTest, RecordsPerCodeAreCappedTheVerdictIsNot) {
    std::vector<fx::Item> qmnu;
    for (int i = 0; i < 120; ++i) qmnu.push_back(menuItem(unreadableMenu()));
    // Both kinds go into one RIFF, 240 chunks in all. The cap must be kept per code: if the
    // unreadable chunks used up a shared one, no 12002 record would be left.
    for (int i = 0; i < 120; ++i) qmnu.push_back(menuItem(menuWithLanguage(L"x")));
    Records r = run<MenuModelTest>(std::vector<fx::Item>{smallTitle(), fx::menuRiff(qmnu)});
    // 100 records of each, and one notice of the 20 further chunks of each.
    capnotice::expectCapped(r.list, 12001, 100, 20);
    capnotice::expectCapped(r.list, 12002, 100, 20);
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuModelTest, TheReportedLogIsBoundedOverTheRun) {
    // One select container of 200 plays shared by 300 buttons: 60,000 lines
    // from a chunk of about 20 kB, in each of three chunks, beside 299
    // buttons without a rectangle and one line for the 300 buttons: 60,300
    // errors a chunk. The first chunk's record takes the run's whole budget;
    // the later ones still fail. Each record ends with a line that counts
    // the errors it leaves out.
    fx::MenuChunk menu = fx::menuWithSharedSelect(199, 299);
    Records r = run<MenuModelTest>(
        std::vector<fx::Item>{smallTitle(), fx::menuRiff({menuItem(menu), menuItem(menu), menuItem(menu)})});
    ASSERT_EQ(r.codes(), (std::vector<int>{12002, 12002, 12002}));
    const std::wstring head = L"Log cut short: ", tail = L" further errors not written";
    size_t total = 0;
    for (const ZKVError& e : r.list) {
        std::vector<std::wstring> lines;
        const std::wstring& message = e.getMessage();
        // Splits the message at each "\n\r" and steps over its two characters. Text after the last
        // terminator would not become a line; the size check further down rules out such a rest.
        for (size_t at = 0, end; (end = message.find(L"\n\r", at)) != std::wstring::npos; at = end + 2)
            lines.push_back(message.substr(at, end - at));
        ASSERT_FALSE(lines.empty());
        const std::wstring last = lines.back();
        ASSERT_EQ(last.compare(0, head.size(), head), 0) << narrow(last);
        // Strictly greater, so there is at least one character between head and tail for the
        // count.
        ASSERT_GT(last.size(), head.size() + tail.size());
        ASSERT_EQ(last.substr(last.size() - tail.size()), tail) << narrow(last);
        const std::wstring count = last.substr(head.size(), last.size() - head.size() - tail.size());
        // Written and omitted errors must add up to 300 * 200 + 299 + 1 = 60300. The closing note
        // is itself a line but not an error, hence the minus one.
        EXPECT_EQ(std::stoull(count) + (lines.size() - 1), 60300u) << narrow(last);
        EXPECT_EQ(message.size(), message.rfind(last) + last.size() + 2);  // the note is the last line
        // The note and its terminator are left out of the total, so the budget is held against the
        // error lines alone.
        total += message.size() - last.size() - 2;
    }
    EXPECT_LE(total, MENU_MODEL_LOG_BUDGET);
    // Shows that the budget goes to the first record as it is needed and isn't shared out evenly
    // among the three, which would give each only a third.
    EXPECT_GT(r.list[0].getMessage().size(), MENU_MODEL_LOG_BUDGET / 2);
    // The terminators on both sides make this match a whole line, so a line cut in the middle
    // would not do.
    EXPECT_NE(r.list[0].getMessage().find(L"\n\rThere are more than one PlayAction objectId: 10000 for SelectAction in "
                                          L"ButtonMenu objectId: 20\n\r"),
              std::wstring::npos);
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuModelTest, ALogPastTheRecordCapLeavesTheBudgetToLaterRecords) {
    // The first menu RIFF fills its 100 records with one-line logs; its
    // next chunk, of 60,000 lines, makes no record but the notice that counts
    // it. The second RIFF's record still holds its tree's whole log.
    std::vector<fx::Item> first;
    for (int i = 0; i < 100; ++i) first.push_back(menuItem(menuWithLanguage(L"x")));
    // This is the 101st failing chunk of its RIFF, one past the cap. Its log would be cut short if
    // written, so it would use up the run's budget if it were charged for a record that is never
    // made.
    first.push_back(menuItem(fx::menuWithSharedSelect(199, 299)));
    Records r = run<MenuModelTest>(std::vector<fx::Item>{
        smallTitle(), fx::menuRiff(first), fx::menuRiff({menuItem(menuWithLanguage(L"q"))})});
    // 100 records, one notice and the second RIFF's record make 102. The cap starts again for each
    // RIFF, or the last one would only have been counted.
    ASSERT_EQ(r.list.size(), 102u);
    EXPECT_EQ(r.list[99].getMessage(), unknownLanguageLine(L"x"));
    EXPECT_EQ(r.list[100].getCode(), 12002);
    EXPECT_EQ(r.list[100].getMessage(), capnotice::ofScope(1));
    EXPECT_EQ(r.list[101].getCode(), 12002);
    EXPECT_EQ(r.list[101].getMessage(), unknownLanguageLine(L"q"));
    EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
}

TEST(MenuModelTest, AMenuOfThreeHundredKilobytesPasses) {
    // The size row 6 allows, of about 20,000 nodes.
    fx::MenuChunk menu = fx::largeValidMenu(300 * 1024);
    std::vector<uint8_t> bytes = menu.write();
    // The writer may overshoot the requested size by less than 64 bytes, which keeps the menu
    // close to the limit being tested.
    EXPECT_GE(bytes.size(), 300u * 1024);
    EXPECT_LT(bytes.size(), 300u * 1024 + 64);
    // The parser returns a raw pointer that the test must own, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<MenuNode> tree(MenuChunkUtility::parseMenu(bytes.data(), bytes.size()));
    ASSERT_TRUE(tree);
    std::vector<MenuNode*> nodes;
    for (const wchar_t* type : {L"TranslationLookup", L"Translation", L"Title", L"MediaTrack"})
        tree->findDescendantsByType(type, nodes);
    // Guards the fixture: the size must come from a great many nodes, not from a few long texts,
    // or the test would say little about large trees.
    EXPECT_GT(nodes.size(), 17000u);
    Records r = run<MenuModelTest>(std::vector<fx::Item>{smallTitle(), fx::menuRiff({menuItem(menu)})});
    EXPECT_TRUE(r.passed()) << (r.list.empty() ? std::string() : narrow(r.list[0].getMessage().substr(0, 300)));
}

// ---- whole checks ---------------------------------------------------------

namespace {

// The fixture's file that passes every menu row, its menu changed by change.
fx::ByteVec fileWithMenu(const std::function<void(fx::MenuChunk&)>& change) {
    fx::MenuFile file = fx::validMenuFile();
    // The change is applied to the menu inside the file, by reference and before assembly, so the
    // bytes are written from the altered menu.
    change(file.menu(0));
    return file.assemble().bytes;
}

}  // namespace

TEST(MenuModelCheck, AValidMenuPassesRowThree) {
    Check c = checkFile(writeScratch(fileWithMenu([](fx::MenuChunk&) {})));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    std::vector<ZKVError> row = c.of(L"Validate the Menu Model");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].getMessage(), L"Test Passed");
    EXPECT_TRUE(c.pass);
}

TEST(MenuModelCheck, AnInvalidMenuFailsTheFileAndStopsTheRun) {
    Check c = checkFile(writeScratch(
        fileWithMenu([](fx::MenuChunk& menu) { menu.find("mainMenu")->set("menuType", fx::text(L"Chapter")); })));
    // The status says that the check could be carried out, not that the file is good. It is OK
    // here too, and the verdict is in pass.
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    std::vector<ZKVError> row = c.of(L"Validate the Menu Model");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].getCode(), 12002);
    EXPECT_EQ(row[0].getMessage(), L"Invalid menuType: Chapter on ZyphMediaMenu objectId: 18\n\r");
    // The menu model test being the last one run is what shows that its failure ends the check
    // before the later rows.
    EXPECT_EQ(c.testsRun().back(), L"Validate the Menu Model");
    EXPECT_FALSE(c.pass);

    Check unreadable = checkFile(writeScratch(fileWithMenu([](fx::MenuChunk& menu) {
        menu.children().insert(menu.children().begin(), fx::MenuChunk("ABCD"));
    })));
    // No size is asserted first, so at(0) is used: it throws on an empty row, where [0] would be
    // undefined behaviour.
    EXPECT_EQ(unreadable.of(L"Validate the Menu Model").at(0).getCode(), 12001);
    EXPECT_EQ(unreadable.testsRun().back(), L"Validate the Menu Model");
    EXPECT_FALSE(unreadable.pass);
}

TEST(MenuModelCheck, AMenuOfThreeHundredKilobytesPassesTheWholeCheck) {
    // The whole menu is replaced through the reference, not just edited, so every row sees the
    // large one.
    Check c = checkFile(writeScratch(fileWithMenu([](fx::MenuChunk& menu) { menu = fx::largeValidMenu(300 * 1024); })));
    ASSERT_EQ(c.status, Vetter::VETTER_OK);
    for (const ZKVError& e : c.records)
        EXPECT_TRUE(e.getLevel() > ERROR_LEVEL_WARNING) << narrow(e.getTestName()) << ": " << narrow(e.getMessage());
    EXPECT_TRUE(c.pass);
}
