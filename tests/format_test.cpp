#include <gtest/gtest.h>

#include "engine/Format.h"
#include "engine/TextHelpers.h"

using zkv::formatW;

TEST(Format, WindowsStyleConversions) {
    uint64_t off = 0x1234;
    std::string id = "RIFF";
    EXPECT_EQ(formatW(L"Tag:%S  Offset: 0x%I64x(%I64i)", id, off, off), L"Tag:RIFF  Offset: 0x1234(4660)");
    EXPECT_EQ(formatW(L"%s and %S", std::wstring(L"wide"), "narrow"), L"wide and narrow");
    EXPECT_EQ(formatW(L"[%02d/%02d]", 1, 34), L"[01/34]");
    EXPECT_EQ(formatW(L"%C%C", 'a', 'b'), L"ab");
    EXPECT_EQ(formatW(L"0x%X", 0xABCu), L"0xABC");
    EXPECT_EQ(formatW(L"%Ix", static_cast<size_t>(0xdeadbeefcafeULL)), L"deadbeefcafe");
    EXPECT_EQ(formatW(L"%.3s|%5s|%-3s|", L"abcdef", L"ab", L"x"), L"abc|   ab|x  |");
    EXPECT_EQ(formatW(L"%f %%", 25.0), L"25.000000 %");
}

TEST(Format, ThirtyTwoBitConversionsTruncateLikeTheirType) {
    // Without a size prefix an integer conversion takes 32 bits.
    EXPECT_EQ(formatW(L"%d", static_cast<int64_t>(0x100000005LL)), L"5");
    EXPECT_EQ(formatW(L"%I64d", static_cast<uint64_t>(0xFFFFFFFFFFFFFFFFULL)), L"-1");
    EXPECT_EQ(formatW(L"%I64i", static_cast<int64_t>(-7)), L"-7");
    EXPECT_EQ(formatW(L"%u", -1), L"4294967295");
}

TEST(Format, MissingArgumentsAndOddFormatsAreSafe) {
    EXPECT_EQ(formatW(L"%d %s %S|"), L"0  |");
    EXPECT_EQ(formatW(L"100%"), L"100%");
    EXPECT_EQ(formatW(L"%s", static_cast<const wchar_t*>(nullptr)), L"");
    std::wstring longText(5000, L'x');
    EXPECT_EQ(formatW(L"<%s>", longText).size(), 5002u);
}

TEST(TextHelpers, NumbersToText) {
    EXPECT_EQ(intToString(-5), "-5");
    EXPECT_EQ(intToWString(42), L"42");
    EXPECT_EQ(floatToString(25.0f), "25.000000");
    EXPECT_EQ(doubleToString(0.0), "0.000000");
}

TEST(TextHelpers, WidenAndNarrowAreByteMappings) {
    EXPECT_EQ(widen(std::string("\xE9")), std::wstring(1, wchar_t(233)));
    EXPECT_EQ(narrow(std::wstring(1, wchar_t(0x12D))), std::string("\x2D"));
    std::wstring all;
    for (int c = 1; c < 256; ++c) all.push_back(wchar_t(c));
    EXPECT_EQ(widen(narrow(all)), all);
}
