// The tests that count or sum index entries by id, or take the outcome of a
// 'movi' walk, read the summaries of the check's tables (the index's census,
// the 'movi' table's "all stream chunks") instead of walking every entry; the
// interleave test walks an index with a census by the code number of each
// entry, and the index values test takes the comparison of the 'movi' table
// with the index made as the table was built. Here each runs on damaged files
// twice, with the summaries and without, and must make the same records both
// ways; some run after the rows before them in the table, whose tables they
// then find built (the 'movi' table after the index's or before it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SweepHelpers.h"
#include "TestPaths.h"
#include "checks/EntryTables.h"
#include "checks/HeaderCountTests.h"
#include "checks/IndexCodeTests.h"
#include "checks/InterleaveTest.h"
#include "checks/PreloadIndexTests.h"
#include "checks/StreamLengthTests.h"
#include "fuzz/CheckHarness.h"
#include "fuzz/SampleFiles.h"

namespace {

// Tests run one after the other on one check's tables; the records of all
// of them are compared.
struct Row {
    const char* name;
    std::vector<ZKVTestObject* (*)()> create;
};

const Row kRows[] = {
    {"index tracks", {IndexTrackTest::create}},
    {"movi and index counts", {MoviIndexCountTest::create}},
    {"video length", {VideoLengthTest::create}},
    {"audio length", {AudioLengthTest::create}},
    {"frame count", {MainHeaderFrameCountTest::create}},
    {"index codes", {ReverseFourCCTest::create}},
    {"interleave", {InterleaveTest::create}},
    {"index values", {IndexValuesTest::create}},
    // The 'movi' table built before the index's: no comparison at its build.
    {"index values after movi counts", {MoviIndexCountTest::create, IndexValuesTest::create}},
    // As in a check: the index's table first, then the 'movi' table.
    {"index rows in table order",
     {IndexTrackTest::create, MoviIndexCountTest::create, IndexValuesTest::create, InterleaveTest::create}},
};

struct Record {
    int code, level;
    std::wstring message;
    bool operator==(const Record& o) const { return code == o.code && level == o.level && message == o.message; }
};

std::vector<Record> runRow(const Row& row, ZKVFileObject* root, bool summaries) {
    setTableSummaries(summaries);
    std::vector<Record> out;
    for (ZKVTestObject* (*create)() : row.create) {
        std::unique_ptr<ZKVTestObject> test(create());
        test->setName(L"T");
        test->setSeverity(ERROR_LEVEL_ERROR);
        std::vector<ZKVError*> results;
        const int level = test->runTest(root, results);
        out.push_back({level, 0, L"result"});
        for (ZKVError* e : results) {
            out.push_back({e->getCode(), e->getLevel(), e->getMessage()});
            delete e;
        }
    }
    root->checkCache().clear();
    setTableSummaries(true);
    return out;
}

// The first row whose records differ with and without the summaries, or "".
std::string compareRows(zkvharness::MemFile& file, const std::vector<uint8_t>& bytes) {
    if (!file.assign(bytes)) return "cannot write the file";
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
    if (!root) return "";
    (void)root->parse();
    for (const Row& row : kRows) {
        std::vector<Record> with = runRow(row, root.get(), true), without = runRow(row, root.get(), false);
        if (!(with == without)) {
            std::string what = std::string(row.name) + ": " + std::to_string(with.size()) + " records with, " +
                               std::to_string(without.size()) + " without";
            for (size_t i = 0; i < with.size() && i < without.size(); ++i)
                if (!(with[i] == without[i])) {
                    what += "; first difference at " + std::to_string(i) + ": " + std::to_string(with[i].code) +
                            " against " + std::to_string(without[i].code);
                    break;
                }
            return what;
        }
    }
    return "";
}

void setId(std::vector<uint8_t>& bytes, uint64_t at, const char* id) {
    if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, id, 4);
}

// The fixture's small title of `frames` frames without subtitles unless
// `subtitles`, changed by `change` before it is laid out.
std::vector<uint8_t> smallTitle(uint32_t frames, bool subtitles, void (*change)(fx::Title&)) {
    fx::TitleSpec spec = zkvharness::smallTitleSpec();
    spec.frames = frames;
    if (!subtitles) spec.subtitles.clear();
    spec.subtitleEveryMs = 40;  // a subtitle every frame
    spec.subtitleDurationMs = 30;
    fx::Title t = fx::title(spec);
    change(t);
    return fx::build(t.riff());
}

// Audio that plays half as long as the video it is stored with: behind at
// more video entries than the audio lead check reports.
std::vector<uint8_t> audioBehind() {
    return smallTitle(24, false, [](fx::Title& t) { t.streams[1].header.dwRate *= 2; });
}

// A subtitle every frame on video frames that last twice as long as the
// subtitles' times say: ever further from the video time, more often than
// the subtitle lead check reports.
std::vector<uint8_t> subtitlesBehind() {
    return smallTitle(36, true, [](fx::Title& t) { t.streams[0].header.dwScale *= 2; });
}

// A title whose audio ends a third of the way before its video: behind at
// the last video entries, the last ten of them not judged.
std::vector<uint8_t> audioEndingEarly() {
    return smallTitle(30, false, [](fx::Title& t) {
        std::vector<fx::Item> kept;
        uint32_t frames = 0;
        for (const fx::Item& chunk : t.movi) {
            if (chunk.idCode() == fx::FourCC("00dc")) ++frames;
            if (frames <= 20 || chunk.idCode() != fx::FourCC("01wb")) kept.push_back(chunk);
        }
        t.movi = kept;
    });
}

int countOf(const std::vector<Record>& records, int code) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.code == code; }));
}

}  // namespace

