#include "checks/StreamLengthTests.h"

#include <cstring>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// The one index of a RIFF; otherwise a record with the given code and null.
// The text is the same for a RIFF without an index and one with several.
ZKVObject* soleIndex(TestLog& log, ZKVObject* riff, int code) {
    ZKVObject* index = findSoleIndex(riff);
    if (!index) log.error(riff, code, L"More than one index in title.");
    return index;
}

// An audio entry: "wb" at characters 2-3, exactly.
bool isAudioEntry(const char* ckid) { return ckid[2] == 'w' && ckid[3] == 'b'; }

}  // namespace

ZKVTestObject* VideoLengthTest::create() { return new (std::nothrow) VideoLengthTest(); }

int VideoLengthTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        std::vector<ZKVObject*> headers = nodesOf(riff, ZKV_STRH);
        if (headers.empty()) {
            log.error(riff, 33001, L"Zero stream headers.");
            continue;
        }
        // The RIFF's first stream is taken as its video stream.
        AviStreamHeader first;
        uint32_t length = readStreamHeader(&first, headers.front())->dwLength;
        ZKVObject* index = soleIndex(log, riff, 33002);
        if (!index) continue;
        const uint64_t count = countEntriesWhere(index, [](const char* id) {
            return std::memcmp(id, "00dc", 4) == 0 || std::memcmp(id, "dc00", 4) == 0;
        });
        if (count != length) log.error(riff, 33003, L"Video's dwLength parameter is incorrect.");
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* AudioLengthTest::create() { return new (std::nothrow) AudioLengthTest(); }

int AudioLengthTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        StreamTable streams(riff);
        if (streams.headers().empty()) {
            log.error(riff, 34001, L"Zero stream headers");
            continue;
        }
        if (streams.formats().empty()) {
            log.error(riff, 34002, L"Zero format headers.");
            continue;
        }
        ZKVObject* index = soleIndex(log, riff, 34003);
        if (!index) continue;

        // Per track: MPEG audio counts chunks, other audio sums chunk bytes.
        std::vector<uint64_t> sum(streams.headers().size(), 0);
        std::vector<bool> mp3(streams.pairCount());
        for (size_t t = 0; t < mp3.size(); ++t) mp3[t] = isMp3BlockAlign(streams.audioFormat(t));
        // The census gives the sums at once unless an audio id lacks its
        // stream, which makes a record per entry: then the entries are walked.
        const IndexCensus* census = sharedIndexCensus(index);
        if (census)
            for (const IndexCodeCount& code : census->codes)
                if (isAudioEntry(code.id) && !streams.hasPair(static_cast<int8_t>(trackOfChunkId(code.id))))
                    census = nullptr;
        if (census) {
            for (const IndexCodeCount& code : census->codes) {
                if (!isAudioEntry(code.id)) continue;
                const int t = static_cast<int8_t>(trackOfChunkId(code.id));
                sum[t] += mp3[t] ? code.entries : code.lengths;
            }
        }
        bool sumsKept = true;
        for (IndexCursor entry(index); !census && entry.next();) {
            if (!isAudioEntry(entry->ckid)) continue;
            int t = entry.track();
            // A track needs a stream header and a format at its position.
            if (!streams.hasPair(t)) {
                // Once per entry: capped.
                log.addCapped(riff, riff, ERROR_LEVEL_ERROR, 34004, L"Ran across a bad chunk track id.");
                sumsKept = false;
                continue;
            }
            if (!sumsKept) continue;
            if (mp3[t])
                sum[t] += 1;
            else
                sum[t] += entry->dwChunkLength;  // unsigned: no length takes bytes off a sum
        }
        if (log.failed()) continue;
        for (size_t t = 0; t < sum.size(); ++t)
            if (sum[t] != 0 && sum[t] != streams.header(t).dwLength)
                log.error(riff, 34005, L"Audio's dwLength parameter is incorrect.");
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* AudioRateTest::create() { return new (std::nothrow) AudioRateTest(); }

int AudioRateTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    StreamTable streams(root);
    if (checkStreamCounts(log, root, streams, {35001, L"Zero stream headers", 35002, L"Zero format headers", 35003})) {
        for (size_t i = 0; i < streams.pairCount(); ++i) {
            if (!streams.streamType(i).is("auds")) continue;
            AviStreamHeader header = streams.header(i);
            AviAudioFormat format = streams.audioFormat(i);
            // A scale of 0 gives no rate, which matches nothing.
            bool haveRatio = header.dwScale != 0;
            double ratio = haveRatio ? static_cast<double>(header.dwRate) / static_cast<double>(header.dwScale) : 0.0;
            if (isMp3BlockAlign(format)) {
                double expected = static_cast<double>(format.nSamplesPerSec) / static_cast<double>(format.nBlockAlign);
                if (!haveRatio || ratio != expected)
                    log.error(root, 35004,
                              zkv::formatW(L"Audio's rate(%d)/scale(%d) != nSamplesPerSec(%d)/nBlockAlign(%d). Riff "
                                           L"Offset(0x%X)",
                                           header.dwRate, header.dwScale, format.nSamplesPerSec, format.nBlockAlign,
                                           offset32(root)));
            } else {
                double expected = static_cast<double>(format.nAvgBytesPerSec);
                if (!haveRatio || ratio != expected)
                    log.error(root, 35004,
                              zkv::formatW(L"Audio's rate(%d)/scale(%d) != nAvgBytesPerSec(%d). Riff Offset(0x%X)",
                                           header.dwRate, header.dwScale, format.nAvgBytesPerSec, offset32(root)));
            }
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
