// State that the tests of one check share: tables built from the file on first
// use by any test (decoded index entries, 'movi' chunk lists, menu trees) and
// dropped when the check ends, so that each is read from the file once per
// check however many tests walk it.
#pragma once

#include <map>
#include <memory>
#include <utility>

class ZKVObject;

class CheckCache {
public:
    // Base of every cached item.
    struct Item {
        virtual ~Item() = default;
    };

    // The item of type T kept for node, made as T(args...) on first use.
    template <class T, class... Args>
    T& get(const ZKVObject* node, Args&&... args) {
        Key key(&tag<T>, node);
        auto it = items_.find(key);
        if (it == items_.end()) it = items_.emplace(key, std::make_unique<T>(std::forward<Args>(args)...)).first;
        return static_cast<T&>(*it->second);
    }
    // The item of type T kept for node, or null when none has been made.
    template <class T>
    T* find(const ZKVObject* node) const {
        auto it = items_.find(Key(&tag<T>, node));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    void clear() { items_.clear(); }

private:
    using Key = std::pair<const void*, const ZKVObject*>;
    // One distinct address per item type.
    template <class T>
    static inline const char tag = 0;
    std::map<Key, std::unique_ptr<Item>> items_;
};

// The cache of the check of the file whose tree holds node: the file node's
// cache, or null for a node outside a file's tree.
CheckCache* checkCacheOf(const ZKVObject* node);
