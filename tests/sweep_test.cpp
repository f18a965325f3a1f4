// Truncation and mutation sweeps: every prefix of a few representative files
// (every byte for the small ones; every item boundary and a sample of bytes
// for the large ones), and deterministic single-byte and size-field
// mutations. Each variant gets a whole check with a Vetter of its own: no
// crash, a status of 0-2 from Initialize, and after a good parse a check that
// completes with well-formed reports; each prefix also gets a run of every
// row, which a whole check of a cut file no longer reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "fuzz/CheckHarness.h"
#include "fuzz/SampleFiles.h"

namespace {

using zkvharness::Sample;
using zkvharness::Span;

// Files up to this size are cut at every byte.
const size_t SMALL_FILE = 16 * 1024;
// Cut points and mutated positions sampled evenly from larger files.
const size_t SAMPLED_POSITIONS = 400;
// Items whose size fields are mutated (all containers and headers, then a
// sample of the others), and those whose id and size bytes are mutated.
const size_t SIZE_MUTATED_SPANS = 160;
const size_t BYTE_MUTATED_SPANS = 64;

std::vector<Sample> sweepFiles() {
    std::vector<Sample> files = zkvharness::fixtureSamples();
    for (Sample& s : zkvharness::realSamples(testDataPath(""))) files.push_back(std::move(s));
    return files;
}

const std::vector<Sample>& allFiles() {
    static const std::vector<Sample> files = sweepFiles();
    return files;
}

std::vector<std::string> fileNames() {
    std::vector<std::string> names;
    for (const Sample& s : allFiles()) names.push_back(s.name);
    return names;
}

const Sample& fileNamed(const std::string& name) {
    for (const Sample& s : allFiles())
        if (s.name == name) return s;
    throw std::out_of_range(name);
}

// Runs one variant and keeps the first few failures for the report.
class Sweep {
public:
    // everyRow: also every row on its own over the variant's tree.
    void run(const std::vector<uint8_t>& bytes, const std::string& what, bool everyRow = false) {
        ++runs_;
        if (!file_.assign(bytes)) {
            fail(what, "could not write the input");
            return;
        }
        zkvharness::CheckOutcome outcome = zkvharness::checkFile(file_.path());
        if (outcome.problem.empty() && everyRow && outcome.status == 0)
            outcome = zkvharness::checkEveryRow(file_.path());
        if (!outcome.problem.empty()) fail(what, outcome.problem);
    }
    void expectClean() const {
        EXPECT_GT(runs_, 0u);
        EXPECT_EQ(failures_.size(), 0u) << summary();
    }

private:
    void fail(const std::string& what, const std::string& problem) {
        if (failures_.size() < 10) failures_.push_back(what + ": " + problem);
        ++failed_;
    }
    std::string summary() const {
        std::string s = std::to_string(failed_) + " of " + std::to_string(runs_) + " variants failed:";
        for (const std::string& f : failures_) s += "\n  " + f;
        return s;
    }
    zkvharness::MemFile file_;
    std::vector<std::string> failures_;
    size_t runs_ = 0;
    size_t failed_ = 0;
};

// n positions spread evenly over [0, size).
std::vector<uint64_t> evenPositions(uint64_t size, size_t n) {
    std::vector<uint64_t> out;
    if (size == 0) return out;
    for (size_t i = 0; i < n; ++i) out.push_back(size * i / n);
    return out;
}

// The items whose size fields are mutated: every container and every header
// chunk, then data chunks and index entries sampled evenly.
std::vector<Span> sampledSpans(const std::vector<uint8_t>& bytes, size_t wanted) {
    std::vector<Span> all = zkvharness::chunkSpans(bytes);
    std::vector<Span> chosen, rest;
    for (const Span& s : all) (s.container || s.id.compare(0, 2, "st") == 0 || s.id == "avih" ? chosen : rest).push_back(s);
    size_t room = wanted > chosen.size() ? wanted - chosen.size() : 0;
    for (uint64_t i : evenPositions(rest.size(), std::min(room, rest.size()))) chosen.push_back(rest[i]);
    return chosen;
}

std::string hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

class FileSweep : public ::testing::TestWithParam<std::string> {
protected:
    const std::vector<uint8_t>& bytes() const { return fileNamed(GetParam()).bytes; }
};

TEST_P(FileSweep, EveryPrefixChecksCleanly) {
    const std::vector<uint8_t>& b = bytes();
    std::set<uint64_t> cuts;
    if (b.size() <= SMALL_FILE) {
        for (uint64_t n = 0; n <= b.size(); ++n) cuts.insert(n);
    } else {
        for (const Span& s : zkvharness::chunkSpans(b))
            for (uint64_t at : {s.idPos, s.idPos + 4, s.dataPos, s.dataPos + 4, s.end})
                for (uint64_t n : {at - 1, at, at + 1})
                    if (n <= b.size()) cuts.insert(n);
        for (uint64_t n : evenPositions(b.size(), SAMPLED_POSITIONS)) cuts.insert(n);
        cuts.insert(b.size());
    }
    Sweep sweep;
    // A whole check of a cut file stops at the file size row: every row runs
    // on the cut tree as well.
    for (uint64_t n : cuts)
        sweep.run(std::vector<uint8_t>(b.begin(), b.begin() + n), "prefix " + std::to_string(n), true);
    sweep.expectClean();
}

TEST_P(FileSweep, SingleByteMutationsCheckCleanly) {
    const std::vector<uint8_t>& b = bytes();
    // Every id and size byte of the items near the top of the file, and a
    // sample of positions over the whole file; each changed four ways.
    std::set<uint64_t> positions;
    std::vector<Span> spans = sampledSpans(b, BYTE_MUTATED_SPANS);
    for (const Span& s : spans)
        for (uint64_t i = s.idPos; i < s.dataPos + (s.container ? 4 : 0) && i < b.size(); ++i) positions.insert(i);
    for (uint64_t p : evenPositions(b.size(), std::min<size_t>(b.size(), SAMPLED_POSITIONS))) positions.insert(p);
    const std::function<uint8_t(uint8_t)> changes[] = {
        [](uint8_t) { return uint8_t{0x00}; },
        [](uint8_t) { return uint8_t{0xFF}; },
        [](uint8_t v) { return static_cast<uint8_t>(v ^ 0x01); },
        [](uint8_t v) { return static_cast<uint8_t>(v ^ 0x80); },
    };
    Sweep sweep;
    std::vector<uint8_t> m = b;
    for (uint64_t p : positions) {
        for (const auto& change : changes) {
            uint8_t was = m[p];
            m[p] = change(was);
            if (m[p] != was) sweep.run(m, "byte " + std::to_string(p) + " = " + hex(m[p]));
            m[p] = was;
        }
    }
    sweep.expectClean();
}

TEST_P(FileSweep, SizeFieldMutationsCheckCleanly) {
    const std::vector<uint8_t>& b = bytes();
    Sweep sweep;
    std::vector<uint8_t> m = b;
    for (const Span& s : sampledSpans(b, SIZE_MUTATED_SPANS)) {
        const uint64_t sizePos = s.idPos + 4;
        const uint32_t was = zkvharness::le32At(b, sizePos);
        const uint64_t toParentEnd = s.parentEnd > s.dataPos ? s.parentEnd - s.dataPos : 0;
        const uint64_t toFileEnd = b.size() - s.dataPos;
        const uint64_t values[] = {0, 1, 3, was | 1u, static_cast<uint64_t>(was) + 1, static_cast<uint64_t>(was) - 1,
                                   0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, toParentEnd + 1, toParentEnd + 0x1000,
                                   toFileEnd + 1, toFileEnd + 0x100000};
        for (uint64_t v64 : values) {
            uint32_t v = static_cast<uint32_t>(v64);
            if (v == was) continue;
            for (int i = 0; i < 4; ++i) m[sizePos + i] = static_cast<uint8_t>(v >> (8 * i));
            sweep.run(m, s.id + " at " + std::to_string(s.idPos) + " size " + hex(v));
        }
        for (int i = 0; i < 4; ++i) m[sizePos + i] = b[sizePos + i];
    }
    sweep.expectClean();
}

INSTANTIATE_TEST_SUITE_P(Files, FileSweep, ::testing::ValuesIn(fileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The sample set is what the sweeps are worth: make sure it is all there.
TEST(SweepFiles, FixturesParseAndRealFilesArePresent) {
    size_t real = 0;
    for (const Sample& s : allFiles()) {
        zkvharness::MemFile file;
        ASSERT_TRUE(file.assign(s.bytes));
        EXPECT_EQ(zkvharness::checkFile(file.path()).status, 0) << s.name;
        if (s.name.size() > 4 && s.name.compare(s.name.size() - 4, 4, ".avi") == 0) ++real;
    }
    EXPECT_GE(real, 1u);
}

}  // namespace
