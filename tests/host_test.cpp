/*
 * Runs the zkvcheck program as a child process through the shell and compares its exit status,
 * standard output and standard error with exact expected text. Inputs are small AVI files put
 * together from fixture items and written to disk by file(), whose path then goes on the command
 * line. Most tests go through host(), which reuses the same two capture files for its runs and
 * reads them into a HostRun before returning. The allocation and xmllint tests build their own
 * command lines, and the README test starts no program.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestPaths.h"
#include "fixture/Fixture.h"

namespace {

// The status stays -1 unless system() reports a normal exit, so it can't be mistaken for a real
// exit code.
struct HostRun {
    int status = -1;
    std::string out, err;
};

// A file that can't be opened gives an empty string, the same as an empty file. Binary mode keeps
// every byte as written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes one shell word of any text, even an empty one. Inside single quotes only the quote itself
// is special, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the host with standard output and error in files (so not a terminal).
HostRun host(const std::vector<std::string>& args) {
    HostRun r;
#ifdef ZKV_HOST_PATH
    std::string cmd = quote(ZKV_HOST_PATH);
    for (const std::string& a : args) cmd += " " + quote(a);
    std::string out = scratchPath("host.out"), err = scratchPath("host.err");
    // Input comes from /dev/null, so a run can't wait for the terminal.
    int raw = std::system((cmd + " >" + quote(out) + " 2>" + quote(err) + " </dev/null").c_str());
    // system() gives a wait status, not the exit code, so it has to be unpacked before it is
    // compared.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
#else
    (void)args;
#endif
    return r;
}

std::string file(const std::string& name, const std::vector<fx::Item>& topLevel) {
    return fx::writeFile(fx::build(topLevel), name);
}

// A complete, valid title: XVID 640x480 at 25 fps, 50 frames, one MP3 track
// (48 kHz, 128 kbit/s); it passes every test of a check.
fx::Item passingTitle() {
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    return fx::title(spec).riff();
}

// The --info output for passingTitle(), compared byte for byte, so attribute order and the six
// decimals count. The duration is 50 frames / 25 fps = 2 seconds, and the bitrate is in bytes:
// 128000 / 8 = 16000. The line end is left out because in the full report </UploadData> follows
// directly.
const std::string plainInfo =
    "<ZKVFile><Title><VideoTrack width=\"640\" height=\"480\" fps=\"25.000000\" fourcc=\"XVID\" duration=\"2.000000\""
    " par=\"0\" profile=\"5\" interlaced=\"false\" gmc=\"false\" fourmv=\"false\" qpel=\"false\" frameRate=\"0.000000\""
    " VBVBitrate=\"0\" maxBufferSize=\"0\" maxBSPerSec=\"0\" consecutiveBS=\"0\" videoBytes=\"0\"/>"
    "<AudioTrack format=\"MP3\" frequency=\"48000\" bitrate=\"16000\" prebuffer=\"0.000000\" audioLeading=\"0.000000\""
    " cbr=\"true\"/></Title></ZKVFile>";

class Host : public testing::Test {
protected:
    void SetUp() override {
#ifndef ZKV_HOST_PATH
        GTEST_SKIP() << "the zkvcheck program is not built";
#endif
    }
};

}  // namespace

TEST_F(Host, ReportsOnePlainFilePerLine) {
    std::string passing = file("pass.avi", {passingTitle()});
    HostRun info = host({"--info", passing});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, plainInfo + "\n");
    EXPECT_EQ(info.err, "");

    // The same file is given twice, the second time after "--", so the output must be one line
    // repeated. If no newline is found, npos + 1 wraps to 0 and the line is empty, which the size
    // assertion below catches.
    HostRun all = host({passing, "--", passing});
    std::string line = all.out.substr(0, all.out.find('\n') + 1);
    EXPECT_EQ(all.out, line + line);
    EXPECT_EQ(line.rfind("<UploadData><ZKVCHECK", 0), 0u) << line;
    const std::string tail = plainInfo + "</UploadData>\n";
    // Must stop the test here: with a shorter line the subtraction below would wrap and substr
    // would throw.
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);

    HostRun check = host({"--check", "--no-messages", passing});
    EXPECT_EQ(check.out.rfind("<ZKVCHECK", 0), 0u);
    EXPECT_EQ(check.out.find("errorMessage"), std::string::npos);
    EXPECT_EQ(check.out.find("ZKVFile"), std::string::npos);
}

TEST_F(Host, UnreadableFilesAreReportedAndSkipped) {
    std::string passing = file("ok.avi", {passingTitle()});
    struct Row {
        const char* name;
        std::string path;
        const char* status;
    };
    // Building the rows also writes their files. The stray bytes row is a valid title followed by
    // two bytes, fewer than the eight of a chunk header.
    const Row rows[] = {
        {"missing", scratchPath("no-such-file.avi"), "Initialize returned 1 (the file does not exist, cannot be opened, or is empty)"},
        {"empty", file("empty.avi", {}), "Initialize returned 1 (the file does not exist, cannot be opened, or is empty)"},
        {"stray bytes", file("stray.avi", {passingTitle(), fx::raw({'x', 'y'})}), "Initialize returned 2 (the container could not be parsed)"},
        {"top-level LIST", file("list.avi", {fx::list("movi", {})}), "Initialize returned 2 (the container could not be parsed)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HostRun alone = host({"--info", r.path});
        EXPECT_EQ(alone.status, 2);
        EXPECT_EQ(alone.out, "");
        EXPECT_EQ(alone.err, "zkvcheck: " + r.path + ": " + r.status + "\n");

        // The next file is still checked, and the worst status wins.
        HostRun mixed = host({"--info", r.path, passing});
        EXPECT_EQ(mixed.status, 2);
        EXPECT_EQ(mixed.out, plainInfo + "\n");
    }
}

TEST_F(Host, FailingFileExitsWithOne) {
    // JUNK before the title: a chunk order error.
    std::string failing = file("fail.avi", {fx::chunk("JUNK", fx::Bytes().text("1234")), passingTitle()});
    HostRun r = host({"--check", failing});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("<Error test=\"Check top level chunk order\" errorCode=\"10002\" errorMessage=\""), std::string::npos)
        << r.out;
    HostRun quiet = host({"--check", "--no-messages", failing});
    EXPECT_EQ(quiet.status, 1);
    // The text searched for closes the element right after the code, so a match proves that the
    // message attribute is gone.
    EXPECT_NE(quiet.out.find("<Error test=\"Check top level chunk order\" errorCode=\"10002\"/>"), std::string::npos);

    // A failure and an unreadable file: 2 wins.
    EXPECT_EQ(host({failing, scratchPath("absent.avi")}).status, 2);
}

TEST_F(Host, Usage) {
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    // No arguments, an unknown option, two modes together and a mode without a file are usage
    // errors. A lone "-" is not one: it ends with 2, like a file that can't be read.
    const Row rows[] = {
        {{}, 64}, {{"--bogus", "x.avi"}, 64}, {{"--check", "--info", "x.avi"}, 64}, {{"--check"}, 64}, {{"-"}, 2},
    };
    for (const Row& r : rows) {
        HostRun run = host(r.args);
        EXPECT_EQ(run.status, r.status) << testing::PrintToString(r.args);
        EXPECT_EQ(run.out, "");
    }
    HostRun help = host({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"--check", "--info", "--no-messages", "Exit status", " 0 ", " 1 ", " 2 ", "64"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST_F(Host, Utf8PathsReachTheFile) {
    // Two-, three- and four-byte sequences; the name must come back unchanged
    // for the file to be found.
    std::string path = file("caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80.avi", {passingTitle()});
    HostRun r = host({"--info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plainInfo + "\n");

    // A name that is not UTF-8 reaches that file too, not the one whose name
    // has U+FFFD in place of the byte (here an empty file, which would fail).
    file("caf\xEF\xBF\xBD.avi", {});
    std::string latin1 = file("caf\xE9.avi", {passingTitle()});
    HostRun raw = host({"--info", latin1});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, plainInfo + "\n");
}

TEST_F(Host, RefusedAllocationsEndInStatusTwoWithTheirReason) {
#if defined(__SANITIZE_ADDRESS__) || !defined(ZKV_FAIL_ALLOC_PATH)
    GTEST_SKIP() << "allocations are refused through a preloaded malloc, which the sanitizers replace";
#else
    std::string path = file("memory.avi", {passingTitle()});
    // Refusing the first, second, ... allocation of 64 KiB or more makes each
    // step of the run fail in turn (start-up, the file's read-ahead block,
    // the host's report buffers): every run ends with a status, never a
    // crash, and the one whose report buffer was refused says so.
    bool bufferRefused = false, passed = false;
    // With 0 allowed the first large allocation is refused, with 1 the second, and so on until a
    // run needs no more than it is allowed and succeeds.
    for (int allowed = 0; allowed < 8 && !passed; ++allowed) {
        SCOPED_TRACE(allowed);
        // The assignments stand unquoted before the program name, so they reach only that process
        // and not the shell or this test. host() quotes each word and couldn't pass them.
        std::string cmd = "ZKV_FAIL_ALLOC_FROM=65536 ZKV_FAIL_ALLOC_ALLOWED=" + std::to_string(allowed) +
                          " LD_PRELOAD=" + quote(ZKV_FAIL_ALLOC_PATH) + " " + quote(ZKV_HOST_PATH) + " " +
                          quote(path) + " >" + quote(scratchPath("oom.out")) + " 2>" + quote(scratchPath("oom.err"));
        int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        std::string out = slurp(scratchPath("oom.out")), err = slurp(scratchPath("oom.err"));
        if (WEXITSTATUS(raw) == 0) {
            passed = true;
            EXPECT_EQ(out.rfind("<UploadData>", 0), 0u);
            continue;
        }
        // A shell reports a child killed by a signal as an exit code above 128, so a crash fails
        // here even though the shell itself exited normally.
        EXPECT_EQ(WEXITSTATUS(raw), 2) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind("zkvcheck: " + path + ": ", 0), 0u) << err;
        EXPECT_EQ(err.find("too large"), std::string::npos) << err;
        // Gathered over the rounds, since a round may fail at another step and give another
        // reason.
        bufferRefused |= err.find("out of memory for a report buffer of 65536 bytes") != std::string::npos;
    }
    EXPECT_TRUE(passed);
    EXPECT_TRUE(bufferRefused);
#endif
}

TEST(Readme, FirstLinesShowTheRunAndTestCommandsWhichAreScriptsOfTheProject) {
    const std::string root = std::string(ZKV_TEST_DATA_DIR) + "/../..";
    std::ifstream readme(root + "/README.md");
    std::string first, line;
    // Reads at most five lines. A missing README leaves the text empty, and the searches below
    // fail.
    for (int i = 0; i < 5 && std::getline(readme, line); ++i) first += line + "\n";
    EXPECT_NE(first.find("./zkvcheck-run [FILE...]"), std::string::npos) << first;
    EXPECT_NE(first.find(".ci/run"), std::string::npos) << first;
    for (const char* script : {"/zkvcheck-run", "/.ci/run", "/.ci/install"})
        EXPECT_EQ(::access((root + script).c_str(), X_OK), 0) << script;
}

TEST_F(Host, OutputIsAcceptedByXmllint) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    std::string passing = file("lint.avi", {passingTitle()});
    std::string out = scratchPath("lint.xml");
    // With && xmllint runs only if the check exits with 0, so a result of 0 means that both
    // succeeded.
    std::string cmd = quote(ZKV_HOST_PATH) + " " + quote(passing) + " >" + quote(out) + " && xmllint --noout " + quote(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
