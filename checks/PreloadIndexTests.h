// Per index chunk: the audio stored ahead of the first video chunk (at most
// one second of each track), and the entries against the data chunks of the
// 'movi' list beside the index (relative offset, chunk id, size).
// Codes 37001-37008, 38001-38006.
#pragma once

#include "engine/ZKVTestObject.h"

class AudioPreloadTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class IndexValuesTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
