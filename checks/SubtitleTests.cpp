/*
 * Checks the overlay tracks of menu AVIs and the subtitle tracks of titles, one RIFF at a time.
 * Each check pairs stream headers with formats, sorts the streams into video and pictures,
 * compares frame sizes, and then walks the index, passing each subtitle packet to
 * checkSubtitleFrame before applying its own rules to the header that comes back. Menus are held
 * to the video's size and a total of overlay data. Titles are held to the profile's frame size, a
 * viewing area, display times and a colour count, for which the frame size must be matched before
 * the walk starts.
 */
#include "checks/SubtitleTests.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/FourCC.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// These names are put on records through the calls that take a name. The overlay name is spelled
// differently from the one set in the constructor, and the profile name marks only a stream size
// that fits no profile size.
const std::wstring OVERLAY_NAME = L"MenuOverlay Test";
const std::wstring TITLE_SUB_NAME = L"Title Subtitle Tests";
const std::wstring TITLE_SUB_PROFILE_NAME = L"TitleSub Test";

// Total overlay data a menu AVI may hold.
constexpr uint64_t MAX_OVERLAY_BYTES = 307200;
// Once a menu AVI's overlay total is past twice its limit it has already
// failed (42012 on every later packet), and its later pictures are no longer
// examined: index entries whose packets overlap one region of the file would
// otherwise decode that region once per entry.
constexpr uint64_t MAX_EXAMINED_OVERLAY_BYTES = 2 * MAX_OVERLAY_BYTES;

// None means that neither test looks at the stream, so it adds no size and no track.
enum class PictureStream { None, Video, Subtitle };

// A stream of a menu AVI or title counts when its type begins with "vi" and
// its handler is "zyph"; a counted stream compressed "qzsb" carries pictures
// (overlay or subtitle track), any other is video. All ignoring case.
PictureStream pictureStreamKind(const AviStreamHeader& header, const AviVideoFormat& format) {
    // The type is compared on two characters but the handler on the whole code: "vids" with "ZYPH"
    // counts, "auds" with "ZYPH" does not.
    if (!startsIgnoringCase(header.fccType, "vi") || !FourCC(header.fccHandler).isIgnoringCase("zyph"))
        return PictureStream::None;
    return FourCC(format.biCompression).isIgnoringCase("qzsb") ? PictureStream::Subtitle : PictureStream::Video;
}

// Packs the bytes without overlap, so different colours have different keys: 12 34 56 in
// hexadecimal becomes 0x123456.
uint32_t colourKey(const uint8_t c[3]) { return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]; }

}  // namespace

// ---- MenuOverlayTest ----

MenuOverlayTest::MenuOverlayTest() { setName(L"Menu Overlay Test"); }
MenuOverlayTest::~MenuOverlayTest() = default;

// Gives null rather than throwing when there is no memory for the object itself.
ZKVTestObject* MenuOverlayTest::create() { return new (std::nothrow) MenuOverlayTest(); }

int MenuOverlayTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    // Returns before a log exists, so for this profile the test leaves no record, not even that it
    // passed.
    if (getRequestedProfile() == PROFILE_HANDHELD) return ERROR_LEVEL_INFORMATION;
    TestLog log(*this, results);
    // An error ends the walk; after a warning the later menu AVIs are still
    // checked, and the test does not pass.
    int worst = ERROR_LEVEL_INFORMATION;
    for (ZKVObject* mrif : nodesOf(root, ZKV_MRIF)) {
        int r = checkMriff(log, mrif);
        // Levels get smaller as they get worse, so this stops at 1000 and at anything below it.
        if (r <= ERROR_LEVEL_ERROR) return r;
        worst = std::min(worst, r);
    }
    // Also reached when the file has no menu AVI at all, which counts as passing.
    if (worst == ERROR_LEVEL_INFORMATION) log.passed(root);
    return worst;
}

