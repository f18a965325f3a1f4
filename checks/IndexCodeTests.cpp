#include "checks/IndexCodeTests.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// Whether two characters are one of the stream types, ignoring case (ASCII
// letters, as the C locale folds them).
bool isStreamTypeIgnoringCase(const char* two) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char folded[2] = {lower(two[0]), lower(two[1])};
    return isStreamTypeAt(folded, 0);
}

// ---- JUNK scan ----

enum JunkFinding { JUNK_NOTHING, JUNK_UNREADABLE, JUNK_VIDEO_ID, JUNK_AUDIO_ID };

// The first stream id in each JUNK chunk of a file. Chunks are scanned in the
// order of their offsets, every byte of the file is looked at once, and only
// the first id at or behind the current chunk's offset is kept, so JUNK
// chunks that overlap (a chunk running past its list, the next list starting
// inside it) cost no more than the bytes they cover, and a chunk full of ids
// costs no memory for them.
class JunkScan {
public:
    explicit JunkScan(ZKVObject* file) : file_(file), fileEnd_(fileEndOf(file)) {}

    // What the chunk [offset, offset + size) holds first, if anything.
    // Chunks must come in the order of their offsets.
    JunkFinding find(uint64_t offset, uint64_t size) {
        if (offset > fileEnd_ || size > fileEnd_ - offset) return JUNK_UNREADABLE;
        const uint64_t end = offset + size;
        // Positions before this chunk matter to no later chunk either.
        if (hit_ && hitAt_ < offset) hit_ = false;
        if (next_ < offset) next_ = offset;
        if (!hit_ && !scan(end)) return JUNK_UNREADABLE;
        if (!hit_ || hitAt_ + 4 > end) return JUNK_NOTHING;
        return hitAudio_ ? JUNK_AUDIO_ID : JUNK_VIDEO_ID;
    }

private:
    static constexpr uint64_t BLOCK = 1 << 20;

    // Looks at the positions from next_ on whose four bytes lie before end,
    // up to the first id. Every position before next_ has been looked at:
    // the only id among those at or behind the current chunk is the hit.
    // Bytes already in the buffer are looked at there, so that a chunk whose
    // id comes early does not make the next chunk read the same block again.
    bool scan(uint64_t end) {
        while (next_ + 4 <= end) {
            if (next_ < bufferAt_ || next_ - bufferAt_ + 4 > bufferLength_) {
                const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(BLOCK + 3, end - next_));
                if (buffer_.size() < length) buffer_.resize(length);
                bufferLength_ = 0;
                if (file_->read(next_, length, buffer_.data()) != static_cast<int>(length)) return false;
                bufferAt_ = next_;
                bufferLength_ = length;
            }
            // The bytes of the buffer from next_ on that lie before end.
            const char* bytes = buffer_.data() + (next_ - bufferAt_);
            const size_t length = static_cast<size_t>(std::min<uint64_t>(bufferAt_ + bufferLength_, end) - next_);
            for (const char* q = bytes; (q = static_cast<const char*>(std::memchr(q, '0', bytes + length - 3 - q)));
                 ++q) {
                FourCC id = FourCC::ofBytes(q);
                const bool video = id.isIgnoringCase("00dc"), audio = !video && id.isIgnoringCase("01wb");
                if (video || audio) {
                    hit_ = true;
                    hitAt_ = next_ + static_cast<uint64_t>(q - bytes);
                    hitAudio_ = audio;
                    next_ = hitAt_ + 1;
                    return true;
                }
            }
            // The last three positions wait for the bytes after them.
            next_ += length - 3;
        }
        return true;
    }

    ZKVObject* file_;
    uint64_t fileEnd_;
    uint64_t next_ = 0;  // the first position not yet looked at
    bool hit_ = false;
    bool hitAudio_ = false;
    uint64_t hitAt_ = 0;
    std::vector<char> buffer_;
    uint64_t bufferAt_ = 0;      // the file offset of buffer_[0]
    uint64_t bufferLength_ = 0;  // how many of its bytes the last read filled
};

}  // namespace

JunkChunkTest::JunkChunkTest() { setName(L"Junk Chunk Test"); }

ZKVTestObject* JunkChunkTest::create() { return new (std::nothrow) JunkChunkTest(); }

int JunkChunkTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> junks = nodesOf(root, ZKV_JUNK);
    auto before = [](const ZKVObject* a, const ZKVObject* b) { return a->getOffset() < b->getOffset(); };
    JunkScan scan(root);
    // One record at most per chunk, in tree order; its message is made only
    // when it is kept.
    auto report = [&](ZKVObject* junk, JunkFinding finding) {
        const wchar_t* text = nullptr;
        int level = ERROR_LEVEL_INFORMATION, code = 0;
        switch (finding) {
        case JUNK_UNREADABLE:
            text = L"Unable to read in JunkChunk at %I64x(%I64d)";
            level = ERROR_LEVEL_ERROR;
            code = 44001;
            break;
        case JUNK_VIDEO_ID:
            text = L"Video Stream 4CC detected in JunkChunk at %I64x(%I64d)";
            code = 44002;
            break;
        case JUNK_AUDIO_ID:
            text = L"Audio Stream 4CC detected in JunkChunk at %I64x(%I64d)";
            code = 44003;
            break;
        case JUNK_NOTHING:
            return;
        }
        const uint64_t at = junk->getOffset();
        log.addCappedWith(riffOf(junk), junk, level, code, [&] { return zkv::formatW(text, at, at); });
    };
    if (std::is_sorted(junks.begin(), junks.end(), before)) {
        // Tree order is offset order (chunks that do not overlap).
        for (ZKVObject* junk : junks) report(junk, scan.find(junk->getOffset(), junk->getSize()));
    } else {
        std::vector<uint32_t> byOffset(junks.size());
        for (size_t i = 0; i < junks.size(); ++i) byOffset[i] = static_cast<uint32_t>(i);
        std::stable_sort(byOffset.begin(), byOffset.end(),
                         [&](uint32_t a, uint32_t b) { return before(junks[a], junks[b]); });
        std::vector<uint8_t> findings(junks.size(), JUNK_NOTHING);
        for (uint32_t i : byOffset) findings[i] = static_cast<uint8_t>(scan.find(junks[i]->getOffset(), junks[i]->getSize()));
        for (size_t i = 0; i < junks.size(); ++i) report(junks[i], static_cast<JunkFinding>(findings[i]));
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

ReverseFourCCTest::ReverseFourCCTest() { setName(L"Reverse FourCC test"); }

ZKVTestObject* ReverseFourCCTest::create() { return new (std::nothrow) ReverseFourCCTest(); }

int ReverseFourCCTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    for (size_t k = 0; k < indexes.size(); ++k) {
        ZKVObject* index = indexes[k];
        const ZKVObject* scope = riffOf(index);
        const uint64_t at = index->getOffset();
        // The file's first index is "idx1" with forward ids ("00dc"), every
        // later one "1idx" with the type first ("dc00").
        const bool first = k == 0;
        if (!FourCC::ofText(index->getFourCC()).isIgnoringCase(first ? "idx1" : "1idx"))
            log.addCappedWith(scope, index, ERROR_LEVEL_ERROR, 45001, [&] {
                return zkv::formatW(first ? L"Index Code not idx1 in Index at %I64x(%I64d)"
                                          : L"Index Code not 1idx in Index at %I64x(%I64d)",
                                    at, at);
            });
        uint32_t bad = 0;
        bool cut = false;
        // When every id of the census passes, no entry makes a record and the
        // walk would end behind the last entry.
        const IndexCensus* census = sharedIndexCensus(index);
        if (census)
            for (const IndexCodeCount& code : census->codes)
                if (!isStreamTypeIgnoringCase(first ? code.id + 2 : code.id)) census = nullptr;
        IndexCursor entry(index);
        if (census) entry.skipToEnd();
        while (entry.next()) {
            uint64_t p = entry.position() - at;
            if (!entry.complete()) {
                cut = true;
                break;
            }
            if (isStreamTypeIgnoringCase(first ? entry->ckid + 2 : entry->ckid)) continue;
            ++bad;
            const char* id = entry->ckid;
            if (bad < 5)
                log.addCapped(scope, index, ERROR_LEVEL_ERROR, 45003,
                              zkv::formatW(L"Bad 4cc code '%C%C%C%C' found in index at %I64x(%I64d) Position:%I64x",
                                           id[0], id[1], id[2], id[3], at, at, p));
            else if (bad == 5)
                log.addCapped(scope, index, ERROR_LEVEL_ERROR, 45004,
                              zkv::formatW(L"Skipping index due to multiple errors in index at %I64x(%I64d) "
                                           L"Position:%I64x",
                                           at, at, p));
        }
        // An entry the file cuts short, or the first one past the end of the
        // file when the index runs on beyond it, cannot be read.
        uint64_t stop = cut ? entry.position() : entry.endPosition();
        if (cut || stop - at < index->getSize())
            log.addCapped(scope, index, ERROR_LEVEL_ERROR, 45002,
                          zkv::formatW(L"Unable to read in entry in Index at %I64x(%I64d) Position:%I64x", at, at,
                                       stop - at));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}

ZKVTestObject* MainHeaderFrameCountTest::create() { return new (std::nothrow) MainHeaderFrameCountTest(); }

int MainHeaderFrameCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    if (indexes.empty()) {
        log.error(root, 40001, zkv::formatW(L"No index in title. Riff Offset(0x%X)", offset32(root)));
        return log.result();
    }
    // The main headers of a RIFF and the first one's frame count, read once
    // for all the RIFF's indexes.
    struct MainHeaders {
        std::vector<ZKVObject*> avih;
        uint32_t totalFrames = 0;
    };
    PerRiff<MainHeaders> headers;
    for (ZKVObject* index : indexes) {
        // Counted modulo 2^32.
        const uint32_t frames =
            static_cast<uint32_t>(countEntriesWhere(index, [](const char* id) { return chunkIdHasType(id, "dc"); }));
        ZKVObject* riff = index->getParent();
        if (!riff) {
            // No RIFF to point at.
            log.error(index, 40002,
                      zkv::formatW(L"Did not find parent for index can not complete test. Riff Offset(0x%X)", 0));
            return log.result();
        }
        const MainHeaders& main = headers.of(riff, [](ZKVObject* r) {
            MainHeaders h{nodesOf(r, ZKV_AVIH)};
            AviMainHeader header;
            if (h.avih.size() == 1) h.totalFrames = readMainHeader(&header, h.avih.front())->dwTotalFrames;
            return h;
        });
        if (main.avih.size() != 1) {
            log.error(riff, 40003,
                      zkv::formatW(L"There must be 1 and only one Main Header per title. Riff Offset(0x%X)",
                                   offset32(riff)));
            return log.result();
        }
        const uint32_t total = main.totalFrames;
        if (total != frames)
            log.addCappedWith(riff, riff, ERROR_LEVEL_ERROR, 40004, [&] {
                return zkv::formatW(L"Avi Main header value is %d should be %d. Riff Offset(0x%X)", total, frames,
                                    offset32(riff));
            });
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
