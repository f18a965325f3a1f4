/*
 * Owns a list of tests and the records they produce, and runs the tests in the order they were
 * added. Each test writes into a batch of its own that opens with an "executing" record; the
 * callback sees the batch before and after the test, and only then do the records move to the
 * results. A negative answer from the callback, a crash or, with stopOnErrors, an error already
 * found ends the run. Results build up from run to run unless setErrorList replaces them.
 */
#include "zkvcheck/UploadTester.h"

#include <memory>
#include <unordered_set>

#include "engine/CheckBudget.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"
#include "zkvcheck/Vetter.h"

namespace {

void destroyRecords(std::vector<ZKVError*>& records) {
    for (ZKVError* r : records) delete r;
    records.clear();
}

}  // namespace

UploadTester::UploadTester() = default;

UploadTester::~UploadTester() {
    for (ZKVTestObject* t : tests_) delete t;
    destroyRecords(results_);
}

void UploadTester::addTest(ZKVTestObject* test) {
    if (!test) return;
    // The tester owns the test from here on, also when it cannot keep it.
    try {
        tests_.push_back(test);
    } catch (...) {
        delete test;
        throw;
    }
}

int UploadTester::GetNumTests() const { return static_cast<int>(tests_.size()); }

ZKVTestObject* UploadTester::GetTest(int i) const {
    // The sign is tested first, since -1 cast to size_t would be a huge index.
    if (i < 0 || static_cast<size_t>(i) >= tests_.size()) return nullptr;
    return tests_[i];
}

profile_type_t UploadTester::GetDetectedProfileType(int i) const {
    ZKVTestObject* t = GetTest(i);
    return t ? t->getDetectedProfile() : PROFILE_UNSPECIFIED;
}

void UploadTester::SetDisplayProgress(bool display) { displayProgress_ = display; }
bool UploadTester::GetDisplayProgress() const { return displayProgress_; }
std::vector<ZKVError*>& UploadTester::getErrorList() { return results_; }

void UploadTester::setErrorList(std::vector<ZKVError*>& records) {
    // A host may pass back the very list that getErrorList returned; there is nothing to change
    // then.
    if (&records == &results_) return;
    // A record that the new list keeps (a host may hand back a filtered copy
    // of getErrorList) must survive; only the ones it drops are destroyed.
    const std::unordered_set<ZKVError*> kept(records.begin(), records.end());
    for (ZKVError* r : results_)
        if (!kept.count(r)) delete r;
    results_ = records;
}

void UploadTester::runTests(ZKVObject* root, UploadTesterCallback callback, void* user, bool stopOnErrors) {
    const int n = static_cast<int>(tests_.size());
    bool crashed = false;
    for (int i = 0; i < n; ++i) {
        if (crashed) return;
        // The flag is shared by all Vetters and set by onTestProgress in its done call, so a test
        // that finds an error still finishes and delivers its records.
        if (stopOnErrors && Vetter::GetFoundErrors()) return;
        ZKVTestObject* test = tests_[i];
        // The batch owns its records until they move to the results, so that
        // an exception (no memory) on the way leaves none behind.
        std::vector<ZKVError*> batch;
        struct BatchRelease {
            std::vector<ZKVError*>& records;
            ~BatchRelease() { destroyRecords(records); }
        } batchRelease{batch};
        std::unique_ptr<ZKVError> executing(new ZKVError());
        executing->setTestName(test->getName());
        executing->setLevel(ERROR_LEVEL_INFORMATION);
        executing->setMessage(displayProgress_ ? zkv::formatW(L"Test executing [%02d/%02d]", i + 1, n)
                                               : std::wstring(L"Test executing"));
        executing->setCode(0);
        batch.push_back(executing.get());
        // Released only after push_back has succeeded: if that throws, the unique_ptr still
        // deletes the record, and at no point do both owners delete it.
        executing.release();
        if (callback && callback(batch, false, user) < 0) return;
        try {
            test->runTest(root, batch);
        } catch (...) {
            test->report(root, batch, test->getName(),
                         zkv::formatW(L"Critical error: Test %d crashed (%.120s)", i + 1, test->getName()), true,
                         ERROR_LEVEL_ERROR, -2);
            // The loop ends at its next turn, not here, so the crash record still reaches the
            // callback and the results.
            crashed = true;
        }
        // Asked after a crash as well, and before the done call, so that this record travels with
        // the batch.
        if (takeReadWorkNotice(root))
            test->report(root, batch, test->getName(),
                         zkv::formatW(L"The indexes and lists of the file overlap: walking them would read more than "
                                      L"%I64d bytes, %I64d times its length; the check stops here",
                                      readWorkFor(root->getSize()), READ_WORK_PER_BYTE),
                         true, ERROR_LEVEL_ERROR, READ_WORK_CODE);
        // On a negative answer batchRelease deletes the batch, and none of its records reach the
        // results.
        if (callback && callback(batch, true, user) < 0) return;
        results_.insert(results_.end(), batch.begin(), batch.end());
        // Ownership has passed to results_; without the clear, batchRelease would delete records
        // still listed there.
        batch.clear();
    }
}
