// The version-2.0 metadata readers: the input is split into a graph chunk
// (QMGR) and a data chunk (QMND) payload, laid out in a META RIFF behind a
// minimal title, and the metadata test runs over the parsed file with its
// information tree: both packet readers, the root search and the printer.
//
// Input: the graph payload's length (2 bytes, little-endian), the graph
// payload, then the data payload.
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ZKVFileInfo.h"
#include "fuzz/CheckHarness.h"
#include "menu/MetaDataTest.h"

namespace {

void putLE32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Appends id, size and data (and a pad byte after odd data); returns the
// position of the size field.
size_t chunk(std::vector<uint8_t>& out, const char* id, const uint8_t* data, size_t size) {
    out.insert(out.end(), id, id + 4);
    size_t sizeAt = out.size();
    out.resize(out.size() + 4);
    putLE32(out, sizeAt, static_cast<uint32_t>(size));
    out.insert(out.end(), data, data + size);
    if (size & 1) out.push_back(0);
    return sizeAt;
}

// Opens a container (id, size, type); closeContainer() writes its size.
size_t openContainer(std::vector<uint8_t>& out, const char* id, const char* type) {
    size_t sizeAt = chunk(out, id, reinterpret_cast<const uint8_t*>(type), 4);
    return sizeAt;
}
void closeContainer(std::vector<uint8_t>& out, size_t sizeAt) {
    putLE32(out, sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zkvharness::MemFile file;
    if (size < 2) return 0;
    size_t graphSize = static_cast<size_t>(data[0] | (data[1] << 8));
    if (graphSize > size - 2) graphSize = size - 2;
    const uint8_t* graph = data + 2;
    const uint8_t* payload = graph + graphSize;
    const size_t payloadSize = size - 2 - graphSize;

    std::vector<uint8_t> bytes;
    size_t title = openContainer(bytes, "RIFF", "AVI ");
    closeContainer(bytes, title);
    size_t meta = openContainer(bytes, "RIFF", "META");
    size_t list = openContainer(bytes, "LIST", "QMTA");
    chunk(bytes, "QMGR", graph, graphSize);
    chunk(bytes, "QMND", payload, payloadSize);
    closeContainer(bytes, list);
    closeContainer(bytes, meta);
    if (!file.assign(bytes)) std::abort();

    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
    if (!root) return 0;
    if (root->parse() < 0) return 0;
    std::unique_ptr<ZKVInfoNode> info(buildFileInfo(root.get()));
    MetaDataTest test;
    test.setName(L"Check MetaData chunks");
    std::vector<ZKVError*> results;
    test.runTest(root.get(), results);
    for (ZKVError* e : results) delete e;
    return 0;
}
