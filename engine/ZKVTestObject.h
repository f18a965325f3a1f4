// Base of every test, the playback profiles' frame sizes, and the test table.
#pragma once

#include <string>
#include <vector>

#include "zkvcheck/Profile.h"
#include "zkvcheck/ZKVError.h"

class ZKVObject;

// Display name of a profile; "Invalid profile type code!" for any other value.
const wchar_t* profileName(int profile);

class ZKVTestObject {
public:
    ZKVTestObject();
    virtual ~ZKVTestObject();
    ZKVTestObject(const ZKVTestObject&) = delete;
    ZKVTestObject& operator=(const ZKVTestObject&) = delete;

    // Runs the test over the tree, appends its records to results (the vector's
    // owner owns them) and returns the worst level it reported.
    virtual int runTest(ZKVObject* root, std::vector<ZKVError*>& results) = 0;

    void setName(const std::wstring& name) { name_ = name; }
    const std::wstring& getName() const { return name_; }
    void setSeverity(int severity) { severity_ = severity; }
    int getSeverity() const { return severity_; }
    void setProfile(profile_type_t profile);
    profile_type_t getRequestedProfile() const { return requested_; }
    profile_type_t getDetectedProfile() const { return detected_; }

    // The one path by which a test emits a finding: levels 1000-1002 are also
    // logged on the root as "name:: message".
    void report(ZKVObject* root, std::vector<ZKVError*>& results, const std::wstring& testName,
                const std::wstring& message, bool keepLevel, int level, int code);

    // An indented outline of a chunk subtree, unrecognised items marked. With
    // a limit, no further line is begun once the text holds that many
    // characters (a list of a million items would otherwise make a text of
    // tens of millions).
    void dumpUnknownChunks(ZKVObject* node, std::wstring& text, int& depth, size_t limit = std::wstring::npos);

private:
    int severity_ = ERROR_LEVEL_ERROR;
    std::wstring name_;
    profile_type_t requested_ = PROFILE_UNSPECIFIED;
    profile_type_t detected_ = PROFILE_UNSPECIFIED;
};

// Allowed frame sizes, entry i of widths and heights together.
class FrameSizeList {
public:
    int profileDimensions(profile_type_t profile);
    std::vector<int> widths;
    std::vector<int> heights;
};

struct TestTableEntry {
    const wchar_t* title;
    int severity;
    ZKVTestObject* (*factory)();
};

constexpr int TEST_TABLE_SIZE = 34;
extern const TestTableEntry TestTable[TEST_TABLE_SIZE];
// Whether a row's factory stands for a test that is not available: it makes
// no test by design, not for want of memory.
bool isUnavailableTest(ZKVTestObject* (*factory)());
