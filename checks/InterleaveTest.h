// The interleaving of every index: subtitle chunks between video chunks, the
// audio's playing time against the video's, how far ahead of its start time
// a subtitle is stored, and whether the audio stays ahead of the video. The
// first and third apply to titles only, not to the indexes of menu AVIs.
// Codes 39001-39008.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ZKVTestObject.h"

class InterleaveTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

// Whether an index of the common shape (one video track, one or two audio
// tracks of chunks of fixed duration, no subtitles judged) is walked by its own loop
// rather than the general one (on unless a test turns it off to compare the
// two; not to be changed while checks run on other threads).
void setInterleaveFastPaths(bool on);
// How many indexes have been walked by that loop so far (in this process).
uint64_t interleaveFastWalks();
