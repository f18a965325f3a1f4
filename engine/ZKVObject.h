// The parsed chunk tree: one node for the opened file, one for every chunk the
// container parser recognises, and an unknown node for every item it does not.
// Nodes hold positions only; every byte is read on demand through the file node.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "zkvcheck/ZKVError.h"
#include "engine/CheckCache.h"
#include "engine/FourCC.h"
#include "engine/NodeLog.h"
#include "engine/TableMemory.h"

class ZKVInfoNode;

enum ZKVObjectType {
    ZKV_FILE = 0,
    ZKV_TITLE_RIFF = 1,
    ZKV_META_RIFF = 2,
    ZKV_MENU_RIFF = 3,
    ZKV_LIST = 4,
    ZKV_STRL = 5,
    ZKV_HDRL = 6,
    ZKV_ODML = 7,
    ZKV_MOVI = 8,
    ZKV_QMNU = 9,
    ZKV_QMTA = 10,
    ZKV_QZDT = 11,
    ZKV_MRIF = 12,
    ZKV_MENU_CHUNK = 13,
    ZKV_JUNK = 14,
    ZKV_IDX1 = 15,
    ZKV_AVIH = 16,
    ZKV_STRH = 17,
    ZKV_STRN = 18,
    ZKV_STRD = 19,
    ZKV_STRF = 20,
    ZKV_MTDA = 21,
    ZKV_QMGR = 22,
    ZKV_QMND = 23,
    ZKV_UNKNOWN = 24
};

// Containers deeper than this are refused by the parser, which keeps every
// walk of the tree (search, visit, destruction) within a small stack.
constexpr int ZKV_MAX_NESTING = 64;

// What one node of the chunk tree costs at most, measured: the node with its
// heap block, the message its container keeps of it (an unknown item of a
// menu list, the dearest: about 178 bytes in all), its slot in the parent's
// children and in the check's table of nodes by type, with the slack of
// their growth (plain nodes take 74-98 bytes). A file makes at most one node
// per 8 bytes, so this is what the tree can cost per 8 bytes of file.
constexpr uint64_t PARSE_NODE_BYTES = 192;

// The children of a node: one block that holds their count, its capacity and
// the pointers, and none at all for a leaf (most nodes of a large file).
class NodeChildren {
public:
    NodeChildren() = default;
    NodeChildren(const NodeChildren&) = delete;
    NodeChildren& operator=(const NodeChildren&) = delete;
    ~NodeChildren() { std::free(block_); }

    using const_iterator = ZKVObject* const*;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    const_iterator begin() const { return block_ ? block_->items : nullptr; }
    const_iterator end() const { return block_ ? block_->items + block_->count : nullptr; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    // Each slot may be set to another node (the caller then owns the one it replaced).
    ZKVObject** begin() { return block_ ? block_->items : nullptr; }
    ZKVObject** end() { return block_ ? block_->items + block_->count : nullptr; }
    size_t size() const { return block_ ? block_->count : 0; }
    bool empty() const { return !block_ || block_->count == 0; }
    ZKVObject* operator[](size_t i) const { return block_->items[i]; }
    ZKVObject* at(size_t i) const {
        if (i >= size()) throw std::out_of_range("NodeChildren::at");
        return block_->items[i];
    }
    ZKVObject* front() const { return block_->items[0]; }
    ZKVObject* back() const { return block_->items[block_->count - 1]; }
    operator std::vector<ZKVObject*>() const { return std::vector<ZKVObject*>(begin(), end()); }

    // Appends; false (nothing appended) when memory runs out.
    bool push(ZKVObject* child);
    // Forgets the children (their owner destroys them) and frees the block.
    void clear() {
        std::free(block_);
        block_ = nullptr;
    }

private:
    struct Block {
        uint32_t count;
        uint32_t capacity;
        ZKVObject* items[1];
    };
    Block* block_ = nullptr;
};

class ZKVObject {
public:
    ZKVObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc = nullptr);
    ZKVObject(const ZKVObject&) = delete;
    ZKVObject& operator=(const ZKVObject&) = delete;

    // Destroys the children in order, then the messages, then the node.
    virtual void destroy();
    // Reads count bytes at the absolute file position offset; forwards to the
    // parent, so every read ends at the file node. 0 when refused.
    virtual int read(uint64_t offset, uint32_t count, void* buffer);
    virtual int parse() = 0;

