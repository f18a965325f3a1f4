// Inputs that once crashed, hung or misbehaved (most found by the fuzzers),
// kept in tests/data/regress/. Each must go through the parser and readers and
// through a whole check with the interface's promises kept.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "engine/TextHelpers.h"
#include "fuzz/CheckHarness.h"

namespace {

std::vector<std::string> regressionFiles() {
    std::vector<std::string> names;
    std::string dir = testDataPath("regress");
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "README") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RegressionInput : public ::testing::TestWithParam<std::string> {};

TEST_P(RegressionInput, ParsesReadsAndChecksCleanly) {
    std::wstring path = widen(testDataPath("regress/" + GetParam()));
    int parsed = zkvharness::parseAndRead(path);
    EXPECT_TRUE(parsed == 0 || parsed == -1 || parsed == -2 || parsed == 1) << parsed;
    zkvharness::CheckOutcome outcome = zkvharness::checkFile(path);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_GE(outcome.status, 0);
    EXPECT_LE(outcome.status, 2);
}

INSTANTIATE_TEST_SUITE_P(Regress, RegressionInput, ::testing::ValuesIn(regressionFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressionInput);

}  // namespace
