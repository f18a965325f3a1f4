#include "checks/HeaderCountTests.h"

#include <cstring>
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
        // The id of an entry whose id the file does not hold is the last one
        // read (zero before the first), as a walk by the index's size sees it.
        FourCC id;
        auto note = [&](int t) {
            if (t >= 0 && static_cast<size_t>(t) < h) {
                seen[t] = true;
                return;
            }
            log.addCappedWith(riff, riff, ERROR_LEVEL_ERROR, 24003, [&] {
                return zkv::formatW(L"Fourcc(%s) in index but does not have a stream header. Riff Offset(0x%X)",
                                    id.wide(), offset32(riff));
            });
        };
        IndexCursor entry(indexes.front());
        // When every id of the census has its stream header, each entry just
        // marks its track.
        const IndexCensus* census = sharedIndexCensus(indexes.front());
        if (census)
            for (const IndexCodeCount& code : census->codes) {
                const int t = static_cast<int8_t>(trackOfChunkId(code.id));
                if (t < 0 || static_cast<size_t>(t) >= h) census = nullptr;
            }
        if (census) {
            for (const IndexCodeCount& code : census->codes) seen[static_cast<int8_t>(trackOfChunkId(code.id))] = true;
            entry.skipToEnd();
            if (entry.visited()) id = FourCC(census->last);
        }
        while (entry.next()) {
            if (entry.hasId()) id = FourCC(entry->ckid);
            note(entry.hasId() ? entry.track() : trackOfChunkId(id.bytes()));
        }
        // The entries past the end of the file all repeat the last id: one
        // finding each, as far as the cap keeps them.
        const int last = trackOfChunkId(id.bytes());
        if (entry.visited() < entry.claimed()) {
            if (last >= 0 && static_cast<size_t>(last) < h) {
                seen[last] = true;
            } else {
                for (uint64_t k = entry.visited(); k < entry.claimed(); ++k) {
                    if (!log.keeps(24003, riff)) {
                        log.countDropped(24003, riff, ERROR_LEVEL_ERROR, entry.claimed() - k);
                        break;
                    }
                    note(last);
                }
            }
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
        // Both walks count by the declared sizes and share one id buffer,
        // zeroed before the 'movi' walk: where the file does not hold an id or
        // a size, the last one read stands. What lies past the end of the file
        // is counted, not read.
        FourCC id;
        uint32_t size = 0;
        uint64_t m = 0;
        bool badId = false;
        uint64_t badAt = 0;  // position of the bad id
        MoviCursor chunk(movis.front());
        uint64_t next = movis.front()->getOffset() + 4;  // where the walk by sizes goes on
        // A table of whole stream chunks gives the walk's outcome at once.
        const MoviChunkTable* table = sharedMoviChunks(movis.front());
        if (table && table->allStreamChunks() && table->count()) {
            const MoviChunkTable::Row& last = table->row(table->count() - 1);
            id = FourCC::ofBytes(last.id);
            size = last.size;
            m = table->count();
            next = table->endPosition;
            chunk.skipToEnd();
        }
        while (chunk.next()) {
            if (chunk.hasId()) id = FourCC::ofBytes(chunk.id());
            if (chunk.hasSize()) size = chunk.size();
            if (!isStreamChunkId(id.bytes())) {
                badId = true;
                badAt = chunk.position();
                break;
            }
            ++m;
            next = chunk.position() + 8 + size + (size & 1);
        }
        if (!badId && next < chunk.declaredEnd()) {
            // Every step past the end of the file repeats the last id and size.
            if (isStreamChunkId(id.bytes())) {
                m += stepsBefore(next, chunk.declaredEnd(), 8 + uint64_t(size) + (size & 1));
            } else {
                badId = true;
                badAt = next;
            }
        }
        if (badId) {
            // Printed at the position just behind the bad id; the walk ends.
            log.error(riff, 26002,
                      zkv::formatW(L"Bad fourcc in movi List. Offset(0x%X)", static_cast<uint32_t>(badAt + 4)));
        }

        ZKVObject* index = findSoleIndex(riff);
        if (!index) {
            // The same text for no index and for several.
            log.error(riff, 26003, zkv::formatW(L"No index. Offset(0x%X)", offset32(riff)));
            continue;
        }
        auto badEntry = [&](uint64_t position) {
            log.addCappedWith(riff, riff, ERROR_LEVEL_ERROR, 26004, [&] {
                return zkv::formatW(L"Bad fourcc in index. Offset(0x%X)",
                                    static_cast<uint32_t>(position + AVI_INDEX_ENTRY_BYTES));
            });
        };
        IndexCursor entry(index);
        // When every id of the census is a stream chunk id, no entry is bad.
        const IndexCensus* census = sharedIndexCensus(index);
        if (census)
            for (const IndexCodeCount& code : census->codes)
                if (!isStreamChunkId(code.id)) census = nullptr;
        if (census) {
            entry.skipToEnd();
            if (entry.visited()) id = FourCC(census->last);
        }
        while (entry.next()) {
            if (entry.hasId()) id = FourCC(entry->ckid);
            if (!(entry.hasId() ? entry.isStreamId() : isStreamChunkId(id.bytes()))) badEntry(entry.position());
        }
        // Every entry counts; those past the end of the file repeat the last id.
        const uint64_t x = entry.claimed();
        if (!isStreamChunkId(id.bytes())) {
            for (uint64_t k = entry.visited(); k < x; ++k) {
                if (!log.keeps(26004, riff)) {
                    log.countDropped(26004, riff, ERROR_LEVEL_ERROR, x - k);
                    break;
                }
                badEntry(index->getOffset() + uint64_t(AVI_INDEX_ENTRY_BYTES) * k);
            }
        }
        if (x != m)
            log.error(riff, 26005,
                      zkv::formatW(L"Number of chunks in index(%d) != # in movi(%d). Offset(0x%X)",
                                   static_cast<uint32_t>(x), static_cast<uint32_t>(m),
                                   static_cast<uint32_t>(index->getOffset() + uint64_t(AVI_INDEX_ENTRY_BYTES) * x)));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}
