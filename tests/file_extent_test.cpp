// The file size row and chunks that claim bytes past the end of the file: a
// cut file fails there, naming the first chunk (in file order) whose declared
// end lies past the end; a final pad byte missing alone, and a top-level
// RIFF or JUNK of size 0xFFFFFFFF (running to the end), do not count.
#include <functional>
#include <string>

#include "CheckHelpers.h"
#include "checks/ChunkOrderTests.h"

using namespace checks;

namespace {

const wchar_t* const SIZE_ROW = L"File size does not exceed 4GB.";

std::wstring pastEndMessage(const std::wstring& tag, uint64_t offset, uint64_t end, uint64_t length) {
    return L"Chunk runs past the end of the file - Tag:" + tag + L"  Offset: " + positionPair(offset) +
           L"  End: " + positionPair(end) + L"  File size: " + positionPair(length);
}

// A title of video and MP3 audio whose index stands before its 'movi' list.
fx::Title titleParts(uint32_t frameBytes = 301) {
    fx::TitleSpec spec;
    spec.frames = 10;
    spec.audio = {fx::mp3Audio()};
    spec.frameBytes = frameBytes;
    spec.keyframeBytes = frameBytes + 900;
    return fx::title(spec);
}

fx::Image indexFirst(const fx::Title& t) {
    return fx::assemble(fx::riff("AVI ", {t.hdrl(), t.idx1, t.moviList()}).label("riff"));
}

// The last data chunk of the title's 'movi' list.
const fx::Placement& lastChunk(const fx::Image& image, const fx::Title& t) {
    return image.at("chunk" + std::to_string(t.movi.size() - 1));
}

struct ExtentCase {
    const char* name;
    // The file, and the record the size row gives: none, or one naming a
    // chunk's tag, data offset and declared end.
    std::function<fx::Image()> make;
    bool cut;
    std::wstring tag;
    std::function<uint64_t(const fx::Image&)> offset;
    std::function<uint64_t(const fx::Image&)> end;
};

uint64_t riffOffset(const fx::Image& image) { return image.at("riff").dataPos; }
uint64_t riffEnd(const fx::Image& image) {
    const fx::Placement& riff = image.at("riff");
    return riff.dataPos + riff.sizeField;
}

const uint32_t SIXTEEN_MB = 16u << 20;

const ExtentCase CASES[] = {
    {"index before movi, cut in the last movi chunk",
     [] {
         fx::Title t = titleParts();
         fx::Image image = indexFirst(t);
         image.bytes.resize(lastChunk(image, t).dataPos + 10);
         return image;
     },
     true, L"AVI ", riffOffset, riffEnd},
    {"index before movi, RIFF and movi claim 16 MB past the end",
     [] {
         fx::Image image = indexFirst(titleParts());
         image.setSize("riff", image.at("riff").sizeField + SIXTEEN_MB);
         image.setSize("movi", image.at("movi").sizeField + SIXTEEN_MB);
         return image;
     },
     true, L"AVI ", riffOffset, [](const fx::Image& image) { return riffEnd(image) + SIXTEEN_MB; }},
    {"index last, its last byte cut",
     [] {
         fx::Image image = fx::assemble(titleParts().riff());
         image.bytes.pop_back();
         return image;
     },
     true, L"AVI ", riffOffset, riffEnd},
    {"index before movi, even last movi chunk loses its last data byte",
     [] {
         fx::Title t = titleParts(300);
         fx::Image image = indexFirst(t);
         EXPECT_EQ(lastChunk(image, t).dataSize % 2, 0u);
         image.bytes.pop_back();
         return image;
     },
     true, L"AVI ", riffOffset, riffEnd},
    {"a JUNK chunk in the header list runs past the end, its containers do not",
     [] {
         fx::Title t = titleParts();
         t.hdrlExtra.push_back(fx::junk(4).label("junk").size(0x7FFFFFF0));
         return fx::assemble(t.riff());
     },
     true, L"JUNK", [](const fx::Image& image) { return image.at("junk").dataPos; },
     [](const fx::Image& image) { return image.at("junk").dataPos + 0x7FFFFFF0ull; }},
    {"index before movi, only the final pad byte missing",
     [] {
         fx::Title t = titleParts();
         fx::Image image = indexFirst(t);
         const fx::Placement& last = lastChunk(image, t);
         EXPECT_TRUE(last.padded);
         EXPECT_EQ(last.endPos, image.bytes.size());
         image.bytes.pop_back();
         EXPECT_EQ(riffEnd(image), image.bytes.size() + 1);
         return image;
     },
     false, L"", nullptr, nullptr},
    {"the last MENU chunk's pad byte missing",
     [] {
         fx::Image image = fx::assemble(
             {titleParts().riff(), fx::menuRiff({fx::chunk("MENU", fx::Bytes().zeros(7)).label("menu")})});
         EXPECT_TRUE(image.at("menu").padded);
         image.bytes.pop_back();
         return image;
     },
     false, L"", nullptr, nullptr},
    {"top-level RIFF of size 0xFFFFFFFF",
     [] {
         fx::Image image = fx::assemble(titleParts().riff().label("riff"));
         image.setSize("riff", 0xFFFFFFFFu);
         return image;
     },
     false, L"", nullptr, nullptr},
    {"top-level JUNK of size 0xFFFFFFFF",
     [] {
         return fx::assemble({titleParts().riff(), fx::chunk("JUNK", fx::Bytes().zeros(3)).size(0xFFFFFFFF)});
     },
     false, L"", nullptr, nullptr},
    {"index before movi, whole",
     [] { return indexFirst(titleParts()); }, false, L"", nullptr, nullptr},
};

TEST(FileExtent, ChunksPastTheEndOfTheFileFailTheSizeRow) {
    for (const ExtentCase& c : CASES) {
        SCOPED_TRACE(c.name);
        fx::Image image = c.make();
        const uint64_t length = image.bytes.size();
        const std::string path = writeScratch(image.bytes);

        // The row on its own (the 'movi' lists read from the file) and in a
        // whole check (read through the check's shared tables) agree.
        Records direct = runOn(new FileSizeTest(), path);
        Check whole = checkFile(path);
        ASSERT_EQ(whole.status, Vetter::VETTER_OK);
        std::vector<ZKVError> row = whole.of(SIZE_ROW);
        ASSERT_EQ(row.size(), direct.list.size());
        for (size_t k = 0; k < row.size(); ++k) {
            EXPECT_EQ(row[k].getCode(), direct.list[k].getCode());
            EXPECT_EQ(row[k].getMessage(), direct.list[k].getMessage());
        }

        if (!c.cut) {
            EXPECT_TRUE(direct.passed());
            EXPECT_EQ(direct.list.size(), 1u);
            continue;
        }
        const ZKVError& e = direct.only();
        EXPECT_EQ(e.getCode(), 11002);
        EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
        EXPECT_EQ(e.getMessage(), pastEndMessage(c.tag, c.offset(image), c.end(image), length));
        EXPECT_EQ(direct.result, ERROR_LEVEL_ERROR);
        // The check stops after the size row.
        EXPECT_FALSE(whole.pass);
        EXPECT_EQ(whole.testsRun(), (std::vector<std::wstring>{L"Check top level chunk order", SIZE_ROW}));
    }
}

TEST(FileExtent, WholeAndPadOnlyTitlesPassEveryRow) {
    // The title with its index first passes whole, and without the final pad
    // byte of its last 'movi' chunk (the data is all there).
    fx::Title t = titleParts();
    fx::Image image = indexFirst(t);
    Check whole = checkFile(writeScratch(image.bytes));
    EXPECT_TRUE(whole.pass);
    image.bytes.pop_back();
    Check padless = checkFile(writeScratch(image.bytes));
    EXPECT_TRUE(padless.pass);
    EXPECT_EQ(padless.testsRun().size(), whole.testsRun().size());
}

}  // namespace
