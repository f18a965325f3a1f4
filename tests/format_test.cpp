#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "TestPaths.h"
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
    // A null text pointer prints as printf prints it.
    EXPECT_EQ(formatW(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"(null)|(null)");
    std::wstring longText(5000, L'x');
    EXPECT_EQ(formatW(L"<%s>", longText).size(), 5002u);
}

TEST(Format, MessageTextsOfTheChecks) {
    // An audio format tag from 0x8000 up, sign-extended to 32 bits: eight digits.
    EXPECT_EQ(formatW(L"0x%Ix", static_cast<int32_t>(static_cast<int16_t>(0x8000))), L"0xffff8000");
    EXPECT_EQ(formatW(L"0x%Ix", 0xFFFEu), L"0xfffe");
    // "%I2x" prints the byte in hexadecimal and the offset still gets its own arguments.
    uint64_t at = 0x1F4;
    EXPECT_EQ(formatW(L"MetaData startcode: 0x%I2x is not 0xFE: at 0x%I64x(%I64d)", static_cast<unsigned char>(0xAB), at,
                      at),
              L"MetaData startcode: 0xab is not 0xFE: at 0x1f4(500)");
    // "%C" takes one single-byte character; a byte from 0x80 up stays that character.
    EXPECT_EQ(formatW(L"Bad 4cc code '%C%C%C%C' found in index at %I64x(%I64d) Position:%I64x", '0', '0', 'D', '\xE9', at,
                      at, static_cast<uint64_t>(0x30)),
              std::wstring(L"Bad 4cc code '00D") + wchar_t(0xE9) + L"' found in index at 1f4(500) Position:30");
    EXPECT_EQ(formatW(L"%hc", 0x1E9), std::wstring(1, wchar_t(0xE9)));
    // A RIFF position prints its low 32 bits.
    EXPECT_EQ(formatW(L"Riff Offset(0x%X)", static_cast<uint64_t>(0x123456789ULL)), L"Riff Offset(0x23456789)");
}

TEST(Format, IntegerWidthsAsOnWindows) {
    // "l" is 32-bit; a char argument is signed, as printf receives it.
    EXPECT_EQ(formatW(L"%ld|%lx|%lu", 0x100000005L, -1L, -1L), L"5|ffffffff|4294967295");
    EXPECT_EQ(formatW(L"%d %X %u", '\xE9', '\xE9', 'A'), L"-23 FFFFFFE9 65");
    EXPECT_EQ(formatW(L"%I32x|%I64x", 0x100000005LL, -1), L"5|ffffffffffffffff");
    // Wide padding is printed in full.
    EXPECT_EQ(formatW(L"%200d", 7), std::wstring(199, L' ') + L"7");
    EXPECT_EQ(formatW(L"%-130x|", 255u), L"ff" + std::wstring(128, L' ') + L"|");
    EXPECT_EQ(formatW(L"%0150.2f", 1.5).size(), 150u);
}

TEST(Format, TextsEndAtTheirFirstNul) {
    EXPECT_EQ(formatW(L"Tag:%S|%s|%3S|", std::string("ab\0\0", 4), std::wstring(L"x\0y", 3), std::string("c\0d", 3)),
              L"Tag:ab|x|  c|");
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

TEST(TextHelpers, FileFacts) {
    auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    EXPECT_FALSE(fileExists(L""));
    EXPECT_FALSE(fileExists(L"/nonexistent/zkv/file"));
    EXPECT_EQ(getFileSize(L"/nonexistent/zkv/file"), 0u);
    std::string path = scratchPath("facts.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("12345", f);
    std::fclose(f);
    EXPECT_TRUE(fileExists(wide(path)));
    EXPECT_EQ(getFileSize(wide(path)), 5u);
    // A sparse file beyond 4 GiB reports its whole 64-bit size.
    const uint64_t big = (5ull << 30) + 3;
    if (::truncate(path.c_str(), static_cast<off_t>(big)) == 0) {
        EXPECT_EQ(getFileSize(wide(path)), big);
    }
    std::remove(path.c_str());
}
