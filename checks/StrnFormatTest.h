// The stream names of the titles: "display name - ll[-CC][;TT]" with the
// language, country and type codes taken from the code tables, "Audio" and
// "Subtitle" as the display names of audio and subtitle streams. Streams of
// menu AVIs are not checked. Codes 25001-25019.
#pragma once

#include "engine/ZKVTestObject.h"

class StrnFormatTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