    NodeChildren& getChildren() { return children_; }
    const NodeChildren& getChildren() const { return children_; }
    uint64_t getOffset() const { return offset_; }
    uint64_t getSize() const { return size_; }
    int32_t getType() const { return type_; }
    ZKVObject* getParent() const { return parent_; }
    ZKVInfoNode* getInfoNode() const { return extra_ ? extra_->info : nullptr; }
    // Throws std::bad_alloc when the link cannot be kept, which cannot
    // happen after reserveInfoNode().
    void setInfoNode(ZKVInfoNode* node);
    void reserveInfoNode();

    // The node's four-character code text (empty for the file node).
    const char* getFourCC() const { return fourcc_; }

    // Appends every node of the given type in this subtree, in pre-order.
    int findAll(int32_t type, std::vector<ZKVObject*>& list);
    int addMessage(const std::wstring& text, int level, int code);
    // A log line kept as its format and values, formatted only when the
    // messages are asked for; format must be a static text.
    int logLine(const wchar_t* format, LogArgs args, const char* tag, uint64_t a, uint64_t b, int level, int code,
                LogLead lead = LogLead::None);
    int visit(void (*function)(ZKVObject*, int), int depth);

    // The messages as records, formatted now (nothing in a check asks).
    std::vector<ZKVError> getMessages() const;
    uint32_t getMessageCount() const;
    // Adds an owned child; the parser adds each node before parsing it. The
    // node owns the child from the call on: one it cannot keep (no memory)
    // is destroyed before the exception leaves.
    void addChild(ZKVObject* child);
    // Number of container levels above this node (the file node is 0).
    int getDepth() const;

protected:
    virtual ~ZKVObject();

private:
    // What only some nodes have: the info link and the messages beyond the
    // node's own log line.
    struct Extra {
        ZKVInfoNode* info = nullptr;
        NodeMessage* messages = nullptr;
        uint32_t count = 0;
    };
    Extra* extra();  // null when it cannot be made
    void clearMessages();
    // Whether a log line is the node's own: its code, offset and size, logged
    // first, as information with code 0. Such a line costs no memory: it is
    // kept as the number of its format in a small table.
    bool takeOwnLine(const wchar_t* format, LogArgs args, const char* tag, uint64_t a, uint64_t b, int level,
                     int code, LogLead lead);
    bool ownLine(NodeMessage& m) const;

    uint64_t offset_;
    uint64_t size_;
    ZKVObject* parent_;
    NodeChildren children_;
    Extra* extra_ = nullptr;
    uint8_t type_;
    uint8_t ownFormat_ = 0;  // 1 + the own line's format number; 0 none
    uint8_t ownShape_ = 0;   // its LogArgs and LogLead
    char fourcc_[5] = {0, 0, 0, 0, 0};
};

// Helper for code that holds a tree: destroy() on scope exit.
struct ZKVObjectDeleter {
    void operator()(ZKVObject* node) const { if (node) node->destroy(); }
};

class ZKVFileObject : public ZKVObject {
public:
    ZKVFileObject(const std::wstring& path, int descriptor, uint64_t length);
    int read(uint64_t offset, uint32_t count, void* buffer) override;
    int parse() override;
    std::wstring getPath() const { return path_; }
    int getDescriptor() const { return fd_; }

