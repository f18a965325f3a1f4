#include "checks/HeaderCountTests.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

size_t countOf(ZKVObject* node, int type) { return nodesOf(node, type).size(); }

// For each RIFF, the number of stream headers against the number of nodes of
// another kind; a difference gives one record on the RIFF, whose text takes
// both counts and the RIFF's offset.
void compareWithHeaders(TestLog& log, const std::vector<ZKVObject*>& riffs, int otherType, int level, int code,
                        const wchar_t* text) {
    for (ZKVObject* riff : riffs) {
        size_t h = countOf(riff, ZKV_STRH), other = countOf(riff, otherType);
        if (h != other) log.add(riff, level, code, zkv::formatW(text, h, other, offset32(riff)));
    }
}

}  // namespace

ZKVTestObject* StrfCountTest::create() { return new (std::nothrow) StrfCountTest(); }

int StrfCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    compareWithHeaders(log, riffsToCheck(root, TITLES_AND_MENU_AVIS), ZKV_STRF, ERROR_LEVEL_ERROR, 22001,
                       L"nStreamHeaders(%d) should equal  nStreamFormats(%d). Riff Offset(0x%X)");
    if (!log.anyReported()) log.passed(root);
    return log.result();
}

ZKVTestObject* StrnCountTest::create() { return new (std::nothrow) StrnCountTest(); }

int StrnCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    compareWithHeaders(log, riffsToCheck(root, TITLES_ONLY), ZKV_STRN, ERROR_LEVEL_WARNING, 23001,
                       L"nStreamHeaders(%d) should equal nStreamNames(%d). Riff Offset(0x%X)");
    log.passed(root);
    return ERROR_LEVEL_INFORMATION;
}

ZKVTestObject* IndexTrackTest::create() { return new (std::nothrow) IndexTrackTest(); }

int IndexTrackTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        size_t h = countOf(riff, ZKV_STRH);
        std::vector<ZKVObject*> indexes = nodesOf(riff, ZKV_IDX1);
        if (indexes.empty()) {
            // A RIFF without an index ends the test.
            if (riff->getType() == ZKV_MRIF)
                log.error(riff, 24002, zkv::formatW(L"No index in menu. Riff Offset(0x%X)", offset32(riff)));
            else
                log.error(riff, 24001, zkv::formatW(L"No index in title. Riff Offset(0x%X)", offset32(riff)));
            return log.result();
        }
        std::vector<bool> seen(h, false);
        for (IndexCursor entry(indexes.front()); entry.next();) {
            int t = trackOfChunkId(entry->ckid);
            if (t >= 0 && static_cast<size_t>(t) < h)
                seen[t] = true;
            else
                log.error(riff, 24003,
                          zkv::formatW(L"Fourcc(%s) in index but does not have a stream header. Riff Offset(0x%X)",
                                       FourCC(entry->ckid).wide(), offset32(riff)));
        }
        for (size_t t = 0; t < h; ++t)
            if (!seen[t])
                log.error(riff, 24004,
                          zkv::formatW(L"TrackId %d has Stream header but no media. Offset(0x%X)", t,
                                       offset32(indexes.front())));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}

ZKVTestObject* MoviIndexCountTest::create() { return new (std::nothrow) MoviIndexCountTest(); }

int MoviIndexCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        std::vector<ZKVObject*> movis = nodesOf(riff, ZKV_MOVI);
        if (movis.empty()) {
            // A RIFF without a 'movi' list ends the test.
            log.error(riff, 26001, zkv::formatW(L"No movi list. Offset(0x%X)", offset32(riff)));
            return log.result();
        }
        uint32_t m = 0;
        for (MoviCursor chunk(movis.front()); chunk.next(); ++m) {
            if (!isStreamChunkId(chunk.id())) {
                // Printed at the position just behind the bad id; the walk ends.
                log.error(riff, 26002,
                          zkv::formatW(L"Bad fourcc in movi List. Offset(0x%X)",
                                       static_cast<uint32_t>(chunk.position() + 4)));
                break;
            }
        }

        ZKVObject* index = findSoleIndex(riff);
        if (!index) {
            // The same text for no index and for several.
            log.error(riff, 26003, zkv::formatW(L"No index. Offset(0x%X)", offset32(riff)));
            continue;
        }
        uint32_t x = 0;
        IndexCursor entry(index);
        for (; entry.next(); ++x) {
            if (!isStreamChunkId(entry->ckid))
                log.error(riff, 26004,
                          zkv::formatW(L"Bad fourcc in index. Offset(0x%X)",
                                       static_cast<uint32_t>(entry.position() + AVI_INDEX_ENTRY_BYTES)));
        }
        if (x != m)
            log.error(riff, 26005,
                      zkv::formatW(L"Number of chunks in index(%d) != # in movi(%d). Offset(0x%X)", x, m,
                                   static_cast<uint32_t>(entry.endPosition())));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}
