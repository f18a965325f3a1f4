/*
 * Holds single check results, each with a level, a code, a test name and a message, and the list
 * that gathers them. Records are copied on the way in and the whole vector is copied on the way
 * out, so a caller's result is unaffected by later additions or by clearing the list.
 */
#include "zkvcheck/ZKVError.h"

// The level is set by every producer before use; start it as "information".
ZKVError::ZKVError() : level_(ERROR_LEVEL_INFORMATION), code_(-1) {}

void ZKVError::setMessage(const std::wstring& message) { message_ = message; }
const std::wstring& ZKVError::getMessage() const { return message_; }
void ZKVError::setLevel(int level) { level_ = level; }
int ZKVError::getLevel() const { return level_; }
void ZKVError::setTestName(const std::wstring& name) { testName_ = name; }
const std::wstring& ZKVError::getTestName() const { return testName_; }
void ZKVError::setCode(int code) { code_ = code; }
int ZKVError::getCode() const { return code_; }

VetterErrorList::VetterErrorList() = default;
VetterErrorList::VetterErrorList(const VetterErrorList& other) = default;
VetterErrorList& VetterErrorList::operator=(const VetterErrorList& other) {
    if (this != &other) errors_ = other.errors_;
    return *this;
}
VetterErrorList::~VetterErrorList() = default;

void VetterErrorList::AddError(const ZKVError& error) { errors_.push_back(error); }
// Each call copies every record, so keep the result rather than calling this inside a loop.
std::vector<ZKVError> VetterErrorList::GetErrors() const { return errors_; }
void VetterErrorList::CleanUpErrors() { errors_.clear(); }
