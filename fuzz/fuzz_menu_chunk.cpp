// Feeds arbitrary bytes to the MENU chunk reader: it must either return a
// tree or raise a MenuException, and never read outside the buffer or leak.
// A tree is then validated as row 3 does. The reader's memory is taken from
// a gate that allows a few times the input's bytes, so that refusals part way
// through a tree are tried too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/MenuChunkUtility.h"
#include "menu/MenuModelTest.h"
#include "menu/MenuValidator.h"

namespace {

struct Gate : MenuMemoryGate {
    explicit Gate(uint64_t limit) : left(limit) {}
    bool take(uint64_t bytes) override {
        if (bytes > left) return false;
        left -= bytes;
        return true;
    }
    uint64_t bytesPerNode() const override { return MenuValidator::BYTES_PER_NODE; }
    uint64_t left;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> buffer(data, data + size);
    Gate gate(8 * static_cast<uint64_t>(size) + 256);
    try {
        MenuNode* root = MenuChunkUtility::parseMenu(buffer.data(), buffer.size(), &gate);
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