int MenuOverlayTest::checkMriff(TestLog& log, ZKVObject* mrif) {
    ZKVObject *index, *movi, *hdrl;
    findRiffLists(log, mrif, index, movi, hdrl);
    // The header list supplies the streams, and the index and 'movi' list supply the packets, so
    // nothing below works without all three. findRiffLists has already logged what is absent.
    if (!index || !movi || !hdrl) return ERROR_LEVEL_INFORMATION;
    const uint64_t at = mrif->getOffset() - 8;
    int running = ERROR_LEVEL_INFORMATION;

    StreamTable streams(hdrl);
    // Headers and formats are paired by position alone. With three headers and two formats there
    // is no telling which stream lacks one, so no pair is used.
    if (streams.headers().size() != streams.formats().size()) {
        log.addAs(OVERLAY_NAME, mrif, ERROR_LEVEL_ERROR, 42001,
                  zkv::formatW(L"Stream Format information missing in MRIF at 0x%I64x(%I64i)", at, at));
        return getSeverity();
    }
    // With no stream that counts as video, the video size is 0 x 0.
    int32_t videoWidth = 0, videoHeight = 0, overlayWidth = 0, overlayHeight = 0;
    uint32_t overlays = 0;
    for (size_t i = 0; i < streams.pairCount(); ++i) {
        AviVideoFormat format;
        readVideoFormat(&format, streams.formats()[i]);
        // When several streams are of one kind, the last one's size is kept, while overlays counts
        // each picture track.
        switch (pictureStreamKind(streams.header(i), format)) {
        case PictureStream::Video:
            videoWidth = format.biWidth;
            videoHeight = format.biHeight;
            break;
        case PictureStream::Subtitle:
            ++overlays;
            overlayWidth = format.biWidth;
            overlayHeight = format.biHeight;
            break;
        case PictureStream::None: break;
        }
    }
    // A menu without overlays is acceptable. Its index is not walked, so entries with a subtitle
    // code go unchecked here.
    if (overlays == 0) {
        log.addAs(OVERLAY_NAME, mrif, ERROR_LEVEL_INFORMATION, 42008,
                  zkv::formatW(L"No overlay tracks found in MRIF at 0x%I64x(%I64i)", at, at));
        return running;
    }
    if (overlays > 1)
        log.addAs(OVERLAY_NAME, mrif, ERROR_LEVEL_INFORMATION, 42002,
                  zkv::formatW(L"%d overlay tracks encountered in MRIF at 0x%I64x(%I64i)", overlays, at, at));
    // A mismatch does not stop the check; the packets are still walked, so their own faults are
    // logged too.
    if (checkProfileDimensions(log, mrif, videoWidth, videoHeight, overlayWidth, overlayHeight) !=
        ERROR_LEVEL_INFORMATION)
        running = getSeverity();

    // Kept in 64 bits because each length can be close to 4 GiB and an index can hold many of
    // them.
    uint64_t total = 0;
    bool whole = forEachSubtitlePacket(log, index, movi, 42007, OVERLAY_NAME, [&](uint64_t chunk, uint32_t length) {
        // Added before any check, so packets of refused size and repeated entries count in full.
        // With packets of 50000 bytes the seventh makes 350000 and gives 42012, and the thirteenth
        // makes 650000 and is the first not to be examined.
        total += length;
        // The messages are made only for records that are kept.
        if (total > MAX_OVERLAY_BYTES)
            log.addCappedWith(mrif, mrif, ERROR_LEVEL_ERROR, 42012, [&] {
                return zkv::formatW(L"Total overlay data exceeds 300k in mriff at 0x%I64x(%I64i) - size = ", at, at) +
                       std::to_wstring(total);
            });
        // Kept apart from the message code, which does not run for records beyond the cap; the
        // result must change all the same.
        if (total > MAX_OVERLAY_BYTES) raiseToError(running);
        if (total > MAX_EXAMINED_OVERLAY_BYTES) return;
        SubtitleHeader h{};
        bool filled = false;
        // The index points at the chunk, so 8 bytes of code and length are skipped to reach the
        // packet's data. std::min keeps the worse of the two results.
        running = std::min(running, checkSubtitleFrame(log, mrif, movi, chunk + 8, length, h, filled));
        // h is still all zero here, and comparing it with the video would log faults the packet
        // does not have.
        if (!filled) return;
        // Each text passed in must hold exactly the two 64-bit conversions for the chunk position,
        // as it is used as the format itself. The result is raised even if the record is dropped
        // by the cap.
        auto fault = [&](bool failed, int code, const wchar_t* text) {
            if (!failed) return;
            log.addCappedAsWith(OVERLAY_NAME, mrif, movi, ERROR_LEVEL_ERROR, code,
                                [&] { return zkv::formatW(text, chunk, chunk); });
            raiseToError(running);
        };
        fault(h.width != videoWidth, 42003, L"Overlay width does not match video width in MRIF at 0x%I64x(%I64i)");
        fault(h.height != videoHeight, 42004,
              L"Overlay height does not match video height in MRIF at 0x%I64x(%I64i)");
        fault(h.top != 0, 42005, L"Overlay top position is not 0 in MRIF at 0x%I64x(%I64i)");
        fault(h.left != 0, 42006, L"Overlay left position is not 0 in MRIF at 0x%I64x(%I64i)");
        // The right edge is the last column inside the picture: left 0 and width 720 need right
        // 719. The bottom edge follows the same rule.
        fault(h.right != h.left + h.width - 1, 42010,
              L"Subtitle right position incorrect != left + width - 1 0x%I64x(%I64i)");
        fault(h.bottom != h.top + h.height - 1, 42011,
              L"Subtitle bottom position incorrect != top + height - 1 0x%I64x(%I64i)");
    });
    if (!whole) running = getSeverity();
    return running;
}

