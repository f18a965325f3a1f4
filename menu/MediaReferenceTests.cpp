/*
 * Compares what the menu trees say about the file with what the file holds. Both tests walk the
 * MENU chunks, take the tree of each from menuTreeOf and report into a TestLog, which decides
 * whether a finding is kept or just counted. The first test looks at the four characters at a
 * MediaSource offset. The second maps a title's chapters by start frame, picks one source, finds
 * the RIFF and index at its offset, then checks the chapters in frame order. Frame lookups are
 * gathered in one pass and read back in another, which must skip the same chapters.
 */
#include "menu/MediaReferenceTests.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "checks/ContainerWalks.h"
#include "checks/IndexRankTable.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/FourCC.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVObject.h"
#include "menu/MenuNode.h"

using zkv::formatW;

namespace {

// Findings made once per MENU chunk, MediaSource, Title or chapter are kept
// under the TestLog caps of their code (scope: the QMNU list, the MENU chunk
// or the RIFF), their messages made only when kept.

const wchar_t* const TrackTypeNames[3] = {L"video", L"subtitle", L"audio"};

std::vector<const MenuNode*> descendants(const MenuNode* node, const wchar_t* type) {
    std::vector<MenuNode*> found;
    node->findDescendantsByType(type, found);
    return std::vector<const MenuNode*>(found.begin(), found.end());
}

}  // namespace

// ---- MediaSource offsets ----

ZKVTestObject* MediaSourceOffsetTest::create() { return new (std::nothrow) MediaSourceOffsetTest(); }

int MediaSourceOffsetTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        const MenuNode* tree = menuTreeOf(chunk);
        if (!tree) {
            // This code is capped per parent list, because a chunk gives at most one such finding
            // and a cap per chunk would limit nothing. The codes below are capped per MENU chunk.
            log.addCappedWith(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 13001,
                              [&] { return unableToParse(chunk); });
            continue;
        }
        for (const MenuNode* node : descendants(tree, L"MediaSource")) {
            const MediaSource* source = static_cast<const MediaSource*>(node);
            const uint64_t at = source->getRiffOffset();
            // Bytes the file does not hold read as NUL: the found text is empty.
            FourCC atOffset;
            FourCC::readAt(root, at, atOffset);
            const std::string found = atOffset.text();
            // One branch is a temporary, so the whole conditional is one, and the const reference
            // keeps it alive to the end of the loop body. A node without a parent gets an empty
            // name.
            const std::wstring& parent = node->getParent() ? node->getParent()->getTypeName() : std::wstring();
            // A source below anything but MenuTracks or Title leaves expected null and is skipped.
            // Below a Title, "RIFF" at the offset passes and "MRIF" gives 13003.
            const char* expected = parent == L"MenuTracks" ? "MRIF" : parent == L"Title" ? "RIFF" : nullptr;
            if (!expected || atOffset.is(expected)) continue;
            const int code = parent == L"MenuTracks" ? 13002 : 13003;
            log.addCappedWith(chunk, chunk, ERROR_LEVEL_ERROR, code, [&] {
                return formatW(code == 13002
                                   ? L"%S found at MediaSource riff offset : 0x%I64x(%I64i) , should have been: MRIF"
                                   : L"%S found at MediaSource riff offset : 0x%I64x(%I64i) , should have been: RIFF",
                               found, at, at);
            });
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

// ---- MediaTrack references ----

namespace {

// The stream headers and formats of a RIFF, tabled once per check.
struct RiffStreams : CheckCache::Item {
    explicit RiffStreams(ZKVObject* riff) : table(riff) {}
    StreamTable table;
};

// The table comes from the RIFF's cache when there is one, else it is built into own. In the
// second case the reference dies with own, so the caller must keep own for as long as it reads the
// table.
const StreamTable& streamsOf(ZKVObject* riff, std::unique_ptr<StreamTable>& own) {
    if (CheckCache* cache = checkCacheOf(riff)) return cache->get<RiffStreams>(riff, riff).table;
    own = std::make_unique<StreamTable>(riff);
    return *own;
}

// "%2d" applied to a text: white space skipped, then at most 2 characters of
// sign and digits; 0 when no digit follows.
int scanTwoDigits(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // A sign uses up one of the two characters: "01dc" gives 1, "123" gives 12 and "-12" gives -1.
    // Negative results are turned away later by hasTrack.
    int width = 2;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
        --width;
    }
    int value = 0;
    for (; width > 0 && i < text.size() && text[i] >= '0' && text[i] <= '9'; --width)
        value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}

// The compression code of a stream format read as a bitmap info header; all
// NUL when the chunk is too short to hold it (an audio format, a cut header),
// never the bytes behind the chunk.
FourCC compressionWithin(ZKVObject* strf) {
    const uint64_t end = 16 + 4;  // biCompression within the header
    // The field sits at bytes 16 to 19, so 20 bytes are enough. An 18-byte WAVEFORMATEX falls
    // short and gives the NUL code, which isVideoCompression does not accept.
    return strf->getSize() >= end ? compressionOf(strf) : FourCC();
}

bool isVideoCompression(const std::string& c) { return c.compare(0, 2, "QZ") == 0 || c == "ZYPH" || c == "xvid"; }

// The 4 characters of a track id as narrow text, NULs for missing ones.
std::string fourCharacters(const std::wstring& trackId) {
    std::string t = narrow(trackId.substr(0, 4));
    // The result has exactly 4 characters whatever the id's length: "01" becomes "01" and two
    // NULs. The substr and memcpy calls made on it rely on that.
    t.resize(4, '\0');
    return t;
}

}  // namespace

