// Allocation failures: every allocation of Initialize and of PerformCheck is
// made to fail in turn, and each time nothing may stay behind once the Vetter
// is gone: no memory and no open file. In a second mode every allocation
// from the n-th on fails, as when memory has run out for good: then also
// what runs while an exception unwinds (destructors, error paths) finds no
// memory, and must need none.
//
// This program replaces the global operator new and delete with counting
// versions that can be told to fail the n-th allocation from now (and, in
// the second mode, every one after it); that is why these tests run in a
// program of their own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "fixture/Fixture.h"
#include "fixture/MenuFile.h"
#include "fixture/MenuWriter.h"
#include "fixture/MetaDataWriter.h"
#include "fixture/Title.h"
#include "fixture/ValidFile.h"
#include "TestPaths.h"
#include "checks/ContainerWalks.h"
#include "engine/ZKVTestObject.h"
#include "menu/MetaDataReader.h"
#include "zkvcheck/Vetter.h"

namespace {

std::atomic<long long> g_countdown{-1};  // allocations that still succeed; -1: none fails
std::atomic<bool> g_failed{false};       // whether the armed failure happened
std::atomic<long long> g_live{0};        // allocations not freed yet
std::atomic<bool> g_failForGood{false};  // once one fails, all later ones fail too

// How the armed failure goes on.
enum class Mode { OneFailure, AllFromThenOn };
std::atomic<long long> g_liveBytes{0};   // their usable bytes
std::atomic<long long> g_peakBytes{0};   // the most g_liveBytes reached since resetPeak()

void* allocate(std::size_t n) {
    long long left = g_countdown.load();
    if (left == 0) {
        // One failure, then allocations succeed again (or, failing for
        // good, stay at 0 until disarmed).
        if (!g_failForGood) g_countdown = -1;
        g_failed = true;
        throw std::bad_alloc();
    }
    if (left > 0) g_countdown = left - 1;
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    ++g_live;
    const long long bytes = g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    if (bytes > g_peakBytes.load()) g_peakBytes = bytes;
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    --g_live;
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

// Starts measuring the peak from the bytes live now.
void resetPeak() { g_peakBytes = g_liveBytes.load(); }

// Makes the allocation after `succeeding` more ones fail (and, in the
// second mode, every one after it).
void arm(long long succeeding, Mode mode) {
    g_failed = false;
    g_failForGood = mode == Mode::AllFromThenOn;
    g_countdown = succeeding;
}

// Stops injecting; whether the failure happened.
bool disarm() {
    g_countdown = -1;
    return g_failed.load();
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

std::wstring written(const fx::ByteVec& bytes, const std::string& name) {
    std::string path = fx::writeFile(bytes, name);
    return std::wstring(path.begin(), path.end());
}

// A file that passes every row.
std::wstring validFile() { return written(fx::validFile(), "alloc-failure.zkv"); }

// A file with a menu that passes every row, and the same whose menu the
// menu model test finds invalid (a menu type that names no kind of menu).
std::wstring menuFile(bool valid) {
    fx::MenuFile file = fx::validMenuFile();
    if (!valid) file.menu(0).find("mainMenu")->set("menuType", fx::text(L"Chapter"));
    return written(file.assemble().bytes, valid ? "alloc-menu.zkv" : "alloc-menu-invalid.zkv");
}

// A file the parse accepts with an unexpected item in each container that
// goes on after one: each becomes an unknown node with its message.
std::wstring oddItemsFile() {
    fx::Item title = fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::list("strl", {fx::strh(fx::videoStreamHeader()),
                                                                                         fx::chunk("abcd", fx::ByteVec(4))})}),
                                       fx::list("zzzz", {}), fx::chunk("abcd", fx::ByteVec(4)), fx::list("movi", {}),
                                       fx::idx1(fx::IndexEntries{})});
    fx::Item menu = fx::menuRiff({fx::chunk("abcd", fx::ByteVec(4))});
    return written(fx::build({title, menu, fx::riff("XXXX", {})}), "alloc-failure-odd.zkv");
}

struct Outcome {
    long long allocations = 0;  // left behind once the Vetter is gone
    int descriptors = 0;        // left open
    bool verdictOk = true;      // what judge said of the Vetter's state
};

