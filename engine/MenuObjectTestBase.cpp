#include "engine/MenuObjectTestBase.h"

#include <vector>

#include "engine/CheckCache.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "menu/MenuChunkUtility.h"

namespace {

// The tree of one MENU chunk as the check's cache keeps it.
struct SharedMenuTree : CheckCache::Item {
    bool read = false;
    std::unique_ptr<MenuNode> root;
    std::wstring error;  // the reader's message when root is null
};

}  // namespace

MenuObjectTestBase::MenuObjectTestBase() = default;
MenuObjectTestBase::~MenuObjectTestBase() = default;

int MenuObjectTestBase::runTest(ZKVObject*, std::vector<ZKVError*>& results) {
    ZKVError* error = new ZKVError();
    error->setTestName(getName());
    error->setLevel(ERROR_LEVEL_ERROR);
    error->setMessage(L"This method is method must be implimented by a derived class");
    error->setCode(-1);
    results.push_back(error);
    return ERROR_LEVEL_ERROR;
}

MenuNode* MenuObjectTestBase::readMenuChunk(ZKVObject* node) { return readMenuTree(node, menuError); }

const MenuNode* MenuObjectTestBase::menuTreeOf(ZKVObject* chunk) {
    CheckCache* cache = checkCacheOf(chunk);
    if (!cache) {
        uncachedTree_.reset(readMenuChunk(chunk));
        return uncachedTree_.get();
    }
    SharedMenuTree& shared = cache->get<SharedMenuTree>(chunk);
    if (!shared.read) {
        shared.root.reset(readMenuTree(chunk, shared.error));
        shared.read = true;
    }
    if (!shared.root) menuError = shared.error;
    return shared.root.get();
}

MenuNode* readMenuTree(ZKVObject* node, std::wstring& error) {
    if (!node || node->getOffset() < 8) return nullptr;
    const uint64_t start = node->getOffset() - 8;
    const uint32_t length = static_cast<uint32_t>(node->getSize() + 8);
    // The buffer is never larger than what the file holds from the chunk on;
    // a chunk that claims more ends in the reader's read-past-the-end error.
    const ZKVObject* top = node;
    while (top->getParent()) top = top->getParent();
    uint64_t available = top->getSize() > start ? top->getSize() - start : 0;
    uint32_t wanted = available < length ? static_cast<uint32_t>(available) : length;
    std::vector<uint8_t> buffer(wanted);
    int got = wanted ? node->read(start, wanted, buffer.data()) : 0;
    if (got < 0) got = 0;
    try {
        return MenuChunkUtility::parseMenu(buffer.data(), static_cast<uint64_t>(got));
    } catch (const MenuException& e) {
        error = e.getMessage();
        return nullptr;
    }
}

ZKVObject* MenuObjectTestBase::findChunkByRiffOffset(uint64_t position, ZKVObject* node) {
    // Pre-order without recursion. The file node has no header and never matches.
    std::vector<ZKVObject*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        ZKVObject* n = pending.back();
        pending.pop_back();
        if (n->getOffset() >= 8 && n->getOffset() - 8 == position) return n;
        const std::vector<ZKVObject*>& kids = n->getChildren();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back(*it);
    }
    return nullptr;
}

ZKVObject* MenuObjectTestBase::reportMissingIndex(uint64_t position, ZKVObject* root, std::vector<ZKVError*>& results,
                                                  ZKVObject*& found) {
    found = findChunkByRiffOffset(position, root);
    if (found) {
        std::vector<ZKVObject*> indexes;
        found->findAll(ZKV_IDX1, indexes);
        if (!indexes.empty()) return indexes.back();
    }
    // No chunk at the position counts as a RIFF without an index; the message
    // then names no code and the data position a chunk there would have.
    const char* code = found ? found->getFourCC() : "";
    uint64_t dataOffset = found ? found->getOffset() : position + 8;
    report(found, results, getName(),
           zkv::formatW(L"%S at : 0x%I64x(%I64i) does not contain an index chunk \n", code, dataOffset, dataOffset),
           true, ERROR_LEVEL_ERROR, 50002);
    return nullptr;
}
