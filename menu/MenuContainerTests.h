// Menu tests of the container side of the menu (rows 6-8): the sizes of the
// QMNU list and the MENU chunks, the order of the menu versions, and the run
// of subtitle (overlay) entries in the indexes of the menu RIFF. They read the
// chunk tree only, not the menu model.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/MenuObjectTestBase.h"

class TestLog;

// A QMNU list below 4 MB, each MENU chunk below 300 kB. Codes 16001, 15002,
// 15003, 15005.
class MenuSizeTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
    bool checkListSize(ZKVObject* root, TestLog& log);
    bool checkChunkSizes(ZKVObject* root, TestLog& log);

    static constexpr uint64_t MAX_QMNU_SIZE = 0x400000;  // a size equal to it is too large
    static constexpr uint64_t MAX_MENU_SIZE = 0x4B000;
};

// At most one menu RIFF; the MENU chunks of a RIFF in strictly descending
// menu version, from 999 down. Codes 16002, 16005, 16006.
class MenuVersionOrderTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
    bool checkMenuOrder(ZKVObject* riff, TestLog& log);

    static constexpr uint32_t FIRST_VERSION_BOUND = 999;
};

// The subtitle entries of each index of a menu RIFF form one contiguous run.
// Codes 49001, 49002.
// Each index is answered without walking it whole: the indexes may overlap,
// and the entries they share are read a few times in all, not once per index.
class OverlayLocationTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    // Index entries read by the row so far in this process (for tests, which
    // count the work a file takes).
    static uint64_t entriesRead() { return entriesRead_.load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> entriesRead_;
};