// Runs step on a fresh Vetter (prepared by setup) with the allocation after
// `succeeding` ones failing, then asks judge(vetter, failed) whether the
// Vetter's state is right; whether the failure happened. Nothing that may
// allocate (an assertion) runs while the allocations are counted.
template <class Setup, class Step, class Judge>
bool runFailing(long long succeeding, Mode mode, Setup setup, Step step, Judge judge, Outcome& out) {
    const long long liveBefore = g_live.load();
    const int fdsBefore = openDescriptors();
    bool failed;
    {
        Vetter vetter;
        setup(vetter);
        arm(succeeding, mode);
        try {
            step(vetter);
        } catch (const std::bad_alloc&) {
        }
        failed = disarm();
        out.verdictOk = judge(vetter, failed);
    }
    out.allocations = g_live.load() - liveBefore;
    out.descriptors = openDescriptors() - fdsBefore;
    return failed;
}

// Fails each allocation of step in turn (in each mode), up to the first run
// in which none failed; every run must leave nothing behind.
template <class Setup, class Step, class Judge>
void failEachAllocationIn(Mode mode, Setup setup, Step step, Judge judge) {
    // A first run without failures sizes what lives for the whole process
    // (the shared result list, the current file name).
    {
        Vetter vetter;
        setup(vetter);
        step(vetter);
        EXPECT_TRUE(judge(vetter, false));
    }
    long long runs = 0;
    for (long long k = 0;; ++k) {
        Outcome out;
        bool failed = runFailing(k, mode, setup, step, judge, out);
        EXPECT_EQ(out.allocations, 0) << "allocation " << k << " failed";
        EXPECT_EQ(out.descriptors, 0) << "allocation " << k << " failed";
        EXPECT_TRUE(out.verdictOk) << "allocation " << k << (failed ? " failed" : ": none failed");
        if (!failed) break;
        ++runs;
    }
    EXPECT_GT(runs, 10);
}

