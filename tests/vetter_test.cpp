#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "TestPaths.h"
#include "engine/VetterImpl.h"
#include "zkvcheck/Vetter.h"

namespace {

std::wstring writeBytes(const std::string& name, const std::string& bytes) {
    std::string path = scratchPath(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::wstring(path.begin(), path.end());
}

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The smallest file the parser accepts: an empty title RIFF.
std::string emptyTitle() { return "RIFF" + le32(4) + "AVI "; }

ZKVError record(int level, int code) {
    ZKVError e;
    e.setTestName(L"t");
    e.setLevel(level);
    e.setMessage(L"m");
    e.setCode(code);
    return e;
}

struct ProgressSpy {
    static std::vector<std::tuple<std::wstring, int, int, size_t>> calls;
    static int result;
    static int callback(const wchar_t* name, int finished, int total) {
        calls.emplace_back(name, finished, total, Vetter::GetErrors().GetErrors().size());
        return result;
    }
};
std::vector<std::tuple<std::wstring, int, int, size_t>> ProgressSpy::calls;
int ProgressSpy::result = 0;

class VetterTest : public ::testing::Test {
protected:
    void SetUp() override {
        delete new Vetter();
        ProgressSpy::calls.clear();
        ProgressSpy::result = 0;
    }
    void TearDown() override {
        Vetter v;
        v.SetProgressCallback(nullptr);
    }
};

}  // namespace

TEST_F(VetterTest, InitializeStatuses) {
    struct Case { const char* name; std::string bytes; Vetter::VetterError status; };
    const Case cases[] = {
        {"empty.zkv", "", Vetter::VETTER_FILE_ERROR},
        {"title.zkv", emptyTitle(), Vetter::VETTER_OK},
        {"stray.zkv", emptyTitle() + "ab", Vetter::VETTER_PARSE_ERROR},
        {"list.zkv", "LIST" + le32(4) + "hdrl", Vetter::VETTER_PARSE_ERROR},
    };
    for (const Case& c : cases) {
        Vetter v;
        std::wstring path = writeBytes(c.name, c.bytes);
        EXPECT_EQ(v.Initialize(path.c_str()), c.status) << c.name;
        // Only an initialized object can run a check.
        EXPECT_EQ(v.PerformCheck(), c.status == Vetter::VETTER_OK ? Vetter::VETTER_OK : Vetter::VETTER_NOT_INITIALIZED)
            << c.name;
    }
}

TEST_F(VetterTest, CurrentFileNameFollowsInitialize) {
    Vetter v;
    std::wstring good = writeBytes("named.zkv", emptyTitle());
    ASSERT_EQ(v.Initialize(good.c_str()), Vetter::VETTER_OK);
    EXPECT_EQ(vetterState().fileName, good);
    // A missing path changes nothing...
    EXPECT_EQ(v.Initialize(L"/nonexistent/zkvcheck/file.zkv"), Vetter::VETTER_FILE_ERROR);
    EXPECT_EQ(vetterState().fileName, good);
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_OK);
    // ...an existing empty file becomes the current name and leaves the object uninitialized.
    std::wstring empty = writeBytes("empty2.zkv", "");
    EXPECT_EQ(v.Initialize(empty.c_str()), Vetter::VETTER_FILE_ERROR);
    EXPECT_EQ(vetterState().fileName, empty);
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_NOT_INITIALIZED);
}

TEST_F(VetterTest, FreshVetterPassesAndUninitializeSucceeds) {
    Vetter v;
    EXPECT_TRUE(v.PassCheck());
    EXPECT_TRUE(v.Uninitialize());
    EXPECT_EQ(v.PerformCheck(), Vetter::VETTER_NOT_INITIALIZED);
    EXPECT_EQ(fnQuillet(), 42);
    EXPECT_EQ(nQuillet, 0);
}