// The two samples above reach the caps of the audio lead check (11 records
// per index) and of the subtitle lead check (21), both ways.
TEST(TableSummaries, SamplesReachTheLeadChecksCaps) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.ok());
    const Row interleave{"interleave", {InterleaveTest::create}};
    for (bool summaries : {true, false}) {
        ASSERT_TRUE(file.assign(audioBehind()));
        std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
        ASSERT_TRUE(root);
        ASSERT_EQ(root->parse(), 0);
        EXPECT_EQ(countOf(runRow(interleave, root.get(), summaries), 39007), 11) << summaries;
        ASSERT_TRUE(file.assign(subtitlesBehind()));
        root.reset(openZKVFile(file.path()));
        ASSERT_TRUE(root);
        ASSERT_EQ(root->parse(), 0);
        EXPECT_EQ(countOf(runRow(interleave, root.get(), summaries), 39008), 21) << summaries;
    }
}

TEST(TableSummaries, GiveWhatTheWalksGiveOnDamagedFiles) {
    zkvharness::MemFile file;
    ASSERT_TRUE(file.ok());
    std::vector<zkvharness::Sample> files = zkvharness::fixtureSamples();
    for (zkvharness::Sample& s : zkvharness::realSamples(testDataPath("")))
        if (s.name == "xvid-mp3-named.avi" || s.name == "xvid-ac3.avi") files.push_back(std::move(s));
    // A title whose audio is stored after all its video (judged at the last
    // video entry, once the walk is done).
    fx::TitleSpec spec = zkvharness::smallTitleSpec();
    spec.frames = 12;
    spec.subtitles.clear();
    fx::Title late = fx::title(spec);
    std::stable_partition(late.movi.begin(), late.movi.end(),
                          [](const fx::Item& chunk) { return chunk.idCode() != fx::FourCC("01wb"); });
    files.push_back({"audio after the video", fx::build(late.riff())});
    files.push_back({"audio behind the video", audioBehind()});
    files.push_back({"subtitles behind the video time", subtitlesBehind()});
    files.push_back({"audio ending early", audioEndingEarly()});
    // Ids an index entry or a 'movi' chunk may be given: not a stream id, a
    // track without a stream, the type first, another case, a type only one
    // of the tests counts, two types, a code no test times.
    const char* ids[] = {"JUNK", "09wb", "wb01", "00DC", "dc00", "01dc", "00db", "-1wb", "wbsb", "sbdc", "01tx"};
    auto problemOf = [&](const std::vector<uint8_t>& bytes) { return compareRows(file, bytes); };
    sweepSamples(files, problemOf, [&](const zkvharness::Sample& s, const std::vector<zkvharness::Span>& spans, auto check) {
        check(s.bytes, "as written");
        const zkvharness::Span* lastChunk = nullptr;  // of the 'movi' list walked so far
        for (const zkvharness::Span& span : spans) {
            zkvharness::eachCutAt(s.bytes, span, check);
            const uint32_t size = zkvharness::le32At(s.bytes, span.idPos + 4);
            zkvharness::eachSizeOf(s.bytes, span, {0u, size - 1, size + 16, 0xFFFFFFFFu}, check);
            if (span.id == "idx1") {
                const uint64_t entries = (std::min<uint64_t>(span.end, s.bytes.size()) - span.dataPos) / 16;
                if (entries == 0) continue;
                // One entry's id changed: the first, one inside, one among
                // the last ten (which the audio lead check leaves out), the last.
                for (uint64_t k : {uint64_t{0}, entries / 2, entries - std::min<uint64_t>(entries, 5), entries - 1})
                    for (const char* id : ids) {
                        std::vector<uint8_t> bytes = s.bytes;
                        setId(bytes, span.dataPos + 16 * k, id);
                        check(bytes, "entry " + std::to_string(k) + " id " + id);
                    }
                // One entry's chunk offset or length changed: the index values
                // test compares them with the 'movi' chunks.
                for (uint64_t k : {uint64_t{0}, entries / 2, entries - 1})
                    for (uint32_t field : {8u, 12u}) {
                        std::vector<uint8_t> bytes = s.bytes;
                        bytes[span.dataPos + 16 * k + field] ^= 2;
                        check(bytes, "entry " + std::to_string(k) + " field " + std::to_string(field));
                    }
                // More distinct ids than a census holds.
                std::vector<uint8_t> bytes = s.bytes;
                for (uint64_t k = 0; k < entries && k < 40; ++k) {
                    const char id[5] = {char('0' + k / 10), char('0' + k % 10), 'd', 'c', 0};
                    setId(bytes, span.dataPos + 16 * k, id);
                }
                check(bytes, "forty ids");
                // An index claiming one entry more than the file holds, behind a
                // 'movi' list whose last chunk is not a stream chunk: the entries
                // past the file repeat the index's last id, not the list's.
                if (lastChunk) {
                    bytes = s.bytes;
                    const uint32_t more = size + 16;
                    for (int i = 0; i < 4; ++i) bytes[span.idPos + 4 + i] = static_cast<uint8_t>(more >> (8 * i));
                    setId(bytes, lastChunk->idPos, "JUNK");
                    check(bytes, "index past the file, last chunk JUNK");
                }
            } else if (!span.container && span.id.size() == 4 && (span.id.substr(2) == "dc" || span.id.substr(2) == "wb")) {
                lastChunk = &span;
                // A 'movi' chunk's id changed.
                for (const char* id : ids) {
                    std::vector<uint8_t> bytes = s.bytes;
                    setId(bytes, span.idPos, id);
                    check(bytes, "chunk at " + std::to_string(span.idPos) + " id " + id);
                }
            }
        }
    });
}
