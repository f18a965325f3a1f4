// The interleaving of every index: subtitle chunks between video chunks, the
// audio's playing time against the video's, how far ahead of its start time
// a subtitle is stored, and whether the audio stays ahead of the video. The
// first and third apply to titles only, not to the indexes of menu AVIs.
// Codes 39001-39008.
#pragma once

#include <vector>

#include "engine/ZKVTestObject.h"

class InterleaveTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
