// The interleaving of every index: subtitle chunks between video chunks, the
// audio's playing time against the video's, how far ahead of its start time
// a subtitle is stored, and whether the audio stays ahead of the video. The
// first and third apply to titles only, not to the indexes of menu AVIs.
// Codes 39001-39008.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ZKVTestObject.h"

class TestLog;

class InterleaveTest : public ZKVTestObject {
public:
    // One kept index entry: its value in seconds (a video frame's duration,
    // an audio chunk's playing time, a subtitle's start time), its number in
    // the index, and what its code gives (decoded once per entry): its track
    // and which of the types video, audio, subtitle it has.
    struct TimedEntry {
        double value;
        uint32_t number;
        int8_t track;
        uint8_t types;
        static constexpr uint8_t VIDEO = 1, AUDIO = 2, SUBTITLE = 4;
    };
    using TimedEntries = std::vector<TimedEntry>;

    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    // Each true when it reported nothing.
    bool checkSubsBetweenVideo(TestLog& log, ZKVObject* index, const TimedEntries& entries);
    bool checkRatio(TestLog& log, ZKVObject* index, const TimedEntries& entries);
    bool checkSubtitleLead(TestLog& log, ZKVObject* index, const TimedEntries& entries);
    bool checkAudioLeading(TestLog& log, ZKVObject* index, const TimedEntries& entries);
};
