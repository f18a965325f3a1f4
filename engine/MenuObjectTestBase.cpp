#include "engine/MenuObjectTestBase.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "engine/CheckBudget.h"
#include "engine/CheckCache.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "menu/MenuChunkUtility.h"
#include "menu/MenuValidator.h"

namespace {

// The tree of one MENU chunk as the check's cache keeps it: the tree, when
// the tables' budget had room for it, or the reader's message. A tree
// without room is read again by each test that asks for it.
struct SharedMenuTree : CheckCache::Item {
    bool kept = false;
    std::unique_ptr<MenuNode> root;
    const std::wstring* error = nullptr;  // the reader's message when root is null
};

// The one tree of the check that is not kept between tests: the last one
// read without room in the tables' budget, dropped (and its memory given
// back) when a test asks for another.
struct LooseMenuTree : CheckCache::Item {
    ZKVObject* chunk = nullptr;
    std::unique_ptr<MenuNode> root;
    uint64_t bytes = 0;  // taken against the check's ceiling
    void drop() {
        root.reset();
        if (chunk && bytes) giveCheckMemory(chunk, bytes);
        chunk = nullptr;
        bytes = 0;
    }
};
// The reader's messages of one check, each kept once: a file of many small
// MENU chunks that the reader refuses repeats a few messages many times.
struct MenuErrorTexts : CheckCache::Item {
    const std::wstring* intern(const std::wstring& text) { return &*texts.insert(text).first; }
    std::set<std::wstring> texts;
};

// The first node in pre-order at each chunk header position of a subtree.
struct HeaderPositions : CheckCache::Item {
    explicit HeaderPositions(ZKVObject* node) {
        // Pre-order without recursion; the file node has no header.
        std::vector<ZKVObject*> pending{node};
        while (!pending.empty()) {
            ZKVObject* n = pending.back();
            pending.pop_back();
            if (n->getOffset() >= 8) byPosition.emplace(n->getOffset() - 8, n);
            const NodeChildren& kids = n->getChildren();
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back(*it);
        }
    }
    std::unordered_map<uint64_t, ZKVObject*> byPosition;
};

// The last index chunk of a subtree, or null.
struct LastIndex : CheckCache::Item {
    explicit LastIndex(ZKVObject* node) {
        std::vector<ZKVObject*> indexes;
        node->findAll(ZKV_IDX1, indexes);
        if (!indexes.empty()) index = indexes.back();
    }
    ZKVObject* index = nullptr;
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
        uncachedTree_.reset();
        uncachedTree_.reset(readMenuChunk(chunk));
        return uncachedTree_.get();
    }
    SharedMenuTree& shared = cache->get<SharedMenuTree>(chunk);
    if (shared.kept) {
        if (!shared.root) menuError = *shared.error;
        return shared.root.get();
    }
    LooseMenuTree& loose = cache->get<LooseMenuTree>(nullptr);
    if (loose.chunk == chunk) return loose.root.get();
    // At most one tree that is not kept lives at a time.
    loose.drop();
    std::wstring error;
    uint64_t bytes = 0;
    std::unique_ptr<MenuNode> root(readMenuTree(chunk, error, &bytes));
    if (!root) {
        // A refusal is the same for every test; its message is kept once.
        shared.error = cache->get<MenuErrorTexts>(nullptr).intern(error);
        shared.kept = true;
        menuError = *shared.error;
        return nullptr;
    }
    // The read gave the tree's bytes back to the ceiling: they go to the
    // tables' budget when it has room (which counts against the ceiling too),
    // else to the ceiling again.
    if (takeTableMemory(chunk, bytes)) {
        shared.root = std::move(root);
        shared.kept = true;
        return shared.root.get();
    }
    takeCheckMemory(chunk, bytes);  // what was just given back: it fits
    loose.chunk = chunk;
    loose.root = std::move(root);
    loose.bytes = bytes;
    return loose.root.get();
}

std::wstring MenuObjectTestBase::unableToParse(ZKVObject* chunk) const {
    return zkv::formatW(L"unable to parse %S at : 0x%I64x(%I64i) %s", chunk->getFourCC(), chunk->getOffset(),
                        chunk->getOffset(), menuError);
}

