#pragma once

#include <vector>

#include "zkvcheck/Export.h"
#include "zkvcheck/Profile.h"
#include "zkvcheck/ZKVError.h"

class ZKVObject;
class ZKVTestObject;

// Called before (done false) and after (done true) each test with that test's
// records; a negative result stops the run at once.
typedef int (*UploadTesterCallback)(std::vector<ZKVError*>& records, bool done, void* user);

// Runs its tests one after the other over a parsed chunk tree and keeps every
// record they produce. Owns its tests and records.
class ZKV_API UploadTester {
public:
    UploadTester();
    ~UploadTester();
    UploadTester(const UploadTester&) = delete;
    UploadTester& operator=(const UploadTester&) = delete;

    void addTest(ZKVTestObject* test);
    int GetNumTests() const;
    ZKVTestObject* GetTest(int i) const;
    profile_type_t GetDetectedProfileType(int i) const;
    void SetDisplayProgress(bool display);
    bool GetDisplayProgress() const;
    std::vector<ZKVError*>& getErrorList();
    void setErrorList(std::vector<ZKVError*>& records);
    void runTests(ZKVObject* root, UploadTesterCallback callback, void* user, bool stopOnErrors);

private:
    std::vector<ZKVTestObject*> tests_;
    std::vector<ZKVError*> results_;
    bool displayProgress_ = false;
};
