/*
 * Runs UploadTester over scripted tests and compares the records, callback calls and run counts it
 * leaves behind. A FakeTest reports through the same ZKVTestObject code as a real test, while
 * CallbackLog notes the batches handed to the host and can break off the run at a chosen call.
 * Records gather in the tester's error list, and messages that are logged as well land on the root
 * node. The flag for found errors is process-wide, so the runner cases share a fixture that makes
 * and destroys a Vetter around them. The later cases use the test base directly, without a runner,
 * and compare the test table row by row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

#include "TestPaths.h"
#include "engine/VetterImpl.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"
#include "zkvcheck/UploadTester.h"
#include "zkvcheck/Vetter.h"

namespace {

// A test whose behaviour each case chooses.
class FakeTest : public ZKVTestObject {
public:
    explicit FakeTest(std::function<int(FakeTest&, ZKVObject*, std::vector<ZKVError*>&)> body) : body_(body) {}
    // The run is counted before the body is called, so a body that throws still counts as run. The
    // body gets this object as its first argument and can therefore report under the test's own
    // name without capturing a pointer.
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override {
        ++runs;
        return body_(*this, root, results);
    }
    int runs = 0;

private:
    std::function<int(FakeTest&, ZKVObject*, std::vector<ZKVError*>&)> body_;
};

// Reports with the keep flag set. Without it, the severity that named() sets would replace the
// passed level, and the record would turn into an error. Root may be null, in which case the
// record is stored but not logged.
int passBody(FakeTest& t, ZKVObject* root, std::vector<ZKVError*>& r) {
    t.report(root, r, t.getName(), L"Test Passed", true, ERROR_LEVEL_PASSED, -1);
    return ERROR_LEVEL_PASSED;
}

// Returns the pointer it was given, so creating, naming and adding a test fit in one expression.
// Cases that look at runs afterwards keep that pointer and read it while the tester is still
// alive.
FakeTest* named(FakeTest* t, const wchar_t* name) {
    t->setName(name);
    t->setSeverity(ERROR_LEVEL_ERROR);
    return t;
}

struct CallbackLog {
    std::vector<std::pair<bool, size_t>> calls;  // (done, records in batch)
    // Call indexes start at 0, so the default -1 matches no call and the run goes on to its end.
    int failOnCall = -1;                          // index of the call that returns -1
    // Static, so that it can be passed as a plain callback; the log travels through the user
    // pointer. That pointer must be a CallbackLog, since it is used without a null test.
    static int record(std::vector<ZKVError*>& records, bool done, void* user) {
        auto* self = static_cast<CallbackLog*>(user);
        self->calls.emplace_back(done, records.size());
        // The call has already been added, so size - 1 is its own index: with failOnCall 1, the
        // second call finds size 2 and returns -1.
        return static_cast<int>(self->calls.size()) - 1 == self->failOnCall ? -1 : 0;
    }
};


// Destroying a Vetter empties the process-wide results, so doing it before and after keeps cases
// independent of their order. The case that sets foundErrors by hand depends on this most, as a
// flag left set would stop later runs that use stopOnErrors.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override { delete new Vetter(); }
    void TearDown() override { delete new Vetter(); }
};

}  // namespace

TEST_F(RunnerTest, EmptyTesterCallsNothing) {
    UploadTester tester;
    CallbackLog log;
    tester.runTests(nullptr, CallbackLog::record, &log, true);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(tester.getErrorList().empty());
}

TEST_F(RunnerTest, EachTestIsBracketedByTwoCallbacksAndAnExecutingRecord) {
    UploadTester tester;
    tester.addTest(named(new FakeTest(passBody), L"first"));
    tester.addTest(named(new FakeTest(passBody), L"second"));
    CallbackLog log;
    tester.runTests(nullptr, CallbackLog::record, &log, true);
    ASSERT_EQ(log.calls.size(), 4u);
    // The opening call sees just the executing record; the closing call sees that record and the
    // test's own one. Call 3 has 2 records and not 4, so a batch covers one test and does not add
    // up over the run.
    EXPECT_EQ(log.calls[0], std::make_pair(false, size_t(1)));
    EXPECT_EQ(log.calls[1], std::make_pair(true, size_t(2)));
    EXPECT_EQ(log.calls[3], std::make_pair(true, size_t(2)));
    auto& results = tester.getErrorList();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0]->getMessage(), L"Test executing");
    EXPECT_EQ(results[0]->getLevel(), 1002);
    EXPECT_EQ(results[0]->getCode(), 0);
    EXPECT_EQ(results[0]->getTestName(), L"first");
    EXPECT_EQ(results[1]->getMessage(), L"Test Passed");
    EXPECT_EQ(results[2]->getTestName(), L"second");
}

// The test number is padded to two digits, whatever the total: 1 gives 01 both of 34 and of 100,
// and 100 simply takes three.
TEST_F(RunnerTest, DisplayProgressNumbersTheTests) {
    struct Case { int tests; const wchar_t* first; const wchar_t* last; };
    for (Case c : {Case{34, L"Test executing [01/34]", L"Test executing [34/34]"},
                   Case{100, L"Test executing [01/100]", L"Test executing [100/100]"}}) {
        UploadTester tester;
        for (int i = 0; i < c.tests; ++i) tester.addTest(named(new FakeTest(passBody), L"t"));
        tester.SetDisplayProgress(true);
        tester.runTests(nullptr, nullptr, nullptr, false);
        auto& r = tester.getErrorList();
        ASSERT_EQ(r.size(), static_cast<size_t>(2 * c.tests));
        EXPECT_EQ(r.front()->getMessage(), c.first);
        // Each test leaves an executing and a passed record, so the last executing record is next
        // to last: index 66 of 68 for 34 tests.
        EXPECT_EQ(r[r.size() - 2]->getMessage(), c.last);
    }
}

// A test's records stay in the list only when its closing callback accepts them. Stopping at call
// 1 leaves nothing although the first test ran; stopping at call 3 keeps the first test's 2
// records and drops those of the second.
TEST_F(RunnerTest, NegativeCallbackStopsTheRun) {
    struct Case { int failOnCall; int firstRuns; int secondRuns; size_t kept; };
    // Call 0 is before test 1, call 1 after it.
    for (Case c : {Case{0, 0, 0, 0}, Case{1, 1, 0, 0}, Case{3, 1, 1, 2}}) {
        UploadTester tester;
        auto* a = named(new FakeTest(passBody), L"a");
        auto* b = named(new FakeTest(passBody), L"b");
        tester.addTest(a);
        tester.addTest(b);
        CallbackLog log;
        log.failOnCall = c.failOnCall;
        tester.runTests(nullptr, CallbackLog::record, &log, true);
        EXPECT_EQ(a->runs, c.firstRuns) << c.failOnCall;
        EXPECT_EQ(b->runs, c.secondRuns) << c.failOnCall;
        EXPECT_EQ(tester.getErrorList().size(), c.kept) << c.failOnCall;
    }
}

TEST_F(RunnerTest, FoundErrorsFlagStopsBeforeTheNextTest) {
    UploadTester tester;
    auto* a = named(new FakeTest(passBody), L"a");
    tester.addTest(a);
    // Set by hand, so the stop comes from the flag alone and not from a record or a callback's
    // answer. The run ends before even the opening callback of the first test.
    vetterState().foundErrors = true;
    CallbackLog log;
    tester.runTests(nullptr, CallbackLog::record, &log, true);
    EXPECT_EQ(a->runs, 0);
    EXPECT_TRUE(log.calls.empty());
    // Without stopOnErrors the flag is ignored.
    tester.runTests(nullptr, CallbackLog::record, &log, false);
    EXPECT_EQ(a->runs, 1);
}

TEST_F(RunnerTest, ThrowingTestBecomesCrashRecordAndStopsTheRun) {
    UploadTester tester;
    std::vector<FakeTest*> tests;
    for (int i = 0; i < 5; ++i) {
        FakeTest* t;
        if (i == 2) {
            // Reports a warning first and throws afterwards, to show that records made before the
            // exception are kept and that the crash record follows them.
            t = new FakeTest([](FakeTest& self, ZKVObject* root, std::vector<ZKVError*>& r) -> int {
                self.report(root, r, self.getName(), L"before", true, ERROR_LEVEL_WARNING, 99001);
                throw std::runtime_error("boom");
            });
        } else {
            t = new FakeTest(passBody);
        }
        tester.addTest(named(t, i == 2 ? L"Thrower" : L"ok"));
        tests.push_back(t);
    }
    tester.runTests(nullptr, nullptr, nullptr, true);
    EXPECT_EQ(tests[3]->runs, 0);
    EXPECT_EQ(tests[4]->runs, 0);
    auto& r = tester.getErrorList();
    ASSERT_EQ(r.size(), 7u);  // 2 + 2 + executing, warning, crash
    EXPECT_EQ(r[4]->getMessage(), L"Test executing");
    EXPECT_EQ(r[5]->getMessage(), L"before");
    // The message counts tests from 1, so the thrower at index 2 is called Test 3.
    EXPECT_EQ(r[6]->getMessage(), L"Critical error: Test 3 crashed (Thrower)");
    EXPECT_EQ(r[6]->getLevel(), 1000);
    EXPECT_EQ(r[6]->getCode(), -2);
}

namespace {
// A node without a file behind it, to receive logged messages.
struct LooseNode : ZKVObject {
    LooseNode() : ZKVObject(ZKV_TITLE_RIFF, 0, 0, nullptr) {}
    int parse() override { return 0; }
};
}  // namespace

TEST_F(RunnerTest, CrashIsLoggedOnTheRootAndTheExecutingRecordIsNot) {
    std::unique_ptr<LooseNode, ZKVObjectDeleter> root(new LooseNode());
    UploadTester tester;
    // Throws an int, which is not derived from std::exception, so a runner that caught only that
    // class would let it through.
    tester.addTest(named(new FakeTest([](FakeTest&, ZKVObject*, std::vector<ZKVError*>&) -> int { throw 1; }),
                         L"Crasher"));
    tester.runTests(root.get(), nullptr, nullptr, false);
    // The result list gets both an executing and a crash record, but the root gets one message.
    // Its text carries the test name and two colons in front, which the stored record does not
    // have.
    ASSERT_EQ(root->getMessages().size(), 1u);
    ZKVError logged = root->getMessages()[0];
    EXPECT_EQ(logged.getMessage(), L"Crasher:: Critical error: Test 1 crashed (Crasher)");
    EXPECT_EQ(logged.getLevel(), 1000);
    EXPECT_EQ(logged.getCode(), -2);
}

TEST_F(RunnerTest, TheValueRunTestReturnsChangesNothing) {
    // An error level returned without an error record neither stops the run
    // nor adds a record.
    for (int returned : {int(ERROR_LEVEL_ERROR), -1, 0}) {
        UploadTester tester;
        auto* a = named(new FakeTest([returned](FakeTest& t, ZKVObject* root, std::vector<ZKVError*>& r) {
                            passBody(t, root, r);
                            return returned;
                        }),
                        L"a");
        auto* b = named(new FakeTest(passBody), L"b");
        tester.addTest(a);
        tester.addTest(b);
        // Two things could end this run early: a negative answer from onTestProgress, or the
        // found-errors flag under stopOnErrors. The second test running shows that the returned
        // value sets off neither.
        tester.runTests(nullptr, onTestProgress, nullptr, true);
        EXPECT_EQ(b->runs, 1) << returned;
        EXPECT_EQ(tester.getErrorList().size(), 4u) << returned;
        EXPECT_FALSE(Vetter::GetFoundErrors()) << returned;
    }
}

// The limit applies to the name alone: of 200 characters 120 remain, and the fixed text and
// closing bracket are still complete. The crash record is at index 1, behind the executing record.
TEST_F(RunnerTest, CrashMessageKeepsAtMost120CharactersOfTheName) {
    UploadTester tester;
    std::wstring longName(200, L'n');
    tester.addTest(named(new FakeTest([](FakeTest&, ZKVObject*, std::vector<ZKVError*>&) -> int { throw 1; }),
                         longName.c_str()));
    tester.runTests(nullptr, nullptr, nullptr, true);
    auto& r = tester.getErrorList();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1]->getMessage(), L"Critical error: Test 1 crashed (" + std::wstring(120, L'n') + L")");
}

// Valid indexes run from 0 to GetNumTests() - 1. Outside them a test query gives null and a
// profile query gives the unspecified profile, so neither needs a range check first.
TEST_F(RunnerTest, IndexQueriesOutOfRange) {
    UploadTester tester;
    auto* t = named(new FakeTest(passBody), L"a");
    t->setProfile(PROFILE_HIGH_DEFINITION);
    tester.addTest(t);
    EXPECT_EQ(tester.GetNumTests(), 1);
    EXPECT_EQ(tester.GetTest(0), t);
    EXPECT_EQ(tester.GetTest(1), nullptr);
    EXPECT_EQ(tester.GetTest(-1), nullptr);
    EXPECT_EQ(tester.GetDetectedProfileType(0), PROFILE_HIGH_DEFINITION);
    EXPECT_EQ(tester.GetDetectedProfileType(-1), PROFILE_UNSPECIFIED);
    EXPECT_EQ(tester.GetDetectedProfileType(5), PROFILE_UNSPECIFIED);
}

TEST_F(RunnerTest, SetErrorListTakesOverTheRecords) {
    UploadTester tester;
    tester.addTest(named(new FakeTest(passBody), L"a"));
    tester.runTests(nullptr, nullptr, nullptr, false);
    // Allocated with new because the tester takes ownership; the case must not delete it. The
    // address is kept separately to show later that the caller's vector still holds the same
    // pointer.
    std::vector<ZKVError*> mine{new ZKVError()};
    mine[0]->setMessage(L"mine");
    ZKVError* handedOver = mine[0];
    tester.setErrorList(mine);
    ASSERT_EQ(tester.getErrorList().size(), 1u);
    EXPECT_EQ(tester.getErrorList()[0]->getMessage(), L"mine");
    // The caller's vector is left as it was; the tester owns the records now.
    EXPECT_EQ(mine, std::vector<ZKVError*>{handedOver});
}

TEST_F(RunnerTest, SetErrorListKeepsTheRecordsOfAFilteredCopy) {
    // A host drops the "Test executing" records and hands the rest back: the
    // kept records stay valid (run under the sanitizers or valgrind, reading
    // a destroyed one shows up there), the dropped ones are freed.
    UploadTester tester;
    tester.addTest(named(new FakeTest(passBody), L"a"));
    tester.addTest(named(new FakeTest(passBody), L"b"));
    tester.runTests(nullptr, nullptr, nullptr, false);
    // These pointers are shared with the tester's present list. setErrorList must therefore free
    // only records missing from the new list: of the 4 here, the 2 executing ones go and the 2
    // passed ones stay.
    std::vector<ZKVError*> kept;
    for (ZKVError* r : tester.getErrorList())
        if (r->getMessage() != L"Test executing") kept.push_back(r);
    ASSERT_EQ(kept.size(), 2u);
    tester.setErrorList(kept);
    ASSERT_EQ(tester.getErrorList().size(), 2u);
    EXPECT_EQ(tester.getErrorList()[0]->getMessage(), L"Test Passed");
    EXPECT_EQ(tester.getErrorList()[0]->getTestName(), L"a");
    EXPECT_EQ(tester.getErrorList()[1]->getTestName(), L"b");
}

// ---- test base ----

TEST(TestBase, ProfilesAndTheirNames) {
    FakeTest t(passBody);
    EXPECT_EQ(t.getRequestedProfile(), PROFILE_UNSPECIFIED);
    t.setProfile(PROFILE_HOME_THEATER);
    // Setting the unspecified profile changes the requested profile only; the detected one keeps
    // the last specific value, here home theater.
    t.setProfile(PROFILE_UNSPECIFIED);
    EXPECT_EQ(t.getRequestedProfile(), PROFILE_UNSPECIFIED);
    EXPECT_EQ(t.getDetectedProfile(), PROFILE_HOME_THEATER);
    const wchar_t* names[] = {L"Handheld", L"Portable", L"Portable 3.11", L"Home theater", L"High definition",
                              L"Unspecified (probe)"};
    // Ties each profile number from 0 to 5 to its name, so reordering the profile values would
    // show up here. The numbers on either side, -1 and 6, give the fallback text instead of
    // reading outside the names.
    for (int p = 0; p < 6; ++p) EXPECT_STREQ(profileName(p), names[p]);
    EXPECT_STREQ(profileName(6), L"Invalid profile type code!");
    EXPECT_STREQ(profileName(-1), L"Invalid profile type code!");
}

// Each call replaces both lists instead of adding to them. The order of calls shows it: handheld
// empties the two high definition sizes, three profiles in a row still leave one entry, and the
// unspecified profile clears that one.
TEST(TestBase, FrameSizesPerProfile) {
    FrameSizeList list;
    EXPECT_EQ(list.profileDimensions(PROFILE_HIGH_DEFINITION), 1002);
    EXPECT_EQ(list.widths, (std::vector<int>{640, 960}));
    EXPECT_EQ(list.heights, (std::vector<int>{480, 720}));
    list.profileDimensions(PROFILE_HANDHELD);
    EXPECT_TRUE(list.widths.empty());
    EXPECT_TRUE(list.heights.empty());
    for (profile_type_t p : {PROFILE_PORTABLE, PROFILE_PORTABLE_311, PROFILE_HOME_THEATER}) {
        list.profileDimensions(p);
        EXPECT_EQ(list.widths, std::vector<int>{640});
        EXPECT_EQ(list.heights, std::vector<int>{480});
    }
    list.profileDimensions(PROFILE_UNSPECIFIED);
    EXPECT_TRUE(list.widths.empty());
}

TEST(TestBase, ReportLevelsAndLogging) {
    // With keep false, a severity of 1000 or 1001 replaces the level; with keep true the given
    // level stands. Logging goes by the stored level: 1003 turned into 1001 is logged, while 1003
    // that was kept is not.
    struct Case { bool keep; int level; int severity; int stored; bool logged; };
    const Case cases[] = {
        {false, 1002, 1000, 1000, true},   // severity replaces the level
        {false, 1003, 1001, 1001, true},
        {false, 1001, 7, 1001, true},      // other severities leave the level
        {true, 1003, 1000, 1003, false},   // passed records are not logged
        {true, 1002, 1000, 1002, true},
    };
    for (const Case& c : cases) {
        // A new root for each row, so the message count starts at zero and shows what this one
        // report logged.
        std::unique_ptr<LooseNode, ZKVObjectDeleter> root(new LooseNode());
        FakeTest t(passBody);
        t.setSeverity(c.severity);
        std::vector<ZKVError*> r;
        t.report(root.get(), r, L"Name", L"what", c.keep, c.level, 12345);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->getLevel(), c.stored);
        EXPECT_EQ(r[0]->getTestName(), L"Name");
        EXPECT_EQ(r[0]->getMessage(), L"what");
        EXPECT_EQ(r[0]->getCode(), 12345);
        ASSERT_EQ(root->getMessages().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(root->getMessages()[0].getMessage(), L"Name:: what");
            EXPECT_EQ(root->getMessages()[0].getLevel(), c.stored);
            EXPECT_EQ(root->getMessages()[0].getCode(), 12345);
        }
        // No tester takes these records over, so the case that called report has to free them.
        delete r[0];
    }
    // A null root logs nothing and still stores the record.
    FakeTest t(passBody);
    std::vector<ZKVError*> r;
    t.report(nullptr, r, L"n", L"m", false, 1000, 1);
    ASSERT_EQ(r.size(), 1u);
    delete r[0];
}

TEST(TestBase, DumpUnknownChunksOutlinesTheSubtree) {
    std::unique_ptr<ZKVObject, ZKVObjectDeleter> riff(new ZKVTitleRiffObject(12, 100, nullptr, "AVI "));
    ZKVObject* list = new ZKVHeaderList(20, 10, riff.get(), "hdrl");
    riff->addChild(list);
    riff->addChild(new ZKVUnknown(40, 4, riff.get(), "abcd", 13001, 1000));
    // Added after abcd but expected before it in the text: the outline goes depth first, so
    // everything under hdrl comes before the next child of the root. Each node starts a new line
    // and is indented four spaces per level.
    list->addChild(new ZKVUnknown(28, 4, list, "xy", 0, 1002));
    FakeTest t(passBody);
    std::wstring text;
    // Passed as a variable that the recursion counts up and down. It must be back at 0 at the end,
    // or a second dump using it would start indented.
    int depth = 0;
    t.dumpUnknownChunks(riff.get(), text, depth);
    EXPECT_EQ(text, L"\nAVI \n    hdrl\n        ZKVUnknown xy\n    ZKVUnknown abcd");
    EXPECT_EQ(depth, 0);
}

TEST(TestTableRows, ThirtyFourRowsWithTheirTitles) {
    // The titles are the test names in every record and report.
    const wchar_t* const titles[] = {
        L"Check top level chunk order",
        L"File size does not exceed 4GB.",
        L"Validate the Menu Model",
        L"Check RIFF offsets in all MediaSource objects",
        L"Check MediaTracks reference valid avi media tracks",
        L"Check QMNU chunk < 4MB, MENU chunk < 300kB",
        L"Check menu chunk with the highest version appears first.",
        L"Checks that all subtitle overlays with MRIF chunks are properly located.",
        L"Check if 4CC codes are allowed in this version.",
        L"Check exactly 1 video track.",
        L"Check less than 8 audio tracks",
        L"Check less than 8 subtitle tracks",
        L"Check strf count = strl count",
        L"Check strn count = strl count",
        L"Check strl count = # tracks in index",
        L"Check strn format",
        L"Check movi chunks == # index chunks",
        L"Check video fourcc codes",
        L"Check subtitle fourcc codes",
        L"Check audio fourcc codes",
        L"Check audio extra header data",
        L"Check number of stream headers",
        L"Checks the dwLength parameter for video",
        L"Checks the dwLength parameter for audio",
        L"Checks values in strl versus waveformatex",
        L"Check that audio preload is between 0 and 1000 ms.",
        L"Check that the index values exist.",
        L"Check the interleaving.",
        L"Check Menu Overlays.",
        L"Check Title Subtitles.",
        L"Check Junk Chunks.",
        L"Check for correct FourCC codes in index",
        L"Check Main Header Frame Count = Index count",
        L"Check MetaData chunks",
    };
    // Checks the expected list itself at compile time, so a title dropped or added here fails the
    // build before any row is compared.
    static_assert(sizeof titles / sizeof titles[0] == 34, "one title per row");
    EXPECT_EQ(TEST_TABLE_SIZE, 34);
    // Titles are compared by position, so two swapped rows fail even though both titles exist. The
    // failure text counts rows from 1.
    for (int i = 0; i < TEST_TABLE_SIZE; ++i) {
        EXPECT_STREQ(TestTable[i].title, titles[i]) << "row " << i + 1;
        EXPECT_EQ(TestTable[i].severity, 1000) << "row " << i + 1;
    }
}
