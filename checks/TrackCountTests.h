// Stream counts per title and per menu AVI: exactly one video track, at most
// eight audio and eight subtitle tracks in a title, at most one of each in a
// menu AVI. Codes 19001, 20001-20002, 21001-21002.
#pragma once

#include "engine/ZKVTestObject.h"

class VideoTrackCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class AudioTrackCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class SubtitleTrackCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
