// Menu tests of the references from the menu model into the file: where each
// MediaSource points (row 4) and the tracks and frames that the chapters of
// each Title name in the AVI of its MediaSource (row 5).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/MenuObjectTestBase.h"

class Chapter;
class MediaSource;
class MediaTrack;
class MenuNode;
class TestLog;

// Every MediaSource of a MenuTracks must point at an MRIF chunk, every
// MediaSource of a Title at a RIFF chunk. Codes 13001-13003.
class MediaSourceOffsetTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

// The chapters of every Title against the AVI its MediaSource points at: the
// AVI has an index, each chapter's video track exists with a video format,
// starts on a key frame, ends on a frame that exists, and ends before the next
// chapter starts. Also reports unknown items of the QMNU list. Codes
// 14001-14013 (and 50002 from reportMissingIndex).
class MediaTrackReferenceTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    // The first MediaTrack below node whose type is exactly "video", or null.
    static const MediaTrack* findVideoTrack(const MenuNode* node);

    // The MediaSource a title's chapters are checked against: the first one
    // below it marked as a feature ("featureAvi" or "featureVideo"), else
    // the last one; null when it has none.
    static const MediaSource* sourceOf(const MenuNode* title);

    // A title's chapters by the start frame of their video track; a later
    // chapter with the same start frame replaces an earlier one.
    struct ChapterTrack {
        const Chapter* chapter;
        const MediaTrack* video;
    };
    using ChapterMap = std::map<int32_t, ChapterTrack>;

    // Every 14001 record carries the outline of its whole list, which grows
    // with the list: the outline ends with the line that reaches this many
    // characters, and past this many characters of 14001 messages in one run
    // a finding still fails the run but makes no record (the first one always
    // does). Each record's text is kept several times over (the record, the
    // node's log, the host's list, the report).
    static constexpr size_t MAX_UNKNOWN_ITEM_TEXT = size_t(1) << 20;

    // The unknown items of a QMNU list as its MENU chunks report them (14001).
    struct UnknownItems {
        struct List {
            size_t count = 0;       // unknown items among its children
            bool outlined = false;  // outline made (when a record needs it)
            std::wstring outline;
        };
        std::map<const ZKVObject*, List> lists;
        size_t textUsed = 0;  // characters of the outlines recorded in this run
    };
    void reportUnknownItems(ZKVObject* list, UnknownItems& state, TestLog& log);

    // Checks one title's chapters against the AVI of its source; true when it
    // reported anything. results is the run's list (reportMissingIndex reports
    // there directly), log the run's records.
    bool checkTitleTracks(ZKVObject* root, ZKVObject* chunk, const MediaSource* source, const ChapterMap& chapters,
                          std::vector<ZKVError*>& results, TestLog& log);
};
