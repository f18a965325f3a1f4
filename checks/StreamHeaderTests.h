// Over the whole file: the extra-data size of every audio format against its
// chunk size, and the stream counts of the main headers against the stream
// headers present. Codes 31001-31004, 32001.
#pragma once

#include "engine/ZKVTestObject.h"

class AudioExtraDataTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class StreamHeaderCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
