// Menu test of row 9: every node of a version-1 menu is an object that
// version 1 allows.
#pragma once

#include <map>
#include <string>

#include "engine/MenuObjectTestBase.h"

class MenuNode;
class TestLog;

// The 21 menu object FourCCs of version 1, in table order. The seventh is
// spelled with the letter O; the chunk reader's code has the digit zero. Only
// the class names are compared.
extern const wchar_t* const MenuObjectFourCCs[21];

// Codes 18002-18004.
class MenuObjectVersionTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;

    // The object map of version 1: FourCC to class name.
    void buildObjectMap();
    bool checkMenuList(ZKVObject* root, TestLog& log);
    bool checkMenuChunk(ZKVObject* chunk, TestLog& log);
    // The node and everything below it, in pre-order.
    bool checkNode(const MenuNode* node, ZKVObject* chunk, TestLog& log);

private:
    std::map<std::wstring, std::wstring> objectMap_;
    int32_t menuVersion_ = 0;
};
