// The last container tests: stream data ids inside JUNK chunks, the codes of
// the index chunks and of their entries (forward in the file's first index,
// byte-reversed in every later one), and the main header's frame count
// against the video entries of the index beside it. Titles and menu AVIs
// alike. Codes 44001-44003, 45001-45004, 40001-40004.
#pragma once

#include "engine/ZKVTestObject.h"

class JunkChunkTest : public ZKVTestObject {
public:
    JunkChunkTest();
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class ReverseFourCCTest : public ZKVTestObject {
public:
    ReverseFourCCTest();
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class MainHeaderFrameCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