int MenuOverlayTest::checkProfileDimensions(TestLog& log, ZKVObject* mrif, int32_t videoWidth, int32_t videoHeight,
                                            int32_t overlayWidth, int32_t overlayHeight) {
    // The list is refilled for the profile; the overlay is held to the video.
    frameSizes_.profileDimensions(getRequestedProfile());
    // An overlay stream with a zero side is let through here, but the size in each packet's header
    // is still compared with the video during the walk.
    if (overlayWidth == 0 || overlayHeight == 0 || (overlayWidth == videoWidth && overlayHeight == videoHeight))
        return ERROR_LEVEL_INFORMATION;
    log.addAs(OVERLAY_NAME, mrif, ERROR_LEVEL_ERROR, 42015,
              zkv::formatW(L"Subtitle dimensions: (%i x %i) do not match profile dimensions: (%i x %i)", overlayWidth,
                           overlayHeight, videoWidth, videoHeight));
    return ERROR_LEVEL_ERROR;
}

// ---- TitleSubTest ----

TitleSubTest::TitleSubTest() { setName(L"Title Subtitle Tests"); }
TitleSubTest::~TitleSubTest() = default;

ZKVTestObject* TitleSubTest::create() { return new (std::nothrow) TitleSubTest(); }

int TitleSubTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    int last = ERROR_LEVEL_INFORMATION;
    bool allPassed = true;
    // Each title is checked even after one has failed, unlike the menu test, which stops at the
    // first error.
    for (ZKVObject* title : nodesOf(root, ZKV_TITLE_RIFF)) {
        last = checkTitle(log, title);
        if (last != ERROR_LEVEL_INFORMATION) allPassed = false;
    }
    if (allPassed) log.passed(root);
    return last;
}

