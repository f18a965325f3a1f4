// The notice a record cap adds after the records it keeps: one per code and
// scope (RIFF, list or chunk) and one per code for the whole run, saying how
// many further findings of that code were not recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zkvcheck/ZKVError.h"

namespace capnotice {

inline std::wstring countText(unsigned long long n) {
    return std::to_wstring(n) + (n == 1 ? L" further finding of this code was not recorded"
                                        : L" further findings of this code were not recorded");
}
// The notice of the cap of 100 records per code and scope.
inline std::wstring ofScope(unsigned long long n) {
    return countText(n) + L" for this RIFF, list or chunk";
}
// The notice of the cap of 1000 records per code in a run.
inline std::wstring ofRun(unsigned long long n) {
    return countText(n) + L" in this run of the test";
}

inline bool isNotice(const ZKVError& e) {
    return e.getMessage().find(L" further finding") != std::wstring::npos &&
           e.getMessage().find(L" of this code w") != std::wstring::npos;
}

// The records of a code, without or only the notices.
inline std::vector<ZKVError> findings(const std::vector<ZKVError>& records, int code) {
    std::vector<ZKVError> out;
    for (const ZKVError& e : records)
        if (e.getCode() == code && !isNotice(e)) out.push_back(e);
    return out;
}
inline std::vector<ZKVError> notices(const std::vector<ZKVError>& records, int code) {
    std::vector<ZKVError> out;
    for (const ZKVError& e : records)
        if (e.getCode() == code && isNotice(e)) out.push_back(e);
    return out;
}

// Expects `kept` records of the code, then after the last of them exactly one
// notice (of the scope's cap, or of the run's) of that many dropped findings,
// with the test name and level of the last record kept.
inline void expectCapped(const std::vector<ZKVError>& records, int code, size_t kept, unsigned long long dropped,
                         bool perRun = false) {
    const std::vector<ZKVError> found = findings(records, code);
    const std::vector<ZKVError> notice = notices(records, code);
    EXPECT_EQ(found.size(), kept) << code;
    ASSERT_EQ(notice.size(), 1u) << code;
    EXPECT_EQ(notice[0].getMessage(), perRun ? ofRun(dropped) : ofScope(dropped));
    if (found.empty()) return;
    EXPECT_EQ(notice[0].getLevel(), found.back().getLevel());
    EXPECT_EQ(notice[0].getTestName(), found.back().getTestName());
    size_t lastKept = 0, at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].getCode() != code) continue;
        if (isNotice(records[i])) at = i;
        else lastKept = i;
    }
    EXPECT_GT(at, lastKept) << "the notice follows the records kept";
}

}  // namespace capnotice
