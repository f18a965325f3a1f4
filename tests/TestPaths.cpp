#include "TestPaths.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef ZKV_TEST_DATA_DIR
#define ZKV_TEST_DATA_DIR "tests/data"
#endif

std::string testDataPath(const std::string& name) { return std::string(ZKV_TEST_DATA_DIR) + "/" + name; }

namespace {

std::string& scratchDir() {
    static std::string dir;
    return dir;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// The scratch folder goes when the test process ends normally.
void removeScratchDir() {
    const std::string& dir = scratchDir();
    if (!dir.empty()) ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string scratchPath(const std::string& name) {
    // One folder per process, so tests run in parallel never share a file.
    static const bool made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp) ? tmp : "/tmp";
        scratchDir() = base + "/zkvcheck-tests-" + std::to_string(::getpid());
        ::mkdir(scratchDir().c_str(), 0700);
        std::atexit(removeScratchDir);
        return true;
    }();
    (void)made;
    return scratchDir() + "/" + name;
}
