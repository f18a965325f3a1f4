// The implementation object of the version-1.0 metadata reader. Its one
// virtual operation makes menu and metadata nodes by class name for the
// reader's cache of values.
#pragma once

#include <memory>
#include <string>

#include "menu/MenuNode.h"

// A new node of the class whose name equals name ignoring ASCII letter case,
// or null when no node class has that name.
std::unique_ptr<MenuNode> createMenuNodeByName(const std::wstring& name);

class MetaDataReaderImpl {
public:
    MetaDataReaderImpl() = default;
    virtual ~MetaDataReaderImpl() = default;

    MetaDataReaderImpl(const MetaDataReaderImpl&) = delete;
    MetaDataReaderImpl& operator=(const MetaDataReaderImpl&) = delete;

    // Makes the node named by name (any letter case) and, when parent is not
    // null, appends it to parent's children. The result is owned by parent
    // when there is one, else by the caller; null for an unknown name.
    virtual MenuNode* createNode(const std::wstring& name, MenuNode* parent);
};
