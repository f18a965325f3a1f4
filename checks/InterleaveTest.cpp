#include "checks/InterleaveTest.h"

#include <algorithm>
#include <atomic>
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
    // The slots of this set that are not in other.
    SlotSet without(SlotSet other) const {
        SlotSet s;
        s.bits_ = bits_ & ~other.bits_;
        return s;
    }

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

// What the entries of one code are made of: skipped, a video frame of fixed
// duration, an audio chunk of fixed duration (an MPEG audio frame) or of a
// duration per byte of chunk (other audio), or a subtitle whose start time is
// read from its chunk.
struct CodeFacts {
    enum Kind : uint8_t { SKIP, VIDEO, AUDIO, AUDIO_PER_BYTE, SUBTITLE };
    char code[4];
    bool known = false;
    Kind kind = SKIP;
    int8_t track = 0;
    int8_t slot = -1;  // the track when below TRACK_SLOTS, else -1
    double value = 0;
};

uint8_t entryKindOf(CodeFacts::Kind kind) {
    switch (kind) {
    case CodeFacts::VIDEO:
        return TimedEntry::VIDEO;
    case CodeFacts::AUDIO:
    case CodeFacts::AUDIO_PER_BYTE:
        return TimedEntry::AUDIO;
    case CodeFacts::SUBTITLE:
        return TimedEntry::SUBTITLE;
    default:
        return TimedEntry::NONE;
    }
}

CodeFacts factsOf(const char* code, int t, ParentFacts& tracks) {
    CodeFacts f;
    std::memcpy(f.code, code, 4);
    f.known = true;
    f.track = static_cast<int8_t>(t);
    f.slot = static_cast<int8_t>(t >= 0 && t < TRACK_SLOTS ? t : -1);
    switch (kindOf(code)) {
    case TimedEntry::VIDEO:
        if (tracks.hasHeader(t)) {
            f.kind = CodeFacts::VIDEO;
            f.value = tracks.unit(t);
        }
        break;
    case TimedEntry::AUDIO:
        if (tracks.hasHeader(t) && tracks.hasFormat(t)) {
            f.kind = tracks.mp3(t) ? CodeFacts::AUDIO : CodeFacts::AUDIO_PER_BYTE;
            f.value = tracks.unit(t);
        }
        break;
    case TimedEntry::SUBTITLE:
        f.kind = CodeFacts::SUBTITLE;
        break;
    }
    return f;
}

// The start time of a subtitle entry's chunk; 0 when its time code cannot be
// found (no 'movi' list, an entry past the index's size).
double subtitleStart(ZKVObject* index, ZKVObject* movi, uint32_t number, const AviIndexEntry& entry) {
    if (!movi || uint64_t{AVI_INDEX_ENTRY_BYTES} * (number + 1ull) > index->getSize()) return 0;
    double start = 0, end = 0;
    return readSubtitleTimeCodeAt(movi, entry.dwChunkOffset, start, end) == 0 ? start : 0;
}

// The timed entry of index entry `number`, of the given code facts and kind.
TimedEntry timedEntry(const CodeFacts& f, uint8_t kind, uint32_t number, double value) {
    TimedEntry e;
    e.value = value;
    e.number = number;
    e.track = f.track;
    e.slot = f.slot;
    e.kind = kind;
    return e;
}

// Finds the timed entries of one index in one walk of it and hands each to
// visit, so that no list of them is kept: a title of an hour holds hundreds
// of thousands. A subtitle's time code is read when its entry is met. This is
// the walk of an index without a census; walkCodes below is the other.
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
            const uint32_t number = static_cast<uint32_t>(first + i);
            const uint8_t kind = entryKindOf(f.kind);
            switch (f.kind) {
            case CodeFacts::SKIP:
                continue;
            case CodeFacts::VIDEO:
            case CodeFacts::AUDIO:
                visit(timedEntry(f, kind, number, f.value));
                break;
            case CodeFacts::AUDIO_PER_BYTE:
                visit(timedEntry(f, kind, number, f.value * entry.dwChunkLength));
                break;
            case CodeFacts::SUBTITLE:
                visit(timedEntry(f, kind, number, subtitleStart(index, movi, number, entry)));
                break;
            }
        }
    }
}

