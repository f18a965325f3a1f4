// Opening and parsing test files into chunk trees, shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ZKVObject.h"
#include "fixture/Writer.h"

namespace tree {

// A parsed file; destroyed with its whole tree.
using Tree = std::unique_ptr<ZKVFileObject, ZKVObjectDeleter>;

inline Tree open(const std::string& path) { return Tree(openZKVFile(std::wstring(path.begin(), path.end()))); }

// Writes the image, opens it and parses it, expecting the parse to succeed.
inline Tree parseImage(const fx::Image& image, const std::string& name) {
    Tree file = open(image.write(name));
    EXPECT_TRUE(file);
    if (file) {
        EXPECT_EQ(file->parse(), 0);
    }
    return file;
}

// Every node of the type in the subtree, in pre-order.
inline std::vector<ZKVObject*> all(ZKVObject* root, int type) {
    std::vector<ZKVObject*> v;
    root->findAll(type, v);
    return v;
}

inline ZKVObject* firstOf(ZKVObject* root, int type) {
    std::vector<ZKVObject*> v = all(root, type);
    return v.empty() ? nullptr : v.front();
}

}  // namespace tree
