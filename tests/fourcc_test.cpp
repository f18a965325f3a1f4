// The four-character code type: exact and case-insensitive comparison as
// text, reads that the file cuts short, and the text forms.
#include <gtest/gtest.h>

#include "engine/FourCC.h"
#include "TreeFixture.h"
#include "fixture/Writer.h"

TEST(FourCC, ComparesAsTextUpToTheFirstNul) {
    struct Case {
        const char bytes[4];
        const char* other;
        bool exact;
        bool ignoringCase;
    };
    const Case cases[] = {
        {{'v', 'i', 'd', 's'}, "vids", true, true},
        {{'V', 'I', 'D', 'S'}, "vids", false, true},
        {{'X', 'v', 'I', 'd'}, "XVID", false, true},
        {{'v', 'i', 0, 's'}, "vids", false, false},  // a NUL ends the text
        {{'v', 'i', 0, 's'}, "vi", true, true},      // ... and what follows it is not compared
        {{0, 0, 0, 0}, "vids", false, false},
        {{'[', 'd', 'c', '@'}, "{DC`", false, false},  // only letters fold
    };
    for (const Case& c : cases) {
        FourCC code(c.bytes);
        EXPECT_EQ(code.is(c.other), c.exact) << c.other;
        EXPECT_EQ(code.isIgnoringCase(c.other), c.ignoringCase) << c.other;
    }
    EXPECT_TRUE(FourCC::ofText("xvid").isOneOf({"XVID", "xvid"}));
    EXPECT_FALSE(FourCC::ofText("Xvid").isOneOf({"XVID", "xvid"}));
}

TEST(FourCC, KeepsTheBytesBehindANulButPrintsUpToIt) {
    const char raw[4] = {0, 0, 'd', 'c'};
    FourCC code = FourCC::ofBytes(raw);
    EXPECT_STREQ(code.text(), "");
    EXPECT_EQ(code.bytes()[2], 'd');
    EXPECT_EQ(code.bytes()[3], 'c');
    EXPECT_EQ(FourCC::ofText("AVI\xE9").wide(), L"AVI\u00E9");
    // Text of fewer than four characters is padded with NUL.
    FourCC shortText = FourCC::ofText("ab");
    EXPECT_EQ(shortText.bytes()[2], 0);
    EXPECT_EQ(shortText.bytes()[3], 0);
}

TEST(FourCC, ReadOfBytesTheFileDoesNotHoldIsAllNul) {
    fx::Image image = fx::assemble(fx::riff("AVI ", {fx::chunk("JUNK", fx::ByteVec{'a', 'b', 'c', 'd', 'e', 'f'})}));
    tree::Tree file = tree::parseImage(image, "fourcc-read.avi");
    ASSERT_TRUE(file);
    const uint64_t end = file->getSize();
    FourCC code;
    EXPECT_TRUE(FourCC::readAt(file.get(), end - 4, code));
    EXPECT_TRUE(code.is("cdef"));
    EXPECT_FALSE(FourCC::readAt(file.get(), end - 3, code));
    EXPECT_EQ(code.bytes()[0], 0);
    EXPECT_TRUE(FourCC::read(file.get(), end - 4).is("cdef"));
    EXPECT_FALSE(FourCC::read(file.get(), end - 2).isOneOf({"ef", "f"}));
    EXPECT_STREQ(FourCC::read(file.get(), end - 2).text(), "");
}
