#include "checks/InterleaveTest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/FourCC.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVObject.h"

namespace {

// Slots of the per-track tables: the ratio check's, and the other three's.
constexpr int RATIO_SLOTS = 256;
constexpr int TRACK_SLOTS = 24;
// Records per index of the subtitle lead and audio lead checks: the check
// ends once its count exceeds these.
constexpr int MAX_LEAD_REPORTS = 20;
constexpr int MAX_AUDIO_REPORTS = 10;
// Entries at the end of the list that the audio lead check does not judge.
constexpr size_t AUDIO_TAIL = 10;

using TimedEntry = InterleaveTest::TimedEntry;
// The types of a code (chunkIdHasType "dc", "wb", "sb"); a code may have two.
uint8_t typesOf(const char* code) {
    return (chunkIdHasType(code, "dc") ? TimedEntry::VIDEO : 0) | (chunkIdHasType(code, "wb") ? TimedEntry::AUDIO : 0) |
           (chunkIdHasType(code, "sb") ? TimedEntry::SUBTITLE : 0);
}
bool isVideo(const TimedEntry& e) { return (e.types & TimedEntry::VIDEO) != 0; }
bool isAudio(const TimedEntry& e) { return (e.types & TimedEntry::AUDIO) != 0; }
bool isSubtitle(const TimedEntry& e) { return (e.types & TimedEntry::SUBTITLE) != 0; }

// The track of an entry when it has a slot in a table of n, else -1.
int slotOf(const TimedEntry& e, int n) { return e.track >= 0 && e.track < n ? e.track : -1; }

// A set of the slots of a TRACK_SLOTS table, walked in slot order.
class SlotSet {
public:
    void add(int slot) { bits_ |= uint32_t{1} << slot; }
    class Walk {
    public:
        explicit Walk(uint32_t bits) : bits_(bits) {}
        bool more() const { return bits_ != 0; }
        int slot() const { return __builtin_ctz(bits_); }
        void step() { bits_ &= bits_ - 1; }

