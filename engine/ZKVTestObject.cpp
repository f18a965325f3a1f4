/*
 * Keeps the state shared by tests, turns findings into records, outlines chunk trees and lists
 * frame sizes by profile. A configured severity takes effect only when report() runs, so it must
 * be set before the test does.
 */
#include "engine/ZKVTestObject.h"

#include <memory>

#include "engine/ChunkReaders.h"
#include "engine/ZKVObject.h"

const wchar_t* profileName(int profile) {
    switch (profile) {
    case PROFILE_HANDHELD: return L"Handheld";
    case PROFILE_PORTABLE: return L"Portable";
    case PROFILE_PORTABLE_311: return L"Portable 3.11";
    case PROFILE_HOME_THEATER: return L"Home theater";
    case PROFILE_HIGH_DEFINITION: return L"High definition";
    case PROFILE_UNSPECIFIED: return L"Unspecified (probe)";
    default: return L"Invalid profile type code!";
    }
}

ZKVTestObject::ZKVTestObject() = default;
ZKVTestObject::~ZKVTestObject() = default;

void ZKVTestObject::setProfile(profile_type_t profile) {
    requested_ = profile;
    // An unspecified request leaves the previously detected profile in place.
    if (profile != PROFILE_UNSPECIFIED) detected_ = profile;
}

void ZKVTestObject::report(ZKVObject* root, std::vector<ZKVError*>& results, const std::wstring& testName,
                           const std::wstring& message, bool keepLevel, int level, int code) {
    // With keepLevel false, an error or warning severity replaces the caller's level, even a
    // milder one; any other severity leaves it alone.
    if (!keepLevel && (severity_ == ERROR_LEVEL_ERROR || severity_ == ERROR_LEVEL_WARNING)) level = severity_;
    if (root && level >= ERROR_LEVEL_ERROR && level <= ERROR_LEVEL_INFORMATION)
        root->addMessage(testName + L":: " + message, level, code);
    // Owns the record until push_back has succeeded, so an exception on the way does not leak it;
    // release() then leaves it to results.
    std::unique_ptr<ZKVError> error(new ZKVError());
    error->setTestName(testName);
    error->setLevel(level);
    error->setMessage(message);
    error->setCode(code);
    results.push_back(error.get());
    error.release();
}

void ZKVTestObject::dumpUnknownChunks(ZKVObject* node, std::wstring& text, int& depth, size_t limit) {
    if (!node || text.size() >= limit) return;
    text += L"\n";
    // Four spaces per level: depth 2 indents by 8.
    if (depth > 0) text.append(static_cast<size_t>(depth) * 4, L' ');
    if (node->getType() == ZKV_UNKNOWN) text += L"ZKVUnknown ";
    std::wstring code;
    ansiToWString(node->getFourCC(), code, -1);
    text += code;
    ++depth;
    for (ZKVObject* child : node->getChildren()) {
        if (text.size() >= limit) break;
        dumpUnknownChunks(child, text, depth, limit);
    }
    // Restores the caller's depth, so siblings line up.
    --depth;
}

int FrameSizeList::profileDimensions(profile_type_t profile) {
    widths.clear();
    heights.clear();
    switch (profile) {
    case PROFILE_PORTABLE:
    case PROFILE_PORTABLE_311:
    case PROFILE_HOME_THEATER:
        widths.push_back(640);
        heights.push_back(480);
        break;
    case PROFILE_HIGH_DEFINITION:
        widths = {640, 960};
        heights = {480, 720};
        break;
    // Other profiles, handheld included, leave both lists empty, yet the return value is the same.
    default:
        break;
    }
    return ERROR_LEVEL_INFORMATION;
}
