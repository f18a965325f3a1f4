// Wide paths reach the file whatever form the host gives its characters in:
// code points above U+FFFF in one wchar_t or as surrogate pairs, and bytes of
// a name that is not UTF-8 as U+DC80-U+DCFF.
#include <gtest/gtest.h>

#include <cstdio>

#include "TestPaths.h"
#include "engine/TextHelpers.h"
#include "fixture/Fixture.h"
#include "zkvcheck/Vetter.h"

namespace {

// Widens one char at a time without decoding, so it only suits ASCII text. Here it serves the
// directory part of a test path.
std::wstring asciiWide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Paths, NativeBytesOfEveryFormOfACharacter) {
    const std::string smiley = "\xF0\x9F\x98\x80";  // U+1F600
    struct Case {
        const char* label;
        std::wstring wide;
        std::string native;
    };
    // The two surrogates stand for 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, so both spellings of
    // the character must give the same four bytes. A value from U+DC80 to U+DCFF gives back its
    // low byte: 0xDCE9 becomes the single byte 0xE9. U+DC7F lies just below that range and, like
    // any value that is no valid character, becomes U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"ascii", L"a.zkv", "a.zkv"},
        {"two and three bytes", L"caf\u00E9\u20AC", "caf\xC3\xA9\xE2\x82\xAC"},
        {"one wchar_t above U+FFFF", std::wstring(1, wchar_t(0x1F600)) + L".zkv", smiley + ".zkv"},
        {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} + L".zkv", smiley + ".zkv"},
        {"highest code point", std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        {"a byte that is not UTF-8", std::wstring(L"lat") + wchar_t(0xDCE9) + L".zkv", "lat\xE9.zkv"},
        {"bytes 0x80 and 0xFF", std::wstring{wchar_t(0xDC80), wchar_t(0xDCFF)}, "\x80\xFF"},
        {"lone high surrogate", std::wstring{wchar_t(0xD800), L'x'}, "\xEF\xBF\xBDx"},
        {"lone low surrogate below the byte range", std::wstring(1, wchar_t(0xDC7F)), "\xEF\xBF\xBD"},
        {"beyond U+10FFFF", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(pathToNative(c.wide), c.native) << c.label;
}

TEST(Paths, FilesWithSuchNamesAreFoundAndChecked) {
    const std::vector<uint8_t> bytes = fx::build(fx::title(fx::TitleSpec()).riff());
    struct Case {
        const char* label;
        std::string native;  // the name on disk
        std::wstring wide;   // the same name as a host hands it over
    };
    const Case cases[] = {
        {"one wchar_t", "\xF0\x9F\x98\x80-a.zkv", std::wstring(1, wchar_t(0x1F600)) + L"-a.zkv"},
        {"surrogate pair", "\xF0\x9F\x98\x80-b.zkv", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} + L"-b.zkv"},
        {"latin-1 byte", "lat\xE9.zkv", std::wstring(L"lat") + wchar_t(0xDCE9) + L".zkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = fx::writeFile(bytes, c.native);
        // Cutting the native name off the returned path leaves the directory with its separator,
        // to which the wide form of the name is then joined.
        std::string dir = path.substr(0, path.size() - c.native.size());
        std::wstring wide = asciiWide(dir) + c.wide;
        EXPECT_TRUE(fileExists(wide));
        EXPECT_EQ(getFileSize(wide), bytes.size());
        Vetter vetter;
        // Initialize opens the way for PerformCheck, and PassCheck is asked only after the check
        // has run.
        EXPECT_EQ(vetter.Initialize(wide.c_str()), Vetter::VETTER_OK);
        EXPECT_EQ(vetter.PerformCheck(), Vetter::VETTER_OK);
        EXPECT_TRUE(vetter.PassCheck());
        // The checks above are EXPECTs, so a failed one still lets the loop reach this removal.
        std::remove(path.c_str());
    }
}

}  // namespace
