#include "menu/MetaDataReaderImpl.h"

namespace {

// Class names are ASCII, so only ASCII letters are folded.
std::wstring asciiLower(const std::wstring& text) {
    std::wstring lower(text);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return lower;
}

struct NodeMaker {
    MenuClassId id;
    std::unique_ptr<MenuNode> (*make)();
};

template <class Node>
std::unique_ptr<MenuNode> makeNode() {
    return std::make_unique<Node>();
}

// One row per node class; the two names of MenuClassNames without a class
// have no row.
const NodeMaker NODE_MAKERS[] = {
#define ZKV_MENU_NODE_MAKER(cls, base, extras) {MenuClassId::cls, makeNode<cls>},
    ZKV_MENU_NODE_CLASSES(ZKV_MENU_NODE_MAKER)
#undef ZKV_MENU_NODE_MAKER
};

}  // namespace

std::unique_ptr<MenuNode> createMenuNodeByName(const std::wstring& name) {
    const std::wstring wanted = asciiLower(name);
    for (const NodeMaker& maker : NODE_MAKERS)
        if (asciiLower(menuClassName(maker.id)) == wanted) return maker.make();
    return nullptr;
}

MenuNode* MetaDataReaderImpl::createNode(const std::wstring& name, MenuNode* parent) {
    std::unique_ptr<MenuNode> node = createMenuNodeByName(name);
    if (!node) return nullptr;
    node->setParent(parent);
    if (parent) {
        MenuNode* made = node.get();
        parent->addChild(node.release());
        return made;
    }
    return node.release();
}
