// Running one container test, or a whole check, on bytes built by the fixture
// writer or on a sample file, and looking at the records it gave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "engine/CheckBudget.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"
#include "fixture/Fixture.h"
#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVError.h"

namespace checks {

// Streams by letter: V XVID video, A MP3 audio, C AC-3 audio, S subtitle track.
inline fx::Stream streamOf(char kind) {
    switch (kind) {
    case 'V': return fx::xvidVideo();
    case 'A': return fx::mp3Audio();
    case 'C': return fx::ac3Audio();
    case 'S': return fx::subtitleTrack();
    default: ADD_FAILURE() << "no stream kind " << kind; return fx::xvidVideo();
    }
}

inline std::vector<fx::Item> strlsOf(const std::string& kinds) {
    std::vector<fx::Item> lists;
    for (char k : kinds) lists.push_back(fx::strl(streamOf(k)));
    return lists;
}

// A header list: an avih declaring the streams, then one strl per stream.
inline fx::Item hdrlOf(const std::string& kinds) {
    std::vector<fx::Item> items{fx::avih([&](AviMainHeader& h) { h.dwStreams = static_cast<uint32_t>(kinds.size()); })};
    for (fx::Item& l : strlsOf(kinds)) items.push_back(std::move(l));
    return fx::list("hdrl", std::move(items));
}

// A title RIFF of header chunks only (no 'movi', no index), then `more`.
inline fx::Item streamsTitle(const std::string& kinds, std::vector<fx::Item> more = {}) {
    std::vector<fx::Item> parts{hdrlOf(kinds)};
    for (fx::Item& m : more) parts.push_back(std::move(m));
    return fx::riff("AVI ", std::move(parts));
}

// A menu AVI (MRIF) of header chunks only.
inline fx::Item streamsMenuAvi(const std::string& kinds, std::vector<fx::Item> more = {}) {
    std::vector<fx::Item> parts{hdrlOf(kinds)};
    for (fx::Item& m : more) parts.push_back(std::move(m));
    return fx::mrif("AVI ", std::move(parts));
}

// The records of one run, copied out of the runner's list.
struct Records {
    std::vector<ZKVError> list;
    int result = 0;  // what runTest returned

    std::vector<int> codes() const {
        std::vector<int> c;
        for (const ZKVError& e : list) c.push_back(e.getCode());
        return c;
    }
    std::vector<std::wstring> messages() const {
        std::vector<std::wstring> m;
        for (const ZKVError& e : list) m.push_back(e.getMessage());
        return m;
    }
    // The records other than "Test Passed".
    std::vector<int> findingCodes() const {
        std::vector<int> c;
        for (const ZKVError& e : list)
            if (e.getLevel() != ERROR_LEVEL_PASSED) c.push_back(e.getCode());
        return c;
    }
    bool passed() const {
        return !list.empty() && list.back().getLevel() == ERROR_LEVEL_PASSED && list.back().getCode() == -1 &&
               list.back().getMessage() == L"Test Passed";
    }
    const ZKVError& only() const {
        EXPECT_EQ(list.size(), 1u);
        return list.at(0);
    }
};

// The parsed tree of a file; the parse must succeed.
struct Parsed {
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> file;
    explicit Parsed(const std::string& path) : file(openZKVFile(widen(path))) {
        if (!file) {
            ADD_FAILURE() << "cannot open " << path;
            return;
        }
        int parsed = file->parse();
        EXPECT_GE(parsed, 0) << "parse of " << path;
    }
    ZKVFileObject* root() const { return file.get(); }

private:
    static std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
};

// A position as the messages print it with "0x%I64x(%I64i)": hexadecimal,
// then decimal in brackets.
inline std::wstring positionPair(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::wstring hex;
    uint64_t h = v;
    do {
        hex.insert(hex.begin(), wchar_t(digits[h % 16]));
        h /= 16;
    } while (h);
    return L"0x" + hex + L"(" + std::to_wstring(v) + L")";
}

// Takes all that is left of the table budget of the check of root's file.
inline void takeAllTableMemory(ZKVObject* root) {
    for (uint64_t bytes = tableBudgetFor(root->getSize()); bytes; bytes /= 2)
        while (takeTableMemory(root, bytes)) {
        }
}

inline std::string writeScratch(const fx::ByteVec& bytes) {
    static int serial = 0;
    return fx::writeFile(bytes, "check" + std::to_string(++serial) + ".zkv");
}

// Runs a test (which this takes over) named "T" at severity 1000 on a file.
// Every record carries the name "T" or one of fixedNames (the names a test
// gives some of its records itself).
inline Records runOn(ZKVTestObject* test, const std::string& path,
                     profile_type_t profile = PROFILE_HOME_THEATER,
                     const std::vector<std::wstring>& fixedNames = {}) {
    std::unique_ptr<ZKVTestObject> owned(test);
    owned->setName(L"T");
    owned->setSeverity(ERROR_LEVEL_ERROR);
    owned->setProfile(profile);
    Records out;
    Parsed parsed(path);
    if (!parsed.root()) return out;
    std::vector<ZKVError*> results;
    out.result = owned->runTest(parsed.root(), results);
    for (ZKVError* e : results) {
        out.list.push_back(*e);
        if (e->getTestName() != L"T") {
            EXPECT_NE(std::find(fixedNames.begin(), fixedNames.end(), e->getTestName()), fixedNames.end())
                << "record " << e->getCode() << " of another test name";
        }
        delete e;
    }
    return out;
}

template <class Test>
Records run(const fx::ByteVec& bytes, profile_type_t profile = PROFILE_HOME_THEATER) {
    return runOn(new Test(), writeScratch(bytes), profile);
}

template <class Test>
Records run(const std::vector<fx::Item>& topLevel, profile_type_t profile = PROFILE_HOME_THEATER) {
    return run<Test>(fx::build(topLevel), profile);
}

// A whole check through the exported interface; every record it collected,
// in order, and whether the file passed.
struct Check {
    std::vector<ZKVError> records;
    bool pass = false;
    Vetter::VetterError status = Vetter::VETTER_OK;

    // The test names of the "Test executing" records: the tests that ran.
    std::vector<std::wstring> testsRun() const {
        std::vector<std::wstring> names;
        for (const ZKVError& e : records)
            if (e.getMessage() == L"Test executing") names.push_back(e.getTestName());
        return names;
    }
    // The records of one test other than its "Test executing".
    std::vector<ZKVError> of(const std::wstring& test) const {
        std::vector<ZKVError> r;
        for (const ZKVError& e : records)
            if (e.getTestName() == test && e.getMessage() != L"Test executing") r.push_back(e);
        return r;
    }
};

inline Check checkFile(const std::string& path) {
    Check c;
    Vetter vetter;
    std::wstring wide(path.begin(), path.end());
    c.status = vetter.Initialize(wide.c_str());
    if (c.status != Vetter::VETTER_OK) return c;
    c.status = vetter.PerformCheck();
    c.records = Vetter::GetErrors().GetErrors();
    c.pass = vetter.PassCheck();
    return c;
}

}  // namespace checks