    // A read straight from the file, without the length check of read().
    int readDirect(uint64_t offset, uint32_t count, void* buffer);
    // Whether the last read performed on the file ended at its end.
    bool atEnd() const { return lastReadEnd_ >= getSize(); }
    // Counts one item visited by the parse. The parse is over its budget once
    // it has visited more items than the file has room for (each takes its
    // own 8-byte id and size), which only happens when containers that
    // overrun their parents make it read the same bytes again and again.
    void countItem() { ++itemsVisited_; }
    bool overItemBudget() const { return itemsVisited_ > itemBudget(); }
    // The tree's own ceiling: the parse makes no node once the nodes it made
    // (each counted at PARSE_NODE_BYTES) would take more than the memory
    // ceiling of a check of the file (memoryCeilingFor its length). It then
    // stops, keeps what it made and is accepted; the node where it stopped
    // carries the error, and the file size row reports it, so the file fails.
    // spendNode() counts one node to be made; false (nothing counted) when it
    // does not fit.
    bool spendNode();
    uint64_t nodesMade() const { return nodesMade_; }
    // What the tree is counted at (its nodes), and its ceiling.
    uint64_t treeBytes() const { return nodesMade_ * PARSE_NODE_BYTES; }
    uint64_t treeCeiling() const;
    // The container whose loop the ceiling stopped (the file node for the
    // top level), or null when the parse was not stopped.
    ZKVObject* treeStoppedAt() const { return treeStoppedAt_; }
    void setTreeStoppedAt(ZKVObject* node) { treeStoppedAt_ = node; }
    // For tests: the tree's ceiling in bytes for every file from now on
    // instead of its check's ceiling; 0 restores that. Not to be changed
    // while files are parsed on other threads.
    static void setTreeCeilingForTests(uint64_t bytes);
    // What the tests of the current check share; emptied when a check ends.
    CheckCache& checkCache() { return cache_; }
    // A check runs between these two calls: the tree does not change then,
    // so findAll on the file node answers from a table of the nodes of each
    // type, made by one walk of the tree, instead of walking the whole tree
    // again for every query. endCheck() also empties the cache.
    void beginCheck() { checking_ = true; }
    void endCheck() {
        checking_ = false;
        cache_.clear();
    }
    bool checking() const { return checking_; }
    // Reads asked of the system and the bytes they asked for, since the
    // file was opened: what the read-ahead costs.
    uint64_t fileReads() const { return fileReads_; }
    uint64_t fileBytesRead() const { return fileBytes_; }

protected:
    ~ZKVFileObject() override;

private:
    int rawRead(uint64_t offset, uint32_t count, void* buffer);
    int preadFully(uint64_t offset, size_t want, char* buffer);
    // Small reads come from two blocks read ahead, so that a walk that
    // alternates between two places keeps both. A read that lies in neither
    // fills one only when that costs nothing that is still in use (see
    // rawRead); otherwise it reads just its own bytes.
    static constexpr size_t READ_BLOCK = 64 * 1024;
    // A block used within this many small reads is still in use.
    static constexpr uint64_t BLOCK_IN_USE_READS = 16;
    struct ReadBlock {
        TableArray<char> bytes;  // whole pages, faulted in when taken
        uint64_t start = 0;
        size_t length = 0;
        uint64_t lastUse = 0;  // smallReads_ when it last served a read
        bool holds(uint64_t offset, size_t want) const {
            return offset >= start && offset - start <= length && want <= length - (offset - start);
        }
        // Whether a read at offset continues this block's bytes forward.
        bool continuedBy(uint64_t offset) const {
            return length && offset >= start && offset - start < length + READ_BLOCK;
        }
    };
    ReadBlock blocks_[2];
    int current_ = 0;          // the block that served the last small read
    uint64_t smallReads_ = 0;
    uint64_t fileReads_ = 0;   // reads asked of the system
    uint64_t fileBytes_ = 0;   // bytes asked of the system
    uint64_t itemBudget() const { return getSize() / 8 + 2; }
    std::wstring path_;
    int fd_;
    uint64_t lastReadEnd_ = 0;
    uint64_t itemsVisited_ = 0;
    uint64_t nodesMade_ = 0;
    ZKVObject* treeStoppedAt_ = nullptr;
    CheckCache cache_;
    bool checking_ = false;
};

class ZKVUnknown : public ZKVObject {
public:
    ZKVUnknown(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc, int code, int level);
    int parse() override { return code_; }
    int getCode() const { return code_; }
    int getLevel() const { return level_; }
private:
    int code_;
    int level_;
};

class ZKVRiffObject : public ZKVObject {
public:
    ZKVRiffObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc);
    int parse() override;  // the RIFF child loop
};

