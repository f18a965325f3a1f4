// Inputs that once crashed, hung or misbehaved (most found by the fuzzers),
// kept in tests/data/regress/. Each file there must go through the parser and
// readers and through a whole check with the interface's promises kept; each
// file in tests/data/regress/menu/ is one MENU chunk for the menu chunk reader,
// which must return a tree, which is then validated, or refuse it with a
// MenuException.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "engine/TextHelpers.h"
#include "fuzz/CheckHarness.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuModelTest.h"
#include "menu/MenuValidator.h"

namespace {

// The regular files of tests/data/regress/<sub>, in name order.
std::vector<std::string> regressionFiles(const std::string& sub) {
    std::vector<std::string> names;
    std::string dir = testDataPath("regress" + sub);
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            struct stat st;
            std::string name = e->d_name;
            if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class RegressionInput : public ::testing::TestWithParam<std::string> {};

TEST_P(RegressionInput, ParsesReadsAndChecksCleanly) {
    std::wstring path = widen(testDataPath("regress/" + GetParam()));
    auto start = std::chrono::steady_clock::now();
    int parsed = zkvharness::parseAndRead(path);
    EXPECT_TRUE(parsed == 0 || parsed == -1 || parsed == -2 || parsed == 1) << parsed;
    zkvharness::CheckOutcome outcome = zkvharness::checkFile(path);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_GE(outcome.status, 0);
    EXPECT_LE(outcome.status, 2);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

class RegressionMenuChunk : public ::testing::TestWithParam<std::string> {};

TEST_P(RegressionMenuChunk, IsReadAndValidatedOrRefusedQuickly) {
    std::ifstream in(testDataPath("regress/menu/" + GetParam()), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    auto start = std::chrono::steady_clock::now();
    try {
        std::unique_ptr<MenuNode> root(MenuChunkUtility::parseMenu(bytes.data(), bytes.size()));
        ASSERT_NE(root, nullptr);
        UploadMenuValidator validator;
        validator.setMaxLogLength(MENU_MODEL_LOG_BUDGET);
        validator.validateNode(root.get(), true);
    } catch (const MenuException&) {
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Regress, RegressionInput, ::testing::ValuesIn(regressionFiles("")), testName);
INSTANTIATE_TEST_SUITE_P(Regress, RegressionMenuChunk, ::testing::ValuesIn(regressionFiles("/menu")), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressionInput);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressionMenuChunk);

}  // namespace