TEST_F(VetterTest, ProgressCountsRecordsAndRaisesTheFlag) {
    Vetter v;
    v.SetProgressCallback(ProgressSpy::callback);
    vetterState().fileName = L"file.zkv";
    std::vector<ZKVError*> batch;
    ZKVError warning = record(1001, 20001), error = record(1000, 20002);
    batch.push_back(&warning);
    batch.push_back(nullptr);
    EXPECT_EQ(onTestProgress(batch, false, nullptr), 0);  // before a test: nothing
    EXPECT_TRUE(ProgressSpy::calls.empty());
    EXPECT_EQ(onTestProgress(batch, true, nullptr), 0);
    EXPECT_FALSE(Vetter::GetFoundErrors());
    batch.push_back(&error);
    ProgressSpy::result = -7;
    EXPECT_EQ(onTestProgress(batch, true, nullptr), -7);
    EXPECT_TRUE(Vetter::GetFoundErrors());
    EXPECT_FALSE(v.PassCheck());
    ASSERT_EQ(ProgressSpy::calls.size(), 2u);
    // The host sees the count and the total, and not yet the records of the test just finished.
    EXPECT_EQ(ProgressSpy::calls[0], std::make_tuple(std::wstring(L"file.zkv"), 1, 34, size_t(0)));
    EXPECT_EQ(ProgressSpy::calls[1], std::make_tuple(std::wstring(L"file.zkv"), 2, 34, size_t(1)));
    EXPECT_EQ(Vetter::GetErrors().GetErrors().size(), 3u);
}

TEST_F(VetterTest, ExemptCodesDoNotBlock) {
    struct Case { int code; bool blocks; };
    const Case cases[] = {{46999, true}, {47000, false}, {47999, false}, {48000, true},
                          {50999, true}, {51000, false}, {59999, false}, {60000, true}, {-2, true}};
    for (const Case& c : cases) {
        delete new Vetter();
        ZKVError e = record(1000, c.code);
        std::vector<ZKVError*> batch{&e};
        onTestProgress(batch, true, nullptr);
        EXPECT_EQ(Vetter::GetFoundErrors(), c.blocks) << c.code;
    }
}

TEST_F(VetterTest, DestroyingAnyVetterResetsTheSharedState) {
    auto first = std::make_unique<Vetter>();
    auto second = std::make_unique<Vetter>();
    first->SetProgressCallback(ProgressSpy::callback);
    ZKVError e = record(1000, 1);
    std::vector<ZKVError*> batch{&e};
    onTestProgress(batch, true, nullptr);
    std::wstring path = writeBytes("shared.zkv", emptyTitle());
    ASSERT_EQ(second->Initialize(path.c_str()), Vetter::VETTER_OK);
    // Shared by both objects.
    EXPECT_FALSE(first->PassCheck());
    EXPECT_EQ(vetterState().finishedTests, 1);
    second.reset();
    EXPECT_TRUE(first->PassCheck());
    EXPECT_TRUE(Vetter::GetErrors().GetErrors().empty());
    EXPECT_EQ(vetterState().finishedTests, 0);
    EXPECT_TRUE(vetterState().fileName.empty());
    // The progress callback stays registered.
    onTestProgress(batch, true, nullptr);
    ASSERT_EQ(ProgressSpy::calls.size(), 2u);
    EXPECT_EQ(std::get<1>(ProgressSpy::calls[1]), 1);
}

TEST(ResultList, RecordsAreValues) {
    ZKVError fresh;
    EXPECT_EQ(fresh.getCode(), -1);
    EXPECT_TRUE(fresh.getMessage().empty());
    EXPECT_TRUE(fresh.getTestName().empty());

    VetterErrorList list;
    EXPECT_TRUE(list.GetErrors().empty());
    list.CleanUpErrors();
    ZKVError a = record(1000, 1), b = record(1001, 2), c = record(1002, 3);
    list.AddError(a);
    list.AddError(b);
    list.AddError(c);
    a.setMessage(L"changed later");
    auto got = list.GetErrors();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].getMessage(), L"m");
    EXPECT_EQ(got[1].getCode(), 2);
    EXPECT_EQ(got[2].getLevel(), 1002);

    VetterErrorList copy(list);
    list.CleanUpErrors();
    EXPECT_TRUE(list.GetErrors().empty());
    EXPECT_EQ(copy.GetErrors().size(), 3u);
    list.AddError(b);
    EXPECT_EQ(list.GetErrors().size(), 1u);
    copy = copy;
    EXPECT_EQ(copy.GetErrors().size(), 3u);
    list = copy;
    copy.CleanUpErrors();
    EXPECT_EQ(list.GetErrors().size(), 3u);
}
