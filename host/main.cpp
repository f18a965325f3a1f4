// zkvcheck FILE...: checks each file and prints its report on one line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Utf8.h"
#include "zkvcheck/Vetter.h"

namespace {

// The values up to 2 are ordered by severity, because main() keeps the largest status over the
// files. EXIT_USAGE stays outside that ranking: it is returned before the first file is checked.
enum ExitStatus { EXIT_PASSED = 0, EXIT_FAILED = 1, EXIT_UNREADABLE = 2, EXIT_USAGE = 64 };

// The two flags in main() pick one of these, and fetchReport() maps each to one getter of Vetter.
enum ReportKind { REPORT_COMBINED, REPORT_CHECK, REPORT_INFO };

const char* const usageText =
    "Usage: zkvcheck [--check | --info] [--no-messages] FILE...\n"
    "\n"
    "Checks whether each ZKV file may be uploaded and prints its report as one\n"
    "line of XML on standard output, one line per file, in the order given.\n"
    "\n"
    "  --check        print only the check report (<ZKVCHECK>)\n"
    "  --info         print only the file-information report (<ZKVFile>)\n"
    "  --no-messages  leave the errorMessage attributes out of the check report\n"
    "  --help         show this text\n"
    "  --             end of options\n"
    "\n"
    "Without --check or --info the combined report <UploadData>...</UploadData> is\n"
    "printed. While standard error is a terminal, progress is shown there as\n"
    "\"[finished/total] FILE\". A file that cannot be opened or parsed prints no\n"
    "report; its Initialize status and meaning go to standard error, and the next\n"
    "file is checked.\n"
    "\n"
    "Exit status:\n"
    "   0  every file passed the check\n"
    "   1  a file failed the check (and every file could be opened and parsed)\n"
    "   2  a file could not be opened or parsed (or its report not produced)\n"
    "  64  bad usage\n";

// The progress callback has no user pointer, so checkFile() leaves the name here for
// showProgress(). It points at the argv bytes, which are printed as given instead of converting
// the wide name back.
const char* currentName = "";

// Returns to the start of the line and erases it, so each call overwrites the one before. No
// newline is written, hence the explicit flush and the erasing step in checkFile().
int showProgress(const wchar_t*, int finished, int total) {
    std::fprintf(stderr, "\r\033[K[%d/%d] %s", finished, total, currentName);
    std::fflush(stderr);
    return 0;
}

// Takes an int so that a value outside the enumeration still gets a text through the default case.
const char* statusMeaning(int status) {
    switch (status) {
    case Vetter::VETTER_OK: return "success";
    case Vetter::VETTER_FILE_ERROR: return "the file does not exist, cannot be opened, or is empty";
    case Vetter::VETTER_PARSE_ERROR: return "the container could not be parsed";
    case Vetter::VETTER_NOT_INITIALIZED: return "no file is open";
    case Vetter::VETTER_NO_TESTER: return "no tester";
    default: return "unknown status";
    }
}

// Why a report could not be fetched.
enum class FetchFailure { None, NoBuffer, NotProduced };

// Asks for the report with a buffer that grows until the report fits (the
// library builds it once and copies it when it fits).
FetchFailure fetchReport(Vetter& vetter, ReportKind kind, bool withMessages, std::unique_ptr<char[]>& report,
                         size_t& tried) {
    const size_t firstSize = 64 * 1024;
    const size_t maxSize = 256 * 1024 * 1024;  // no real report comes near it
    // Doubling from 64 KiB to 256 MiB gives at most 13 attempts. Each buffer is freed at the end
    // of its pass, before the next larger one is allocated.
    for (size_t size = firstSize; size <= maxSize; size *= 2) {
        // Set before the allocation, so the caller's message can name the size that failed as well
        // as the last size tried.
        tried = size;
        // The non-throwing form turns a failed allocation into NoBuffer; a bad_alloc would reach
        // main(), whose message has no size.
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (!buffer) return FetchFailure::NoBuffer;
        unsigned n = static_cast<unsigned>(size);
        // A false answer does not tell a short buffer from a report that cannot be built, so the
        // loop simply goes on to the next size.
        bool fits = kind == REPORT_CHECK  ? vetter.GetCheckErrorsAsXML(buffer.get(), n, withMessages)
                    : kind == REPORT_INFO ? vetter.GetZKVInfoAsXML(buffer.get(), n)
                                          : vetter.GetCheckXML(buffer.get(), n, withMessages);
        if (fits) {
            report = std::move(buffer);
            return FetchFailure::None;
        }
    }
    return FetchFailure::NotProduced;
}

void reportFailure(const char* name, const char* what, int status) {
    std::fprintf(stderr, "zkvcheck: %s: %s returned %d (%s)\n", name, what, status, statusMeaning(status));
}

// Checks one file with a Vetter of its own; the exit status it calls for.
int checkFile(const char* name, ReportKind kind, bool withMessages, bool progress) {
    // Must stay local to this call: state shared between Vetter objects is reset only by the
    // destructor, which runs on every return here and during unwinding, before the next file
    // begins.
    Vetter vetter;
    // Has to be set before PerformCheck(), during which the callback reads it.
    currentName = name;
    vetter.SetProgressCallback(progress ? showProgress : nullptr);
    std::wstring path = utf8ToWide(name);
    Vetter::VetterError status = vetter.Initialize(path.c_str());
    if (status != Vetter::VETTER_OK) {
        reportFailure(name, "Initialize", status);
        return EXIT_UNREADABLE;
    }
    status = vetter.PerformCheck();
    // Erases the progress line before the status is examined, so that a failure message or the
    // report starts on an empty line.
    if (progress) std::fputs("\r\033[K", stderr);
    if (status != Vetter::VETTER_OK) {
        reportFailure(name, "PerformCheck", status);
        return EXIT_UNREADABLE;
    }
    std::unique_ptr<char[]> report;
    size_t tried = 0;
    FetchFailure failure = fetchReport(vetter, kind, withMessages, report, tried);
    if (failure == FetchFailure::NoBuffer) {
        std::fprintf(stderr, "zkvcheck: %s: out of memory for a report buffer of %zu bytes\n", name, tried);
        return EXIT_UNREADABLE;
    }
    if (failure == FetchFailure::NotProduced) {
        // The library answers no both when the buffer is too small and when it
        // cannot build the report; a buffer of this size fits any real report.
        std::fprintf(stderr,
                     "zkvcheck: %s: the library did not produce the report (it ran out of memory, or the report "
                     "is larger than %zu bytes)\n",
                     name, tried);
        return EXIT_UNREADABLE;
    }
    std::fputs(report.get(), stdout);
    std::fputc('\n', stdout);
    // Pushes out each line before the next file is checked, so a reader on a pipe gets reports as
    // they are finished.
    std::fflush(stdout);
    // Asked while the Vetter still exists, since its destruction resets the outcome.
    return vetter.PassCheck() ? EXIT_PASSED : EXIT_FAILED;
}

int usageError(const char* message, const char* argument) {
    std::fprintf(stderr, "zkvcheck: %s%s\n", message, argument);
    std::fputs("Usage: zkvcheck [--check | --info] [--no-messages] FILE...\nTry 'zkvcheck --help'.\n", stderr);
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    bool checkOnly = false, infoOnly = false, withMessages = true;
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            // From here on even an argument such as --check is taken as a file name.
            options = false;
        } else if (options && std::strcmp(arg, "--help") == 0) {
            std::fputs(usageText, stdout);
            return EXIT_PASSED;
        } else if (options && std::strcmp(arg, "--check") == 0) {
            checkOnly = true;
        } else if (options && std::strcmp(arg, "--info") == 0) {
            infoOnly = true;
        } else if (options && std::strcmp(arg, "--no-messages") == 0) {
            withMessages = false;
        } else if (options && arg[0] == '-' && arg[1] != 0) {
            // A lone "-" has no second character and so falls through to the file list.
            return usageError("unknown option ", arg);
        } else {
            files.push_back(arg);
        }
    }
    // Tested after the loop, so the order of the two options does not matter and repeating one is
    // harmless.
    if (checkOnly && infoOnly) return usageError("--check and --info exclude each other", "");
    if (files.empty()) return usageError("no file given", "");

    ReportKind kind = checkOnly ? REPORT_CHECK : infoOnly ? REPORT_INFO : REPORT_COMBINED;
    bool progress = ::isatty(STDERR_FILENO) == 1;
    int result = EXIT_PASSED;
    for (const char* file : files) {
        int status;
        // Caught per file, so running out of memory on one still lets the rest be checked.
        try {
            status = checkFile(file, kind, withMessages, progress);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "zkvcheck: %s: out of memory\n", file);
            status = EXIT_UNREADABLE;
        }
        // Keeps the worst status: results 1, 2, 0 in turn give 2.
        if (status > result) result = status;
    }
    return result;
}
