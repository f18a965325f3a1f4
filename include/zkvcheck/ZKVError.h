#pragma once

#include <string>
#include <vector>

#include "zkvcheck/Export.h"

// Result levels of a record.
enum ErrorLevel {
    ERROR_LEVEL_ERROR = 1000,
    ERROR_LEVEL_WARNING = 1001,
    ERROR_LEVEL_INFORMATION = 1002,
    ERROR_LEVEL_PASSED = 1003
};

// One finding: message, level, producing test and five-digit code (-1: none).
class ZKV_API ZKVError {
public:
    ZKVError();

    void setMessage(const std::wstring& message);
    const std::wstring& getMessage() const;
    void setLevel(int level);
    int getLevel() const;
    void setTestName(const std::wstring& name);
    const std::wstring& getTestName() const;
    void setCode(int code);
    int getCode() const;

private:
    std::wstring message_;
    int level_;
    std::wstring testName_;
    int code_;
};

// An ordered list of records, held by value.
class ZKV_API VetterErrorList {
public:
    VetterErrorList();
    VetterErrorList(const VetterErrorList& other);
    VetterErrorList& operator=(const VetterErrorList& other);
    virtual ~VetterErrorList();

    void AddError(const ZKVError& error);
    std::vector<ZKVError> GetErrors() const;
    void CleanUpErrors();

private:
    // The library's report builder reads the records in place, uncopied.
    friend class VetterImpl;
    std::vector<ZKVError> errors_;
};
