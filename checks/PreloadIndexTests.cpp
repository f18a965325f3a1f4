#include "checks/PreloadIndexTests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// Track numbers with a slot in the per-track tables; others are passed over.
constexpr int TRACK_SLOTS = 256;

// MPEG audio may lead by a little more than a second (whole frames).
constexpr double MPEG_PRELOAD_LIMIT = 1.04;
constexpr double PRELOAD_LIMIT = 1.0;

// Seconds of audio in `units` chunks (MPEG) or bytes (others) at dwScale /
// dwRate seconds each. Audio that cannot be timed (dwRate 0) counts as
// endless, so that it is reported rather than passed.
double preloadSeconds(uint64_t units, uint32_t scale, uint32_t rate) {
    if (units == 0) return 0.0;
    if (rate == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(scale) / static_cast<double>(rate) * static_cast<double>(units);
}

// The streams of one RIFF and, read on first use, what the preload needs of
// track t: whether it is audio, MPEG or not, and its timing. A RIFF of many
// index chunks reads each track's headers once, not once per index.
class PreloadStreams {
public:
    struct Track {
        bool read = false;
        bool audio = false;
        bool mpeg = false;
        uint32_t scale = 0;
        uint32_t rate = 0;
    };

    explicit PreloadStreams(ZKVObject* riff) : streams_(riff) {}
    const StreamTable& streams() const { return streams_; }

    // Track t (0 to TRACK_SLOTS - 1); not audio when it has no pair.
    const Track& track(int t) {
        Track& k = tracks_[t];
        if (k.read) return k;
        k.read = true;
        std::wstring error;
        if (!streams_.hasPair(t) ||
            streamKindOf(streams_.headers()[t], streams_.formats()[t], error) != STREAM_AUDIO)
            return k;
        AviStreamHeader header = streams_.header(t);
        k.audio = true;
        k.mpeg = isMp3BlockAlign(streams_.audioFormat(t));
        k.scale = header.dwScale;
        k.rate = header.dwRate;
        return k;
    }

private:
    StreamTable streams_;
    std::array<Track, TRACK_SLOTS> tracks_{};
};

// Milliseconds as the message prints them: truncated toward zero, and the
// largest int for a time past it (or endless).
int printedMs(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms < 2147483648.0)) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

}  // namespace

ZKVTestObject* AudioPreloadTest::create() { return new (std::nothrow) AudioPreloadTest(); }

int AudioPreloadTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    if (indexes.empty()) {
        log.error(root, 37001, L"Did not find any indexes.");
        return log.result();
    }
    PerRiff<PreloadStreams> tables;
    for (ZKVObject* index : indexes) {
        ZKVObject* parent = index->getParent();
        if (!parent) {
            log.error(nullptr, 37002, L"Did not find parent for index can not complete test.");
            return log.result();
        }
        PreloadStreams& riffStreams = tables.of(parent, [](ZKVObject* riff) { return PreloadStreams(riff); });
        const StreamTable& streams = riffStreams.streams();
        if (streams.headers().empty()) {
            log.error(parent, 37003, L"Zero stream headers.");
            return log.result();
        }
        if (streams.formats().empty()) {
            log.error(parent, 37004, L"Zero format headers.");
            return log.result();
        }

        // Audio chunks and their bytes per track, up to the first video chunk.
        uint64_t chunks[TRACK_SLOTS] = {};
        uint64_t bytes[TRACK_SLOTS] = {};
        for (IndexCursor entry(index); entry.next();) {
            if (chunkIdHasType(entry->ckid, "wb")) {
                int t = entry.track();
                if (t < 0 || t >= TRACK_SLOTS) continue;
                chunks[t] += 1;
                bytes[t] += entry->dwChunkLength;
            } else if (chunkIdHasType(entry->ckid, "dc")) {
                break;
            }
        }

        for (int t = 0; t < TRACK_SLOTS; ++t) {
            if (chunks[t] == 0) continue;
            const PreloadStreams::Track& track = riffStreams.track(t);
            if (!track.audio) continue;
            if (track.mpeg) {
                double preload = preloadSeconds(chunks[t], track.scale, track.rate);
                if (preload > MPEG_PRELOAD_LIMIT)
                    log.addCappedWith(parent, parent, ERROR_LEVEL_WARNING, 37007, [&] {
                        return zkv::formatW(L"Preload Time (%dms)is greater than 1000ms. . Index Offset(0x%X)",
                                            printedMs(preload), offset32(index));
                    });
            } else {
                double preload = preloadSeconds(bytes[t], track.scale, track.rate);
                if (preload > PRELOAD_LIMIT)
                    log.addCappedWith(parent, parent, ERROR_LEVEL_WARNING, 37008, [&] {
                        return zkv::formatW(L"Preload Time (%dms) is greater than 1000ms. . Index Offset(0x%X)",
                                            printedMs(preload), offset32(index));
                    });
            }
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ZKVTestObject* IndexValuesTest::create() { return new (std::nothrow) IndexValuesTest(); }

namespace {

// Whether the check's tables of the index and the 'movi' list are both there
// and chunk i has the offset, id and size of entry i while both last: what
// the comparison below finds nothing in, compared in one tight pass.
bool tablesAgree(ZKVObject* index, ZKVObject* movi) {
    const IndexEntryTable* entries = sharedIndexEntries(index);
    const MoviChunkTable* chunks = sharedMoviChunks(movi);
    if (!entries || !chunks) return false;
    // Compared already as the list's table was built.
    if (chunks->comparedIndex() == index) return chunks->agreesWithIndex();
    const uint64_t n = std::min<uint64_t>(entries->entries.size(), chunks->count());
    // The first chunk follows the list type.
    uint64_t relative = 4;
    for (uint64_t i = 0; i < n; ++i) {
        const MoviChunkTable::Row& row = chunks->row(i);
        if (!MoviChunkTable::agrees(row, entries->entries[static_cast<size_t>(i)], relative)) return false;
        relative = MoviChunkTable::after(row, relative);
    }
    return true;
}

}  // namespace

int IndexValuesTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    if (indexes.empty()) {
        log.error(root, 38001, L"Did not find any indexes.");
        return log.result();
    }
    // One error count for the whole run: once past the limit, every later
    // index is compared for its first chunk only.
    const uint64_t ERROR_LIMIT = 20;
    uint64_t errors = 0;
    PerRiff<std::vector<ZKVObject*>> movis;
    for (ZKVObject* index : indexes) {
        ZKVObject* parent = index->getParent();
        if (!parent) {
            log.error(index, 38002, L"Did not find parent for index can not complete test.");
            return log.result();
        }
        const std::vector<ZKVObject*>& lists = movis.of(parent, [](ZKVObject* riff) { return nodesOf(riff, ZKV_MOVI); });
        if (lists.empty()) {
            log.error(parent, 38003, L"No movi list found.");
            return log.result();
        }
        // Chunk i of the list against entry i, while both last. The cursors
        // walk the check's shared tables (or read blocks of their own), so the
        // two walks do not take turns through the file; when both tables agree
        // throughout there is nothing to report.
        if (tablesAgree(index, lists.front())) continue;
        IndexCursor entry(index);
        for (MoviCursor chunk(lists.front()); chunk.next() && entry.next();) {
            if (chunk.relative() != entry->dwChunkOffset) {
                log.addCapped(parent, parent, ERROR_LEVEL_ERROR, 38004,
                              zkv::formatW(L"Movi Chunk offset != Index Chunk offset. (0x%X != 0x%X)",
                                           static_cast<uint32_t>(chunk.relative()), entry->dwChunkOffset));
                ++errors;
            }
            if (std::memcmp(chunk.id(), entry->ckid, 4) != 0) {
                log.addCapped(parent, parent, ERROR_LEVEL_ERROR, 38005,
                              zkv::formatW(L"Movi Chunk Fourcc != Index Chunk Fourcc (%s). Movi Chunk Offset(0x%X)",
                                           FourCC(entry->ckid).wide(), static_cast<uint32_t>(chunk.position())));
                ++errors;
            }
            if (chunk.size() != entry->dwChunkLength) {
                log.addCapped(parent, parent, ERROR_LEVEL_ERROR, 38006, L"Chunk Size is incorrect");
                ++errors;
            }
            if (errors > ERROR_LIMIT) break;
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