int TitleSubTest::checkTitle(TestLog& log, ZKVObject* title) {
    ZKVObject *index, *movi, *hdrl;
    findRiffLists(log, title, index, movi, hdrl);
    if (!index || !movi || !hdrl) return ERROR_LEVEL_INFORMATION;
    const uint64_t at = title->getOffset() - 8;
    int running = ERROR_LEVEL_INFORMATION;

    StreamTable streams(hdrl);
    if (streams.headers().size() != streams.formats().size()) {
        log.addAs(TITLE_SUB_NAME, hdrl, ERROR_LEVEL_ERROR, 43002,
                  zkv::formatW(L"Stream Format information missing in Title Riff at 0x%I64x(%I64i)", at, at));
        return getSeverity();
    }
    uint32_t kept = 0;
    for (size_t i = 0; i < streams.pairCount(); ++i) {
        AviVideoFormat format;
        readVideoFormat(&format, streams.formats()[i]);
        if (pictureStreamKind(streams.header(i), format) != PictureStream::Subtitle) continue;
        ZKVObject* strf = streams.formats()[i];
        const uint64_t fmtAt = strf->getOffset();
        // Tested before the profile, so a stream of another depth gives 43003 and not 43015. It is
        // skipped altogether and never sets the matched frame size.
        if (format.biBitCount != 4) {
            log.addAs(TITLE_SUB_NAME, strf, ERROR_LEVEL_ERROR, 43003,
                      zkv::formatW(L"Bad Color Depth detected in stream header at 0x%I64x(%I64i)", fmtAt, fmtAt));
            if (running == ERROR_LEVEL_INFORMATION) running = getSeverity();
            continue;
        }
        // The first subtitle track settles the matter for this profile: the title fails at once
        // and none of its packets are read.
        if (getRequestedProfile() == PROFILE_HANDHELD) {
            log.addAs(TITLE_SUB_NAME, strf, ERROR_LEVEL_ERROR, 43015,
                      zkv::formatW(L"Subtitles are not permitted in HANDHELD_PROFILE at 0x%I64x(%I64i)", fmtAt, fmtAt));
            return ERROR_LEVEL_ERROR;
        }
        ++kept;
        // Also sets matchedWidth_ and matchedHeight_, which the limits below and the packet walk
        // use. With several tracks, the last one checked here decides them.
        if (checkProfileDimensions(log, title, format.biWidth, format.biHeight) != ERROR_LEVEL_INFORMATION)
            running = getSeverity();
    }
    if (kept == 0) {
        log.addAs(TITLE_SUB_NAME, title, ERROR_LEVEL_INFORMATION, 43010,
                  zkv::formatW(L"No overlay tracks found in Title Riff at 0x%I64x(%I64i)", at, at));
        return ERROR_LEVEL_INFORMATION;
    }

    // The safe viewing area of the matched frame size.
    const bool large = matchedWidth_ == 960 && matchedHeight_ == 720;
    const int leastLeft = large ? 64 : 44, leastTop = large ? 48 : 24;
    const int greatestRight = large ? 896 : 596, greatestBottom = large ? 672 : 456;

    bool whole = forEachSubtitlePacket(log, index, movi, 43009, TITLE_SUB_NAME, [&](uint64_t chunk, uint32_t length) {
        const uint64_t data = chunk + 8;
        SubtitleHeader h{};
        bool filled = false;
        running = std::min(running, checkSubtitleFrame(log, title, movi, data, length, h, filled));
        if (!filled) return;
        // The message is made only for a record that is kept.
        auto record = [&](int level, int code, auto make) {
            log.addCappedAsWith(TITLE_SUB_NAME, title, movi, level, code, make);
        };
        const int left = h.left, top = h.top, width = h.width, height = h.height;
        // With no matched size both values are 0 and each picture would seem too large, so these
        // two checks are skipped. The viewing area is checked regardless.
        if (matchedWidth_ != 0 && matchedHeight_ != 0) {
            bool outside = false;
            // Size comes first and placement is judged only for a picture that could fit, so one
            // packet gives at most one of the two records. At 960 x 720, width 900 with left 64
            // ends at 964 and gives 43005.
            if (width > matchedWidth_ || height > matchedHeight_) {
                record(ERROR_LEVEL_ERROR, 43004, [&] {
                    return zkv::formatW(L"Subtitle size %i x %i outside of maximum %i x %i dimensions in subtitle "
                                        L"frame at 0x%I64x(%I64i)",
                                        width, height, matchedWidth_, matchedHeight_, data, data);
                });
                outside = true;
            } else if (left + width > matchedWidth_ || top + height > matchedHeight_) {
                record(ERROR_LEVEL_ERROR, 43005, [&] {
                    return zkv::formatW(L"Subtitle placement outside of %i x %i in subtitle frame at 0x%I64x(%I64i)",
                                        matchedWidth_, matchedHeight_, data, data);
                });
                outside = true;
            }
            if (outside && running == ERROR_LEVEL_INFORMATION) running = getSeverity();
        }
        // The limits themselves are allowed: left 64 and width 832 end at exactly 896 and pass,
        // while left 63 gives the warning.
        if (left < leastLeft || top < leastTop || left + width > greatestRight || top + height > greatestBottom) {
            record(ERROR_LEVEL_WARNING, 43006, [&] {
                return zkv::formatW(
                    L"Subtitle placement outside of safe viewing area in subtitle frame at 0x%I64x(%I64i)", data, data);
            });
            raiseToWarning(running);
        }
        // A time code that cannot be read leaves both at 0. The duration is then 0 as well, so the
        // packet gets 43008 on top of the warning about its time.
        uint64_t start = 0, end = 0;
        parseSubtitleTimes(log, movi, h.timeCode, start, end, data);
        // Must come before the duration check, because the times are unsigned: a start of 2000 and
        // an end of 1500 would wrap to a huge duration and pass it.
        if (start > end) {
            record(ERROR_LEVEL_ERROR, 43007, [&] {
                return zkv::formatW(L"Start time is after end time in subtitle frame at 0x%I64x(%I64i)", data, data);
            });
            running = ERROR_LEVEL_ERROR;
        } else if (end - start < 500) {
            record(ERROR_LEVEL_ERROR, 43008, [&] {
                return zkv::formatW(L"Duration is less than 500ms in subtitle frame at 0x%I64x(%I64i)", data, data);
            });
            running = ERROR_LEVEL_ERROR;
        } else {
            // Only a packet with usable times gets this far, so the colour history holds no entry
            // that ends before it starts.
            FrameEntry entry;
            entry.start = start;
            entry.end = end;
            // Copies from colour 1 onwards, so the packet's colours 1 to 3 become the entry's 0 to
            // 2 and colour 0 is not counted.
            std::memcpy(entry.colours, h.colours[1], sizeof entry.colours);
            // Message 43001 states 60 seconds in its text, so a change of this argument needs a
            // change there too.
            if (checkColourCount(log, movi, entry, 60, data) == ERROR_LEVEL_ERROR) running = ERROR_LEVEL_ERROR;
        }
        if (h.right != left + width - 1) {
            record(ERROR_LEVEL_ERROR, 41018, [&] {
                return zkv::formatW(L"Subtitle right position incorrect != left + width - 1 0x%I64x(%I64i)", chunk,
                                    chunk);
            });
            raiseToError(running);
        }
        if (h.bottom != top + height - 1) {
            record(ERROR_LEVEL_ERROR, 41019, [&] {
                return zkv::formatW(L"Subtitle bottom position incorrect != top + height - 1 0x%I64x(%I64i)", chunk,
                                    chunk);
            });
            raiseToError(running);
        }
    });
    if (!whole) running = getSeverity();
    return running;
}

