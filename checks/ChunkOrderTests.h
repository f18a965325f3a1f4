// The first two tests of every check: the order of the top-level chunks and
// the size of the file.
#pragma once

#include "engine/ZKVTestObject.h"

// The top-level chunks: a title RIFF first, then a menu RIFF (or, with two
// chunks, a JUNK chunk or a META RIFF), then title RIFFs, the last of which
// may be a META RIFF. Codes 10001-10005.
class ChunkOrderTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};

// The file must not be larger than 4 GiB (code 11001), and must hold every
// byte its chunks claim (code 11002: the first chunk, in file order, whose
// declared end lies past the end of the file), and whose chunk tree the
// parser read whole (code 11003: it stopped at the tree's memory ceiling).
class FileSizeTest : public ZKVTestObject {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
