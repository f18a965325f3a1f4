#include "menu/MenuNode.h"

#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

const wchar_t* const MenuClassNames[MENU_CLASS_NAME_COUNT] = {
#define ZKV_MENU_CLASS_TEXT(name) L## #name,
    ZKV_MENU_CLASS_NAMES(ZKV_MENU_CLASS_TEXT)
#undef ZKV_MENU_CLASS_TEXT
};

const wchar_t* const MediaTypeNames[MEDIA_TYPE_NAME_COUNT] = {
    L"menuAvi",
    L"featureAvi",
    L"featureVideo",
    L"featureAudio",
    L"featureSubtitle",
    L"featureExternalAvi",
    L"featureExternalVideo",
    L"featureExternalAudio",
    L"featureExternalSubtitle",
};

int32_t nextObjectId = 0;

namespace {

// Hands out the counter's value and steps it, wrapping in unsigned arithmetic.
int32_t takeObjectId() {
    int32_t id = nextObjectId;
    nextObjectId = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    return id;
}

// The class names as texts, made once; index EMPTY_NAME is the empty name
// of a node not yet named.
const uint16_t EMPTY_NAME = MENU_CLASS_NAME_COUNT;
const uint16_t OWN_NAME = MENU_CLASS_NAME_COUNT + 1;

const std::wstring* sharedNames() {
    static const std::vector<std::wstring> names = [] {
        std::vector<std::wstring> v(MenuClassNames, MenuClassNames + MENU_CLASS_NAME_COUNT);
        v.emplace_back();
        return v;
    }();
    return names.data();
}

// Type names that are none of the class names, by node.
std::unordered_map<const MenuNode*, std::wstring>& ownNames() {
    static std::unordered_map<const MenuNode*, std::wstring> names;
    return names;
}

}  // namespace

MenuNode::MenuNode() : objectId_(takeObjectId()), nameIndex_(EMPTY_NAME) {}

// The subtree goes without recursion and without taking memory: the nodes
// waiting to be destroyed are linked through their parent fields, which no
// longer matter. Each node's children join the list before the node goes,
// so every node is destroyed once and with no children left to it.
MenuNode::~MenuNode() {
    if (nameIndex_ == OWN_NAME) ownNames().erase(this);
    MenuNode* pending = nullptr;
    auto detachChildren = [&pending](MenuNode* node) {
        ChildList* list = node->children_;
        if (!list) return;
        node->children_ = nullptr;
        MenuNode** items = list->items();
        // Pushed last to first, so that they are destroyed in list order.
        for (uint32_t i = list->count; i > 0; --i) {
            MenuNode* child = items[i - 1];
            if (!child) continue;
            child->parent_ = pending;
            pending = child;
        }
        ::operator delete(list);
    };
    detachChildren(this);
    while (pending) {
        MenuNode* node = pending;
        pending = node->parent_;
        detachChildren(node);
        delete node;
    }
}

uint64_t MenuNode::heapBlockBytes(uint64_t n) {
    // glibc: an 8-byte header, 16-byte granules, 32 bytes at least.
    const uint64_t block = (n + 8 + 15) & ~uint64_t{15};
    return block < 32 ? 32 : block;
}

uint64_t MenuNode::textHeapBytes(const std::wstring& text) {
    const std::wstring empty;
    // Texts within the string's own room take no heap.
    if (text.capacity() <= empty.capacity()) return 0;
    return heapBlockBytes((static_cast<uint64_t>(text.capacity()) + 1) * sizeof(wchar_t));
}

uint64_t MenuRareText::heapBytes() const {
    return text_ ? MenuNode::heapBlockBytes(sizeof(std::wstring)) + MenuNode::textHeapBytes(*text_) : 0;
}

uint64_t MenuNode::footprint() const { return heapBlockBytes(sizeof(MenuNode)); }

uint64_t MenuNode::childListBytes(uint32_t count) {
    return count ? heapBlockBytes(sizeof(ChildList) + uint64_t{count} * sizeof(MenuNode*)) : 0;
}

MenuNode::ChildList* MenuNode::newChildList(uint32_t capacity) {
    void* block = ::operator new(sizeof(ChildList) + size_t{capacity} * sizeof(MenuNode*));
    ChildList* list = static_cast<ChildList*>(block);
    list->count = 0;
    list->capacity = capacity;
    return list;
}

void MenuNode::growChildren(uint32_t capacity) {
    ChildList* list = newChildList(capacity);
    if (children_) {
        std::memcpy(list->items(), children_->items(), size_t{children_->count} * sizeof(MenuNode*));
        list->count = children_->count;
        ::operator delete(children_);
    }
    children_ = list;
}

void MenuNode::reserveChildren(uint32_t count) {
    if (count > (children_ ? children_->capacity : 0)) growChildren(count);
}

void MenuNode::setTypeName(const std::wstring& name) {
    const std::wstring* shared = sharedNames();
    for (uint16_t i = 0; i <= EMPTY_NAME; ++i) {
        if (shared[i] == name) {
            setTypeName(static_cast<MenuClassId>(i));
            return;
        }
    }
    ownNames()[this] = name;
    nameIndex_ = OWN_NAME;
}

void MenuNode::setTypeName(MenuClassId id) {
    if (nameIndex_ == OWN_NAME) ownNames().erase(this);
    nameIndex_ = static_cast<uint16_t>(id);
}

const std::wstring& MenuNode::getTypeName() const {
    if (nameIndex_ == OWN_NAME) return ownNames().find(this)->second;
    return sharedNames()[nameIndex_];
}

std::vector<MenuNode*> MenuNode::getChildrenByType(const std::wstring& name) const {
    std::vector<MenuNode*> found;
    const int32_t count = getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        MenuNode* child = getChild(static_cast<uint32_t>(i));
        if (child && child->getTypeName() == name) found.push_back(child);
    }
    return found;
}

void MenuNode::findDescendantsByType(const std::wstring& name, std::vector<MenuNode*>& out) const {
    menuPreOrder(this, [&](const MenuNode* node, const MenuNode* parent) {
        if (parent && node->getTypeName() == name) out.push_back(const_cast<MenuNode*>(node));
    });
}

void MenuNode::removeChild(MenuNode* child) {
    if (!children_) return;
    MenuNode** items = children_->items();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < children_->count; ++i)
        if (items[i] != child) items[kept++] = items[i];
    children_->count = kept;
}

void MenuNode::addChild(MenuNode* child) {
    const uint32_t count = children_ ? children_->count : 0;
    if (count == (children_ ? children_->capacity : 0)) {
        try {
            growChildren(count < 4 ? 4 : (count > UINT32_MAX / 2 ? UINT32_MAX : 2 * count));
        } catch (...) {
            delete child;  // ours from the call on, also when the list cannot grow
            throw;
        }
    }
    children_->items()[children_->count++] = child;
}

// ---- generated constructors ---------------------------------------------

#define ZKV_MENU_DEFINE_CLASS(cls, base, extras)                           \
    cls::cls() { setTypeName(MenuClassId::cls); }           \
    cls::~cls() = default;

ZKV_MENU_NODE_CLASSES(ZKV_MENU_DEFINE_CLASS)

#undef ZKV_MENU_DEFINE_CLASS

void ZyphMediaManager::setVersion(int32_t) {}

int32_t LanguageMenus::getMenuReference() const {
    return overrideMenuId_ != -1 ? overrideMenuId_ : menuId_;
}
