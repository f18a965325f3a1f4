#include "checks/ChunkOrderTests.h"

#include <new>
#include <utility>
#include <vector>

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

namespace {

// Where a node's data ends as its size declares it. A top-level JUNK chunk of
// size 0xFFFFFFFF runs to the end of the file, as a top-level RIFF of that
// size does (whose node the parser already sizes so).
uint64_t declaredEnd(const ZKVObject* node, uint64_t length) {
    const ZKVObject* parent = node->getParent();
    if (parent && parent->getType() == ZKV_FILE && node->getType() == ZKV_JUNK && node->getSize() == 0xFFFFFFFFull)
        return length;
    uint64_t end = node->getOffset() + node->getSize();
    return end < node->getOffset() ? UINT64_MAX : end;
}

// Whether the one byte that a node ending at length + 1 lacks is the pad byte
// of its last item: an item of odd size whose data ends at the end of the
// file. Containers that lack the same byte are followed down to that item
// ('movi' lists through their chunks). At most one 'movi' list is walked:
// two that both lack the file's last byte overlap, and count as cut.
class PadOnlyMissing {
public:
    explicit PadOnlyMissing(uint64_t length) : length_(length) {}

    bool operator()(ZKVObject* node) {
        for (;;) {
            if (node->getType() == ZKV_MOVI) return lastMoviChunkEndsAtFileEnd(node);
            const NodeChildren& children = node->getChildren();
            if (children.empty()) return false;
            ZKVObject* last = children.back();
            const uint64_t end = declaredEnd(last, length_);
            if (end == length_) return (last->getSize() & 1u) != 0;
            if (end != length_ + 1) return false;
            node = last;
        }
    }

private:
    bool lastMoviChunkEndsAtFileEnd(ZKVObject* movi) {
        if (walked_) return movi == walked_ && walkedAnswer_;
        walked_ = movi;
        bool any = false, hasSize = false;
        uint64_t position = 0;
        uint32_t size = 0;
        for (MoviCursor chunk(movi); chunk.next();) {
            any = true;
            hasSize = chunk.hasSize();
            position = chunk.position();
            size = chunk.size();
        }
        walkedAnswer_ = any && hasSize && (size & 1u) != 0 && position + 8 + size == length_;
        return walkedAnswer_;
    }

    uint64_t length_;
    ZKVObject* walked_ = nullptr;
    bool walkedAnswer_ = false;
};

// The first node of the tree, in file order, whose declared end lies past
// the end of the file (a missing final pad byte alone excepted); null when
// the file holds every byte its chunks claim.
ZKVObject* firstPastEnd(ZKVObject* root) {
    const uint64_t length = root->getSize();
    PadOnlyMissing padOnly(length);
    // The path from the root to the node visited, each level with the index
    // of its next child: as deep as the tree, however wide.
    std::vector<std::pair<ZKVObject*, size_t>> path{{root, 0}};
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next == parent->getChildren().size()) {
            path.pop_back();
            continue;
        }
        ZKVObject* node = parent->getChildren()[next++];
        const uint64_t end = declaredEnd(node, length);
        if (end > length && (end != length + 1 || !padOnly(node))) return node;
        if (!node->getChildren().empty()) path.push_back({node, 0});
    }
    return nullptr;
}

}  // namespace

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
    }
    if (file) {
        // A chunk that claims bytes the file does not hold: the file is cut.
        if (ZKVObject* cut = firstPastEnd(file)) {
            const uint64_t length = file->getSize();
            const uint64_t end = declaredEnd(cut, length);
            log.error(cut, 11002,
                      zkv::formatW(L"Chunk runs past the end of the file - Tag:%S  Offset: 0x%I64x(%I64i)  "
                                   L"End: 0x%I64x(%I64i)  File size: 0x%I64x(%I64i)",
                                   cut->getFourCC(), cut->getOffset(), cut->getOffset(), end, end, length, length));
        }
        // A tree too large for the memory of a check was not read whole.
        if (ZKVObject* stopped = file->treeStoppedAt())
            log.error(stopped, TREE_CEILING_CODE, treeCeilingMessage(*file));
    }
    if (log.failed()) return log.result();
    log.passed(root);
    return ERROR_LEVEL_PASSED;
}