class ZKVTitleRiffObject : public ZKVRiffObject {
public:
    ZKVTitleRiffObject(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVRiffObject(ZKV_TITLE_RIFF, offset, size, parent, fourcc) {}
    int parse() override;
};

class ZKVMriffObject : public ZKVRiffObject {
public:
    ZKVMriffObject(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVRiffObject(ZKV_MRIF, offset, size, parent, fourcc) {}
    int parse() override;
};

class ZKVMenuRiffObject : public ZKVRiffObject {
public:
    ZKVMenuRiffObject(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVRiffObject(ZKV_MENU_RIFF, offset, size, parent, fourcc) {}
    int parse() override;
};

class ZKVMetaRiffObject : public ZKVRiffObject {
public:
    ZKVMetaRiffObject(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVRiffObject(ZKV_META_RIFF, offset, size, parent, fourcc) {}
    int parse() override;
};

class ZKVChunkObject : public ZKVObject {
public:
    ZKVChunkObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc);
};

#define ZKV_PLAIN_CHUNK(Name, Code)                                                   \
    class Name : public ZKVChunkObject {                                              \
    public:                                                                           \
        Name(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)   \
            : ZKVChunkObject(Code, offset, size, parent, fourcc) {}                   \
        int parse() override;                                                         \
    };

ZKV_PLAIN_CHUNK(ZKVJunkChunk, ZKV_JUNK)
ZKV_PLAIN_CHUNK(ZKVIndexChunk, ZKV_IDX1)
ZKV_PLAIN_CHUNK(ZKVMtdaChunk, ZKV_MTDA)
ZKV_PLAIN_CHUNK(ZKVQmgrChunk, ZKV_QMGR)
ZKV_PLAIN_CHUNK(ZKVQmndChunk, ZKV_QMND)

class ZKVMenuChunk : public ZKVChunkObject {
public:
    ZKVMenuChunk(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVChunkObject(ZKV_MENU_CHUNK, offset, size, parent, fourcc) {}
    int parse() override;
    // The menu version behind the "VER" marker, 0 without one.
    uint32_t getVersion();
};

class ZKVListObject : public ZKVChunkObject {
public:
    ZKVListObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
        : ZKVChunkObject(type, offset, size, parent, fourcc) {}
};

#define ZKV_LIST_KIND(Name, Code)                                                     \
    class Name : public ZKVListObject {                                               \
    public:                                                                           \
        Name(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc);  \
        int parse() override;                                                         \
    };

ZKV_LIST_KIND(ZKVHeaderList, ZKV_HDRL)
ZKV_LIST_KIND(ZKVStreamList, ZKV_STRL)
ZKV_LIST_KIND(ZKVOdmlList, ZKV_ODML)
ZKV_LIST_KIND(ZKVMoviList, ZKV_MOVI)
ZKV_LIST_KIND(ZKVMenuList, ZKV_QMNU)
ZKV_LIST_KIND(ZKVMetaList, ZKV_QMTA)
ZKV_LIST_KIND(ZKVQzdtList, ZKV_QZDT)

class ZKVHeaderChunk : public ZKVObject {
public:
    ZKVHeaderChunk(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc);
    int parse() override { return 0; }
};

#define ZKV_HEADER_KIND(Name, Code)                                                   \
    class Name : public ZKVHeaderChunk {                                              \
    public:                                                                           \
        Name(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc);  \
    };

ZKV_HEADER_KIND(ZKVAviHeaderChunk, ZKV_AVIH)
ZKV_HEADER_KIND(ZKVStreamHeaderChunk, ZKV_STRH)
ZKV_HEADER_KIND(ZKVStreamFormatChunk, ZKV_STRF)
ZKV_HEADER_KIND(ZKVStreamNameChunk, ZKV_STRN)
ZKV_HEADER_KIND(ZKVStreamDataChunk, ZKV_STRD)

#undef ZKV_PLAIN_CHUNK
#undef ZKV_LIST_KIND
#undef ZKV_HEADER_KIND

// The error of a parse that the tree's ceiling stopped (code 11003): the
// container where it stopped, the nodes made and the ceiling.
constexpr int TREE_CEILING_CODE = 11003;
std::wstring treeCeilingMessage(const ZKVFileObject& file);

// Opens a file for parsing; null when it is missing, unreadable or empty.
ZKVFileObject* openZKVFile(const std::wstring& path);

// Node factories of the parser.
ZKVObject* createRiffObject(const char* form, uint64_t offset, uint64_t size, ZKVObject* parent);
// The list node for the list type at offset (read through the parent).
ZKVObject* createListObject(uint64_t offset, uint64_t size, ZKVObject* parent);
ZKVObject* createHeaderChunk(uint64_t offset, uint64_t size, ZKVObject* parent, const char* id);
