// Feeds arbitrary bytes to the MENU chunk reader: it must either return a
// tree or raise a MenuException, and never read outside the buffer or leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/MenuChunkUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> buffer(data, data + size);
    try {
        MenuNode* root = MenuChunkUtility::parseMenu(buffer.data(), buffer.size());
        std::vector<MenuNode*> found;
        root->findDescendantsByType(L"MediaTrack", found);
        delete root;
    } catch (const MenuException&) {
    }
    return 0;
}
