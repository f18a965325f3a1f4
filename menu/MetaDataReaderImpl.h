// The implementation object of the version-1.0 metadata reader: the store
// read from the payload and, beside it, an optional tree of metadata nodes
// that caches values already read. Its one virtual operation makes menu and
// metadata nodes by class name for that cache.
#pragma once

#include <memory>
#include <string>

#include "menu/MenuNode.h"

struct RdfStore;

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

    // The cache tree: a MetaData node below a ZyphMediaManager root, the
    // value nodes below the MetaData node. Both null unless a caller built it.
    MenuNode* metadataNode = nullptr;
    MenuNode* rootNode = nullptr;
    RdfStore* store = nullptr;
    bool ownsMetadataNode = false;
    bool ownsRootNode = false;
};
