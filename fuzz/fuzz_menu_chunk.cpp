// Feeds arbitrary bytes to the MENU chunk reader: it must either return a
// tree or raise a MenuException, and never read outside the buffer or leak.
// A tree is then validated as row 3 does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/MenuChunkUtility.h"
#include "menu/MenuModelTest.h"
#include "menu/MenuValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> buffer(data, data + size);
    try {
        MenuNode* root = MenuChunkUtility::parseMenu(buffer.data(), buffer.size());
        std::vector<MenuNode*> found;
        root->findDescendantsByType(L"MediaTrack", found);
        UploadMenuValidator validator;
        validator.setMaxLogLength(MENU_MODEL_LOG_BUDGET);
        validator.validateNode(root, true);
        delete root;
    } catch (const MenuException&) {
    }
    return 0;
}
