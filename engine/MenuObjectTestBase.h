// Base of the menu tests: reads MENU chunks into menu trees and finds the RIFF
// chunks and indexes that menu objects refer to by file position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ZKVTestObject.h"

class MenuNode;
class ZKVObject;

class MenuObjectTestBase : public ZKVTestObject {
public:
    MenuObjectTestBase();
    ~MenuObjectTestBase() override;

    // A default that every menu test overrides.
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    const std::wstring& getMenuError() const { return menuError; }
    void setMenuError(const std::wstring& message) { menuError = message; }

    // Reads one MENU chunk (type 13) into a menu tree owned by the caller; null
    // when the reader refuses it, with the reader's message in menuError.
    MenuNode* readMenuChunk(ZKVObject* node);

    // The menu tree of a MENU chunk (type 13), shared by the menu tests of one
    // check: the chunk is read on the first call of any test and the tree kept
    // in the check's cache until the check ends, when the tables' budget has
    // room for it. A tree without room is read again by each test that asks
    // and lives until the next call of any menu test. Null when the reader
    // refused the chunk; menuError then holds the reader's message, as after
    // readMenuChunk. The tree belongs to the cache: callers neither change nor
    // destroy it. (For a node outside a file's tree the tree is this test's own
    // and lives until the next call.) Interface kept stable for every menu test.
    const MenuNode* menuTreeOf(ZKVObject* chunk);

    // "unable to parse %S at : 0x%I64x(%I64i) %s": the chunk's code, its data
    // position and menuError, the message of a MENU chunk the reader refused.
    std::wstring unableToParse(ZKVObject* chunk) const;

    // The first node in pre-order whose chunk header starts at position. Within
    // a check the positions of a subtree are tabled once (the menu tests look
    // up one position per title), so a lookup does not walk the tree.
    static ZKVObject* findChunkByRiffOffset(uint64_t position, ZKVObject* node);

    // The last index chunk (in pre-order) of the chunk whose header starts at
    // position, without a report: null when there is no chunk there (found
    // null) or it holds no index.
    static ZKVObject* findRiffIndex(uint64_t position, ZKVObject* root, ZKVObject*& found);

    // The last index chunk of the RIFF whose header starts at position; when
    // there is none, an error (code 50002) is reported and the result is null.
    ZKVObject* reportMissingIndex(uint64_t position, ZKVObject* root, std::vector<ZKVError*>& results,
                                  ZKVObject*& found);

protected:
    std::wstring menuError;

private:
    std::unique_ptr<MenuNode> uncachedTree_;
};

// Reads one MENU chunk into a new tree owned by the caller; null when the
// reader refuses it, with the reader's message in error. The chunk's bytes
// and the tree are taken from the check's memory ceiling while it is read
// (a tree that would pass it is refused) and given back when the read ends;
// with treeBytes the tree's share is stored there, for a caller that keeps
// the tree to take again.
MenuNode* readMenuTree(ZKVObject* node, std::wstring& error, uint64_t* treeBytes = nullptr);
