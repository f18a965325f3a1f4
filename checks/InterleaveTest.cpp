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

// One timed index entry: its value in seconds (a video frame's duration, an
// audio chunk's playing time, a subtitle's start time), its number in the
// index, and what its code gives: its track and its kind, video, audio or
// subtitle.
struct TimedEntry {
    double value = 0;
    uint32_t number;
    int8_t track;
    int8_t slot;  // the track when below TRACK_SLOTS, else -1
    uint8_t kind;
    static constexpr uint8_t NONE = 0, VIDEO = 1, AUDIO = 2, SUBTITLE = 3;
};
// The kind of a code: video ("dc"), else audio ("wb"), else subtitle ("sb"),
// by chunkIdHasType. A code that carries two types has the first of them in
// that order, for every check alike.
uint8_t kindOf(const char* code) {
    if (chunkIdHasType(code, "dc")) return TimedEntry::VIDEO;
    if (chunkIdHasType(code, "wb")) return TimedEntry::AUDIO;
    if (chunkIdHasType(code, "sb")) return TimedEntry::SUBTITLE;
    return TimedEntry::NONE;
}
bool isVideo(const TimedEntry& e) { return e.kind == TimedEntry::VIDEO; }
bool isAudio(const TimedEntry& e) { return e.kind == TimedEntry::AUDIO; }
bool isSubtitle(const TimedEntry& e) { return e.kind == TimedEntry::SUBTITLE; }

// The track of an entry when it has a slot in a table of n, else -1.
int slotOf(const TimedEntry& e, int n) { return e.track >= 0 && e.track < n ? e.track : -1; }

