// The lengths and rates that the stream headers declare: the video length
// against the video entries of the index and the audio length against the
// audio entries (per title and per menu AVI), and the audio rate against the
// audio format (over the whole file).
// Codes 33001-33003, 34001-34005, 35001-35004.
#pragma once

#include "engine/ZKVTestObject.h"

class VideoLengthTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class AudioLengthTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class AudioRateTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