    private:
        uint32_t bits_;
    };
    Walk walk() const { return Walk(bits_); }

private:
    static_assert(TRACK_SLOTS <= 32, "a slot is a bit of the set");
    uint32_t bits_ = 0;
};

// dwScale / dwRate: the duration of one unit of the stream. A zero rate never
// advances the stream: its units last for ever (infinity), which no ratio or
// lead time can match.
double unitSeconds(const AviStreamHeader& h) {
    if (h.dwRate == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(h.dwScale) / static_cast<double>(h.dwRate);
}

std::wstring fixed(double v) { return widen(doubleToString(v)); }

uint64_t entryPosition(ZKVObject* index, const InterleaveTest::TimedEntry& e) {
    return index->getOffset() + uint64_t{AVI_INDEX_ENTRY_BYTES} * e.number;
}

// What the entries of the indexes under one parent are timed with, read once
// per parent however many indexes it holds: its streams (unit durations and
// MPEG audio read on first use per track) and its first 'movi' list.
class ParentFacts {
public:
    explicit ParentFacts(ZKVObject* parent)
        : streams_(parent), unit_(streams_.headers().size()), mp3_(streams_.formats().size()) {
        std::vector<ZKVObject*> movis = nodesOf(parent, ZKV_MOVI);
        movi_ = movis.empty() ? nullptr : movis.front();
    }
    bool anyHeader() const { return !unit_.empty(); }
    bool hasHeader(int t) const { return t >= 0 && static_cast<size_t>(t) < unit_.size(); }
    bool hasFormat(int t) const { return t >= 0 && static_cast<size_t>(t) < mp3_.size(); }
    double unit(int t) {
        if (!unit_[t]) unit_[t] = unitSeconds(streams_.header(t));
        return *unit_[t];
    }
    bool mp3(int t) {
        if (!mp3_[t]) mp3_[t] = isMp3BlockAlign(streams_.audioFormat(t));
        return *mp3_[t];
    }
    ZKVObject* movi() const { return movi_; }

private:
    StreamTable streams_;
    std::vector<std::optional<double>> unit_;
    std::vector<std::optional<bool>> mp3_;
    ZKVObject* movi_;
};

// The timed entries of one index.
InterleaveTest::TimedEntries timedEntries(ZKVObject* index, ParentFacts& tracks) {
    InterleaveTest::TimedEntries list;
    // Most entries are kept: room for every entry the file holds, grown once.
    list.reserve(static_cast<size_t>(indexExtentOf(index).entries));
    ZKVObject* movi = tracks.movi();
    // The subtitle entries and their chunk offsets: their time codes are read
    // after the walk, in one pass over the 'movi' data.
    std::vector<std::pair<size_t, uint32_t>> subtitles;
    for (IndexCursor entry(index); entry.next();) {
        TimedEntry e;
        e.number = entry.number();
        e.track = static_cast<int8_t>(entry.track());
        e.types = typesOf(entry->ckid);
        if (isVideo(e)) {
            int t = e.track;
            if (!tracks.hasHeader(t)) continue;
            e.value = tracks.unit(t);
        } else if (isAudio(e)) {
            int t = e.track;
            if (!tracks.hasHeader(t) || !tracks.hasFormat(t)) continue;
            e.value = tracks.mp3(t) ? tracks.unit(t) : tracks.unit(t) * entry->dwChunkLength;
        } else if (isSubtitle(e)) {
            // A subtitle whose time code cannot be found (no 'movi' list, an
            // entry past the index's size) starts at 0.
            e.value = 0;
            if (movi && uint64_t{AVI_INDEX_ENTRY_BYTES} * (e.number + 1ull) <= index->getSize())
                subtitles.emplace_back(list.size(), entry->dwChunkOffset);
        } else {
            continue;
        }
        list.push_back(e);
    }
    for (const auto& s : subtitles) {
        double start = 0, end = 0;
        if (readSubtitleTimeCodeAt(movi, s.second, start, end) == 0) list[s.first].value = start;
    }
    return list;
}

}  // namespace

ZKVTestObject* InterleaveTest::create() { return new (std::nothrow) InterleaveTest(); }

int InterleaveTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> indexes = nodesOf(root, ZKV_IDX1);
    if (indexes.empty()) {
        log.error(root, 39001, zkv::formatW(L"No indexes in this title. Riff Offset(0x%X)", offset32(root)));
        return log.result();
    }
    std::map<ZKVObject*, std::unique_ptr<ParentFacts>> parents;
    for (ZKVObject* index : indexes) {
        ZKVObject* parent = index->getParent();
        if (!parent) {
            log.error(index, 39002, L"Did not find parent for index can not complete test.");
            return log.result();
        }
        const bool menuAvi = FourCC::ofText(parent->getFourCC()).isOneOf({"menu", "MENU", "MRIF"});
        std::unique_ptr<ParentFacts>& facts = parents[parent];
        if (!facts) facts = std::make_unique<ParentFacts>(parent);
        if (!facts->anyHeader()) {
            log.error(parent, 39003, L"Zero stream headers.");
            return log.result();
        }
        const TimedEntries entries = timedEntries(index, *facts);
        if (!menuAvi) checkSubsBetweenVideo(log, index, entries);
        checkRatio(log, index, entries);
        if (!menuAvi) checkSubtitleLead(log, index, entries);
        checkAudioLeading(log, index, entries);
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}

bool InterleaveTest::checkSubsBetweenVideo(TestLog& log, ZKVObject* index, const TimedEntries& entries) {
    int subs[TRACK_SLOTS] = {};
    // The slots counted since the last video entry: the others are zero, so
    // a video entry looks at these alone, in slot order.
    SlotSet counted;
    for (const TimedEntry& e : entries) {
        if (isSubtitle(e)) {
            int t = slotOf(e, TRACK_SLOTS);
            if (t >= 0) {
                ++subs[t];
                counted.add(t);
            }
        } else if (isVideo(e)) {
            for (SlotSet::Walk s = counted.walk(); s.more(); s.step()) {
                int& count = subs[s.slot()];
                if (count > 1) {
                    uint64_t at = entryPosition(index, e);
                    log.error(index, 39006, zkv::formatW(L"%d subs between video chunks. Offset 0x%I64x(%I64i)", count, at, at));
                    return false;
                }
                count = 0;
            }
            counted = SlotSet();
        }
    }
    return true;
}

bool InterleaveTest::checkRatio(TestLog& log, ZKVObject* index, const TimedEntries& entries) {
    std::vector<double> audio(RATIO_SLOTS, 0.0), sum(RATIO_SLOTS, 0.0);
    std::vector<uint32_t> count(RATIO_SLOTS, 0);
    // The tracks whose accumulators took audio since the last video entry:
    // only they can be non-zero, so a video entry looks at them alone
    // instead of at every slot.
    std::vector<int> touched;
    std::vector<char> pending(RATIO_SLOTS, 0);
    bool videoSeen = false;
    for (const TimedEntry& e : entries) {
        if (isVideo(e)) {
            videoSeen = true;
            for (int t : touched) {
                pending[t] = 0;
                if (audio[t] == 0) continue;
                sum[t] += e.value / audio[t];
                ++count[t];
                audio[t] = 0;
            }
            touched.clear();
        } else if (isAudio(e) && videoSeen) {
            int t = slotOf(e, RATIO_SLOTS);
            if (t < 0) continue;
            if (!pending[t]) {
                pending[t] = 1;
                touched.push_back(t);
            }
            audio[t] += e.value;
        }
    }
    bool ok = true;
    for (int t = 0; t < RATIO_SLOTS; ++t) {
        if (sum[t] == 0) continue;
        double mean = sum[t] / count[t];
        // Written so that a ratio that is not a number fails as well.
        if (!(mean >= 0.8 && mean <= 1.2)) {
            log.error(index, 39005,
                      zkv::formatW(L"Interleave Ratio should be 1.0 is %s. Index Offset(0x%x)", fixed(mean), offset32(index)));
            ok = false;
        }
    }
    return ok;
}

bool InterleaveTest::checkSubtitleLead(TestLog& log, ZKVObject* index, const TimedEntries& entries) {
    double video[TRACK_SLOTS] = {};
    int reports = 0;
    for (const TimedEntry& e : entries) {
        int t = slotOf(e, TRACK_SLOTS);
        if (t < 0) continue;
        if (isVideo(e)) {
            video[t] += e.value;
        } else if (isSubtitle(e)) {
            double lead = std::fabs(video[0] - e.value);
            if (lead - 0.5 > 0.08) {
                uint64_t at = entryPosition(index, e);
                log.error(index, 39008,
                          zkv::formatW(L"Subtitle is interleaved incorrect lead time is %s not .5 secs. Index Offset "
                                       L"0x%I64x(%I64i)",
                                       fixed(lead), at, at));
                if (++reports > MAX_LEAD_REPORTS) return false;
            }
        }
    }
    return reports == 0;
}

bool InterleaveTest::checkAudioLeading(TestLog& log, ZKVObject* index, const TimedEntries& entries) {
    double time[TRACK_SLOTS] = {};
    // The slots that took a value: the others are zero and never judged.
    SlotSet timed;
    int reports = 0;
    const size_t judged = entries.size() > AUDIO_TAIL ? entries.size() - AUDIO_TAIL : 0;
    for (size_t i = 0; i < judged; ++i) {
        const TimedEntry& e = entries[i];
        int t = slotOf(e, TRACK_SLOTS);
        if (t < 0) continue;
        if (isAudio(e)) {
            time[t] += e.value;
            timed.add(t);
        } else if (isVideo(e)) {
            time[t] += e.value;
            timed.add(t);
            const double start = time[t] - e.value;
            for (SlotSet::Walk w = timed.walk(); w.more(); w.step()) {
                const int s = w.slot();
                if (time[s] == 0 || !(start > time[s])) continue;
                uint64_t at = entryPosition(index, e);
                log.error(index, 39007,
                          zkv::formatW(L"Audio does not lead video audio behind by %s seconds. Offset 0x%I64x(%I64i)",
                                       fixed(time[t] - time[s]), at, at));
                if (++reports > MAX_AUDIO_REPORTS) return false;
            }
        }
    }
    return reports == 0;
}
