#include "menu/MenuNode.h"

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

// The class names as texts, made once; index MENU_CLASS_NAME_COUNT is the
// empty name of a node not yet named.
const std::wstring* sharedNames() {
    static const std::vector<std::wstring> names = [] {
        std::vector<std::wstring> v(MenuClassNames, MenuClassNames + MENU_CLASS_NAME_COUNT);
        v.emplace_back();
        return v;
    }();
    return names.data();
}

}  // namespace

MenuNode::MenuNode() : objectId_(takeObjectId()), typeName_(sharedNames() + MENU_CLASS_NAME_COUNT) {}

// Children are destroyed without recursion: each node's children are moved
// onto a work list before the node itself goes, so the stack depth stays
// constant whatever the depth of the tree.
MenuNode::~MenuNode() {
    std::vector<std::unique_ptr<MenuNode>> pending;
    pending.reserve(children_.size());
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) pending.push_back(std::move(*it));
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<MenuNode> node = std::move(pending.back());
        pending.pop_back();
        if (!node) continue;
        std::vector<std::unique_ptr<MenuNode>>& below = node->children_;
        for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
        below.clear();
    }
}

void MenuNode::setTypeName(const std::wstring& name) {
    const std::wstring* shared = sharedNames();
    for (int i = 0; i <= MENU_CLASS_NAME_COUNT; ++i) {
        if (shared[i] == name) {
            typeName_ = shared + i;
            ownName_.reset();
            return;
        }
    }
    ownName_ = std::make_unique<std::wstring>(name);
    typeName_ = ownName_.get();
}

void MenuNode::setTypeName(MenuClassId id) {
    typeName_ = sharedNames() + static_cast<int>(id);
    ownName_.reset();
}

const std::wstring& MenuNode::getTypeName() const { return *typeName_; }

int32_t MenuNode::getObjectId() const { return objectId_; }
void MenuNode::setObjectId(int32_t id) { objectId_ = id; }

MenuNode* MenuNode::getParent() const { return parent_; }
void MenuNode::setParent(MenuNode* node) { parent_ = node; }

int32_t MenuNode::getChildCount() const { return static_cast<int32_t>(children_.size()); }

MenuNode* MenuNode::getChild(uint32_t index) const {
    if (index >= children_.size()) return nullptr;
    return children_[index].get();
}

std::vector<MenuNode*> MenuNode::getChildrenByType(const std::wstring& name) const {
    std::vector<MenuNode*> found;
    for (const auto& child : children_)
        if (child && *child->typeName_ == name) found.push_back(child.get());
    return found;
}

void MenuNode::findDescendantsByType(const std::wstring& name, std::vector<MenuNode*>& out) const {
    // Pre-order with an explicit stack: the next node to visit is on top.
    std::vector<const MenuNode*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const MenuNode* node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (*node->typeName_ == name) out.push_back(const_cast<MenuNode*>(node));
        for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) stack.push_back(it->get());
    }
}

void MenuNode::removeChild(MenuNode* child) {
    std::vector<std::unique_ptr<MenuNode>> kept;
    kept.reserve(children_.size());
    for (auto& entry : children_) {
        if (entry.get() == child)
            entry.release();  // no longer ours; the caller keeps it
        else
            kept.push_back(std::move(entry));
    }
    children_ = std::move(kept);
}

void MenuNode::addChild(MenuNode* child) {
    std::unique_ptr<MenuNode> owned(child);  // freed even if the list cannot grow
    children_.push_back(std::move(owned));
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
