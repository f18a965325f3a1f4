// Row 3: reads every MENU chunk of the file into a menu tree and validates it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/MenuObjectTestBase.h"

// At most this many characters of validation log are reported over one run:
// a hostile menu can make far more lines than it has bytes (one action
// container shared by many buttons). Past it the errors still count.
const uint32_t MENU_MODEL_LOG_BUDGET = 1u << 18;

class MenuModelTest : public MenuObjectTestBase {
public:
    static ZKVTestObject* create();
    int runTest(ZKVObject* root, std::vector<ZKVError*>& results) override;
};
