#include "menu/MenuContainerTests.h"

#include <cstring>
#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ChunkReaders.h"
#include "engine/FourCC.h"
#include "engine/Format.h"
#include "engine/ZKVFileInfo.h"
#include "engine/ZKVObject.h"

using zkv::formatW;

// Findings made once per MENU chunk or index are capped (TestLog) per code in
// the scope of their list or RIFF.

// ---- sizes ----

ZKVTestObject* MenuSizeTest::create() { return new (std::nothrow) MenuSizeTest(); }

int MenuSizeTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    checkListSize(root, log);
    checkChunkSizes(root, log);
    if (!log.failed()) log.passed(root);
    return log.result();
}

bool MenuSizeTest::checkListSize(ZKVObject* root, TestLog& log) {
    std::vector<ZKVObject*> titles = nodesOf(root, ZKV_TITLE_RIFF);
    if (titles.empty()) {
        log.error(root, 16001, L"No title riff present - unable to continue\n");
        return true;
    }
    bool reported = false;
    // Only the first title's lists; a list is checked once per MENU chunk it holds.
    for (ZKVObject* chunk : nodesOf(titles.front(), ZKV_MENU_CHUNK)) {
        ZKVObject* list = chunk->getParent();
        if (!FourCC::ofText(list->getFourCC()).is("QMNU")) {
            log.addCapped(list, list, ERROR_LEVEL_ERROR, 15002, L"Invalid qmnu chunk");
            reported = true;
        } else if (list->getSize() >= MAX_QMNU_SIZE) {
            log.addCappedWith(list, list, ERROR_LEVEL_ERROR, 15003, [&] {
                return formatW(L"QMNU chunk size : 0x%I64x(%I64i) exceeds 4MB", list->getSize(), list->getSize());
            });
            reported = true;
        }
    }
    return reported;
}

bool MenuSizeTest::checkChunkSizes(ZKVObject* root, TestLog& log) {
    bool reported = false;
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        if (chunk->getSize() < MAX_MENU_SIZE) continue;
        log.addCappedWith(chunk->getParent(), chunk, ERROR_LEVEL_ERROR, 15005, [&] {
            return formatW(L"MENU size : 0x%I64x(%I64i) exceeds 300kB", chunk->getSize(), chunk->getSize());
        });
        reported = true;
    }
    return reported;
}

// ---- version order ----

ZKVTestObject* MenuVersionOrderTest::create() { return new (std::nothrow) MenuVersionOrderTest(); }

namespace {

// The chunk's menu version, an unsigned 32-bit number, also kept in its
// file-information node (an int there, so 0xFFFFFFFF is kept as -1).
uint32_t versionOf(ZKVObject* chunk) {
    const uint32_t version = static_cast<ZKVMenuChunk*>(chunk)->getVersion();
    ZKVInfoNode* info = chunk->getInfoNode();
    if (info && info->getKind() == ZKV_INFO_MENU_VERSION)
        static_cast<ZKVMenuVersionInfo*>(info)->setVersion(static_cast<int>(version));
    return version;
}

}  // namespace

int MenuVersionOrderTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* title : nodesOf(root, ZKV_TITLE_RIFF)) checkMenuOrder(title, log);
    std::vector<ZKVObject*> menus = nodesOf(root, ZKV_MENU_RIFF);
    if (menus.size() > 1)
        log.add(root, ERROR_LEVEL_INFORMATION, 16002, L"Found more than one MENU RIFF");
    else if (menus.size() == 1)
        checkMenuOrder(menus.front(), log);
    if (!log.failed()) log.passed(root);
    return log.result();
}

bool MenuVersionOrderTest::checkMenuOrder(ZKVObject* riff, TestLog& log) {
    std::vector<ZKVObject*> chunks = nodesOf(riff, ZKV_MENU_CHUNK);
    if (chunks.size() == 1) versionOf(chunks.front());
    if (chunks.size() < 2) return false;
    bool reported = false;
    uint32_t previous = FIRST_VERSION_BOUND;
    for (ZKVObject* chunk : chunks) {
        const uint32_t version = versionOf(chunk);
        if (version > previous) {
            log.addCapped(riff, chunk, ERROR_LEVEL_ERROR, 16005, L"Menus not in descending version order");
            reported = true;
        } else if (version == previous) {
            log.addCapped(riff, chunk, ERROR_LEVEL_ERROR, 16006, L"Several menu's with the same version");
            reported = true;
        }
        previous = version;
    }
    return reported;
}

// ---- overlay location ----

ZKVTestObject* OverlayLocationTest::create() { return new (std::nothrow) OverlayLocationTest(); }

int OverlayLocationTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    for (ZKVObject* menu : nodesOf(root, ZKV_MENU_RIFF)) {
        std::vector<ZKVObject*> indexes = nodesOf(menu, ZKV_IDX1);
        if (indexes.empty()) {
            log.error(root, 49001, formatW(L"No indexes in this menu. Riff Offset(0x%X)", offset32(menu)));
            return ERROR_LEVEL_ERROR;
        }
        for (ZKVObject* index : indexes) {
            bool inRun = false;     // a subtitle entry has been seen
            bool runEnded = false;  // and a non-subtitle entry after it
            for (IndexCursor entry(index); entry.next();) {
                if (!chunkIdHasType(FourCC(entry->ckid).bytes(), "sb")) {
                    if (inRun) runEnded = true;
                    continue;
                }
                if (runEnded) {
                    log.addCappedWith(menu, index, ERROR_LEVEL_ERROR, 49002, [&] {
                        return formatW(L"Menu AVI at : 0x%I64x(%I64i) does not have contiguous subtitle chunks. "
                                       L"Check the index at offset: 0x%I64x(%I64i)",
                                       menu->getOffset(), menu->getOffset(), entry.position(), entry.position());
                    });
                    break;
                }
                inRun = true;
            }
        }
    }
    if (!log.failed()) {
        log.passed(root);
        return ERROR_LEVEL_INFORMATION;
    }
    // A split run makes the result an error; a severity of 1000 or 1001 takes its place.
    const int severity = getSeverity();
    return severity == ERROR_LEVEL_ERROR || severity == ERROR_LEVEL_WARNING ? severity : ERROR_LEVEL_ERROR;
}
