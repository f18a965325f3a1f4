// Per title and per menu AVI: stream formats and stream names against stream
// headers, stream numbers of the index against stream headers, and data
// chunks of the 'movi' list against index entries.
// Codes 22001, 23001, 24001-24004, 26001-26005.
#pragma once

#include "engine/ZKVTestObject.h"

class StrfCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

// Titles only; a missing name is a warning and the test still passes.
class StrnCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class IndexTrackTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

class MoviIndexCountTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
