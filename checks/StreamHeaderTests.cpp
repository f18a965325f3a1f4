/*
 * Compares sizes and counts that the file declares with what is stored: the cbSize of audio
 * formats with the size of their chunks, and the sum of dwStreams with the number of stream
 * headers. The first test reports each mismatching stream, the second at most one error for the
 * whole file.
 */
#include "checks/StreamHeaderTests.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

// Size of the wave format header that cbSize extends.
static constexpr uint64_t WAVE_FORMAT_BYTES = 18;

ZKVTestObject* AudioExtraDataTest::create() { return new (std::nothrow) AudioExtraDataTest(); }

int AudioExtraDataTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    StreamTable streams(root);
    if (checkStreamCounts(log, root, streams, {31001, L"Zero stream headers", 31002, L"Zero format headers", 31003})) {
        for (size_t i = 0; i < streams.pairCount(); ++i) {
            if (!streams.streamType(i).is("auds")) continue;
            uint16_t cbSize = streams.audioFormat(i).cbSize;
            // A cbSize of 12 needs a chunk of 12 + 18 = 30 bytes. A chunk below 18 bytes never
            // matches, as the sum is at least 18.
            if (cbSize + WAVE_FORMAT_BYTES != streams.formats()[i]->getSize())
                log.error(root, 31004,
                          zkv::formatW(L"cbSize(%d) is incorrect. Offset(0x%X)", cbSize, offset32(streams.headers()[i])));
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* StreamHeaderCountTest::create() { return new (std::nothrow) StreamHeaderCountTest(); }

int StreamHeaderCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    size_t n = nodesOf(root, ZKV_STRH).size();
    // Summed and printed in 64 bits, so that large declared counts can neither
    // wrap to a match nor print as the count they are compared with.
    uint64_t total = 0;
    // Main headers declaring 2 and 3 streams need 5 stream headers; with neither kind present, 0
    // equals 0 and the test passes.
    for (ZKVObject* avih : nodesOf(root, ZKV_AVIH)) {
        AviMainHeader header;
        total += readMainHeader(&header, avih)->dwStreams;
    }
    if (total != n) {
        log.error(root, 32001,
                  zkv::formatW(L"nTotalStreams(%I64d) != nStreamHeaders(%d). Riff Offset(0x%X)", total, n, offset32(root)));
        return log.result();
    }
    log.passed(root);
    return ERROR_LEVEL_INFORMATION;
}
