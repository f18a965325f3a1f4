#pragma once

#include "zkvcheck/Export.h"
#include "zkvcheck/ZKVError.h"

class VetterImpl;

// Progress of a check: the file's name, the tests finished so far, the total.
typedef int (*VetterProgressCallback)(const wchar_t* fileName, int finished, int total);

// The checking interface: Initialize a file, PerformCheck, read the outcome.
// State shared by all Vetter objects (result list, found-errors flag, counters,
// current file name) is reset only when a Vetter is destroyed: check one file
// per Vetter.
class ZKV_API Vetter {
public:
    enum VetterError {
        VETTER_OK = 0,
        VETTER_FILE_ERROR = 1,
        VETTER_PARSE_ERROR = 2,
        VETTER_NOT_INITIALIZED = 3,
        VETTER_NO_TESTER = 4
    };

    Vetter();
    virtual ~Vetter();
    Vetter(const Vetter&) = delete;
    Vetter& operator=(const Vetter&) = delete;

    VetterError Initialize(const wchar_t* path);
    bool Uninitialize();
    void SetProgressCallback(VetterProgressCallback callback);
    VetterError PerformCheck();
    bool PassCheck();
    static bool GetFoundErrors();
    static VetterErrorList GetErrors();

    // Reports, copied with their NUL into the caller's buffer when they fit.
    bool GetCheckXML(char* buffer, unsigned size, bool withMessages);
    bool GetCheckErrorsAsXML(char* buffer, unsigned size, bool withMessages);
    bool GetZKVInfoAsXML(char* buffer, unsigned size);
    // Facts about the opened file.
    VetterError GetVideoResolution(int& width, int& height);
    bool GetConversionStats(char* fourcc, int& width, int& height);
    bool FileHasMultipleTitles();

private:
    VetterImpl* impl_;
};

// Sample items the library has always exported; nothing uses them.
extern ZKV_API int nQuillet;
ZKV_API int fnQuillet();
class ZKV_API Quillet {
public:
    Quillet();
};