int TitleSubTest::checkProfileDimensions(TestLog& log, ZKVObject* title, int32_t width, int32_t height) {
    // Reset first, so a stream that fits nothing does not inherit the size matched by the one
    // before.
    matchedWidth_ = matchedHeight_ = 0;
    frameSizes_.profileDimensions(getRequestedProfile());
    // A profile that lists no sizes accepts any stream, but the matched size stays 0 and the
    // packets are then not held to a frame size.
    if (frameSizes_.widths.empty()) return ERROR_LEVEL_INFORMATION;
    // Counts down without wrapping the unsigned index: with three sizes it visits 2, 1 and 0.
    // Width and height must match at the same position, as the two lists run in parallel.
    for (size_t i = frameSizes_.widths.size(); i-- > 0;) {
        if (frameSizes_.widths[i] == width && frameSizes_.heights[i] == height) {
            matchedWidth_ = width;
            matchedHeight_ = height;
            return ERROR_LEVEL_INFORMATION;
        }
    }
    log.addAs(TITLE_SUB_PROFILE_NAME, title, ERROR_LEVEL_ERROR, 43004,
              zkv::formatW(L"Subtitle dimensions: (%i x %i) do not match profile dimensions: (%i x %i)", width, height,
                           frameSizes_.widths.back(), frameSizes_.heights.back()));
    return ERROR_LEVEL_ERROR;
}

int TitleSubTest::checkColourCount(TestLog& log, ZKVObject* logNode, const FrameEntry& entry, uint32_t windowSeconds,
                                   uint64_t position) {
    Live live{entry.end, {colourKey(entry.colours[0]), colourKey(entry.colours[1]), colourKey(entry.colours[2])}};
    // Added before old entries are dropped, so its colours are part of the count. It cannot be
    // dropped itself, since it ends after it starts.
    history_.push(live);
    // Counts uses rather than marking presence: an entry with one colour twice adds 2 and later
    // takes 2 away, so the number of keys remains the number of distinct colours in the history.
    for (uint32_t c : live.colours) ++colourUse_[c];
    // Entries that ended more than the window before this one starts leave the
    // history for good.
    const uint64_t window = uint64_t{windowSeconds} * 1000;
    // Relies on top() being the entry that ends first; otherwise an expired one could hide behind
    // it. An entry that ended at 10000 stays for a start of 70000 and goes at 70001. Adding the
    // window to the end avoids the wrap that subtracting it from an early start would cause.
    while (!history_.empty() && history_.top().end + window < entry.start) {
        for (uint32_t c : history_.top().colours)
            if (--colourUse_[c] == 0) colourUse_.erase(c);
        // Popped last, because the loop above reads the colours from the entry still on top.
        history_.pop();
    }
    // Sixteen colours are allowed and the seventeenth is reported, so six entries with three new
    // colours each, 18 in all, exceed the limit.
    if (colourUse_.size() <= 16) return ERROR_LEVEL_INFORMATION;
    log.addCappedAsWith(TITLE_SUB_NAME, logNode, logNode, ERROR_LEVEL_ERROR, 43001, [&] {
        return zkv::formatW(L"More than 16 colors used in 60 seconds prior to frame at 0x%I64x(%I64i)", position,
                            position);
    });
    return ERROR_LEVEL_ERROR;
}
