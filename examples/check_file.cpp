// check_file FILE: checks one ZKV file with the zkvcheck library, lists the
// records that the check collected and prints the combined report and the
// information report. Exit status: 0 the file passed, 1 it failed, 2 it was
// not checked (no such file, not readable, not a container the parser takes).
#include <cstdio>
#include <string>
#include <vector>

#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVError.h"

namespace {

// Called after each test; a negative result would stop the check there.
int showProgress(const wchar_t* /*fileName*/, int finished, int total) {
    std::fprintf(stderr, "\r%d/%d tests", finished, total);
    return 0;
}

const char* levelName(int level) {
    switch (level) {
    case ERROR_LEVEL_ERROR: return "error";
    case ERROR_LEVEL_WARNING: return "warning";
    case ERROR_LEVEL_INFORMATION: return "information";
    case ERROR_LEVEL_PASSED: return "passed";
    default: return "?";
    }
}

// A report getter copies the report and its NUL only into a buffer larger
// than the report, and answers false otherwise (the buffer is untouched).
// There is no size query: ask again with a larger buffer.
template <class Getter>
bool fetchReport(Getter get, std::string& report) {
    for (unsigned size = 4096; size != 0 && size <= (1u << 28); size *= 2) {
        std::vector<char> buffer(size);
        if (get(buffer.data(), size)) {
            report = buffer.data();
            return true;
        }
    }
    return false;  // no buffer was large enough, or the report could not be built
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_file FILE\n");
        return 2;
    }
    // Paths are wide text, one UTF-16 unit per wchar_t (ASCII paths here).
    const std::string name = argv[1];
    const std::wstring path(name.begin(), name.end());

    Vetter vetter;  // one Vetter per file
    vetter.SetProgressCallback(showProgress);
    Vetter::VetterError status = vetter.Initialize(path.c_str());
    if (status != Vetter::VETTER_OK) {
        // 1: missing, unreadable or empty; 2: the parser rejected the file.
        std::fprintf(stderr, "%s: Initialize returned %d\n", name.c_str(), status);
        return 2;
    }
    status = vetter.PerformCheck();  // runs the tests until one finds an error
    std::fputc('\n', stderr);
    if (status != Vetter::VETTER_OK) {
        std::fprintf(stderr, "%s: PerformCheck returned %d\n", name.c_str(), status);
        return 2;
    }
    const bool passed = vetter.PassCheck();

    // Every record of the check, in order (a copy of the process-wide list).
    for (const ZKVError& record : Vetter::GetErrors().GetErrors())
        if (record.getLevel() == ERROR_LEVEL_ERROR || record.getLevel() == ERROR_LEVEL_WARNING)
            std::printf("%s %d %ls\n", levelName(record.getLevel()), record.getCode(),
                        record.getTestName().c_str());

    std::string combined, info;
    if (!fetchReport([&](char* buffer, unsigned size) { return vetter.GetCheckXML(buffer, size, true); }, combined) ||
        !fetchReport([&](char* buffer, unsigned size) { return vetter.GetZKVInfoAsXML(buffer, size); }, info)) {
        std::fprintf(stderr, "%s: no report\n", name.c_str());
        return 2;
    }
    std::printf("%s\n%s\n%s\n", combined.c_str(), info.c_str(), passed ? "passed" : "failed");
    return passed ? 0 : 1;
}
