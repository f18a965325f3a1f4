// The implementation behind Vetter, and the state shared by every Vetter.
#pragma once

#include <string>
#include <vector>

#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"
#include "zkvcheck/Profile.h"
#include "zkvcheck/UploadTester.h"
#include "zkvcheck/Vetter.h"

class VetterImpl {
public:
    VetterImpl();
    virtual ~VetterImpl();

    Vetter::VetterError Initialize(const wchar_t* path);
    Vetter::VetterError PerformCheck();
    bool PassCheck() const;

    std::string checkReport(bool withMessages) const;
    std::string infoReport() const;
    // "<UploadData>" + check report + information report + "</UploadData>".
    std::string combinedReport(bool withMessages) const;
    Vetter::VetterError GetVideoResolution(int& width, int& height);
    bool GetConversionStats(char* fourcc, int& width, int& height);
    bool FileHasMultipleTitles();

    ZKVFileObject* getFile() const { return file_; }
    ZKVFileInfo* getInfo() const { return info_; }
    UploadTester* getTester() const { return tester_; }

private:
    void releaseFile();

    ZKVFileObject* file_ = nullptr;   // root of the chunk tree; null: not initialized
    ZKVFileInfo* info_ = nullptr;     // information tree of that chunk tree
    UploadTester* tester_;
    profile_type_t requested_ = PROFILE_HOME_THEATER;
};

// The state shared by all Vetter objects while the library is loaded.
struct VetterSharedState {
    VetterErrorList results;
    std::wstring fileName;
    bool foundErrors = false;
    int finishedTests = 0;
    VetterProgressCallback progress = nullptr;
};
VetterSharedState& vetterState();

// The run callback of a check: counts, reports progress, collects records.
int onTestProgress(std::vector<ZKVError*>& records, bool done, void* user);