ZKVTestObject* MediaTrackReferenceTest::create() { return new (std::nothrow) MediaTrackReferenceTest(); }

// Called for each MENU chunk, so a list with two of them and three unknown items gives six
// findings, while the counting and the outline are done once and kept in state.
void MediaTrackReferenceTest::reportUnknownItems(ZKVObject* list, UnknownItems& state, TestLog& log) {
    // Counted once per list, however many MENU chunks it holds.
    auto known = state.lists.find(list);
    if (known == state.lists.end()) {
        UnknownItems::List counted;
        for (ZKVObject* item : list->getChildren()) counted.count += item->getType() == ZKV_UNKNOWN ? 1 : 0;
        known = state.lists.emplace(list, std::move(counted)).first;
    }
    UnknownItems::List& items = known->second;
    if (items.count == 0) return;
    if (!log.keeps(14001, list)) {
        log.countDropped(14001, list, ERROR_LEVEL_ERROR, items.count);
        return;
    }
    if (!items.outlined) {
        int depth = 0;
        dumpUnknownChunks(list, items.outline, depth, MAX_UNKNOWN_ITEM_TEXT);
        items.outlined = true;
    }
    // One record per unknown item; the message names the list only.
    for (size_t k = 0; k < items.count; ++k) {
        // textUsed is 0 before the first record, so that one goes out whatever its length. With an
        // outline of 600000 characters the second would bring the total to 1200000, above 1048576,
        // and is dropped.
        const bool withinText = state.textUsed == 0 || state.textUsed + items.outline.size() <= MAX_UNKNOWN_ITEM_TEXT;
        if (!withinText || !log.keeps(14001, list)) {
            // Items before k have their records, so count - k are left: of 5 items stopped at k =
            // 1, 4 are counted as dropped.
            log.countDropped(14001, list, ERROR_LEVEL_ERROR, items.count - k);
            return;
        }
        state.textUsed += items.outline.size();
        log.addCapped(list, list, ERROR_LEVEL_ERROR, 14001,
                      formatW(L"%S at : 0x%I64x(%I64i) contains an ZKVUnknown chunk \n %s", list->getFourCC(),
                              list->getOffset(), list->getOffset(), items.outline));
    }
}

const MediaTrack* MediaTrackReferenceTest::findVideoTrack(const MenuNode* node) {
    for (const MenuNode* track : descendants(node, L"MediaTrack")) {
        const MediaTrack* t = static_cast<const MediaTrack*>(track);
        if (t->getType() == TrackTypeNames[0]) return t;
    }
    return nullptr;
}

int MediaTrackReferenceTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    UnknownItems unknowns;
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        if (ZKVObject* list = chunk->getParent()) reportUnknownItems(list, unknowns, log);
        const MenuNode* tree = menuTreeOf(chunk);
        if (!tree) {
            log.addCappedWith(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 14002,
                              [&] { return unableToParse(chunk); });
            continue;
        }
        for (const MenuNode* title : descendants(tree, L"Title")) {
            std::vector<const MenuNode*> chapters = descendants(title, L"Chapter");
            if (chapters.empty()) continue;
            // The map keeps the start frames in ascending order whatever their order in the menu;
            // checkTitleTracks relies on that to find the next chapter.
            ChapterMap map;
            for (const MenuNode* c : chapters)
                if (const MediaTrack* video = findVideoTrack(c))
                    map[video->getStartFrame()] = ChapterTrack{static_cast<const Chapter*>(c), video};
            const MediaSource* source = sourceOf(title);
            if (!source) {
                // Chapters without a source: nothing to check them against.
                log.addCappedWith(chunk, chunk, ERROR_LEVEL_ERROR, 14011, [&] {
                    return formatW(L"Title id: %d has Chapters but no MediaSource", title->getObjectId());
                });
                continue;
            }
            checkTitleTracks(root, chunk, source, map, results, log);
        }
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

const MediaSource* MediaTrackReferenceTest::sourceOf(const MenuNode* title) {
    const MediaSource* source = nullptr;
    for (const MenuNode* s : descendants(title, L"MediaSource")) {
        const MediaSource* candidate = static_cast<const MediaSource*>(s);
        // Assigned before the test, so that the loop leaves the last source when none is a
        // feature. If the second and third of three are features, the second is returned.
        source = candidate;
        const std::wstring type = candidate->getMediaType();
        if (type == MediaTypeNames[1] || type == MediaTypeNames[2]) break;
    }
    return source;
}

