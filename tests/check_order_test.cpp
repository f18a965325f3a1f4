// Top-level chunk order and file size.
#include <fcntl.h>
#include <unistd.h>

#include "CheckHelpers.h"
#include "TestPaths.h"
#include "checks/ChunkOrderTests.h"

using namespace checks;

namespace {

// Top-level items by a letter: T title RIFF, M menu RIFF, X META RIFF,
// J JUNK chunk, U a RIFF of a form the parser does not know.
fx::Item topLevel(char kind) {
    switch (kind) {
    case 'T': return fx::riff("AVI ", {});
    case 'M': return fx::menuRiff({});
    case 'X': return fx::metaRiff();
    case 'J': return fx::junk(8);
    default: return fx::riff("WAVE", {});
    }
}

std::vector<fx::Item> layout(const std::string& kinds) {
    std::vector<fx::Item> items;
    for (char k : kinds) items.push_back(topLevel(k));
    return items;
}

struct OrderCase {
    const char* kinds;
    std::vector<int> codes;        // findings, in order; none: "Test Passed"
    const wchar_t* firstMessage;   // text of the first finding
};

}  // namespace

TEST(ChunkOrderTest, TopLevelSequences) {
    const OrderCase cases[] = {
        {"T", {}, nullptr},
        {"TJ", {}, nullptr},
        {"TM", {}, nullptr},
        {"TX", {}, nullptr},
        {"TMT", {}, nullptr},
        {"TMTX", {}, nullptr},
        {"TMX", {}, nullptr},
        {"M", {10001}, L"Only one chunk present : MENU"},
        {"J", {10001}, L"Only one chunk present : JUNK"},
        {"TT", {10003}, L"Second Top level chunk is not a RIFF QMNU or RIFF JUNK chunk : AVI "},
        {"JT", {10002, 10003}, L"First Top level chunk is not a RIFF AVI chunk : JUNK"},
        {"UM", {10002}, L"First Top level chunk is not a RIFF AVI chunk : WAVE"},
        // From three chunks on, the first one out of place ends the check.
        {"JTT", {10002}, L"First Top level chunk is not a RIFF AVI chunk : JUNK"},
        {"TJT", {10003}, L"Second Top level chunk is not a RIFF QMNU chunk : JUNK"},
        {"TMXT", {10004}, L"3 Top level chunk after the RIFF QMNU chunk is not a RIFF AVI chunk : META"},
        {"TMTJ", {10004}, L"4 Top level chunk after the RIFF QMNU chunk is not a RIFF AVI chunk : JUNK"},
        {"TMJTJ", {10004}, L"3 Top level chunk after the RIFF QMNU chunk is not a RIFF AVI chunk : JUNK"},
        {"TMTM", {10004}, L"4 Top level chunk after the RIFF QMNU chunk is not a RIFF AVI chunk : MENU"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.kinds);
        Records r = run<ChunkOrderTest>(layout(c.kinds));
        EXPECT_EQ(r.findingCodes(), c.codes);
        if (c.codes.empty()) {
            EXPECT_TRUE(r.passed());
            EXPECT_EQ(r.result, ERROR_LEVEL_INFORMATION);
        } else {
            EXPECT_FALSE(r.passed());
            EXPECT_EQ(r.list.front().getMessage(), c.firstMessage);
            EXPECT_EQ(r.list.front().getLevel(), ERROR_LEVEL_ERROR);
            EXPECT_EQ(r.result, ERROR_LEVEL_ERROR);
        }
    }
}

TEST(ChunkOrderTest, NoTopLevelChunkPasses) {
    // A file node with no children (a file that was opened but not parsed).
    std::string path = writeScratch(fx::ByteVec{0});
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> file(openZKVFile(std::wstring(path.begin(), path.end())));
    ASSERT_TRUE(file);
    ChunkOrderTest test;
    std::vector<ZKVError*> results;
    EXPECT_EQ(test.runTest(file.get(), results), ERROR_LEVEL_INFORMATION);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getMessage(), L"Test Passed");
    delete results[0];
}

