#include "checks/TrackCountTests.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

namespace {

// Pairs (j-th strh, j-th strf) of the RIFF whose stream type is "vids" and
// whose compression is one of the given codes (exact comparison).
int countVideoPairs(ZKVObject* riff, std::initializer_list<const char*> compressions) {
    StreamTable streams(riff);
    int count = 0;
    for (size_t j = 0; j < streams.pairCount(); ++j) {
        if (streams.streamType(j).is("vids") && compressionOf(streams.formats()[j]).isOneOf(compressions)) ++count;
    }
    return count;
}

int countAudioHeaders(ZKVObject* riff) {
    int count = 0;
    for (ZKVObject* strh : nodesOf(riff, ZKV_STRH))
        if (streamTypeOf(strh).is("auds")) ++count;
    return count;
}

// The limits of one kind of track: at most titleMax in a title, menuMax in
// a menu AVI, each with its code and message ("%d" count, "%X" RIFF offset).
struct TrackLimit {
    int titleMax;
    int titleCode;
    const wchar_t* titleText;
    int menuMax;
    int menuCode;
    const wchar_t* menuText;
};

// The common walk: every title RIFF, then every MRIF; each RIFF is checked
// whatever the others gave.
template <class Count>
int checkTrackLimit(ZKVTestObject& test, ZKVObject* root, std::vector<ZKVError*>& results, const TrackLimit& limit,
                    Count count) {
    TestLog log(test, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        int n = count(riff);
        bool menu = riff->getType() == ZKV_MRIF;
        if (n > (menu ? limit.menuMax : limit.titleMax))
            log.error(riff, menu ? limit.menuCode : limit.titleCode,
                      zkv::formatW(menu ? limit.menuText : limit.titleText, n, offset32(riff)));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}

}  // namespace

ZKVTestObject* VideoTrackCountTest::create() { return new (std::nothrow) VideoTrackCountTest(); }

int VideoTrackCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* riff : riffsToCheck(root, TITLES_AND_MENU_AVIS)) {
        if (countVideoPairs(riff, {"QZ50", "XVID", "xvid", "ZYPH", "zyph"}) != 1)
            log.error(riff, 19001,
                      zkv::formatW(L"There is not exactly 1 video stream. Riff Offset(0x%X)", offset32(riff)));
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}

ZKVTestObject* AudioTrackCountTest::create() { return new (std::nothrow) AudioTrackCountTest(); }

int AudioTrackCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    static const TrackLimit limit = {8, 20001, L"Has %d audio tracks, max is 8 for titles. Riff Offset(0x%X)",
                                     1, 20002, L"Has %d audio tracks, max is 1 for menus. Riff Offset(0x%X)"};
    return checkTrackLimit(*this, root, results, limit, countAudioHeaders);
}

ZKVTestObject* SubtitleTrackCountTest::create() { return new (std::nothrow) SubtitleTrackCountTest(); }

int SubtitleTrackCountTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    static const TrackLimit limit = {8, 21001, L"Has %d subtitle tracks, max is 8 for titles. Riff Offset(0x%X)",
                                     1, 21002, L"Has %d subtitle tracks, max is 1 for menus. Riff Offset(0x%X)"};
    return checkTrackLimit(*this, root, results, limit, [](ZKVObject* riff) { return countVideoPairs(riff, {"QZSB"}); });
}
