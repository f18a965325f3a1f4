// The file-information tree built beside the chunk tree after a parse.
#pragma once

class ZKVObject;

class ZKVInfoNode {
public:
    virtual ~ZKVInfoNode() = default;
};

class ZKVFileInfo : public ZKVInfoNode {};

// Builds the information subtree of a chunk and everything below it; the node
// made for that chunk, or null.
ZKVInfoNode* buildFileInfo(ZKVObject* chunk);
