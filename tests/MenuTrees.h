// Menu trees built in code for the validator tests, and the validator's log
// split into its lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "menu/MenuNode.h"

namespace menutree {

using Tree = std::unique_ptr<MenuNode>;

// A node of class T with the objectId, attached below parent when there is one.
template <class T>
T* make(MenuNode* parent, int32_t id) {
    T* node = new T();
    node->setObjectId(id);
    if (parent) {
        parent->addChild(node);
        node->setParent(parent);
    }
    return node;
}

// The log split at its "\n\r" terminators; every line must have one.
inline std::vector<std::wstring> lines(const std::wstring& log) {
    std::vector<std::wstring> out;
    size_t start = 0, end;
    while ((end = log.find(L"\n\r", start)) != std::wstring::npos) {
        out.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, log.size()) << "unterminated last line";
    return out;
}

inline std::string show(const std::vector<std::wstring>& v) {
    std::string s;
    for (const std::wstring& l : v) s += "  [" + std::string(l.begin(), l.end()) + "]\n";
    return s;
}

}  // namespace menutree
