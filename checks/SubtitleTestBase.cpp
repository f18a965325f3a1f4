/*
 * Does the work that the menu and title subtitle tests share: it finds a RIFF's lists, judges the
 * bytes of one packet and reads its time code. checkSubtitleFrame first refuses impossible sizes,
 * then looks the packet up in the RIFF's memo, and only on a miss charges the packet budget, reads
 * and decodes. Both routes end in reportFrame, so a remembered packet gives its records again
 * without being decoded again. In the results a smaller number is worse, which lets callers merge
 * them with std::min.
 */
#include "checks/SubtitleTestBase.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "checks/ContainerWalks.h"
#include "engine/ByteOrder.h"
#include "engine/CheckBudget.h"
#include "engine/CheckCache.h"
#include "engine/Format.h"
#include "engine/ScanDecimals.h"
#include "engine/ZKVObject.h"

namespace {

// The limit itself is accepted: 53220 bytes pass, 53221 give 41001. It also keeps the size small
// enough for the uint32_t and int casts made around the read.
constexpr uint64_t MAX_SUBTITLE_PACKET = 53220;

// One time of a time code, in milliseconds: "%d:%d:%d.%d" and the literal that
// follows it. False when fewer than four numbers are read, or when they add
// up to a negative time (which no display time can be).
bool scanTime(const char* text, const char* pattern, uint64_t& ms) {
    int32_t v[4] = {0, 0, 0, 0};
    if (scanDecimals(text, pattern, v, 4) < 4) return false;
    // Summed in 64 bits, since 597 hours are already 2149200000 ms, more than an int32_t holds.
    // The fourth number is added unscaled: 0:1:2.500 gives 60000 + 2000 + 500 = 62500, while a
    // fraction written as .5 counts as 5 ms.
    int64_t total = int64_t{v[0]} * 3600000 + int64_t{v[1]} * 60000 + int64_t{v[2]} * 1000 + v[3];
    if (total < 0) return false;
    ms = static_cast<uint64_t>(total);
    return true;
}

}  // namespace

