#include "checks/ChunkOrderTests.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/Format.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVObject.h"

namespace {

// The code printed for a top-level chunk: a RIFF's form type, "JUNK" for a
// JUNK chunk, the code an unrecognised item was read with.
std::wstring chunkCode(const ZKVObject* node) {
    if (node->getType() == ZKV_JUNK) return L"JUNK";
    return widen(node->getFourCC());
}

void reportNotTitleFirst(TestLog& log, ZKVObject* chunk) {
    log.error(chunk, 10002, zkv::formatW(L"First Top level chunk is not a RIFF AVI chunk : %s", chunkCode(chunk)));
}

void reportSecond(TestLog& log, ZKVObject* chunk, const wchar_t* text) {
    log.error(chunk, 10003, zkv::formatW(L"%s : %s", text, chunkCode(chunk)));
}

}  // namespace

ZKVTestObject* ChunkOrderTest::create() { return new (std::nothrow) ChunkOrderTest(); }

int ChunkOrderTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    const std::vector<ZKVObject*> top = root ? root->getChildren() : std::vector<ZKVObject*>();
    const size_t n = top.size();
    auto typeAt = [&](size_t k) { return top[k]->getType(); };

    if (n == 1) {
        if (typeAt(0) != ZKV_TITLE_RIFF)
            log.error(top[0], 10001, zkv::formatW(L"%s : %s", L"Only one chunk present", chunkCode(top[0])));
    } else if (n == 2) {
        if (typeAt(0) != ZKV_TITLE_RIFF) reportNotTitleFirst(log, top[0]);
        int second = typeAt(1);
        if (second != ZKV_MENU_RIFF && second != ZKV_JUNK && second != ZKV_META_RIFF)
            reportSecond(log, top[1], L"Second Top level chunk is not a RIFF QMNU or RIFF JUNK chunk");
    } else if (n >= 3) {
        // The first chunk out of place ends the order check.
        if (typeAt(0) != ZKV_TITLE_RIFF) {
            reportNotTitleFirst(log, top[0]);
        } else if (typeAt(1) != ZKV_MENU_RIFF) {
            reportSecond(log, top[1], L"Second Top level chunk is not a RIFF QMNU chunk");
        } else {
            for (size_t k = 2; k < n; ++k) {
                bool lastMeta = k == n - 1 && typeAt(k) == ZKV_META_RIFF;
                if (typeAt(k) == ZKV_TITLE_RIFF || lastMeta) continue;
                log.error(top[k], 10004,
                          zkv::formatW(L"%d %s : %s", static_cast<int>(k + 1),
                                       L"Top level chunk after the RIFF QMNU chunk is not a RIFF AVI chunk",
                                       chunkCode(top[k])));
                break;
            }
        }
    }

    if (n >= 2 && getRequestedProfile() == PROFILE_HANDHELD) {
        for (ZKVObject* chunk : top) {
            if (chunk->getType() != ZKV_MENU_RIFF) continue;
            log.error(chunk, 10005, zkv::formatW(L"%s ", L"MRIF chunks are not allowed for HANDHELD_PROFILE"));
            break;
        }
    }

    if (!log.anyReported()) log.passed(root);
    return log.result();
}

ZKVTestObject* FileSizeTest::create() { return new (std::nothrow) FileSizeTest(); }

int FileSizeTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    ZKVFileObject* file = dynamic_cast<ZKVFileObject*>(root);
    // A size that cannot be read counts as 0 bytes.
    uint64_t size = file ? getFileSize(file->getPath()) : 0;
    if (size > 4294967296ull) {
        double gib = static_cast<double>(size) / 1073741824.0;
        log.error(root, 11001,
                  zkv::formatW(L"ZKV file size of %I64d bytes (%SGB) exceeds 4GB limit.", size, zkv::formatA("%.1f", gib)));
        return log.result();
    }
    log.passed(root);
    return ERROR_LEVEL_PASSED;
}
