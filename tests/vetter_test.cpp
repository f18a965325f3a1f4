/*
 * Checks the Vetter class in two ways: some tests feed onTestProgress hand-made records, while
 * others write small files to disk and run Initialize, PerformCheck and PassCheck on them. The
 * found-errors flag, the record list, the finished-test count and the file name are shared by all
 * Vetter objects, so the fixture resets them around its tests. ProgressSpy notes what the progress
 * callback receives, including how many records were stored at that moment. The ResultList test
 * stands apart and checks that records and lists are copied by value.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "TestPaths.h"
#include "engine/VetterImpl.h"
#include "engine/ZKVTestObject.h"
#include "fixture/Title.h"
#include "zkvcheck/Vetter.h"

namespace {

// The temporary stream is closed at the end of its statement, so the bytes are on disk before the
// path is returned. The path is widened one char at a time, which suits plain ASCII paths.
std::wstring writeBytes(const std::string& name, const std::string& bytes) {
    std::string path = scratchPath(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::wstring(path.begin(), path.end());
}

// Least significant byte first, as RIFF sizes are stored: 4 becomes 04 00 00 00. In emptyTitle
// that 4 covers just the "AVI " form type that follows the size.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The smallest file the parser accepts: an empty title RIFF.
std::string emptyTitle() { return "RIFF" + le32(4) + "AVI "; }

// Test name and message are fixed, since the callers vary only what decides blocking: the level
// (1000 for an error, 1001 for a warning) and the code.
ZKVError record(int level, int code) {
    ZKVError e;
    e.setTestName(L"t");
    e.setLevel(level);
    e.setMessage(L"m");
    e.setCode(code);
    return e;
}

// The callback is registered as a plain function pointer without a context argument, so what it
// records and what it returns must be static.
struct ProgressSpy {
    static std::vector<std::tuple<std::wstring, int, int, size_t>> calls;
    static int result;
    static int callback(const wchar_t* name, int finished, int total) {
        // The fourth value is the size of the shared record list during the call. It lets a test
        // tell whether a batch is stored before or after the host is told.
        calls.emplace_back(name, finished, total, Vetter::GetErrors().GetErrors().size());
        return result;
    }
};
std::vector<std::tuple<std::wstring, int, int, size_t>> ProgressSpy::calls;
int ProgressSpy::result = 0;

class VetterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Destroying a Vetter is what clears the shared state, so a throwaway object gives the
        // test a clean start even if an earlier test left records or a raised flag.
        delete new Vetter();
        ProgressSpy::calls.clear();
        ProgressSpy::result = 0;
    }
    // The registered callback survives the destruction of a Vetter, so it has to be removed by
    // hand or it would still be called in later tests.
    void TearDown() override {
        Vetter v;
        v.SetProgressCallback(nullptr);
    }
};

}  // namespace

TEST_F(VetterTest, InitializeStatuses) {
    struct Case { const char* name; std::string bytes; Vetter::VetterError status; };
    // "ab" is too short for the 8-byte header of another chunk. The LIST chunk is well formed but
    // may not stand at top level, whereas a JUNK chunk ahead of the RIFF is accepted by Initialize
    // in a later test.
    const Case cases[] = {
        {"empty.zkv", "", Vetter::VETTER_FILE_ERROR},
        {"title.zkv", emptyTitle(), Vetter::VETTER_OK},
        {"stray.zkv", emptyTitle() + "ab", Vetter::VETTER_PARSE_ERROR},
        {"list.zkv", "LIST" + le32(4) + "hdrl", Vetter::VETTER_PARSE_ERROR},
    };
    for (const Case& c : cases) {
        // A new object for each case, because a failed Initialize can leave an earlier successful
        // one in force, as the next test shows.
        Vetter v;
        std::wstring path = writeBytes(c.name, c.bytes);
        EXPECT_EQ(v.Initialize(path.c_str()), c.status) << c.name;
        // Only an initialized object can run a check.
        EXPECT_EQ(v.PerformCheck(), c.status == Vetter::VETTER_OK ? Vetter::VETTER_OK : Vetter::VETTER_NOT_INITIALIZED)
            << c.name;
    }
}

TEST_F(VetterTest, CurrentFileNameFollowsInitialize) {
    Vetter v;
    std::wstring good = writeBytes("named.zkv", emptyTitle());
    ASSERT_EQ(v.Initialize(good.c_str()), Vetter::VETTER_OK);
    EXPECT_EQ(vetterState().fileName, good);
    // A missing path changes nothing...
    EXPECT_EQ(v.Initialize(L"/nonexistent/zkvcheck/file.zkv"), Vetter::VETTER_FILE_ERROR);
    EXPECT_EQ(vetterState().fileName, good);
    // The object still holds the good file after the failed call, so the check runs on that one.
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // ...an existing empty file becomes the current name and leaves the object uninitialized.
    std::wstring empty = writeBytes("empty2.zkv", "");
    // The status is the same as for the missing path, yet this time the earlier file is dropped. A
    // caller can't tell from VETTER_FILE_ERROR alone whether the object is still usable.
    EXPECT_EQ(v.Initialize(empty.c_str()), Vetter::VETTER_FILE_ERROR);
    EXPECT_EQ(vetterState().fileName, empty);
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_NOT_INITIALIZED);
}

TEST_F(VetterTest, FreshVetterPassesAndUninitializeSucceeds) {
    Vetter v;
    // PassCheck says that no blocking error has been found, not that a check has run, so it is
    // true here.
    EXPECT_TRUE(v.PassCheck());
    EXPECT_TRUE(v.Uninitialize());
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_NOT_INITIALIZED);
    EXPECT_EQ(fnQuillet(), 42);
    EXPECT_EQ(nQuillet, 0);
}

TEST_F(VetterTest, ProgressCountsRecordsAndRaisesTheFlag) {
    Vetter v;
    v.SetProgressCallback(ProgressSpy::callback);
    // No Initialize is called in this test, so the name handed to the callback is put in place
    // directly.
    vetterState().fileName = L"file.zkv";
    std::vector<ZKVError*> batch;
    ZKVError warning = record(1001, 20001), error = record(1000, 20002);
    batch.push_back(&warning);
    batch.push_back(nullptr);
    EXPECT_EQ(onTestProgress(batch, false, nullptr), 0);  // before a test: nothing
    EXPECT_TRUE(ProgressSpy::calls.empty());
    EXPECT_EQ(onTestProgress(batch, true, nullptr), 0);
    EXPECT_FALSE(Vetter::GetFoundErrors());
    batch.push_back(&error);
    // The callback's result must come back unchanged from onTestProgress, which is how a host can
    // ask for a stop.
    ProgressSpy::result = -7;
    EXPECT_EQ(onTestProgress(batch, true, nullptr), -7);
    EXPECT_TRUE(Vetter::GetFoundErrors());
    EXPECT_FALSE(v.PassCheck());
    ASSERT_EQ(ProgressSpy::calls.size(), 2u);
    // The host sees the count and the total, and not yet the records of the test just finished.
    EXPECT_EQ(ProgressSpy::calls[0], std::make_tuple(std::wstring(L"file.zkv"), 1, 34, size_t(0)));
    EXPECT_EQ(ProgressSpy::calls[1], std::make_tuple(std::wstring(L"file.zkv"), 2, 34, size_t(1)));
    // One warning from the second call plus a warning and an error from the third make 3. Null
    // entries are skipped, and the call made before a test stored nothing.
    EXPECT_EQ(Vetter::GetErrors().GetErrors().size(), 3u);
}

TEST_F(VetterTest, ExemptCodesDoNotBlock) {
    struct Case { int code; bool blocks; };
    // Both sides of each edge: errors with codes 47000 to 47999 and 51000 to 59999 don't raise the
    // flag, while their outer neighbours do.
    const Case cases[] = {{46999, true}, {47000, false}, {47999, false}, {48000, true},
                          {50999, true}, {51000, false}, {59999, false}, {60000, true}, {-2, true}};
    for (const Case& c : cases) {
        // Clears the shared flag, so that the true left by 46999 can't be mistaken for the result
        // of 47000.
        delete new Vetter();
        ZKVError e = record(1000, c.code);
        std::vector<ZKVError*> batch{&e};
        onTestProgress(batch, true, nullptr);
        EXPECT_EQ(Vetter::GetFoundErrors(), c.blocks) << c.code;
    }
}

TEST_F(VetterTest, DestroyingAnyVetterResetsTheSharedState) {
    auto first = std::make_unique<Vetter>();
    auto second = std::make_unique<Vetter>();
    first->SetProgressCallback(ProgressSpy::callback);
    ZKVError e = record(1000, 1);
    std::vector<ZKVError*> batch{&e};
    onTestProgress(batch, true, nullptr);
    std::wstring path = writeBytes("shared.zkv", emptyTitle());
    ASSERT_EQ(second->Initialize(path.c_str()), Vetter::VETTER_OK);
    // Shared by both objects.
    EXPECT_FALSE(first->PassCheck());
    EXPECT_EQ(vetterState().finishedTests, 1);
    // The callback was set through first and the file opened through second, yet removing second
    // also wipes what first reports.
    second.reset();
    EXPECT_TRUE(first->PassCheck());
    EXPECT_TRUE(Vetter::GetErrors().GetErrors().empty());
    EXPECT_EQ(vetterState().finishedTests, 0);
    EXPECT_TRUE(vetterState().fileName.empty());
    // The progress callback stays registered.
    onTestProgress(batch, true, nullptr);
    ASSERT_EQ(ProgressSpy::calls.size(), 2u);
    // The finished count started over, so the second call reports 1 and not 2.
    EXPECT_EQ(std::get<1>(ProgressSpy::calls[1]), 1);
}

TEST(ResultList, RecordsAreValues) {
    ZKVError fresh;
    EXPECT_EQ(fresh.getCode(), -1);
    EXPECT_TRUE(fresh.getMessage().empty());
    EXPECT_TRUE(fresh.getTestName().empty());

    VetterErrorList list;
    EXPECT_TRUE(list.GetErrors().empty());
    list.CleanUpErrors();
    ZKVError a = record(1000, 1), b = record(1001, 2), c = record(1002, 3);
    list.AddError(a);
    list.AddError(b);
    list.AddError(c);
    // AddError stored its own copy, so this change must not show up in the list.
    a.setMessage(L"changed later");
    auto got = list.GetErrors();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].getMessage(), L"m");
    EXPECT_EQ(got[1].getCode(), 2);
    EXPECT_EQ(got[2].getLevel(), 1002);

    VetterErrorList copy(list);
    list.CleanUpErrors();
    EXPECT_TRUE(list.GetErrors().empty());
    EXPECT_EQ(copy.GetErrors().size(), 3u);
    list.AddError(b);
    EXPECT_EQ(list.GetErrors().size(), 1u);
    // Self-assignment must not empty the list before copying from it.
    copy = copy;
    EXPECT_EQ(copy.GetErrors().size(), 3u);
    // Replaces the single record in list with the three from copy. Clearing copy afterwards must
    // leave them alone.
    list = copy;
    copy.CleanUpErrors();
    EXPECT_EQ(list.GetErrors().size(), 3u);
}

namespace {

// Counts the rows that really yield a test: a row may have no factory, or its factory may return
// null. The caller owns the object made, and deleting null does nothing.
int builtRows() {
    int n = 0;
    for (const TestTableEntry& row : TestTable) {
        ZKVTestObject* t = row.factory ? row.factory() : nullptr;
        if (t) ++n;
        delete t;
    }
    return n;
}

// A complete title that passes every test of a check.
std::wstring validTitleFile(const std::string& name) {
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    std::string path = fx::writeFile(fx::build(fx::title(spec).riff()), name);
    return std::wstring(path.begin(), path.end());
}

// Test names of the "Test executing" records, in order.
std::vector<std::wstring> testsExecuted() {
    // Relies on one "Test executing" record per started test, carrying that test's name.
    std::vector<std::wstring> names;
    for (const ZKVError& e : Vetter::GetErrors().GetErrors())
        if (e.getMessage() == L"Test executing") names.push_back(e.getTestName());
    return names;
}

}  // namespace

TEST_F(VetterTest, FullCheckReportsProgressAfterEveryTest) {
    const int rows = builtRows();
    ASSERT_GT(rows, 3);
    // The second round shows that the Vetter destroyed at the end of the first left no count or
    // records behind. The spy's list isn't part of that state, so it is cleared separately.
    for (int round = 0; round < 2; ++round) {
        ProgressSpy::calls.clear();
        Vetter v;
        v.SetProgressCallback(ProgressSpy::callback);
        std::wstring path = validTitleFile("progress.zkv");
        ASSERT_EQ(v.Initialize(path.c_str()), Vetter::VETTER_OK);
        ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
        EXPECT_TRUE(v.PassCheck());
        // Counts start at 1 again on a new Vetter; the total is the table's size.
        ASSERT_EQ(ProgressSpy::calls.size(), static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            EXPECT_EQ(std::get<0>(ProgressSpy::calls[i]), path);
            EXPECT_EQ(std::get<1>(ProgressSpy::calls[i]), i + 1);
            EXPECT_EQ(std::get<2>(ProgressSpy::calls[i]), 34);
        }
        // Every test ran in table order, each once.
        std::vector<std::wstring> expected;
        // Rows are built again to learn which ones yield a test; the others must be absent from
        // the executed names.
        for (const TestTableEntry& row : TestTable) {
            ZKVTestObject* t = row.factory ? row.factory() : nullptr;
            if (t) expected.push_back(row.title);
            delete t;
        }
        EXPECT_EQ(testsExecuted(), expected);
    }
}

TEST_F(VetterTest, ProgressCallbackCanStopTheCheck) {
    ProgressSpy::result = 0;
    Vetter v;
    // A non-zero result after the third test ends the run. PerformCheck still returns VETTER_OK,
    // so stopping early isn't reported as a failure.
    v.SetProgressCallback([](const wchar_t*, int finished, int) { return finished == 3 ? -1 : 0; });
    std::wstring path = validTitleFile("stop3.zkv");
    ASSERT_EQ(v.Initialize(path.c_str()), Vetter::VETTER_OK);
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // Three tests ran, and the records of all three were kept.
    EXPECT_EQ(testsExecuted().size(), 3u);
    // Records are stored after the callback has returned, so this proves that the stop request
    // doesn't lose those of the third test.
    size_t passed = 0;
    for (const ZKVError& e : Vetter::GetErrors().GetErrors()) passed += e.getMessage() == L"Test Passed";
    EXPECT_EQ(passed, 3u);
}

TEST_F(VetterTest, SecondCheckOnOneVetterRunsTheFirstSetAgain) {
    const size_t rows = static_cast<size_t>(builtRows());
    Vetter v;
    std::wstring path = validTitleFile("twice.zkv");
    ASSERT_EQ(v.Initialize(path.c_str()), Vetter::VETTER_OK);
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // Nothing is cleared between the calls: with 10 rows the first check adds 10 executions and
    // the second 20, giving 30.
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // The tester holds both sets and runs all of them the second time.
    EXPECT_EQ(testsExecuted().size(), rows + 2 * rows);
}

TEST_F(VetterTest, ErrorInTheFirstTestStopsTheRun) {
    Vetter v;
    int calls = 0;
    // A lambda that captures can't become a function pointer, so the local counter is reached
    // through a static pointer.
    static int* counter;
    counter = &calls;
    // The comma expression counts the call and returns 0, so the callback itself never asks for a
    // stop and the run can end only because of the error.
    v.SetProgressCallback([](const wchar_t*, int, int) { return ++*counter, 0; });
    fx::TitleSpec spec;
    std::string path = fx::writeFile(fx::build({fx::junk(8), fx::title(spec).riff()}), "junkfirst.zkv");
    ASSERT_EQ(v.Initialize(std::wstring(path.begin(), path.end()).c_str()), Vetter::VETTER_OK);
    // VETTER_OK means that the check could run; the verdict on the file comes from PassCheck.
    ASSERT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(v.PassCheck());
}
