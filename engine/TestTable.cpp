// The fixed, ordered table of the tests a check runs. A row whose test is not
// available has the factory none, which makes no test; the check skips it.
#include "engine/ZKVTestObject.h"

#include "checks/ChunkOrderTests.h"
#include "checks/HeaderCountTests.h"
#include "checks/IndexCodeTests.h"
#include "checks/InterleaveTest.h"
#include "checks/PreloadIndexTests.h"
#include "checks/StreamFourCCTests.h"
#include "checks/StreamHeaderTests.h"
#include "checks/StreamLengthTests.h"
#include "checks/StrnFormatTest.h"
#include "checks/SubtitleTests.h"
#include "checks/TrackCountTests.h"
#include "menu/MediaReferenceTests.h"
#include "menu/MenuContainerTests.h"
#include "menu/MenuModelTest.h"
#include "menu/MenuObjectVersionTest.h"
#include "menu/MetaDataTest.h"

namespace {

// Its address serves as a mark as well as a factory: isUnavailableTest compares against it, so a
// row can be passed over without a call.
ZKVTestObject* none() { return nullptr; }

}  // namespace

// Tells a row that has no test from one whose factory was called and gave null. PerformCheck
// passes over the first kind silently, but takes the second as a test that was not made and fails
// the file. The comparison has to stand in this file, because none has internal linkage.
bool isUnavailableTest(ZKVTestObject* (*factory)()) { return !factory || factory == none; }

// Row order is run order: PerformCheck adds the tests from top to bottom and runTests takes them
// in that sequence. By default an error that is not exempt stops the run before the next test, so
// moving a row changes which errors a damaged file reports. The title becomes the test's name.
// TEST_TABLE_SIZE is also the total given to the progress callback, and a skipped row still counts
// in it. With fewer rows than that size the remaining entries are zeroed, and their null factory
// makes isUnavailableTest skip them; more rows do not compile.
const TestTableEntry TestTable[TEST_TABLE_SIZE] = {
    {L"Check top level chunk order", 1000, ChunkOrderTest::create},
    {L"File size does not exceed 4GB.", 1000, FileSizeTest::create},
    {L"Validate the Menu Model", 1000, MenuModelTest::create},
    {L"Check RIFF offsets in all MediaSource objects", 1000, MediaSourceOffsetTest::create},
    {L"Check MediaTracks reference valid avi media tracks", 1000, MediaTrackReferenceTest::create},
    {L"Check QMNU chunk < 4MB, MENU chunk < 300kB", 1000, MenuSizeTest::create},
    {L"Check menu chunk with the highest version appears first.", 1000, MenuVersionOrderTest::create},
    {L"Checks that all subtitle overlays with MRIF chunks are properly located.", 1000, OverlayLocationTest::create},
    {L"Check if 4CC codes are allowed in this version.", 1000, MenuObjectVersionTest::create},
    {L"Check exactly 1 video track.", 1000, VideoTrackCountTest::create},
    {L"Check less than 8 audio tracks", 1000, AudioTrackCountTest::create},
    {L"Check less than 8 subtitle tracks", 1000, SubtitleTrackCountTest::create},
    {L"Check strf count = strl count", 1000, StrfCountTest::create},
    {L"Check strn count = strl count", 1000, StrnCountTest::create},
    {L"Check strl count = # tracks in index", 1000, IndexTrackTest::create},
    {L"Check strn format", 1000, StrnFormatTest::create},
    {L"Check movi chunks == # index chunks", 1000, MoviIndexCountTest::create},
    {L"Check video fourcc codes", 1000, VideoFourCCTest::create},
    {L"Check subtitle fourcc codes", 1000, SubtitleFourCCTest::create},
    {L"Check audio fourcc codes", 1000, AudioFourCCTest::create},
    {L"Check audio extra header data", 1000, AudioExtraDataTest::create},
    {L"Check number of stream headers", 1000, StreamHeaderCountTest::create},
    {L"Checks the dwLength parameter for video", 1000, VideoLengthTest::create},
    {L"Checks the dwLength parameter for audio", 1000, AudioLengthTest::create},
    {L"Checks values in strl versus waveformatex", 1000, AudioRateTest::create},
    {L"Check that audio preload is between 0 and 1000 ms.", 1000, AudioPreloadTest::create},
    {L"Check that the index values exist.", 1000, IndexValuesTest::create},
    {L"Check the interleaving.", 1000, InterleaveTest::create},
    {L"Check Menu Overlays.", 1000, MenuOverlayTest::create},
    {L"Check Title Subtitles.", 1000, TitleSubTest::create},
    {L"Check Junk Chunks.", 1000, JunkChunkTest::create},
    {L"Check for correct FourCC codes in index", 1000, ReverseFourCCTest::create},
    {L"Check Main Header Frame Count = Index count", 1000, MainHeaderFrameCountTest::create},
    {L"Check MetaData chunks", 1000, MetaDataTest::create},
};

