#include "TestPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifndef ZKV_TEST_DATA_DIR
#define ZKV_TEST_DATA_DIR "tests/data"
#endif

std::string testDataPath(const std::string& name) { return std::string(ZKV_TEST_DATA_DIR) + "/" + name; }

std::string scratchPath(const std::string& name) {
    // One folder per process, so tests run in parallel never share a file.
    static std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp) ? tmp : "/tmp";
        std::string d = base + "/zkvcheck-tests-" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir + "/" + name;
}
