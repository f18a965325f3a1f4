// The four-character codes of the file's streams: video handler and
// compression of the file's first stream, subtitle handler and compression of
// every later "vids" stream, and the format tag of every audio stream.
// Codes 28001-28005, 29001-29005, 30001-30004.
#pragma once

#include "engine/ZKVTestObject.h"

class VideoFourCCTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class SubtitleFourCCTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class AudioFourCCTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