namespace {

// Takes a tree's memory from the check's ceiling, with the validator's bytes
// for every node, while the tree is read.
class CeilingGate : public MenuMemoryGate {
public:
    explicit CeilingGate(ZKVObject* node) : hold(node) {}
    bool take(uint64_t bytes) override { return hold.take(bytes); }
    uint64_t bytesPerNode() const override { return MenuValidator::BYTES_PER_NODE; }
    CheckMemoryHold hold;
};

const wchar_t* const NO_MEMORY_FOR_CHUNK =
    L"MenuChunkUtility::parseMenu the menu chunk needs more memory than the check allows for this file : %I64d bytes\n";

}  // namespace

MenuNode* readMenuTree(ZKVObject* node, std::wstring& error, uint64_t* treeBytes) {
    if (!node || node->getOffset() < 8) return nullptr;
    const uint64_t start = node->getOffset() - 8;
    const uint32_t length = static_cast<uint32_t>(node->getSize() + 8);
    // The buffer is never larger than what the file holds from the chunk on;
    // a chunk that claims more ends in the reader's read-past-the-end error.
    const ZKVObject* top = node;
    while (top->getParent()) top = top->getParent();
    uint64_t available = top->getSize() > start ? top->getSize() - start : 0;
    uint32_t wanted = available < length ? static_cast<uint32_t>(available) : length;
    // The chunk's bytes and the tree are taken from the check's ceiling: a
    // chunk whose tree would pass it is refused with a message of its own.
    CheckMemoryHold bufferHold(node);
    if (!bufferHold.take(MenuNode::heapBlockBytes(wanted))) {
        error = zkv::formatW(NO_MEMORY_FOR_CHUNK, static_cast<uint64_t>(wanted));
        return nullptr;
    }
    std::vector<uint8_t> buffer(wanted);
    int got = wanted ? node->read(start, wanted, buffer.data()) : 0;
    if (got < 0) got = 0;
    CeilingGate gate(node);
    try {
        MenuNode* root = MenuChunkUtility::parseMenu(buffer.data(), static_cast<uint64_t>(got), &gate);
        if (treeBytes) *treeBytes = gate.hold.held();
        return root;
    } catch (const MenuException& e) {
        error = e.getMessage();
        return nullptr;
    }
}

ZKVObject* MenuObjectTestBase::findChunkByRiffOffset(uint64_t position, ZKVObject* node) {
    if (!node) return nullptr;
    // A node outside a file's tree has no check: its positions are tabled for this lookup.
    std::unique_ptr<HeaderPositions> own;
    CheckCache* cache = checkCacheOf(node);
    if (!cache) own = std::make_unique<HeaderPositions>(node);
    const auto& positions = cache ? cache->get<HeaderPositions>(node, node).byPosition : own->byPosition;
    auto it = positions.find(position);
    return it == positions.end() ? nullptr : it->second;
}

ZKVObject* MenuObjectTestBase::findRiffIndex(uint64_t position, ZKVObject* root, ZKVObject*& found) {
    found = findChunkByRiffOffset(position, root);
    if (!found) return nullptr;
    if (CheckCache* cache = checkCacheOf(found)) return cache->get<LastIndex>(found, found).index;
    return LastIndex(found).index;
}

ZKVObject* MenuObjectTestBase::reportMissingIndex(uint64_t position, ZKVObject* root, std::vector<ZKVError*>& results,
                                                  ZKVObject*& found) {
    if (ZKVObject* index = findRiffIndex(position, root, found)) return index;
    // No chunk at the position counts as a RIFF without an index; the message
    // then names no code and the position itself.
    const char* code = found ? found->getFourCC() : "";
    uint64_t dataOffset = found ? found->getOffset() : position;
    report(found, results, getName(),
           zkv::formatW(L"%S at : 0x%I64x(%I64i) does not contain an index chunk \n", code, dataOffset, dataOffset),
           true, ERROR_LEVEL_ERROR, 50002);
    return nullptr;
}
