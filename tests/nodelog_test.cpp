// Node messages are kept compactly but read back as they were written.
#include <gtest/gtest.h>

#include <memory>

#include "engine/ZKVObject.h"

namespace {

// The eighth text is 3000 characters and the fourth and fifth hold a NUL and lone surrogates, so
// storage may neither cut a text at a terminator nor replace units that are not valid Unicode.
TEST(NodeLog, TextsComeBackUnchangedWithTheirLevelAndCode) {
    std::unique_ptr<ZKVObject, ZKVObjectDeleter> node(new ZKVJunkChunk(16, 4, nullptr, "JUNK"));
    const std::wstring texts[] = {
        L"",
        L"Name:: plain",
        L"caf\u00E9 \u20AC \u0141",
        std::wstring{L'a', wchar_t(0), L'b'},                     // an embedded NUL
        std::wstring{wchar_t(0xD800), wchar_t(0xDFFF), L'x'},     // lone surrogates
        std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},           // a surrogate pair
        std::wstring(1, wchar_t(0x1F600)),                        // a code point in one unit
        std::wstring(3000, L'z'),
    };
    int code = 100;
    // Codes count up from 100, so text i must come back with code 100 + i; the line logged
    // afterwards makes nine messages.
    for (const std::wstring& t : texts) EXPECT_EQ(node->addMessage(t, ERROR_LEVEL_WARNING, code++), 0);
    // The narrow tag ends at its NUL, giving ab, and 255 fills both number fields as 0xff(255);
    // the 0 after it does not show in this format.
    node->logLine(L"Tag:%S at 0x%I64x(%I64i)", LogArgs::TagPair, "ab\0d", 255, 0, ERROR_LEVEL_ERROR, -2);
    std::vector<ZKVError> got = node->getMessages();
    ASSERT_EQ(got.size(), std::size(texts) + 1);
    ASSERT_EQ(node->getMessageCount(), got.size());
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(got[i].getMessage(), texts[i]) << i;
        EXPECT_EQ(got[i].getLevel(), ERROR_LEVEL_WARNING);
        EXPECT_EQ(got[i].getCode(), 100 + static_cast<int>(i));
        EXPECT_EQ(got[i].getTestName(), L"Parser");
    }
    EXPECT_EQ(got.back().getMessage(), L"Tag:ab at 0xff(255)");
    EXPECT_EQ(got.back().getLevel(), ERROR_LEVEL_ERROR);
    EXPECT_EQ(got.back().getCode(), -2);
}

}  // namespace