TEST(ChunkOrderTest, JunkIsNamedJunkWhateverItsCase) {
    Records r = run<ChunkOrderTest>(std::vector<fx::Item>{fx::junk(4).id("junk")});
    EXPECT_EQ(r.only().getMessage(), L"Only one chunk present : JUNK");
}

TEST(ChunkOrderTest, MenuInHandheldProfile) {
    struct Case {
        const char* kinds;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"TM", {10005}},
        {"JM", {10002, 10005}},
        {"TMTM", {10004, 10005}},  // only the first menu RIFF
        {"M", {10001}},            // a single chunk is never judged for it
        {"TJ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        Records r = run<ChunkOrderTest>(layout(c.kinds), PROFILE_HANDHELD);
        EXPECT_EQ(r.findingCodes(), c.codes);
        for (const ZKVError& e : r.list)
            if (e.getCode() == 10005) {
                EXPECT_EQ(e.getMessage(), L"MRIF chunks are not allowed for HANDHELD_PROFILE ");
            }
    }
    EXPECT_TRUE(run<ChunkOrderTest>(layout("TM"), PROFILE_HOME_THEATER).passed());
}

TEST(ChunkOrderTest, RecordsAreLoggedOnTheChunkTheyName) {
    Parsed parsed(writeScratch(fx::build(layout("TT"))));
    ChunkOrderTest test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    test.runTest(parsed.root(), results);
    ZKVObject* second = parsed.root()->getChildren().at(1);
    bool logged = false;
    for (const ZKVError& m : second->getMessages()) logged |= m.getCode() == 10003;
    EXPECT_TRUE(logged);
    for (ZKVError* e : results) delete e;
}

namespace {

// A file of the given length whose bytes are not written (sparse), opened as
// a file node without a parse: the size test needs nothing but the path.
Records sizeTest(uint64_t length) {
    std::string path = scratchPath("size" + std::to_string(length) + ".zkv");
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    ::close(fd);
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> file(openZKVFile(std::wstring(path.begin(), path.end())));
    EXPECT_TRUE(file);
    FileSizeTest test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    Records out;
    out.result = test.runTest(file.get(), results);
    for (ZKVError* e : results) {
        out.list.push_back(*e);
        delete e;
    }
    ::unlink(path.c_str());
    return out;
}

}  // namespace

TEST(FileSizeTest, FourGigabytesIsTheLimit) {
    Records atLimit = sizeTest(4294967296ull);
    EXPECT_TRUE(atLimit.passed());
    EXPECT_EQ(atLimit.list.size(), 1u);
    EXPECT_EQ(atLimit.result, ERROR_LEVEL_PASSED);

    Records over = sizeTest(4294967297ull);
    const ZKVError& e = over.only();
    EXPECT_EQ(e.getCode(), 11001);
    EXPECT_EQ(e.getLevel(), ERROR_LEVEL_ERROR);
    EXPECT_EQ(e.getMessage(), L"ZKV file size of 4294967297 bytes (4.0GB) exceeds 4GB limit.");
    EXPECT_EQ(over.result, ERROR_LEVEL_ERROR);

    Records large = sizeTest(6ull << 30 | 1ull << 29);  // 6.5 GiB
    EXPECT_EQ(large.only().getMessage(), L"ZKV file size of 6979321856 bytes (6.5GB) exceeds 4GB limit.");
}

TEST(FileSizeTest, UnreadableSizeCountsAsZero) {
    // A file node whose path no longer names a file.
    std::string path = writeScratch(fx::build(layout("T")));
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> file(openZKVFile(std::wstring(path.begin(), path.end())));
    ASSERT_TRUE(file);
    ::unlink(path.c_str());
    FileSizeTest test;
    std::vector<ZKVError*> results;
    EXPECT_EQ(test.runTest(file.get(), results), ERROR_LEVEL_PASSED);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getMessage(), L"Test Passed");
    for (ZKVError* e : results) delete e;
}
