// What the two tests of subtitle pictures share (the overlay tracks of menu
// AVIs and the subtitle tracks of titles): the lists of a RIFF, the checks of
// one packet, its start and end times, the walk over a RIFF's subtitle
// packets, and the running result of their operations (1002, a warning makes
// it 1001, an error 1000). Codes 41001-41019.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "checks/SubtitlePacket.h"
#include "engine/AviRecords.h"
#include "engine/CheckCache.h"
#include "engine/ZKVTestObject.h"

class TestLog;

// Whether two colours have the same three bytes.
bool sameColour(const uint8_t a[3], const uint8_t b[3]);

class SubtitleTestBase : public ZKVTestObject {
public:
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override = 0;

protected:
    // The last 'movi' list, the last header list and the only index of a
    // RIFF; warnings 41012-41015 on the RIFF for what is missing. 1002, or 1001
    // after a record.
    int findRiffLists(TestLog& log, ZKVObject* riff, ZKVObject*& index, ZKVObject*& movi, ZKVObject*& hdrl);

    // Checks one packet of packetSize bytes at dataPosition, read through
    // readNode; records go on logNode. header receives the unpacked header
    // (its data pointer null) when filled is set. A packet that the check's
    // packet budget (subtitlePacketBudgetFor) has no room for is not read:
    // 1000, header not filled. 1000, 1001 or 1002.
    int checkSubtitleFrame(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, uint64_t dataPosition,
                           uint64_t packetSize, SubtitleHeader& header, bool& filled);

    // Start and end time of a time code in milliseconds; 41016 or 41017 (and
    // the outputs unchanged) when one cannot be read. 1002, or 1001 after a record.
    int parseSubtitleTimes(TestLog& log, ZKVObject* logNode, const char* timeCode, uint64_t& start, uint64_t& end,
                           uint64_t position);

    // Calls packet(chunk position, chunk length) for every index entry with
    // "sb" at characters 0-1 or 2-3 (any case); the chunk position is the
    // 'movi' list's data offset plus the entry's offset. An entry the file
    // cuts short gives shortCode ("Error reading indx1 entry at ...") under
    // name on the index and ends the walk with false.
    template <class Packet>
    bool forEachSubtitlePacket(TestLog& log, ZKVObject* index, ZKVObject* movi, int shortCode,
                               const std::wstring& name, Packet&& packet);

    // An error of the running result: the test's severity unless it is 1000
    // already; a warning: 1001 unless it is 1000.
    void raiseToError(int& running) const;
    static void raiseToWarning(int& running);

    // The profile frame size that matched the current subtitle stream (0 when none).
    int32_t matchedWidth_ = 0;
    int32_t matchedHeight_ = 0;

private:
    // The packets of one RIFF already read in this check, by data position and size.
    struct FrameMemo : CheckCache::Item {
        struct Frame {
            bool read = false;  // all its bytes were read
            SubtitleHeader header{};
            SubtitlePictureFacts picture;
        };
        using Frames = std::map<std::pair<uint64_t, uint64_t>, Frame>;
        // What a remembered packet takes: its map node and the allocator's share.
        static constexpr uint64_t BYTES_PER_FRAME = sizeof(Frames::value_type) + 48;
        Frames frames;
        // The test that has reported the packets of this RIFF that the
        // check's packet budget left out.
        const SubtitleTestBase* overBudgetReportedBy = nullptr;
    };
    // The bytes of packets that the frame checks of one check may still
    // read and decode (subtitlePacketBudgetFor the file's length).
    struct PacketBudget : CheckCache::Item {
        explicit PacketBudget(uint64_t bytes) : left(bytes) {}
        uint64_t left;
    };
    // A record of checkSubtitleFrame (capped per code and RIFF, its message
    // made only when kept) and its running result.
    template <class MakeMessage>
    void addFrameRecord(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, int& running, int level, int code,
                        MakeMessage make);
    // The records of checkSubtitleFrame from what a packet's bytes say.
    int reportFrame(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, uint64_t dataPosition, uint64_t packetSize,
                    const FrameMemo::Frame& frame, SubtitleHeader& header, bool& filled);
    // The error of a packet left out by the packet budget.
    void reportOverBudget(TestLog& log, ZKVObject* readNode, ZKVObject* logNode, FrameMemo& memo,
                          uint64_t dataPosition);
    bool reportShortEntry(TestLog& log, ZKVObject* index, uint64_t position, int code, const std::wstring& name);
};

// The bytes of subtitle packets (each counted as at least its 53-byte
// header) that the frame checks of one check read and decode at most: four
// times the file's length and 1 MiB. Packets that do not overlap take at most
// about twice the file's length, however small they are; past the budget a
// packet is not examined and gets SUBTITLE_OVER_BUDGET_CODE (an error, once
// per RIFF and test), so the file fails.
uint64_t subtitlePacketBudgetFor(uint64_t fileLength);
constexpr int SUBTITLE_OVER_BUDGET_CODE = 41020;

// Whether chars begin with the characters of literal, ASCII letters compared
// ignoring case (chars must hold as many characters as literal).
bool startsIgnoringCase(const char* chars, const char* literal);
// Whether the code has "sb" at characters 0-1 or 2-3, ignoring case.
bool isSubtitleEntryCode(const char* code);
// The 16 bytes at position read through the index node into entry; false
// (and entry unchanged) when the file does not hold them all.
bool readWholeIndexEntry(ZKVObject* index, uint64_t position, AviIndexEntry& entry);

#include "checks/ContainerWalks.h"
#include "engine/ZKVObject.h"

template <class Packet>
bool SubtitleTestBase::forEachSubtitlePacket(TestLog& log, ZKVObject* index, ZKVObject* movi, int shortCode,
                                             const std::wstring& name, Packet&& packet) {
    // The packets are collected first and read afterwards, in one pass over
    // the 'movi' data rather than alternating with the index.
    // Each entry the index's size counts is read 16 bytes at a time from the
    // file: an entry that the index's end cuts short still reads whole when
    // the file holds it, and the walk ends at the first entry the file does
    // not hold, also when the index's size runs past the end of the file.
    const uint64_t base = movi->getOffset();
    std::vector<std::pair<uint64_t, uint32_t>> packets;
    bool whole = true;
    uint64_t shortAt = 0;
    IndexCursor entry(index);
    while (entry.next()) {
        AviIndexEntry e = *entry;
        if (!entry.complete() && !readWholeIndexEntry(index, entry.position(), e)) {
            whole = false;
            shortAt = entry.position();
            break;
        }
        if (isSubtitleEntryCode(e.ckid)) packets.emplace_back(base + e.dwChunkOffset, e.dwChunkLength);
    }
    if (whole && entry.visited() < entry.claimed()) {
        whole = false;
        shortAt = entry.endPosition();
    }
    for (const auto& p : packets) packet(p.first, p.second);
    return whole || reportShortEntry(log, index, shortAt, shortCode, name);
}
