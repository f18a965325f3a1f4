// The tests of subtitle pictures. MenuOverlayTest: the one overlay track of
// every menu AVI covers its video frame exactly, every picture passes the
// frame checks, and a menu AVI's overlay data stays within 300 kB (codes
// 42001-42015). TitleSubTest: the subtitle tracks of every title against the
// profile (colour depth, frame size, safe viewing area), every packet's frame
// checks, times, duration, colours within a minute and coordinates (codes
// 43001-43015, 41018, 41019).
#pragma once

#include <cstdint>
#include <map>
#include <queue>
#include <vector>

#include "checks/SubtitleTestBase.h"

class MenuOverlayTest : public SubtitleTestBase {
public:
    MenuOverlayTest();
    ~MenuOverlayTest() override;
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    int checkMriff(TestLog& log, ZKVObject* mrif);
    int checkProfileDimensions(TestLog& log, ZKVObject* mrif, int32_t videoWidth, int32_t videoHeight,
                               int32_t overlayWidth, int32_t overlayHeight);

private:
    FrameSizeList frameSizes_;
};

class TitleSubTest : public SubtitleTestBase {
public:
    // One checked packet: its display time and colours 1-3.
    struct FrameEntry {
        uint64_t start = 0;
        uint64_t end = 0;
        uint8_t colours[3][3] = {};
    };

    TitleSubTest();
    ~TitleSubTest() override;
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    int checkTitle(TestLog& log, ZKVObject* title);
    int checkProfileDimensions(TestLog& log, ZKVObject* title, int32_t width, int32_t height);
    int checkColourCount(TestLog& log, ZKVObject* logNode, const FrameEntry& entry, uint32_t windowSeconds,
                         uint64_t position);

private:
    FrameSizeList frameSizes_;
    // The frame history of every packet checked, across titles: the entries
    // still inside the window by end time (oldest end first), and how many of
    // them use each colour. Adding an entry and dropping the expired ones
    // costs the same whatever the history holds.
    struct Live {
        uint64_t end;
        uint32_t colours[3];
        bool operator>(const Live& o) const { return end > o.end; }
    };
    std::priority_queue<Live, std::vector<Live>, std::greater<Live>> history_;
    std::map<uint32_t, uint32_t> colourUse_;
};
