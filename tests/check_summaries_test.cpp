// The tests that count or sum index entries by id, or take the outcome of a
// 'movi' walk, read the summaries of the check's tables (the index's census,
// the 'movi' table's "all stream chunks") instead of walking every entry.
// Here each runs on damaged files twice, with the summaries and without, and
// must make the same records both ways.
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

struct Row {
    const char* name;
    ZKVTestObject* (*create)();
};

const Row kRows[] = {
    {"index tracks", IndexTrackTest::create},      {"movi and index counts", MoviIndexCountTest::create},
    {"video length", VideoLengthTest::create},     {"audio length", AudioLengthTest::create},
    {"frame count", MainHeaderFrameCountTest::create}, {"index codes", ReverseFourCCTest::create},
    {"interleave", InterleaveTest::create},            {"index values", IndexValuesTest::create},
};

struct Record {
    int code, level;
    std::wstring message;
    bool operator==(const Record& o) const { return code == o.code && level == o.level && message == o.message; }
};

std::vector<Record> runRow(const Row& row, ZKVFileObject* root, bool summaries) {
    setTableSummaries(summaries);
    std::unique_ptr<ZKVTestObject> test(row.create());
    test->setName(L"T");
    test->setSeverity(ERROR_LEVEL_ERROR);
    std::vector<ZKVError*> results;
    const int level = test->runTest(root, results);
    root->checkCache().clear();
    setTableSummaries(true);
    std::vector<Record> out{{level, 0, L"result"}};
    for (ZKVError* e : results) {
        out.push_back({e->getCode(), e->getLevel(), e->getMessage()});
        delete e;
    }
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

}  // namespace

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