bool sameColour(const uint8_t a[3], const uint8_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool startsIgnoringCase(const char* chars, const char* literal) {
    // Folds A to Z only, so the outcome does not depend on the locale and other bytes must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The literal's terminator ends the loop, so chars needs none of its own.
    for (; *literal; ++chars, ++literal)
        if (lower(*chars) != lower(*literal)) return false;
    return true;
}

// Both "01SB" and "sb01" qualify. The second comparison can read characters 2 and 3, so code must
// hold four characters, terminated or not.
bool isSubtitleEntryCode(const char* code) { return startsIgnoringCase(code, "sb") || startsIgnoringCase(code + 2, "sb"); }

bool readWholeIndexEntry(ZKVObject* index, uint64_t position, AviIndexEntry& entry) {
    // The bytes land in a local buffer first, so a short read leaves entry as the caller had it.
    // The three numbers are decoded as little-endian, whatever the byte order of the machine.
    uint8_t raw[AVI_INDEX_ENTRY_BYTES];
    if (index->read(position, AVI_INDEX_ENTRY_BYTES, raw) != static_cast<int>(AVI_INDEX_ENTRY_BYTES)) return false;
    std::memcpy(entry.ckid, raw, 4);
    entry.dwFlags = getLE32(raw + 4);
    entry.dwChunkOffset = getLE32(raw + 8);
    entry.dwChunkLength = getLE32(raw + 12);
    return true;
}

void SubtitleTestBase::raiseToError(int& running) const {
    // A result of 1000 is kept because the test's own severity may be a milder level.
    if (running != ERROR_LEVEL_ERROR) running = getSeverity();
}

void SubtitleTestBase::raiseToWarning(int& running) {
    // 1002 becomes 1001, and 1001 and 1000 stay, so a warning found after an error does not soften
    // it.
    if (running != ERROR_LEVEL_ERROR) running = ERROR_LEVEL_WARNING;
}

int SubtitleTestBase::findRiffLists(TestLog& log, ZKVObject* riff, ZKVObject*& index, ZKVObject*& movi,
                                    ZKVObject*& hdrl) {
    // Cleared first, so a list that is not found is null on return. The callers decide by these
    // pointers whether the RIFF can be walked.
    index = movi = hdrl = nullptr;
    const wchar_t* kind = riff->getType() == ZKV_TITLE_RIFF ? L"Title Riff" : riff->getType() == ZKV_MRIF ? L"MRIF"
                                                                                                      : L"object";
    // Messages name the place where the RIFF's 8-byte chunk header starts, not where its data
    // starts.
    const uint64_t at = riff->getOffset() - 8;
    int result = ERROR_LEVEL_INFORMATION;
    auto warn = [&](int code, const std::wstring& message) {
        log.warning(riff, code, message);
        result = ERROR_LEVEL_WARNING;
    };
    std::vector<ZKVObject*> movis = nodesOf(riff, ZKV_MOVI);
    if (movis.empty())
        warn(41012, zkv::formatW(L"Unable to find Movi List in %s at 0x%I64x(%I64i)", kind, at, at));
    else
        movi = movis.back();
    std::vector<ZKVObject*> headerLists = nodesOf(riff, ZKV_HDRL);
    if (headerLists.empty())
        warn(41013, zkv::formatW(L"Unable to find Header List in %s at 0x%I64x(%I64i)", kind, at, at));
    else
        hdrl = headerLists.back();
    // Unlike the two lists above, several indexes are not settled by taking the last: index stays
    // null and the caller walks no packets of this RIFF.
    std::vector<ZKVObject*> indexes = nodesOf(riff, ZKV_IDX1);
    if (indexes.empty())
        warn(41014, zkv::formatW(L"Unable to find Index in %s at 0x%I64x(%I64i)", kind, at, at));
    else if (indexes.size() > 1)
        warn(41015, zkv::formatW(L"%d Indexes found in %s at 0x%I64x(%I64i)", indexes.size(), kind, at, at));
    else
        index = indexes.front();
    return result;
}

// The running result moves with the level whether or not the capped log keeps the record, so the
// thousandth faulty packet still counts. An error sets 1000 directly rather than the test's
// severity.
template <class MakeMessage>
void SubtitleTestBase::addFrameRecord(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, int& running,
                                      int level, int code, MakeMessage make) {
    log.addCappedWith(readNode, logNode, level, code, make);
    if (level == ERROR_LEVEL_ERROR) running = ERROR_LEVEL_ERROR;
    else if (level == ERROR_LEVEL_WARNING) raiseToWarning(running);
}

// A file of 10 MiB gets 41 MiB. The constant part leaves room for packets even when the file is
// tiny.
uint64_t subtitlePacketBudgetFor(uint64_t fileLength) { return 4 * fileLength + (1u << 20); }

int SubtitleTestBase::checkSubtitleFrame(TestLog& log, ZKVObject* readNode, ZKVObject* logNode,
                                         uint64_t dataPosition, uint64_t packetSize, SubtitleHeader& header,
                                         bool& filled) {
    filled = false;
    const uint64_t at = dataPosition;
    int running = ERROR_LEVEL_INFORMATION;
    // Every record of a packet is capped per code and RIFF: a title holds one
    // packet per index entry.
    if (packetSize == 0 || packetSize > MAX_SUBTITLE_PACKET) {
        // Refused before the memo and the budget are touched, so such a packet costs nothing and
        // is never read.
        addFrameRecord(log, readNode, logNode, running, ERROR_LEVEL_ERROR, 41001, [&] {
            return zkv::formatW(L"Illegal sized subtitle at 0x%I64x(%I64i) Size:%I64d", at, at, packetSize);
        });
        return running;
    }
    // An index may name one packet many times: what its bytes say is worked
    // out once per check and RIFF, so each entry costs the same however large
    // the packet it names.
    CheckCache* cache = checkCacheOf(readNode);
    // Without a cache there is neither memo nor budget, and each call reads its packet afresh.
    FrameMemo* memo = cache ? &cache->get<FrameMemo>(readNode) : nullptr;
    // The size is part of the key because the same position with another length decodes
    // differently.
    const std::pair<uint64_t, uint64_t> key(dataPosition, packetSize);
    if (memo) {
        // Looked up before the budget is charged, so repeated entries for a remembered packet are
        // free and are still reported once the budget is used up.
        auto known = memo->frames.find(key);
        if (known != memo->frames.end())
            return reportFrame(log, readNode, logNode, dataPosition, packetSize, known->second, header, filled);
        // Packets that overlap, each named by its own entry, would make the
        // check read and decode far more bytes than the file holds.
        PacketBudget& budget = cache->get<PacketBudget>(nullptr, subtitlePacketBudgetFor(fileEndOf(readNode)));
        // A 10-byte packet is charged as 53 bytes, the amount that is unpacked for it anyway.
        const uint64_t cost = std::max<uint64_t>(packetSize, SUBTITLE_HEADER_BYTES);
        if (cost > budget.left) {
            reportOverBudget(log, readNode, logNode, *memo, dataPosition);
            return ERROR_LEVEL_ERROR;
        }
        // Charged before the read, so a packet that then fails to read has been paid for as well.
        budget.left -= cost;
    }
    FrameMemo::Frame frame;
    // A packet shorter than its header reads as if zero bytes followed it.
    std::vector<uint8_t> packet(std::max<uint64_t>(packetSize, SUBTITLE_HEADER_BYTES), 0);
    const uint32_t size = static_cast<uint32_t>(packetSize);
    // A failed read is remembered too: later entries for the same packet get 41002 again without
    // another attempt.
    frame.read = readNode->read(dataPosition, size, packet.data()) == static_cast<int>(size);
    if (frame.read) {
        std::unique_ptr<SubtitleHeader> unpacked(unpackSubtitleHeader(packet.data()));
        if (!unpacked) {
            addFrameRecord(log, readNode, logNode, running, ERROR_LEVEL_WARNING, 41011, [&] {
                return zkv::formatW(L"Memory allocation error in decode of frame at 0x%I64x(%I64i)", at, at);
            });
            return running;
        }
        frame.header = *unpacked;
        // The copy outlives the unpacked header and the packet buffer, so it must not carry their
        // pointer along. The picture is examined through *unpacked, whose pointer is still set.
        frame.header.data = nullptr;
        // Signed, because a packet shorter than its header gives a negative length: 10 bytes give
        // -43, where an unsigned result would be huge.
        const int64_t dataLength = static_cast<int64_t>(packetSize) - SUBTITLE_HEADER_BYTES;
        frame.picture = examineSubtitlePicture(*unpacked, dataLength);
    }
    // Remembered within the tables' share of the check's memory; a packet
    // not remembered is read again when another entry names it.
    if (memo && takeTableMemory(readNode, FrameMemo::BYTES_PER_FRAME)) memo->frames.emplace(key, frame);
    return reportFrame(log, readNode, logNode, dataPosition, packetSize, frame, header, filled);
}

void SubtitleTestBase::reportOverBudget(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, FrameMemo& memo,
                                        uint64_t dataPosition) {
    // Once per RIFF and test, at the first packet left out; the later ones
    // fail the run without a record of their own.
    if (memo.overBudgetReportedBy == this) {
        log.countDropped(SUBTITLE_OVER_BUDGET_CODE, readNode, ERROR_LEVEL_ERROR);
        return;
    }
    // Holds the reporting test rather than a flag, since the memo belongs to the RIFF and another
    // test using it must still make its own record.
    memo.overBudgetReportedBy = this;
    log.addCappedWith(readNode, logNode, ERROR_LEVEL_ERROR, SUBTITLE_OVER_BUDGET_CODE, [&] {
        return zkv::formatW(L"Subtitle packets claim more data than the file holds: the frame at 0x%I64x(%I64i) "
                            L"and the frames after it are not examined",
                            dataPosition, dataPosition);
    });
}

int SubtitleTestBase::reportFrame(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, uint64_t dataPosition,
                                  uint64_t packetSize, const FrameMemo::Frame& frame, SubtitleHeader& header,
                                  bool& filled) {
    const uint64_t at = dataPosition;
    int running = ERROR_LEVEL_INFORMATION;
    auto add = [&](int level, int code, auto make) {
        addFrameRecord(log, readNode, logNode, running, level, code, make);
    };
    if (!frame.read) {
        add(ERROR_LEVEL_ERROR, 41002, [&] {
            return zkv::formatW(L"Unable to read subtitle frame at 0x%I64x(%I64i) Size:%I64d", at, at, packetSize);
        });
        return running;
    }
    header = frame.header;
    // Set only once the bytes were read. Callers skip their own comparisons without it, as header
    // then holds nothing from the file.
    filled = true;
    const SubtitleHeader& h = frame.header;
    const SubtitlePictureFacts& picture = frame.picture;

    if (picture.overrun)
        add(ERROR_LEVEL_ERROR, 41003,
            [&] { return zkv::formatW(L"Subtitle decode overrun error in frame at 0x%I64x(%I64i)", at, at); });
    static const uint8_t black[3] = {0, 0, 0};
    // Colour 0 is left out of the comparison; one of the other three differing from black is
    // enough to avoid the warning.
    if (sameColour(h.colours[1], black) && sameColour(h.colours[2], black) && sameColour(h.colours[3], black))
        add(ERROR_LEVEL_WARNING, 41004,
            [&] { return zkv::formatW(L"Subtitle has no colors in frame at 0x%I64x(%I64i)", at, at); });
    if (h.left & 1)
        add(ERROR_LEVEL_ERROR, 41005, [&] {
            return zkv::formatW(L"Subtitle left coordinate is not even in frame at 0x%I64x(%I64i) - Left:%d ", at, at,
                                h.left);
        });
    if (h.top & 1)
        add(ERROR_LEVEL_ERROR, 41006, [&] {
            return zkv::formatW(L"Subtitle top coordinate is not even in frame at 0x%I64x(%I64i) - top:%d ", at, at,
                                h.top);
        });
    if ((h.width & 1) || (h.height & 1))
        add(ERROR_LEVEL_ERROR, 41007, [&] {
            return zkv::formatW(L"At least one of the subtitle dimensions is not even in frame at 0x%I64x(%I64i) - "
                                L"Width:%d  Height:%d",
                                at, at, h.width, h.height);
        });
    if (picture.borderUsed)
        add(ERROR_LEVEL_ERROR, 41008, [&] {
            return zkv::formatW(L"Two pixel horizontal border not reserved in frame at 0x%I64x(%I64i) ", at, at);
        });
    // As a warning this cannot undo an error from above: a packet with an odd left and no visible
    // pixels stays at 1000.
    if (!picture.visiblePixels)
        add(ERROR_LEVEL_WARNING, 41010,
            [&] { return zkv::formatW(L"No visible pixels in frame at 0x%I64x(%I64i) ", at, at); });
    return running;
}

int SubtitleTestBase::parseSubtitleTimes(TestLog& log, ZKVObject* logNode, const char* timeCode, uint64_t& start,
                                         uint64_t& end, uint64_t position) {
    static const std::wstring name = L"Title Subtitle Tests";
    // One byte longer than the field and zero-filled, so the scan finds a terminator even when the
    // time code fills the field.
    char text[SUBTITLE_TIME_CODE_BYTES + 1] = {};
    std::memcpy(text, timeCode, SUBTITLE_TIME_CODE_BYTES);
    uint64_t s = 0, e = 0;
    // The numbers start after the opening bracket. In [00:01:02.500-00:01:04.000] the start time
    // takes characters 1 to 12, the dash is 13 and the end time begins at 14, giving 62500 and
    // 64000.
    if (!scanTime(text + 1, "%d:%d:%d.%d-", s)) {
        log.addCappedAsWith(name, logNode, logNode, ERROR_LEVEL_WARNING, 41016, [&] {
            return zkv::formatW(L"Unable to interpret the subtitle start time in frame at 0x%I64x(%I64i)", position,
                                position);
        });
        return ERROR_LEVEL_WARNING;
    }
    // The offset is fixed, so a start time that is not twelve characters wide shifts the end time
    // out of place.
    if (!scanTime(text + 14, "%d:%d:%d.%d]", e)) {
        log.addCappedAsWith(name, logNode, logNode, ERROR_LEVEL_WARNING, 41017, [&] {
            return zkv::formatW(L"Unable to interpret the subtitle end time in frame at 0x%I64x(%I64i)", position,
                                position);
        });
        return ERROR_LEVEL_WARNING;
    }
    // Assigned together after both scans, so a bad end time does not leave the caller with a new
    // start and an old end.
    start = s;
    end = e;
    return ERROR_LEVEL_INFORMATION;
}

// The result is false in each case so that the walk can return it directly as its own outcome.
bool SubtitleTestBase::reportShortEntry(TestLog& log, ZKVObject* index, uint64_t position, int code,
                                        const std::wstring& name) {
    log.addAs(name, index, ERROR_LEVEL_ERROR, code,
              zkv::formatW(L"Error reading indx1 entry at 0x%I64x(%I64i)", position, position));
    return false;
}