// A set of the slots of a TRACK_SLOTS table, walked in slot order.
class SlotSet {
public:
    void add(int slot) { bits_ |= uint32_t{1} << slot; }
    bool has(int slot) const { return (bits_ >> slot & 1) != 0; }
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

uint64_t entryPosition(ZKVObject* index, uint32_t number) {
    return index->getOffset() + uint64_t{AVI_INDEX_ENTRY_BYTES} * number;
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

// What the entries of one code are made of: skipped, a fixed value (a video
// frame, an MPEG audio frame), a value per byte of chunk (other audio), or a
// subtitle whose start time is read from its chunk.
struct CodeFacts {
    enum Kind : uint8_t { SKIP, FIXED, PER_BYTE, SUBTITLE };
    char code[4];
    bool known = false;
    Kind kind = SKIP;
    uint8_t entryKind = TimedEntry::NONE;
    int8_t slot = -1;  // the track when below TRACK_SLOTS, else -1
    double value = 0;
};

CodeFacts factsOf(const char* code, int t, ParentFacts& tracks) {
    CodeFacts f;
    std::memcpy(f.code, code, 4);
    f.known = true;
    f.entryKind = kindOf(code);
    f.slot = static_cast<int8_t>(t >= 0 && t < TRACK_SLOTS ? t : -1);
    if (f.entryKind == TimedEntry::VIDEO) {
        if (tracks.hasHeader(t)) {
            f.kind = CodeFacts::FIXED;
            f.value = tracks.unit(t);
        }
    } else if (f.entryKind == TimedEntry::AUDIO) {
        if (tracks.hasHeader(t) && tracks.hasFormat(t)) {
            f.kind = tracks.mp3(t) ? CodeFacts::FIXED : CodeFacts::PER_BYTE;
            f.value = tracks.unit(t);
        }
    } else if (f.entryKind == TimedEntry::SUBTITLE) {
        f.kind = CodeFacts::SUBTITLE;
    }
    return f;
}

// Finds the timed entries of one index in one walk of it and hands each to
// every check, so that no list of them is kept: a title of an hour holds
// hundreds of thousands. A subtitle's time code is read when its entry is
// met.
template <class Visit>
void walkTimedEntries(ZKVObject* index, ParentFacts& tracks, Visit visit) {
    ZKVObject* movi = tracks.movi();
    // The facts of the code last met on each track (the tracks of ids run
    // from -9 to 99): a track's entries share one code.
    constexpr int LOWEST_TRACK = -9, TRACKS = 109;
    CodeFacts memo[TRACKS];
    CodeFacts other;
    IndexCursor cursor(index);
    uint64_t first = 0, count = 0;
    const AviIndexEntry* entries = nullptr;
    const IndexEntryInfo* info = nullptr;
    while (cursor.nextBlock(first, count, entries, info)) {
        for (uint64_t i = 0; i < count; ++i) {
            const AviIndexEntry& entry = entries[i];
            const int t = info[i].track;
            CodeFacts& f = t >= LOWEST_TRACK && t < LOWEST_TRACK + TRACKS ? memo[t - LOWEST_TRACK] : other;
            if (!f.known || std::memcmp(f.code, entry.ckid, 4) != 0) f = factsOf(entry.ckid, t, tracks);
            TimedEntry e;
            e.number = static_cast<uint32_t>(first + i);
            e.track = static_cast<int8_t>(t);
            e.slot = f.slot;
            e.kind = f.entryKind;
            switch (f.kind) {
            case CodeFacts::SKIP:
                continue;
            case CodeFacts::FIXED:
                e.value = f.value;
                break;
            case CodeFacts::PER_BYTE:
                e.value = f.value * entry.dwChunkLength;
                break;
            case CodeFacts::SUBTITLE:
                // A subtitle whose time code cannot be found (no 'movi' list,
                // an entry past the index's size) starts at 0.
                e.value = 0;
                if (movi && uint64_t{AVI_INDEX_ENTRY_BYTES} * (e.number + 1ull) <= index->getSize()) {
                    double start = 0, end = 0;
                    if (readSubtitleTimeCodeAt(movi, entry.dwChunkOffset, start, end) == 0) e.value = start;
                }
                break;
            }
            visit(e);
        }
    }
}

// How many timed entries the walk of the index gives, from its census; none
// without one.
std::optional<uint64_t> timedCount(ZKVObject* index, ParentFacts& tracks) {
    const IndexCensus* census = sharedIndexCensus(index);
    if (!census) return std::nullopt;
    uint64_t kept = 0;
    for (const IndexCodeCount& code : census->codes)
        if (factsOf(code.id, static_cast<int8_t>(trackOfChunkId(code.id)), tracks).kind != CodeFacts::SKIP)
            kept += code.entries;
    return kept;
}

// The records one check makes on one index, kept until the walk is done so
// that the records come check by check, in the order the checks are listed.
using Findings = std::vector<std::pair<int, std::wstring>>;

// Subtitles between video chunks: more than one subtitle of a track between
// two video entries. Ends at its first record.
class SubsBetweenVideo {
public:
    explicit SubsBetweenVideo(ZKVObject* index) : index_(index) {}
    void visit(const TimedEntry& e) {
        if (done_) return;
        if (isSubtitle(e)) {
            int t = e.slot;
            if (t >= 0) {
                ++subs_[t];
                counted_.add(t);
            }
        } else if (isVideo(e)) {
            // The slots counted since the last video entry: the others are
            // zero, so a video entry looks at these alone, in slot order.
            for (SlotSet::Walk s = counted_.walk(); s.more(); s.step()) {
                int& count = subs_[s.slot()];
                if (count > 1) {
                    uint64_t at = entryPosition(index_, e.number);
                    findings.emplace_back(39006, zkv::formatW(L"%d subs between video chunks. Offset 0x%I64x(%I64i)",
                                                              count, at, at));
                    done_ = true;
                    return;
                }
                count = 0;
            }
            counted_ = SlotSet();
        }
    }
    Findings findings;

private:
    ZKVObject* index_;
    int subs_[TRACK_SLOTS] = {};
    SlotSet counted_;
    bool done_ = false;
};

// The audio's playing time against the video's: per track, the mean over the
// video entries of a frame's duration over the audio stored since the last
// video entry, which must lie within 0.8 to 1.2.
class Ratio {
public:
    explicit Ratio(ZKVObject* index) : index_(index) {}
    void visit(const TimedEntry& e) {
        if (isVideo(e)) {
            videoSeen_ = true;
            // Only the tracks that took audio since the last video entry can
            // be non-zero, so a video entry looks at them alone.
            for (int i = 0; i < touched_; ++i) {
                const int t = touched_list_[i];
                pending_[t] = 0;
                if (audio_[t] == 0) continue;
                sum_[t] += e.value / audio_[t];
                ++count_[t];
                audio_[t] = 0;
            }
            touched_ = 0;
        } else if (isAudio(e) && videoSeen_) {
            int t = slotOf(e, RATIO_SLOTS);
            if (t < 0) return;
            if (!pending_[t]) {
                pending_[t] = 1;
                touched_list_[touched_++] = static_cast<uint8_t>(t);
            }
            audio_[t] += e.value;
        }
    }
    void finish() {
        for (int t = 0; t < RATIO_SLOTS; ++t) {
            if (sum_[t] == 0) continue;
            double mean = sum_[t] / count_[t];
            // Written so that a ratio that is not a number fails as well.
            if (!(mean >= 0.8 && mean <= 1.2))
                findings.emplace_back(39005, zkv::formatW(L"Interleave Ratio should be 1.0 is %s. Index Offset(0x%x)",
                                                          fixed(mean), offset32(index_)));
        }
    }
    Findings findings;

private:
    ZKVObject* index_;
    double audio_[RATIO_SLOTS] = {};
    double sum_[RATIO_SLOTS] = {};
    uint32_t count_[RATIO_SLOTS] = {};
    uint8_t touched_list_[RATIO_SLOTS] = {};
    char pending_[RATIO_SLOTS] = {};
    int touched_ = 0;
    bool videoSeen_ = false;
};

// How far a subtitle's start lies from the video time it is stored at (that
// of track 0): more than 0.58 seconds is a record. Ends once it has made more
// than MAX_LEAD_REPORTS.
class SubtitleLead {
public:
    explicit SubtitleLead(ZKVObject* index) : index_(index) {}
    void visit(const TimedEntry& e) {
        if (done_) return;
        int t = e.slot;
        if (t < 0) return;
        if (isVideo(e)) {
            video_[t] += e.value;
        } else if (isSubtitle(e)) {
            double lead = std::fabs(video_[0] - e.value);
            if (lead - 0.5 > 0.08) {
                uint64_t at = entryPosition(index_, e.number);
                findings.emplace_back(39008, zkv::formatW(L"Subtitle is interleaved incorrect lead time is %s not .5 "
                                                          L"secs. Index Offset 0x%I64x(%I64i)",
                                                          fixed(lead), at, at));
                if (++reports_ > MAX_LEAD_REPORTS) done_ = true;
            }
        }
    }
    Findings findings;

private:
    ZKVObject* index_;
    double video_[TRACK_SLOTS] = {};
    int reports_ = 0;
    bool done_ = false;
};

// Whether the audio stays ahead of the video: a video frame that starts after
// the time a track has reached is a record. A track that has no time yet is
// not judged at a frame, except at the last frame judged when the track takes
// its time only after it: audio stored behind all the video was never
// interleaved, and is behind at that frame by the video's whole time. The
// last AUDIO_TAIL entries are not judged: an entry is judged once that many
// have followed it. Ends once it has made more than MAX_AUDIO_REPORTS.
class AudioLeading {
public:
    // kept: how many timed entries the walk will give, when known; the
    // entries are then judged as they come, else once AUDIO_TAIL have
    // followed them.
    AudioLeading(ZKVObject* index, std::optional<uint64_t> kept)
        : index_(index), judged_(kept ? (*kept > AUDIO_TAIL ? *kept - AUDIO_TAIL : 0) : 0), counted_(kept.has_value()) {}
    void visit(const TimedEntry& e) {
        if (counted_) {
            if (seen_++ < judged_) judge(e);
            return;
        }
        if (held_ < AUDIO_TAIL) {
            tail_[held_++] = e;
            return;
        }
        const TimedEntry judged = tail_[oldest_];
        tail_[oldest_] = e;
        if (++oldest_ == AUDIO_TAIL) oldest_ = 0;
        judge(judged);
    }
    // After the walk: the tracks that were at 0 at the last video entry
    // judged and took their time after it, judged at that entry.
    void finish() {
        // Without a video entry judged, the start stays 0.
        if (done_ || !(lastStart_ > 0)) return;
        for (int s = 0; s < TRACK_SLOTS; ++s) {
            const bool running = timedAtVideo_.has(s) && !zeroAtVideo_.has(s);
            if (running || time_[s] == 0) continue;
            if (report(lastVideo_, lastVideoTime_)) return;
        }
    }
    Findings findings;

private:
    // A 39007 at video entry `number`, behind by `behind`; true once the
    // check ends.
    bool report(uint32_t number, double behind) {
        uint64_t at = entryPosition(index_, number);
        findings.emplace_back(39007, zkv::formatW(L"Audio does not lead video audio behind by %s seconds. Offset "
                                                  L"0x%I64x(%I64i)",
                                                  fixed(behind), at, at));
        if (++reports_ > MAX_AUDIO_REPORTS) done_ = true;
        return done_;
    }
    // Inlined into both paths of visit(): it runs once per entry.
    __attribute__((always_inline)) void judge(const TimedEntry& e) {
        if (done_) return;
        int t = e.slot;
        if (t < 0) return;
        if (isAudio(e)) {
            time_[t] += e.value;
            timed_.add(t);
        } else if (isVideo(e)) {
            time_[t] += e.value;
            timed_.add(t);
            const double start = time_[t] - e.value;
            lastVideo_ = e.number;
            lastStart_ = start;
            lastVideoTime_ = time_[t];
            timedAtVideo_ = timed_;
            // The slots that took a value: the others are at 0. A slot at 0
            // is not judged here; finish() may judge it at the last frame.
            SlotSet zero;
            for (SlotSet::Walk w = timed_.walk(); w.more(); w.step()) {
                const int s = w.slot();
                if (time_[s] == 0) {
                    zero.add(s);
                    continue;
                }
                if (!(start > time_[s])) continue;
                if (report(e.number, time_[t] - time_[s])) return;
            }
            zeroAtVideo_ = zero;
        }
    }
    ZKVObject* index_;
    uint64_t judged_;
    bool counted_;
    uint64_t seen_ = 0;
    TimedEntry tail_[AUDIO_TAIL] = {};
    size_t held_ = 0;
    size_t oldest_ = 0;
    double time_[TRACK_SLOTS] = {};
    SlotSet timed_;
    // The last video entry judged: its number, the start and end of its
    // frame on its track, the slots that had taken a value then and those of
    // them still at 0.
    uint32_t lastVideo_ = 0;
    double lastStart_ = 0, lastVideoTime_ = 0;
    SlotSet timedAtVideo_, zeroAtVideo_;
    int reports_ = 0;
    bool done_ = false;
};

// The four checks of one index in one walk; a menu AVI's index is judged by
// the ratio and audio lead checks only.
void checkIndex(TestLog& log, ZKVObject* index, ParentFacts& facts, bool menuAvi) {
    SubsBetweenVideo subs(index);
    Ratio ratio(index);
    SubtitleLead lead(index);
    AudioLeading audio(index, timedCount(index, facts));
    // The two subtitle checks report on subtitle entries only: an index whose
    // census holds no subtitle code is not walked for them.
    bool subtitles = !menuAvi;
    if (const IndexCensus* census = sharedIndexCensus(index); subtitles && census) {
        subtitles = false;
        for (const IndexCodeCount& code : census->codes)
            if (kindOf(code.id) == TimedEntry::SUBTITLE) subtitles = true;
    }
    walkTimedEntries(index, facts, [&](const TimedEntry& e) {
        if (subtitles) subs.visit(e);
        ratio.visit(e);
        if (subtitles) lead.visit(e);
        audio.visit(e);
    });
    ratio.finish();
    audio.finish();
    for (const Findings* f : {&subs.findings, &ratio.findings, &lead.findings, &audio.findings})
        for (const auto& [code, message] : *f) log.error(index, code, message);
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
        checkIndex(log, index, *facts, menuAvi);
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