template <class Setup, class Step, class Judge>
void failEachAllocation(Setup setup, Step step, Judge judge) {
    for (Mode mode : {Mode::OneFailure, Mode::AllFromThenOn}) {
        SCOPED_TRACE(mode == Mode::OneFailure ? "one failure" : "all from then on");
        failEachAllocationIn(mode, setup, step, judge);
    }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

TEST(AllocationFailure, InitializeLeavesNothingBehind) {
    for (const std::wstring& path : {validFile(), oddItemsFile(), menuFile(true)}) {
        // Both files are accepted when memory does not run out; when it does,
        // Initialize answers with a status and throws nothing.
        Vetter::VetterError status = Vetter::VETTER_OK;
        bool threw = false;
        failEachAllocation(
            [&](Vetter&) {
                status = Vetter::VETTER_NOT_INITIALIZED;
                threw = false;
            },
            [&](Vetter& v) {
                try {
                    status = v.Initialize(path.c_str());
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
            },
            [&](Vetter&, bool failed) { return !threw && (failed || status == Vetter::VETTER_OK); });
    }
}

TEST(AllocationFailure, PerformCheckLeavesNothingBehind) {
    struct Case {
        std::wstring path;
        bool passes;
    };
    // A file that passes; the same with one finding (a main header declaring
    // one stream too many), which only one row makes; and a sample that
    // fails at its audio length with a warning on the way.
    const std::wstring oneFinding =
        written(fx::validFile([](fx::Title& t) { t.avih.dwStreams += 1; }), "alloc-failure-streams.zkv");
    const std::string sample = testDataPath("xvid-ac3.avi");
    // Titles with metadata: version 1.0, version 2.0, and version 2.0 with
    // one finding (a typed value whose data packet offset names no packet).
    auto withMeta = [](fx::Item meta, const std::string& name) {
        return written(fx::build({fx::title(fx::TitleSpec()).riff(), meta}), name);
    };
    auto graphFile = [&](uint32_t valueOffset, const std::string& name) {
        fx::DataChunk data;
        uint32_t root = data.add(fx::uriPacket(""));
        data.add(fx::valuePacket("A Long Journey"));
        fx::GraphChunk graph;
        graph.add(fx::arc(fx::dataRef(root, 1), 0x2000, fx::blank(5)));
        graph.add(fx::arc(fx::blank(5), 0x2004, fx::typedValue(0xF000, valueOffset, 7)));
        return withMeta(fx::metaRiffV2(graph.write(), data.write()), name);
    };
    const Case cases[] = {{validFile(), true},
                          {oneFinding, false},
                          {std::wstring(sample.begin(), sample.end()), false},
                          {withMeta(fx::metaRiffV1(fx::rdfPayload(fx::sampleValues()).write()), "alloc-v1.zkv"), true},
                          {graphFile(26, "alloc-v2.zkv"), true},
                          {graphFile(27, "alloc-v2-finding.zkv"), false},
                          {menuFile(true), true},
                          {menuFile(false), false}};
    for (const Case& c : cases) {
        // Running out of memory never lets the failing file pass (a row not
        // run, a finding not counted); the valid file passes when nothing
        // failed, and may pass when the check got by without the memory.
        failEachAllocation([&](Vetter& v) { ASSERT_EQ(v.Initialize(c.path.c_str()), Vetter::VETTER_OK); },
                           [](Vetter& v) { v.PerformCheck(); },
                           [&](Vetter& v, bool failed) { return c.passes ? failed || v.PassCheck() : !v.PassCheck(); });
    }
}

TEST(AllocationFailure, FindingsPastARecordCapAllocateNothing) {
    // Once a cap of one code has made its notice, every further finding it
    // drops, and writing the final count when the log ends, takes no memory:
    // any allocation from here on fails.
    struct Probe : ZKVTestObject {
        int runTest(ZKVObject*, std::vector<ZKVError*>&) override { return ERROR_LEVEL_INFORMATION; }
    } test;
    test.setName(L"T");
    std::vector<ZKVError*> results;
    bool failed;
    {
        TestLog log(test, results);
        for (uint32_t i = 0; i < TestLog::MAX_RECORDS_PER_CODE; ++i)
            log.addCapped(nullptr, nullptr, ERROR_LEVEL_WARNING, 40001, L"kept");
        EXPECT_FALSE(log.addCapped(nullptr, nullptr, ERROR_LEVEL_WARNING, 40001, L"dropped"));  // the notice
        arm(0, Mode::AllFromThenOn);
        for (int i = 0; i < 100000; ++i) log.dropIfCapped(40001, nullptr, ERROR_LEVEL_WARNING);
        log.countDropped(40001, nullptr, ERROR_LEVEL_WARNING, 1000000000000ull);
        failed = g_failed.load();
    }
    EXPECT_FALSE(disarm());
    EXPECT_FALSE(failed);
    ASSERT_EQ(results.size(), TestLog::MAX_RECORDS_PER_CODE + 1);
    EXPECT_EQ(results.back()->getMessage(),
              L"1000000100001 further findings of this code were not recorded for this RIFF, list or chunk");
    EXPECT_EQ(results.back()->getLevel(), ERROR_LEVEL_WARNING);
    for (ZKVError* r : results) delete r;
}

TEST(AllocationFailure, GraphPrintFailureIsReportedOnStandardError) {
    // A version-2.0 graph that the metadata test prints; when printing runs
    // out of memory the one line "ERROR CRASHED!!!" goes to standard error,
    // never to standard output (where a host may write its own report).
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    uint32_t text = data.add(fx::valuePacket("A Long Journey"));
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x2000, fx::blank(5)));
    graph.add(fx::arc(fx::blank(5), 0x2004, fx::typedValue(0xF000, text, 7)));
    graph.add(fx::arc(fx::blank(5), 0x0001, fx::typedValue(0xF000, text, 8)));
    const std::wstring path =
        written(fx::build({fx::title(fx::TitleSpec()).riff(), fx::metaRiffV2(graph.write(), data.write())}),
                "alloc-v2-print.zkv");
    const std::string crashed = "ERROR CRASHED!!!";
    int onStderr = 0;
    for (long long k = 0;; ++k) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Outcome out;
        bool failed = runFailing(
            k, Mode::OneFailure, [&](Vetter& v) { ASSERT_EQ(v.Initialize(path.c_str()), Vetter::VETTER_OK); },
            [](Vetter& v) { v.PerformCheck(); }, [](Vetter&, bool) { return true; }, out);
        const std::string stdoutText = testing::internal::GetCapturedStdout();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stdoutText.find(crashed), std::string::npos) << "allocation " << k;
        if (stderrText.find(crashed + "\n") != std::string::npos) ++onStderr;
        if (!failed) break;
    }
    EXPECT_GT(onStderr, 0);
}

TEST(AllocationFailure, StoreTextsTakeOneBufferEach) {
    // A version-1.0 payload whose title is 4 MiB of text: while the store is
    // read, its texts take one wide buffer each (4 bytes a character here),
    // not scratch buffers beside it.
    fx::MetaDataValues v = fx::sampleValues();
    v.title = std::string(4u << 20, 'T');
    const fx::ByteVec payload = fx::rdfPayload(v).write();
    MetaDataReader reader;
    const long long before = g_liveBytes.load();
    resetPeak();
    ASSERT_TRUE(reader.parse(payload.data(), payload.size()));
    const long long peak = g_peakBytes.load() - before;
    EXPECT_LE(peak, static_cast<long long>(sizeof(wchar_t) * payload.size() + (1u << 20)));
    EXPECT_EQ(reader.getTitle(L"en"), std::wstring(255, L'T'));
}
