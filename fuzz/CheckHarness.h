// What the fuzz targets and the sweep tests share: an in-memory file that the
// engine can open by path, a run of the whole check over a byte string, and a
// well-formedness test of the XML reports. Header only, so that the test suite
// and the fuzz build can both use it without another library.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "engine/ChunkReaders.h"
#include "engine/TextHelpers.h"
#include "engine/VetterImpl.h"
#include "engine/ZKVObject.h"
#include "zkvcheck/Vetter.h"

namespace zkvharness {

// An anonymous in-memory file, reachable by a path under /proc/self/fd. One is
// made per process and rewritten for each input: no disk traffic per run.
class MemFile {
public:
    MemFile() {
        fd_ = ::memfd_create("zkv-input", MFD_CLOEXEC);
        if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
        wpath_ = widen(path_);
    }
    ~MemFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Replaces the file's contents with the given bytes.
    bool assign(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool assign(const std::vector<uint8_t>& bytes) { return assign(bytes.data(), bytes.size()); }
    const std::wstring& path() const { return wpath_; }

private:
    int fd_ = -1;
    std::string path_;
    std::wstring wpath_;
};

// Enough entries per index to reach the interesting ones without making the
// target quadratic in the index size.
const uint32_t MAX_ENTRIES = 64;

inline std::vector<ZKVObject*> nodesOf(ZKVObject* root, int type) {
    std::vector<ZKVObject*> found;
    root->findAll(type, found);
    return found;
}

// Looks up the first entries of a few stream ids and the first time codes.
inline void exerciseIndex(ZKVObject* index) {
    static const char* const codes[] = {"00dc", "01wb", "02sb", "dc00", "wb01"};
    for (const char* code : codes) {
        for (uint32_t n = 0; n < MAX_ENTRIES; ++n) {
            uint64_t position = 0;
            uint32_t count = 0;
            std::unique_ptr<AviIndexEntry> entry(findIndexEntry(n, index, code, position, count));
            if (!entry) break;
            (void)trackOfChunkId(entry->ckid);
            (void)isStreamChunkId(entry->ckid);
        }
    }
    for (uint32_t n = 0; n < MAX_ENTRIES; ++n) {
        double start = 0, end = 0;
        if (readSubtitleTimeCode(index, n, start, end) != 0) break;
    }
}

// Runs every chunk reader over the nodes of a parsed (or partly parsed) tree:
// the header readers over every avih, strh and strf, the stream kinds, and the
// index lookups and subtitle time codes over the first indexes and the last.
inline void exerciseReaders(ZKVObject* root) {
    for (ZKVObject* avih : nodesOf(root, ZKV_AVIH)) {
        AviMainHeader header;
        readMainHeader(&header, avih);
    }
    for (ZKVObject* strh : nodesOf(root, ZKV_STRH)) {
        AviStreamHeader header;
        readStreamHeader(&header, strh);
    }
    for (ZKVObject* strf : nodesOf(root, ZKV_STRF)) {
        AviAudioFormat audio;
        readAudioFormat(&audio, strf);
        (void)isMp3BlockAlign(audio);
        AviVideoFormat video;
        readVideoFormat(&video, strf);
    }
    std::wstring error;
    size_t streams = nodesOf(root, ZKV_STRH).size();
    for (size_t n = 0; n <= streams && n < MAX_ENTRIES; ++n) (void)streamKindAt(root, static_cast<int>(n), error);
    (void)findFirstStrn(root);
    // The lookups scan each index from its first entry, so over indexes that
    // overlap (each claiming the rest of the file) they would cost the square
    // of their count: the first ones and the last are enough to exercise them.
    const std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    for (size_t i = 0; i < indexes.size(); ++i)
        if (i < 16 || i + 1 == indexes.size()) exerciseIndex(indexes[i]);
    for (ZKVObject* menu : nodesOf(root, ZKV_MENU_CHUNK)) (void)static_cast<ZKVMenuChunk*>(menu)->getVersion();
}

// Opens and parses the file at path and runs the readers over whatever tree
// the parse left; returns the parse result (1 when the file does not open).
inline int parseAndRead(const std::wstring& path) {
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(path));
    if (!root) return 1;
    int result = root->parse();
    exerciseReaders(root.get());
    return result;
}

// Silences libxml2's error printing: a malformed report is reported by the caller.
inline void quietXmlErrors(void*, const char*, ...) {}

// True when text[0, size) is one well-formed XML document.
inline bool isWellFormedXml(const char* text, size_t size) {
    static const bool quiet = [] {
        xmlSetGenericErrorFunc(nullptr, quietXmlErrors);
        return true;
    }();
    (void)quiet;
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(size), "report.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    bool rooted = xmlDocGetRootElement(doc) != nullptr;
    xmlFreeDoc(doc);
    return rooted;
}

// A report from a getter that copies it when the buffer holds it: the buffer
// grows until it does (up to 256 MB).
inline bool fetchReport(const std::function<bool(char*, unsigned)>& get, std::string& text) {
    for (unsigned size = 1u << 16; size <= (1u << 28); size *= 4) {
        std::vector<char> buffer(size);
        if (get(buffer.data(), size)) {
            text.assign(buffer.data());
            return true;
        }
    }
    return false;
}

// The outcome of one check of one input.
struct CheckOutcome {
    int status = -1;      // Initialize's result
    std::string problem;  // empty when everything held
};

// One whole check of the file at path with a Vetter of its own, as a host runs
// it: Initialize, PerformCheck, the outcome and the three reports, destruction. Records in problem
// what broke the interface's promises (a status outside 0-2, a failed check
// after a good parse, a malformed report).
inline CheckOutcome checkFile(const std::wstring& path) {
    CheckOutcome out;
    Vetter vetter;
    out.status = vetter.Initialize(path.c_str());
    if (out.status < 0 || out.status > 2) {
        out.problem = "Initialize returned " + std::to_string(out.status);
        return out;
    }
    if (out.status != 0) return out;
    int check = vetter.PerformCheck();
    if (check != 0) {
        out.problem = "PerformCheck returned " + std::to_string(check);
        return out;
    }
    (void)vetter.PassCheck();
    (void)Vetter::GetErrors();
    struct Report {
        const char* name;
        std::function<bool(char*, unsigned)> get;
    };
    const Report reports[] = {
        {"check report", [&](char* b, unsigned n) { return vetter.GetCheckErrorsAsXML(b, n, true); }},
        {"information report", [&](char* b, unsigned n) { return vetter.GetZKVInfoAsXML(b, n); }},
        {"combined report", [&](char* b, unsigned n) { return vetter.GetCheckXML(b, n, true); }},
    };
    for (const Report& r : reports) {
        std::string text;
        if (!fetchReport(r.get, text)) {
            out.problem = std::string("no ") + r.name;
            return out;
        }
        if (!isWellFormedXml(text.data(), text.size())) {
            out.problem = std::string("malformed ") + r.name + ": " + text.substr(0, 2000);
            return out;
        }
    }
    return out;
}

// Every row over the file's tree, none of them stopping the run: a whole
// check ends at the first error (a cut file's at the file size row), and the
// rows after it must still hold on such a tree. Records in problem what broke
// (a status outside 0-2, a failed run).
inline CheckOutcome checkEveryRow(const std::wstring& path) {
    CheckOutcome out;
    VetterImpl impl;
    out.status = impl.Initialize(path.c_str());
    if (out.status < 0 || out.status > 2) out.problem = "Initialize returned " + std::to_string(out.status);
    if (out.status != 0) return out;
    int check = impl.PerformCheck(false);
    if (check != 0) out.problem = "PerformCheck of every row returned " + std::to_string(check);
    return out;
}

}  // namespace zkvharness
