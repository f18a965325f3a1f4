#include "zkvcheck/Vetter.h"

#include <memory>
#include <new>

#include "engine/TextHelpers.h"
#include "engine/VetterImpl.h"
#include "engine/ZKVTestObject.h"

// The state is made when the library is loaded (the initialiser below) and
// is reached by every VetterImpl as it is made, so that it is always complete
// before any Vetter is, and is destroyed only after every Vetter of static
// storage duration (a host's global, or one of its function-local statics).
VetterSharedState& vetterState() {
    static VetterSharedState state;
    return state;
}

namespace {

VetterSharedState& stateAtLoad = vetterState();

// Codes in these ranges never block a file.
bool isExemptCode(int code) { return (code >= 47000 && code < 48000) || (code >= 51000 && code < 60000); }

}  // namespace

int onTestProgress(std::vector<ZKVError*>& records, bool done, void*) {
    if (!done) return 0;
    VetterSharedState& s = vetterState();
    ++s.finishedTests;
    int result = 0;
    if (s.progress) result = s.progress(s.fileName.c_str(), s.finishedTests, TEST_TABLE_SIZE);
    ++s.resultsGeneration;
    for (ZKVError* r : records) {
        if (!r) continue;
        s.results.AddError(*r);
        if (r->getLevel() == ERROR_LEVEL_ERROR && !isExemptCode(r->getCode())) s.foundErrors = true;
    }
    return result;
}

// ---- VetterImpl ----

// Reaching the state here completes it before this object, so it outlives it.
VetterImpl::VetterImpl() : tester_(new UploadTester()) { vetterState(); }

VetterImpl::~VetterImpl() {
    releaseFile();
    delete tester_;
    VetterSharedState& s = vetterState();
    s.results.CleanUpErrors();
    ++s.resultsGeneration;
    s.foundErrors = false;
    s.finishedTests = 0;
    s.fileName.clear();
}

void VetterImpl::releaseFile() {
    infoReport_.valid = false;
    delete info_;
    info_ = nullptr;
    if (file_) file_->destroy();
    file_ = nullptr;
}

Vetter::VetterError VetterImpl::Initialize(const wchar_t* path) {
    if (!path) return Vetter::VETTER_FILE_ERROR;
    std::wstring p(path);
    if (!fileExists(p)) return Vetter::VETTER_FILE_ERROR;
    vetterState().fileName = p;
    releaseFile();
    file_ = openZKVFile(p);
    if (!file_) return Vetter::VETTER_FILE_ERROR;
    int result;
    try {
        result = file_->parse();
    } catch (const std::bad_alloc&) {
        result = -2;
    }
    if (result < 0) {
        releaseFile();
        return Vetter::VETTER_PARSE_ERROR;
    }
    try {
        ZKVInfoNode* root = buildFileInfo(file_);
        info_ = dynamic_cast<ZKVFileInfo*>(root);
        if (!info_) delete root;
    } catch (const std::bad_alloc&) {
        // The nodes made so far hang from the information link of the file node.
        delete file_->getInfoNode();
        releaseFile();
        return Vetter::VETTER_PARSE_ERROR;
    }
    return Vetter::VETTER_OK;
}

Vetter::VetterError VetterImpl::PerformCheck(bool stopOnErrors) {
    if (!file_) return Vetter::VETTER_NOT_INITIALIZED;
    if (!tester_) return Vetter::VETTER_NO_TESTER;
    tester_->SetDisplayProgress(false);
    bool rowSkipped = false;
    for (const TestTableEntry& row : TestTable) {
        if (isUnavailableTest(row.factory)) continue;
        std::unique_ptr<ZKVTestObject> test(row.factory());
        if (!test) {
            rowSkipped = true;
            continue;
        }
        test->setProfile(requested_);
        test->setName(row.title);
        test->setSeverity(row.severity);
        tester_->addTest(test.release());
    }
    // The tables the tests share live only as long as the check.
    file_->beginCheck();
    struct EndCheck {
        ZKVFileObject* file;
        ~EndCheck() { file->endCheck(); }
    } endCheck{file_};
    tester_->runTests(file_, onTestProgress, nullptr, stopOnErrors);
    // A row whose test could not be made (no memory) was not checked, so the
    // file cannot pass.
    if (rowSkipped) vetterState().foundErrors = true;
    return Vetter::VETTER_OK;
}

bool VetterImpl::PassCheck() const { return !vetterState().foundErrors; }

// ---- Vetter ----

Vetter::Vetter() : impl_(new VetterImpl()) {}
Vetter::~Vetter() { delete impl_; }

Vetter::VetterError Vetter::Initialize(const wchar_t* path) {
    try {
        return impl_->Initialize(path);
    } catch (const std::bad_alloc&) {
        // Out of memory before the file was opened (its path, its name).
        return Vetter::VETTER_FILE_ERROR;
    }
}
bool Vetter::Uninitialize() { return true; }
void Vetter::SetProgressCallback(VetterProgressCallback callback) { vetterState().progress = callback; }
Vetter::VetterError Vetter::PerformCheck() {
    try {
        return impl_->PerformCheck();
    } catch (const std::bad_alloc&) {
        // A check that could not finish must not let the file pass.
        vetterState().foundErrors = true;
        return Vetter::VETTER_OK;
    }
}
bool Vetter::PassCheck() { return impl_->PassCheck(); }
bool Vetter::GetFoundErrors() { return vetterState().foundErrors; }
VetterErrorList Vetter::GetErrors() { return vetterState().results; }

// ---- sample items ----

int nQuillet = 0;
int fnQuillet() { return 42; }
Quillet::Quillet() {}
