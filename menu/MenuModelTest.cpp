#include "menu/MenuModelTest.h"

#include <new>

#include "checks/ContainerWalks.h"
#include "engine/ZKVObject.h"
#include "menu/MenuNode.h"
#include "menu/MenuValidator.h"

namespace {

const int UNREADABLE_MENU = 12001;
const int INVALID_MENU = 12002;

// The menu RIFF that holds the chunk: the scope of the record caps.
const ZKVObject* menuRiffOf(const ZKVObject* chunk) {
    const ZKVObject* node = chunk;
    while (node->getParent() && node->getType() != ZKV_MENU_RIFF) node = node->getParent();
    return node;
}

}  // namespace

ZKVTestObject* MenuModelTest::create() { return new (std::nothrow) MenuModelTest(); }

int MenuModelTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    UploadMenuValidator validator;
    uint32_t logBudget = MENU_MODEL_LOG_BUDGET;
    for (ZKVObject* chunk : nodesOf(root, ZKV_MENU_CHUNK)) {
        // Past the caps of this RIFF a chunk still counts in their notices.
        const ZKVObject* scope = menuRiffOf(chunk);
        // The tree is shared with the other menu tests of the check.
        const MenuNode* tree = menuTreeOf(chunk);
        if (!tree) {
            log.addCappedWith(scope, chunk, ERROR_LEVEL_ERROR, UNREADABLE_MENU, [&] { return unableToParse(chunk); });
            continue;
        }
        validator.setMaxLogLength(logBudget);
        if (!validator.validateNode(tree, true)) {
            // Only a log that is reported spends the budget: past the record
            // cap of this RIFF a failure makes no record and costs nothing.
            log.addCappedWith(scope, chunk, ERROR_LEVEL_ERROR, INVALID_MENU, [&] {
                std::wstring message = validator.getMessage();
                // A cut log says so in one last line of its own.
                if (validator.getUnloggedCount() > 0)
                    message += L"Log cut short: " + std::to_wstring(validator.getUnloggedCount()) +
                               L" further errors not written\n\r";
                logBudget -= message.size() < logBudget ? static_cast<uint32_t>(message.size()) : logBudget;
                return message;
            });
        }
    }
    if (!log.anyReported()) log.passed(root);
    return log.result();
}