// Whether an index of the common shape takes its own walk (see
// setInterleaveFastPaths).
bool fastPathsOn = true;
std::atomic<uint64_t> fastWalks{0};

// The per-entry steps of the checks, inlined into both walks.
#define INLINE __attribute__((always_inline))

// The records one check makes on one index, kept until the walk is done so
// that the records come check by check, in the order the checks are listed.
using Findings = std::vector<std::pair<int, std::wstring>>;

// Each check below takes the timed entries of an index in order, kind by
// kind: video(), audio() and subtitle().

// Subtitles between video chunks: more than one subtitle of a track between
// two video entries. Ends at its first record.
class SubsBetweenVideo {
public:
    explicit SubsBetweenVideo(ZKVObject* index) : index_(index) {}
    void subtitle(const TimedEntry& e) {
        if (done_) return;
        int t = e.slot;
        if (t >= 0) {
            ++subs_[t];
            counted_.add(t);
        }
    }
    void video(const TimedEntry& e) {
        if (done_) return;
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
    friend class CommonShapeWalk;

public:
    explicit Ratio(ZKVObject* index) : index_(index) {}
    // The tracks of every audio entry to come, when known beforehand (each
    // once, with a slot): video<true>() then looks at each of them, and
    // audio<true>() only adds to its track. A track that took no audio since
    // the last video entry is at 0 and passed over either way.
    void listTracks(const uint16_t* tracks, int n) {
        for (int i = 0; i < n; ++i) touched_list_[i] = tracks[i];
        touched_ = n;
    }
    template <bool LISTED = false>
    INLINE void video(const TimedEntry& e) {
        videoSeen_ = true;
        // Only the tracks that took audio since the last video entry can
        // be non-zero, so a video entry looks at them alone.
        for (int i = 0; i < touched_; ++i) {
            const int t = touched_list_[i];
            if (!LISTED) pending_[t] = false;
            if (audio_[t] == 0) continue;
            sum_[t] += e.value / audio_[t];
            ++count_[t];
            audio_[t] = 0;
        }
        if (!LISTED) touched_ = 0;
    }
    // Audio before the first video entry is not counted.
    template <bool LISTED = false>
    INLINE void audio(const TimedEntry& e) {
        if (!videoSeen_) return;
        int t = slotOf(e, RATIO_SLOTS);
        if (t < 0) return;
        if (!LISTED && !pending_[t]) {
            pending_[t] = true;
            touched_list_[touched_++] = static_cast<uint16_t>(t);
        }
        audio_[t] += e.value;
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
    // Not of a character type, which the compiler must take to alias the
    // sums and would reload them after every store.
    uint16_t touched_list_[RATIO_SLOTS] = {};
    bool pending_[RATIO_SLOTS] = {};
    int touched_ = 0;
    bool videoSeen_ = false;
};

// How far a subtitle's start lies from the video time it is stored at (that
// of track 0): more than 0.58 seconds is a record. Ends once it has made more
// than MAX_LEAD_REPORTS.
class SubtitleLead {
public:
    explicit SubtitleLead(ZKVObject* index) : index_(index) {}
    // Only track 0's video time is compared with.
    void video(const TimedEntry& e) {
        if (done_ || e.slot != 0) return;
        video_ += e.value;
    }
    void subtitle(const TimedEntry& e) {
        if (done_ || e.slot < 0) return;
        double lead = std::fabs(video_ - e.value);
        if (lead - 0.5 > 0.08) {
            uint64_t at = entryPosition(index_, e.number);
            findings.emplace_back(39008, zkv::formatW(L"Subtitle is interleaved incorrect lead time is %s not .5 "
                                                      L"secs. Index Offset 0x%I64x(%I64i)",
                                                      fixed(lead), at, at));
            if (++reports_ > MAX_LEAD_REPORTS) done_ = true;
        }
    }
    Findings findings;

private:
    ZKVObject* index_;
    double video_ = 0;  // of track 0
    int reports_ = 0;
    bool done_ = false;
};

// Whether the audio stays ahead of the video: a video frame that starts after
// the time a track has reached is a record. A track that has no time yet is
// not judged at a frame, except at the last frame judged when the track takes
// its time only after it: audio stored behind all the video was never
// interleaved, and is behind at that frame by the video's whole time. The
// last AUDIO_TAIL timed entries are not judged: they are given to video() and
// audio() only when their number is known beforehand, else to visit(), which
// judges an entry once that many have followed it. Ends once it has made more
// than MAX_AUDIO_REPORTS.
class AudioLeading {
    friend class CommonShapeWalk;

public:
    explicit AudioLeading(ZKVObject* index) : index_(index) {}
    // Every timed entry, the last AUDIO_TAIL of them included.
    void visit(const TimedEntry& e) {
        if (held_ < AUDIO_TAIL) {
            tail_[held_++] = e;
            return;
        }
        const TimedEntry judged = tail_[oldest_];
        tail_[oldest_] = e;
        if (++oldest_ == AUDIO_TAIL) oldest_ = 0;
        if (isAudio(judged))
            audio(judged);
        else if (isVideo(judged))
            video(judged);
    }
    // The entries judged, of each kind.
    INLINE void audio(const TimedEntry& e) { take(e); }
    INLINE void video(const TimedEntry& e) {
        if (!take(e)) return;
        const int t = e.slot;
        const double start = time_[t] - e.value;
        lastVideo_ = e.number;
        lastStart_ = start;
        lastVideoTime_ = time_[t];
        timedAtVideo_ = timed_;
        // A slot at 0 is not judged here; finish() may judge it at the last
        // frame. No value is negative, so a time that has left 0 never
        // returns to it: only the slots still at 0 are looked at again.
        for (SlotSet::Walk w = timed_.without(above_).walk(); w.more(); w.step()) {
            const int s = w.slot();
            if (time_[s] == 0) continue;
            above_.add(s);
            if (s != floorSlot_ && time_[s] < floor_) floor_ = time_[s];
        }
        zeroAtVideo_ = timed_.without(above_);
        // No slot is behind a frame that starts at or below floor_: its own
        // slot never is (its time is the frame's end).
        if (t == floorSlot_ && !(start > floor_)) return;
        double lowest = std::numeric_limits<double>::infinity();
        for (SlotSet::Walk w = above_.walk(); w.more(); w.step()) {
            const int s = w.slot();
            if (start > time_[s] && report(e.number, time_[t] - time_[s])) return;
            if (s != t && time_[s] < lowest) lowest = time_[s];
        }
        floor_ = lowest;
        floorSlot_ = t;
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
    // Adds the entry's value to its track's time; false when the entry is
    // not judged (the check has ended, or its track has no slot).
    INLINE bool take(const TimedEntry& e) {
        if (done_ || e.slot < 0) return false;
        time_[e.slot] += e.value;
        timed_.add(e.slot);
        return true;
    }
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
    ZKVObject* index_;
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
    // The slots whose time is not 0; and at most the time of each of them
    // but floorSlot_, as last worked out at a video entry of floorSlot_ (a
    // time that is not a number aside: it is never behind).
    SlotSet above_;
    double floor_ = std::numeric_limits<double>::infinity();
    int floorSlot_ = -1;
    int reports_ = 0;
    bool done_ = false;
};

// The four checks of one index.
struct IndexChecks {
    explicit IndexChecks(ZKVObject* index) : subs(index), ratio(index), lead(index), audio(index) {}
    SubsBetweenVideo subs;
    Ratio ratio;
    SubtitleLead lead;
    AudioLeading audio;
    // The records, check by check.
    void report(TestLog& log, ZKVObject* index) {
        ratio.finish();
        audio.finish();
        for (const Findings* f : {&subs.findings, &ratio.findings, &lead.findings, &audio.findings})
            for (const auto& [code, message] : *f) log.error(index, code, message);
    }
};

// The walk of an index with a census: each entry's code number leads to the
// facts of its code, worked out once per index. Entries [from, to) go to the
// checks; the subtitle checks take them when SUBTITLES, the audio lead check
// when AUDIO_LEAD (for the entries it judges).
template <bool SUBTITLES, bool AUDIO_LEAD>
void walkCodes(IndexChecks& checks, const IndexEntryTable& table, const CodeFacts* facts, uint64_t from, uint64_t to,
               ZKVObject* index, ZKVObject* movi) {
    const AviIndexEntry* entries = table.entries.data();
    const IndexEntryInfo* info = table.info.data();
    for (uint64_t i = from; i < to; ++i) {
        const CodeFacts& f = facts[info[i].code()];
        const uint32_t number = static_cast<uint32_t>(i);
        switch (f.kind) {
        case CodeFacts::SKIP:
            break;
        case CodeFacts::VIDEO: {
            const TimedEntry e = timedEntry(f, TimedEntry::VIDEO, number, f.value);
            if (SUBTITLES) checks.subs.video(e);
            checks.ratio.video<true>(e);
            if (SUBTITLES) checks.lead.video(e);
            if (AUDIO_LEAD) checks.audio.video(e);
            break;
        }
        case CodeFacts::AUDIO:
        case CodeFacts::AUDIO_PER_BYTE: {
            const double value = f.kind == CodeFacts::AUDIO ? f.value : f.value * entries[i].dwChunkLength;
            const TimedEntry e = timedEntry(f, TimedEntry::AUDIO, number, value);
            checks.ratio.audio<true>(e);
            if (AUDIO_LEAD) checks.audio.audio(e);
            break;
        }
        case CodeFacts::SUBTITLE:
            // Only the subtitle checks look at a subtitle's time.
            if (SUBTITLES) {
                const TimedEntry e =
                    timedEntry(f, TimedEntry::SUBTITLE, number, subtitleStart(index, movi, number, entries[i]));
                checks.subs.subtitle(e);
                checks.lead.subtitle(e);
            }
            break;
        }
    }
}

// The walk of an index of the common shape: entries of one video track and
// of one or two audio tracks of chunks of fixed duration, all with a slot,
// and none that the subtitle checks judge. Each entry goes to the checks as
// in walkCodes, with the ratio check's sums of the audio tracks and the audio
// lead check's times kept in locals. Once every track of the audio lead
// check has left 0, its step at a frame comes down to this: the frame is
// behind each audio track whose time it starts after, in slot order (the
// video's own slot never is: its time is the frame's end); until then its
// own steps run.
class CommonShapeWalk {
public:
    static constexpr int MAX_AUDIO = 2;
    // The shape of the census's codes, or false when they do not have it.
    bool take(const CodeFacts* facts, size_t codes) {
        int video = -1;
        Role roles[IndexCensus::MAX_CODES] = {};
        for (size_t k = 0; k < codes; ++k) {
            const CodeFacts& f = facts[k];
            if (f.kind == CodeFacts::SKIP || f.kind == CodeFacts::SUBTITLE) continue;
            if (f.kind == CodeFacts::AUDIO_PER_BYTE || f.slot < 0) return false;
            // The codes of one track share its unit duration.
            if (f.kind == CodeFacts::VIDEO) {
                if (video >= 0 && video != f.slot) return false;
                video = f.slot;
                videoValue_ = f.value;
                roles[k] = VIDEO;
                continue;
            }
            int n = 0;
            while (n < audioTracks_ && audio_[n] != f.slot) ++n;
            if (n == audioTracks_) {
                if (n == MAX_AUDIO) return false;
                audio_[audioTracks_++] = f.slot;
                audioValue_[n] = f.value;
            }
            roles[k] = static_cast<Role>(AUDIO + n);
        }
        if (video < 0 || audioTracks_ == 0) return false;
        for (int n = 0; n < audioTracks_; ++n)
            if (audio_[n] == video) return false;
        video_ = video;
        // By the whole info byte of an entry, whose high bits are the code.
        for (unsigned b = 0; b < 256; ++b) role_[b] = roles[b >> IndexEntryInfo::CODE_SHIFT];
        return true;
    }
    // Entries [0, judged) go to the ratio and audio lead checks, the rest to
    // the ratio check alone.
    void run(IndexChecks& checks, const IndexEntryTable& table, const CodeFacts* facts, uint64_t judged) const {
        if (audioTracks_ == 1)
            walk<1>(checks, table, facts, judged);
        else
            walk<2>(checks, table, facts, judged);
    }

private:
    // What an entry's code is: passed over, video, or audio of the n-th
    // audio track (AUDIO + n).
    enum Role : uint8_t { SKIP, VIDEO, AUDIO };
    // The running state of the walk: the next entry; the ratio check's
    // audio accumulators, ratio sums and counts of the audio tracks; the
    // audio lead check's times of the video and audio tracks and its last
    // frame.
    struct Sums {
        uint64_t i = 0;
        bool seen = false;
        double acc[MAX_AUDIO] = {}, sum[MAX_AUDIO] = {};
        uint32_t count[MAX_AUDIO] = {};
        double tv = 0, ta[MAX_AUDIO] = {};
        uint32_t lastVideo = 0;
        double lastStart = 0, lastVideoTime = 0;
    };
    template <int N>
    void walk(IndexChecks& checks, const IndexEntryTable& table, const CodeFacts* facts, uint64_t judged) const {
        const IndexEntryInfo* info = table.info.data();
        Ratio& ratio = checks.ratio;
        AudioLeading& lead = checks.audio;
        Sums r;
        r.seen = ratio.videoSeen_;
        for (int n = 0; n < N; ++n) {
            r.acc[n] = ratio.audio_[audio_[n]];
            r.sum[n] = ratio.sum_[audio_[n]];
            r.count[n] = ratio.count_[audio_[n]];
        }
        // The audio lead check's own steps while a track is at 0.
        for (; r.i < judged && !lead.done_ && !allAbove<N>(lead); ++r.i) {
            const Role role = role_[info[r.i].flags];
            if (role == SKIP) continue;
            const uint32_t number = static_cast<uint32_t>(r.i);
            const CodeFacts& f = facts[info[r.i].code()];
            if (role == VIDEO) {
                r.seen = true;
                for (int n = 0; n < N; ++n) ratioAtVideo(videoValue_, r.acc[n], r.sum[n], r.count[n]);
                lead.video(timedEntry(f, TimedEntry::VIDEO, number, videoValue_));
            } else {
                const int n = role - AUDIO;
                if (r.seen) r.acc[n] += audioValue_[n];
                lead.audio(timedEntry(f, TimedEntry::AUDIO, number, audioValue_[n]));
            }
        }
        if (r.i < judged && !lead.done_) {
            // Every track is above 0: the slots that took a value and those
            // still at 0 at a frame stay as the last frame left them, and a
            // video entry has been seen.
            r.tv = lead.time_[video_];
            for (int n = 0; n < N; ++n) r.ta[n] = lead.time_[audio_[n]];
            r.lastVideo = lead.lastVideo_;
            r.lastStart = lead.lastStart_;
            r.lastVideoTime = lead.lastVideoTime_;
            while (steady<N>(info, judged, r) && !reportBehind<N>(lead, r)) {
            }
            lead.time_[video_] = r.tv;
            for (int n = 0; n < N; ++n) lead.time_[audio_[n]] = r.ta[n];
            lead.lastVideo_ = r.lastVideo;
            lead.lastStart_ = r.lastStart;
            lead.lastVideoTime_ = r.lastVideoTime;
        }
        // The entries the audio lead check does not judge (all that follow
        // once it has ended).
        ratioOnly<N>(info, table.entries.size(), r);
        ratio.videoSeen_ = r.seen;
        for (int n = 0; n < N; ++n) {
            ratio.audio_[audio_[n]] = r.acc[n];
            ratio.sum_[audio_[n]] = r.sum[n];
            ratio.count_[audio_[n]] = r.count[n];
        }
    }
    template <int N>
    bool allAbove(const AudioLeading& lead) const {
        bool all = lead.above_.has(video_);
        for (int n = 0; n < N; ++n) all = all && lead.above_.has(audio_[n]);
        return all;
    }
    // The records of the frame r.lastVideo, behind the audio tracks whose
    // time it starts after, in slot order; true once the check ends.
    template <int N>
    bool reportBehind(AudioLeading& lead, const Sums& r) const {
        int order[N];
        for (int n = 0; n < N; ++n) order[n] = n;
        if (N == 2 && audio_[1] < audio_[0]) std::swap(order[0], order[N - 1]);
        for (int n : order)
            if (r.lastStart > r.ta[n] && lead.report(r.lastVideo, r.tv - r.ta[n])) return true;
        return false;
    }
    // The ratio check's step at a video entry of value vv, for one audio
    // track.
    static INLINE void ratioAtVideo(double vv, double& acc, double& sum, uint32_t& count) {
        if (acc == 0) return;
        sum += vv / acc;
        ++count;
        acc = 0;
    }
    // The entries from r.i below `to` with every audio lead track above 0
    // (a video entry seen): true at a frame that starts after an audio
    // track's time, r.i past it, which is then reported.
    template <int N>
    __attribute__((noinline)) bool steady(const IndexEntryInfo* info, uint64_t to, Sums& r) const {
        const double vv = videoValue_, av0 = audioValue_[0], av1 = audioValue_[N - 1];
        // A copy that the compiler keeps in registers.
        Sums s = r;
        bool behind = false;
        for (; s.i < to; ++s.i) {
            const Role role = role_[info[s.i].flags];
            if (role == VIDEO) {
                for (int n = 0; n < N; ++n) ratioAtVideo(vv, s.acc[n], s.sum[n], s.count[n]);
                s.tv += vv;
                const double start = s.tv - vv;
                s.lastVideo = static_cast<uint32_t>(s.i);
                s.lastStart = start;
                s.lastVideoTime = s.tv;
                bool late = start > s.ta[0];
                for (int n = 1; n < N; ++n) late = late || start > s.ta[n];
                if (late) {
                    behind = true;
                    ++s.i;
                    break;
                }
            } else if (role == AUDIO) {
                s.acc[0] += av0;
                s.ta[0] += av0;
            } else if (N > 1 && role == AUDIO + 1) {
                s.acc[N - 1] += av1;
                s.ta[N - 1] += av1;
            }
        }
        r = s;
        return behind;
    }
    // The entries from r.i below `to`, to the ratio check alone.
    template <int N>
    __attribute__((noinline)) void ratioOnly(const IndexEntryInfo* info, uint64_t to, Sums& r) const {
        const double vv = videoValue_, av0 = audioValue_[0], av1 = audioValue_[N - 1];
        Sums s = r;
        for (; s.i < to; ++s.i) {
            const Role role = role_[info[s.i].flags];
            if (role == VIDEO) {
                s.seen = true;
                for (int n = 0; n < N; ++n) ratioAtVideo(vv, s.acc[n], s.sum[n], s.count[n]);
            } else if (role == AUDIO && s.seen) {
                s.acc[0] += av0;
            } else if (N > 1 && role == AUDIO + 1 && s.seen) {
                s.acc[N - 1] += av1;
            }
        }
        r = s;
    }
    Role role_[256] = {};
    int video_ = -1;  // the slots
    int audio_[MAX_AUDIO] = {-1, -1};
    int audioTracks_ = 0;
    double videoValue_ = 0, audioValue_[MAX_AUDIO] = {};
};

template <bool SUBTITLES>
void walkCodes(IndexChecks& checks, const IndexEntryTable& table, const CodeFacts* facts, uint64_t judged,
               ZKVObject* index, ZKVObject* movi) {
    walkCodes<SUBTITLES, true>(checks, table, facts, 0, judged, index, movi);
    walkCodes<SUBTITLES, false>(checks, table, facts, judged, table.entries.size(), index, movi);
}

// The four checks of one index in one walk; a menu AVI's index is judged by
// the ratio and audio lead checks only.
void checkIndex(TestLog& log, ZKVObject* index, ParentFacts& tracks, bool menuAvi) {
    IndexChecks checks(index);
    const IndexEntryTable* table = sharedIndexEntries(index);
    if (table && table->hasCensus) {
        // The facts of each code of the census, and whether the subtitle
        // checks have anything to judge: they report on subtitle entries only.
        const IndexCensus& census = table->census;
        CodeFacts facts[IndexCensus::MAX_CODES];
        bool subtitles = false;
        // The ratio check's tracks: those of the audio codes, each once.
        uint16_t audioTracks[IndexCensus::MAX_CODES];
        int audioTrackCount = 0;
        for (size_t k = 0; k < census.codes.size(); ++k) {
            const CodeFacts f =
                factsOf(census.codes[k].id, static_cast<int8_t>(trackOfChunkId(census.codes[k].id)), tracks);
            facts[k] = f;
            if (f.kind == CodeFacts::SUBTITLE) subtitles = !menuAvi;
            const bool audio = f.kind == CodeFacts::AUDIO || f.kind == CodeFacts::AUDIO_PER_BYTE;
            if (audio && f.track >= 0 &&
                std::find(audioTracks, audioTracks + audioTrackCount, f.track) == audioTracks + audioTrackCount)
                audioTracks[audioTrackCount++] = static_cast<uint16_t>(f.track);
        }
        checks.ratio.listTracks(audioTracks, audioTrackCount);
        // The entries before the last AUDIO_TAIL timed entries are the ones
        // the audio lead check judges: [0, judged).
        uint64_t judged = table->entries.size();
        for (size_t tail = 0; tail < AUDIO_TAIL && judged > 0;)
            if (facts[table->info[--judged].code()].kind != CodeFacts::SKIP) ++tail;
        CommonShapeWalk common;
        if (subtitles)
            walkCodes<true>(checks, *table, facts, judged, index, tracks.movi());
        else if (fastPathsOn && common.take(facts, census.codes.size())) {
            common.run(checks, *table, facts, judged);
            fastWalks.fetch_add(1, std::memory_order_relaxed);
        }
        else
            walkCodes<false>(checks, *table, facts, judged, index, tracks.movi());
        checks.report(log, index);
        return;
    }
    const bool subtitles = !menuAvi;
    walkTimedEntries(index, tracks, [&](const TimedEntry& e) {
        switch (e.kind) {
        case TimedEntry::VIDEO:
            if (subtitles) checks.subs.video(e);
            checks.ratio.video(e);
            if (subtitles) checks.lead.video(e);
            break;
        case TimedEntry::AUDIO:
            checks.ratio.audio(e);
            break;
        case TimedEntry::SUBTITLE:
            if (subtitles) {
                checks.subs.subtitle(e);
                checks.lead.subtitle(e);
            }
            break;
        }
        checks.audio.visit(e);
    });
    checks.report(log, index);
}

}  // namespace

void setInterleaveFastPaths(bool on) { fastPathsOn = on; }
uint64_t interleaveFastWalks() { return fastWalks.load(std::memory_order_relaxed); }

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
