/*
 * Checks the codec codes that streams carry, through three tests with one pattern: collect the
 * stream headers and formats below root into a StreamTable, compare their counts, then look at the
 * streams of the wanted type. Findings go through a TestLog bound to the caller's results, and a
 * passed record is added just when no failure was logged, so that step has to come last. The video
 * and subtitle tests share one checking function and differ in the streams they pick and the codes
 * they report.
 */
#include "checks/StreamFourCCTests.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// Both the video and the subtitle test use this set and the one below, so a code added to either
// is accepted for both kinds of stream.
bool acceptedHandler(const FourCC& handler) { return handler.isOneOf({"zyph", "ZYPH", "XVID", "xvid"}); }
bool acceptedCompression(const FourCC& compression) { return compression.isOneOf({"QZ50", "XVID", "xvid", "QZSB"}); }

bool acceptedFormatTag(uint16_t tag) {
    return tag == 0x55 /* MPEG layer 3 */ || tag == 0x2000 /* AC3 */ || tag == 0x50 /* MPEG */;
}

// The handler of stream i (strh bytes 4-7) and the compression of format i
// (strf bytes 16-19) against the accepted sets; each message prints the code
// and the file position of its field.
struct VideoCodeFindings {
    int handlerCode;
    const wchar_t* handlerText;
    int compressionCode;
    const wchar_t* compressionText;
};

// The caller must make sure that i is below pairCount(), since both lists are indexed here without
// a test. The two codes are judged separately, so one stream can give two records.
void checkVideoCodes(TestLog& log, ZKVObject* root, const StreamTable& streams, size_t i,
                     const VideoCodeFindings& findings) {
    ZKVObject* strh = streams.headers()[i];
    ZKVObject* strf = streams.formats()[i];
    FourCC handler = FourCC::read(strh, 4);
    FourCC compression = compressionOf(strf);
    if (!acceptedHandler(handler))
        log.error(root, findings.handlerCode,
                  zkv::formatW(findings.handlerText, handler.wide(), static_cast<uint32_t>(strh->getOffset() + 4)));
    // getOffset() is where the chunk's data starts: a strf with data at 0x200 is reported as
    // 0x210. The cast leaves the 32 bits that %X prints.
    if (!acceptedCompression(compression))
        log.error(root, findings.compressionCode,
                  zkv::formatW(findings.compressionText, compression.wide(),
                               static_cast<uint32_t>(strf->getOffset() + 16)));
}

}  // namespace

ZKVTestObject* VideoFourCCTest::create() { return new (std::nothrow) VideoFourCCTest(); }

int VideoFourCCTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    StreamTable streams(root);
    // The return value is not needed: the pairCount() test below already keeps index 0 valid.
    checkStreamCounts(log, root, streams, {28001, L"Zero stream headers", 28002, L"Zero stream format headers.", 28003});
    // Only the file's first stream is examined, even after a count mismatch.
    if (streams.pairCount() > 0 && streams.streamType(0).is("vids")) {
        checkVideoCodes(log, root, streams, 0,
                        {28004, L"Stream Header has incorrect video fourcc (should be zyph is %s). Offset(0x%X)", 28005,
                         L"BITMAPINFOHEADER has wrong fourcc code %s should be QZ50. Offset(0x%X)"});
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* SubtitleFourCCTest::create() { return new (std::nothrow) SubtitleFourCCTest(); }

int SubtitleFourCCTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    StreamTable streams(root);
    if (checkStreamCounts(log, root, streams, {29001, L"Zero stream headers", 29002, L"Zero format headers", 29003})) {
        // The file's first stream is the video stream; every later "vids" stream is checked.
        for (size_t i = 1; i < streams.pairCount(); ++i) {
            if (!streams.streamType(i).is("vids")) continue;
            checkVideoCodes(log, root, streams, i,
                            {29004, L"Stream Header has incorrect subtitle fourcc (should be zyph is %s). Offset(0x%X)",
                             29005, L"BITMAPINFOHEADER has wrong fourcc code %s should be QZSB. Offset(0x%X)"});
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* AudioFourCCTest::create() { return new (std::nothrow) AudioFourCCTest(); }

int AudioFourCCTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    StreamTable streams(root);
    if (checkStreamCounts(log, root, streams, {30001, L"Zero stream headers", 30002, L"Zero format headers", 30003})) {
        for (size_t i = 0; i < streams.pairCount(); ++i) {
            if (!streams.streamType(i).is("auds")) continue;
            // A tag of 0x1, for example, is not accepted, so it is recorded and later streams go
            // unread.
            uint16_t tag = streams.audioFormat(i).wFormatTag;
            if (acceptedFormatTag(tag)) continue;
            // The first unsupported audio format ends the test.
            log.error(root, 30004,
                      zkv::formatW(L"Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x%X", tag));
            break;
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
