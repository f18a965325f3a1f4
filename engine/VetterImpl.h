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
    // stopOnErrors false runs every row whatever the earlier ones found (for
    // tests that look at the later rows on damaged files).
    Vetter::VetterError PerformCheck(bool stopOnErrors = true);
    bool PassCheck() const;

    // The reports, each built once for what it shows (the results so far, the
    // file open) and kept for the copies asked afterwards.
    const std::string& checkReport(bool withMessages) const;
    const std::string& infoReport() const;
    // How many reports have been built (not copied) by this object.
    int getReportBuilds() const { return reportBuilds_; }
    Vetter::VetterError GetVideoResolution(int& width, int& height);
    bool GetConversionStats(char* fourcc, int& width, int& height);
    bool FileHasMultipleTitles();

    ZKVFileObject* getFile() const { return file_; }
    ZKVFileInfo* getInfo() const { return info_; }
    UploadTester* getTester() const { return tester_; }

private:
    void releaseFile();

    struct BuiltReport {
        bool valid = false;
        unsigned long generation = 0;  // of the results it shows
        std::string text;
    };
    template <class Build>
    const std::string& cached(BuiltReport& report, Build build) const;

    mutable BuiltReport checkReports_[2];  // without and with messages
    mutable BuiltReport infoReport_;
    mutable int reportBuilds_ = 0;
    ZKVFileObject* file_ = nullptr;   // root of the chunk tree; null: not initialized
    ZKVFileInfo* info_ = nullptr;     // information tree of that chunk tree
    UploadTester* tester_;
    profile_type_t requested_ = PROFILE_HOME_THEATER;
};

// The state shared by all Vetter objects while the library is loaded.
struct VetterSharedState {
    VetterErrorList results;
    unsigned long resultsGeneration = 0;  // changes whenever results change
    std::wstring fileName;
    bool foundErrors = false;
    int finishedTests = 0;
    VetterProgressCallback progress = nullptr;
};
VetterSharedState& vetterState();

// The run callback of a check: counts, reports progress, collects records.
int onTestProgress(std::vector<ZKVError*>& records, bool done, void* user);