bool MediaTrackReferenceTest::checkTitleTracks(ZKVObject* root, ZKVObject* chunk, const MediaSource* source,
                                               const ChapterMap& chapters, std::vector<ZKVError*>& results,
                                               TestLog& log) {
    const uint64_t riffOffset = source->getRiffOffset();
    ZKVObject* riff = nullptr;
    ZKVObject* index = nullptr;
    // reportMissingIndex writes a record of its own to results, so it is called just while 14003
    // is still kept. Past the cap, findRiffIndex, which is not handed results, does the lookup.
    if (log.keeps(14003, chunk)) {
        index = reportMissingIndex(riffOffset, root, results, riff);
        if (!index) {
            log.addCapped(chunk, chunk, ERROR_LEVEL_ERROR, 14003,
                          formatW(L"The RIFF object at offset: 0x%I64x(%I64i) has no index", riffOffset, riffOffset));
            return true;
        }
    } else {
        index = findRiffIndex(riffOffset, root, riff);
        if (!index) {
            log.countDropped(14003, chunk, ERROR_LEVEL_ERROR);
            return true;
        }
    }

    bool reported = false;
    // A finding under the cap of its code for this RIFF; the message is made
    // only when it is kept.
    auto finding = [&](int code, auto message) {
        reported = true;
        log.addCappedWith(riff, chunk, ERROR_LEVEL_ERROR, code, message);
    };

    std::unique_ptr<StreamTable> own;
    // riff is used without a null test from here on, so both lookups must have set it whenever
    // they return an index.
    const StreamTable& streams = streamsOf(riff, own);
    const size_t nHeaders = streams.headers().size();
    const size_t nFormats = streams.formats().size();
    const char* riffCode = riff->getFourCC();
    // The first title of the file keeps the track id's own order; every
    // later RIFF's index puts the type first.
    const bool forwardIds = FourCC::ofText(riffCode).is("AVI ") && riffOffset == 0;
    // A negative n is refused before the cast, which would turn -1 into a huge index. The track
    // needs both a header and a format: with 3 headers and 2 formats, n = 2 is refused. The
    // formats are indexed by n on the strength of this.
    auto hasTrack = [&](int n) {
        return n >= 0 && static_cast<size_t>(n) + 1 <= nHeaders && static_cast<size_t>(n) + 1 <= nFormats;
    };

    // The start and end frames of every video chapter whose track exists,
    // looked up together: two queries per such chapter, in map order.
    std::vector<IndexRankTable::Query> frames;
    for (const auto& chapter : chapters) {
        const MediaTrack* track = chapter.second.video;
        const std::wstring trackId = track->getTrackId();
        // This must skip the same chapters as the main loop does before it takes its queries, or
        // start and end frames would be matched to the wrong chapter.
        if (!hasTrack(scanTwoDigits(narrow(trackId))) || track->getType().compare(0, 4, L"vide") != 0) continue;
        const std::string t = fourCharacters(trackId);
        IndexRankTable::Query q;
        // Id "00dc" is looked up as it stands with forwardIds set and as "dc00" otherwise.
        // fourCharacters guarantees the 4 bytes copied.
        std::memcpy(q.id, (forwardIds ? t : t.substr(2, 2) + t.substr(0, 2)).data(), 4);
        q.rank = static_cast<uint32_t>(track->getStartFrame());
        frames.push_back(q);
        q.rank = static_cast<uint32_t>(track->getEndFrame());
        frames.push_back(q);
    }
    IndexRankTable::of(index).answer(frames);
    size_t nextFrame = 0;

    for (auto it = chapters.begin(); it != chapters.end(); ++it) {
        const MediaTrack* track = it->second.video;
        const int id = track->getObjectId();
        const std::wstring trackId = track->getTrackId();
        const std::string t = fourCharacters(trackId);

        const int n = scanTwoDigits(narrow(trackId));
        if (!hasTrack(n)) {
            finding(14004, [&] {
                return formatW(L"MediaTrack references %s exceeds the number of tracks : %d at %S offset: "
                               L"0x%I64x(%I64i) ",
                               trackId, static_cast<int>(nHeaders), riffCode, riffOffset, riffOffset);
            });
            continue;
        }
        ZKVObject* strf = streams.formats()[static_cast<size_t>(n)];

        const std::string type = t.substr(2, 2);
        const bool knownType = type == "dc" || type == "dd" || type == "wb" || type == "sb";
        // A finding here does not end the chapter's checks. Its queries exist all the same, since
        // the first loop does not look at the type letters.
        if (!knownType || trackOfChunkId(t.c_str()) > 16)
            finding(14013, [] {
                return std::wstring(L"The FourCC of the index for the MediaTrack does not match expected values.");
            });

        if (track->getType().compare(0, 4, L"vide") != 0) continue;

        const std::string c = compressionWithin(strf).text();
        if (!isVideoCompression(c))
            finding(14005, [&] {
                return formatW(L"MediaTrack id: %d is a video track referencing the track %s. The physical track is not "
                               L"a valid video track: %S at %S offset: 0x%I64x(%I64i) ",
                               id, trackId, c, riffCode, riffOffset, riffOffset);
            });

        const int32_t startFrame = track->getStartFrame();
        const int32_t endFrame = track->getEndFrame();
        // Start comes first, then end, as they were pushed. at throws std::out_of_range if this
        // loop ever takes more queries than the first one made.
        const IndexRankTable::Query& start = frames.at(nextFrame++);
        const IndexRankTable::Query& end = frames.at(nextFrame++);
        const IndexRankTable::Entry& entry = start.entry;
        // entry is read just for a found frame, so a missing start gives 14006 without 14007. The
        // end frame is looked at either way.
        if (!start.found)
            finding(14006, [&] {
                return formatW(L"MediaTrack id: %d trackID %s startingframe: %d was not found. RIFF offset: "
                               L"0x%I64x(%I64i) ",
                               id, trackId, startFrame, riffOffset, riffOffset);
            });
        else if (entry.flags == 0)
            finding(14007, [&] {
                return formatW(L"MediaTrack id: %d trackID %s startingframe: %d is not a key frame. index offset: "
                               L"0x%I64x(%I64i)  RIFF offset: 0x%I64x(%I64i) ",
                               id, trackId, startFrame, entry.position, entry.position, riffOffset, riffOffset);
            });
        if (!end.found)
            finding(14008, [&] {
                return formatW(L"MediaTrack id: %d trackID %s endingFrame: %d was not found. RIFF offset: "
                               L"0x%I64x(%I64i) ",
                               id, trackId, endFrame, riffOffset, riffOffset);
            });
        // The neighbour in the map has the next higher start frame, and counts even when its own
        // track does not exist. The end frame is inclusive: after an end of 499, a next start of
        // 500 passes and 499 gives 14010.
        auto next = std::next(it);
        if (next != chapters.end()) {
            const int32_t s = next->second.video->getStartFrame();
            if (s <= endFrame)
                finding(14010, [&] {
                    return formatW(L"MediaTrack id: %d trackID %s endingFrame: %d was >= the next starting frame %d "
                                   L"RIFF offset: 0x%I64x(%I64i) ",
                                   id, trackId, endFrame, s, riffOffset, riffOffset);
                });
        }
    }
    return reported;
}
