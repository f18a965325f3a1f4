/*
 * Parses three sample AVI files from the test data and compares the resulting tree with a table of
 * known positions, sizes and stream counts. Each file is opened as a root node, measured, then
 * parsed, after which its children are checked in file order. The main header and stream kinds are
 * then read from the same tree, so parser and readers must agree about one file.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TestPaths.h"
#include "TreeFixture.h"
#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"

namespace {

using tree::all;
using tree::Tree;

// Facts of the sample files as their README records them (positions of the
// chunk ids; the node offsets lie 8 bytes further on).
struct Sample {
    const char* name;
    uint64_t length;
    int streams;
    uint64_t hdrlAt, hdrlSize, moviAt, moviSize, idx1At, idx1Size;
    uint32_t totalFrames;
};

// The numbers of a row interlock, as each chunk starts where the one before ends. In the first row
// hdrl ends at 12 + 8 + 8906 = 8926, a JUNK chunk of 8 + 1016 bytes leads to movi at 9950, movi
// ends at 9950 + 8 + 128860 = 138818, where idx1 starts, and idx1 ends at 141002, the file length.
const Sample samples[] = {
    {"xvid-mp3.avi", 141002, 2, 12, 8906, 9950, 128860, 138818, 2176, 51},
    {"xvid-ac3.avi", 228768, 2, 12, 8894, 9938, 216110, 226056, 2704, 75},
    {"xvid-mp3-ac3.avi", 195152, 3, 12, 13136, 14180, 177756, 191944, 3200, 51},
};

}  // namespace

TEST(RealFiles, ParseIntoTheTreeTheFileHolds) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        std::string path = testDataPath(s.name);
        Tree file = tree::open(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getSize(), s.length);
        ASSERT_EQ(file->parse(), 0);

        // The size checks are ASSERTs because the lines after them index into the children.
        ASSERT_EQ(file->getChildren().size(), 1u);
        ZKVObject* title = file->getChildren()[0];
        EXPECT_EQ(title->getType(), ZKV_TITLE_RIFF);
        // A chunk's size leaves out its own id and size field, 8 bytes together.
        EXPECT_EQ(title->getSize(), s.length - 8);
        // hdrl, the RIFF's JUNK, movi, idx1.
        ASSERT_EQ(title->getChildren().size(), 4u);
        ZKVObject* hdrl = title->getChildren()[0];
        EXPECT_EQ(hdrl->getType(), ZKV_HDRL);
        EXPECT_EQ(hdrl->getOffset(), s.hdrlAt + 8);
        EXPECT_EQ(hdrl->getSize(), s.hdrlSize);
        EXPECT_EQ(title->getChildren()[1]->getType(), ZKV_JUNK);
        EXPECT_EQ(title->getChildren()[1]->getSize(), 1016u);
        ZKVObject* movi = title->getChildren()[2];
        EXPECT_EQ(movi->getType(), ZKV_MOVI);
        EXPECT_EQ(movi->getOffset(), s.moviAt + 8);
        EXPECT_EQ(movi->getSize(), s.moviSize);
        ZKVObject* idx1 = title->getChildren()[3];
        EXPECT_EQ(idx1->getType(), ZKV_IDX1);
        EXPECT_EQ(idx1->getOffset(), s.idx1At + 8);
        EXPECT_EQ(idx1->getSize(), s.idx1Size);

        EXPECT_EQ(all(file.get(), ZKV_STRL).size(), static_cast<size_t>(s.streams));
        EXPECT_EQ(all(file.get(), ZKV_STRH).size(), static_cast<size_t>(s.streams));
        EXPECT_EQ(all(file.get(), ZKV_STRF).size(), static_cast<size_t>(s.streams));
        EXPECT_TRUE(all(file.get(), ZKV_STRN).empty());

        // The video strl ends with a "vprp" chunk, which a strl does not accept.
        std::vector<ZKVObject*> unknown = all(file.get(), ZKV_UNKNOWN);
        ASSERT_EQ(unknown.size(), 1u);
        EXPECT_STREQ(unknown[0]->getFourCC(), "vprp");
        // The parent must be the first strl, the one of the video stream, so a refused chunk stays
        // in the tree where it was found.
        EXPECT_EQ(unknown[0]->getParent(), all(file.get(), ZKV_STRL)[0]);

        AviMainHeader mh;
        readMainHeader(&mh, all(file.get(), ZKV_AVIH)[0]);
        EXPECT_EQ(mh.dwTotalFrames, s.totalFrames);
        EXPECT_EQ(mh.dwStreams, static_cast<uint32_t>(s.streams));
        EXPECT_EQ(mh.dwWidth, 640u);
        EXPECT_EQ(mh.dwHeight, 480u);
        std::wstring error;
        EXPECT_EQ(streamKindAt(file.get(), 0, error), STREAM_VIDEO);
        // Stream 0 is the video and the rest are audio; the third sample has two audio streams.
        for (int i = 1; i < s.streams; ++i) EXPECT_EQ(streamKindAt(file.get(), i, error), STREAM_AUDIO);
    }
}
