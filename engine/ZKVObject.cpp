#include "engine/ZKVObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "engine/CheckBudget.h"
#include "engine/TextHelpers.h"

#include <atomic>
#include <cstddef>

bool NodeChildren::push(ZKVObject* child) {
    const uint32_t count = block_ ? block_->count : 0;
    const uint32_t capacity = block_ ? block_->capacity : 0;
    if (count == capacity) {
        if (capacity > (UINT32_MAX >> 1)) return false;
        const uint32_t grown = capacity ? capacity * 2 : 1;
        const size_t bytes = offsetof(Block, items) + size_t(grown) * sizeof(ZKVObject*);
        // A large block grows in place (the allocator moves its pages); a
        // small one moves to a new place, as a vector's would, rather than
        // growing at the top of the heap, which the allocator then gives
        // back to the system and takes again for every file checked.
        void* more = bytes >= (1u << 20) ? std::realloc(block_, bytes) : std::malloc(bytes);
        if (!more) return false;
        if (bytes < (1u << 20) && block_) {
            std::memcpy(more, block_, offsetof(Block, items) + size_t(count) * sizeof(ZKVObject*));
            std::free(block_);
        }
        block_ = static_cast<Block*>(more);
        block_->count = count;
        block_->capacity = grown;
    }
    block_->items[block_->count++] = child;
    return true;
}

namespace {

// The formats of the nodes' own log lines, numbered in the order in which
// they were first logged. Formats are static texts, so a pointer names one.
constexpr int OWN_FORMATS = 255;
std::atomic<const wchar_t*> ownFormats[OWN_FORMATS];

// The format's number, or -1 when the table is full.
int ownFormatNumber(const wchar_t* format) {
    for (int i = 0; i < OWN_FORMATS; ++i) {
        const wchar_t* known = ownFormats[i].load(std::memory_order_acquire);
        if (!known && ownFormats[i].compare_exchange_strong(known, format, std::memory_order_acq_rel)) return i;
        if (known == format) return i;
    }
    return -1;
}

// Copies up to 4 characters of text, to its first NUL, and pads with NULs:
// how a node keeps its code and a log line its tag.
void copyTag(char* out, const char* text) {
    bool more = text != nullptr;
    for (int i = 0; i < 4; ++i) {
        out[i] = more ? text[i] : 0;
        more = more && out[i] != 0;
    }
}

// Up to 4 characters, to the first NUL: how a log line keeps its tag.
bool sameTag(const char* tag, const char* fourcc) {
    for (int i = 0; i < 4; ++i) {
        const char c = tag ? tag[i] : 0;
        if (c != fourcc[i]) return false;
        if (!c) return true;
    }
    return true;
}

}  // namespace

ZKVObject::ZKVObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
    : offset_(offset), size_(size), parent_(parent), type_(static_cast<uint8_t>(type)) {
    copyTag(fourcc_, fourcc);
}

ZKVObject::~ZKVObject() { clearMessages(); }

void ZKVObject::clearMessages() {
    if (!extra_) return;
    nodelog::clear(extra_->messages, extra_->count);
    delete extra_;
    extra_ = nullptr;
    ownFormat_ = 0;
}

void ZKVObject::destroy() {
    for (ZKVObject* child : children_) child->destroy();
    children_.clear();
    clearMessages();
    delete this;
}

int ZKVObject::read(uint64_t offset, uint32_t count, void* buffer) {
    return parent_ ? parent_->read(offset, count, buffer) : 0;
}

ZKVObject::Extra* ZKVObject::extra() {
    if (!extra_) extra_ = new (std::nothrow) Extra();
    return extra_;
}

void ZKVObject::reserveInfoNode() {
    if (!extra()) throw std::bad_alloc();
}

void ZKVObject::setInfoNode(ZKVInfoNode* node) {
    if (!node && !extra_) return;
    Extra* e = extra();
    if (!e) throw std::bad_alloc();
    e->info = node;
}

namespace {

// Every node of the tree in pre-order, by type code; made once per check.
// Two walks: one counts, so that each list takes just the room it needs.
struct NodesByType : CheckCache::Item {
    explicit NodesByType(ZKVObject* root) {
        size_t counts[ZKV_UNKNOWN + 1] = {};
        walk(root, [&](ZKVObject* node) { ++counts[node->getType()]; });
        for (int t = 0; t <= ZKV_UNKNOWN; ++t) byType[t].reserve(counts[t]);
        walk(root, [&](ZKVObject* node) { byType[node->getType()].push_back(node); });
    }
    // Pre-order without recursion; the path held is as deep as the tree.
    template <class Visit>
    static void walk(ZKVObject* root, Visit visit) {
        struct Step {
            ZKVObject* node;
            size_t next;
        };
        std::vector<Step> path;
        auto enter = [&](ZKVObject* node) {
            if (node->getType() >= 0 && node->getType() <= ZKV_UNKNOWN) visit(node);
            if (!node->getChildren().empty()) path.push_back({node, 0});
        };
        enter(root);
        while (!path.empty()) {
            Step& top = path.back();
            if (top.next == top.node->getChildren().size()) {
                path.pop_back();
                continue;
            }
            enter(top.node->getChildren()[top.next++]);
        }
    }
    std::vector<ZKVObject*> byType[ZKV_UNKNOWN + 1];
};

}  // namespace

int ZKVObject::findAll(int32_t type, std::vector<ZKVObject*>& list) {
    if (type_ == ZKV_FILE && !parent_) {
        auto* file = static_cast<ZKVFileObject*>(this);
        if (file->checking()) {
            if (type < 0 || type > ZKV_UNKNOWN) return 0;
            const std::vector<ZKVObject*>& nodes = file->checkCache().get<NodesByType>(this, this).byType[type];
            list.insert(list.end(), nodes.begin(), nodes.end());
            return static_cast<int>(nodes.size());
        }
    }
    // The parser bounds the depth of the tree, so this recursion is shallow.
    int found = 0;
    if (type_ == type) {
        list.push_back(this);
        found = 1;
    }
    for (ZKVObject* child : children_) {
        // Leaves (most nodes of a large file) are looked at here, without a call.
        if (child->children_.empty()) {
            if (child->type_ == type) {
                list.push_back(child);
                ++found;
            }
        } else {
            found += child->findAll(type, list);
        }
    }
    return found;
}

int ZKVObject::addMessage(const std::wstring& text, int level, int code) {
    Extra* e = extra();
    if (!e) return -1;
    return nodelog::appendText(e->messages, e->count, text, level, code) ? 0 : -1;
}

bool ZKVObject::takeOwnLine(const wchar_t* format, LogArgs args, const char* tag, uint64_t a, uint64_t b, int level,
                            int code, LogLead lead) {
    if (ownFormat_ || (extra_ && extra_->count) || !format || level != ERROR_LEVEL_INFORMATION || code != 0)
        return false;
    switch (args) {
    case LogArgs::None: break;
    case LogArgs::Pairs:
        if (a != offset_ || b != size_) return false;
        break;
    case LogArgs::TagPair:
        if (a != offset_ || !sameTag(tag, fourcc_)) return false;
        break;
    case LogArgs::TagPairs:
        if (a != offset_ || b != size_ || !sameTag(tag, fourcc_)) return false;
        break;
    }
    const int number = ownFormatNumber(format);
    if (number < 0) return false;
    ownFormat_ = static_cast<uint8_t>(number + 1);
    ownShape_ = static_cast<uint8_t>(static_cast<unsigned>(args) | static_cast<unsigned>(lead) << 4);
    return true;
}

bool ZKVObject::ownLine(NodeMessage& m) const {
    if (!ownFormat_) return false;
    std::memset(&m, 0, sizeof m);
    m.format = ownFormats[ownFormat_ - 1].load(std::memory_order_acquire);
    m.values.a = offset_;
    m.values.b = size_;
    m.level = ERROR_LEVEL_INFORMATION;
    m.code = 0;
    m.args = static_cast<LogArgs>(ownShape_ & 0x0F);
    m.lead = static_cast<LogLead>(ownShape_ >> 4);
    if (m.args == LogArgs::TagPair || m.args == LogArgs::TagPairs) std::memcpy(m.tag, fourcc_, 4);
    return true;
}

int ZKVObject::logLine(const wchar_t* format, LogArgs args, const char* tag, uint64_t a, uint64_t b, int level,
                       int code, LogLead lead) {
    if (takeOwnLine(format, args, tag, a, b, level, code, lead)) return 0;
    NodeMessage m;
    m.format = format;
    m.values.a = a;
    m.values.b = b;
    m.level = level;
    m.code = code;
    copyTag(m.tag, tag);
    m.args = args;
    m.lead = lead;
    Extra* e = extra();
    if (!e) return -1;
    return nodelog::append(e->messages, e->count, m) ? 0 : -1;
}

std::vector<ZKVError> ZKVObject::getMessages() const {
    std::vector<ZKVError> out;
    NodeMessage own;
    if (ownLine(own)) {
        ZKVError lead;
        if (own.leadError(lead)) out.push_back(lead);
        out.push_back(own.toError());
    }
    if (extra_) {
        std::vector<ZKVError> more = nodelog::expand(extra_->messages, extra_->count);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

uint32_t ZKVObject::getMessageCount() const {
    uint32_t n = extra_ ? nodelog::lines(extra_->messages, extra_->count) : 0;
    NodeMessage own;
    if (ownLine(own)) n += own.lead != LogLead::None ? 2 : 1;
    return n;
}

void ZKVObject::addChild(ZKVObject* child) {
    if (children_.push(child)) return;
    child->destroy();
    throw std::bad_alloc();
}

int ZKVObject::visit(void (*function)(ZKVObject*, int), int depth) {
    if (function) function(this, depth);
    for (ZKVObject* child : children_) child->visit(function, depth + 1);
    return 0;
}

int ZKVObject::getDepth() const {
    int depth = 0;
    for (const ZKVObject* p = parent_; p; p = p->parent_) ++depth;
    return depth;
}

// ---- file node ----

ZKVFileObject::ZKVFileObject(const std::wstring& path, int descriptor, uint64_t length)
    : ZKVObject(ZKV_FILE, 0, length, nullptr), path_(path), fd_(descriptor) {}

namespace {
uint64_t treeCeilingForTests = 0;
}

void ZKVFileObject::setTreeCeilingForTests(uint64_t bytes) { treeCeilingForTests = bytes; }

uint64_t ZKVFileObject::treeCeiling() const {
    return treeCeilingForTests ? treeCeilingForTests : memoryCeilingFor(getSize());
}

bool ZKVFileObject::spendNode() {
    if (nodesMade_ >= treeCeiling() / PARSE_NODE_BYTES) return false;
    ++nodesMade_;
    return true;
}

ZKVFileObject::~ZKVFileObject() {
    if (fd_ >= 0) ::close(fd_);
}

int ZKVFileObject::preadFully(uint64_t offset, size_t want, char* buffer) {
    // Positional reads: no shared file position between callers. The read
    // loops over short reads so that a chunk is never half-filled.
    ++fileReads_;
    fileBytes_ += want;
    size_t done = 0;
    while (done < want) {
        ssize_t n = ::pread(fd_, buffer + done, want - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return -1;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int ZKVFileObject::rawRead(uint64_t offset, uint32_t count, void* buffer) {
    if (offset > static_cast<uint64_t>(INT64_MAX) - 0xFFFFFFFFull) return 0;
    size_t want = count;
    if (want > static_cast<size_t>(INT32_MAX)) want = INT32_MAX;
    int got;
    if (want > READ_BLOCK) {
        got = preadFully(offset, want, static_cast<char*>(buffer));
    } else {
        // Small reads (ids, sizes, header fields, index entries) come from a
        // block read ahead, which saves a system call per field.
        ++smallReads_;
        ReadBlock* block = &blocks_[current_];
        if (!block->holds(offset, want)) {
            ReadBlock& other = blocks_[1 - current_];
            if (other.holds(offset, want)) {
                current_ = 1 - current_;
                block = &other;
            } else {
                // A read that runs on from a block refills that block; any
                // other fills the block used longest ago, unless that block
                // is still in use: then the read takes just its own bytes,
                // so that a walk over three places or more does not throw
                // away and read again 64 KB for every few bytes it asks for.
                int fill = -1;
                if (block->continuedBy(offset))
                    fill = current_;
                else if (other.continuedBy(offset) || smallReads_ - other.lastUse > BLOCK_IN_USE_READS ||
                         !other.length)
                    fill = 1 - current_;
                if (fill < 0) {
                    got = preadFully(offset, want, static_cast<char*>(buffer));
                    if (got >= 0) lastReadEnd_ = offset + static_cast<uint64_t>(got);
                    return got;
                }
                block = &blocks_[fill];
                current_ = fill;
                if (block->bytes.empty()) block->bytes = TableArray<char>(READ_BLOCK);
                int n = preadFully(offset, READ_BLOCK, block->bytes.data());
                block->start = offset;
                block->length = n > 0 ? static_cast<size_t>(n) : 0;
                if (n < 0) return -1;
            }
        }
        block->lastUse = smallReads_;
        size_t from = static_cast<size_t>(offset - block->start);
        size_t have = block->length > from ? block->length - from : 0;
        size_t n = want < have ? want : have;
        if (n) std::memcpy(buffer, block->bytes.data() + from, n);
        got = static_cast<int>(n);
    }
    if (got >= 0) lastReadEnd_ = offset + static_cast<uint64_t>(got);
    return got;
}

int ZKVFileObject::read(uint64_t offset, uint32_t count, void* buffer) {
    uint64_t end = offset + static_cast<uint64_t>(count);
    if (end < offset || end > getSize()) return 0;
    return rawRead(offset, count, buffer);
}

int ZKVFileObject::readDirect(uint64_t offset, uint32_t count, void* buffer) {
    return rawRead(offset, count, buffer);
}

ZKVFileObject* openZKVFile(const std::wstring& path) {
    std::string native = pathToNative(path);
    if (native.empty() || native.find('\0') != std::string::npos) return nullptr;
    // Non-blocking so that a FIFO or device cannot hold the open; such paths
    // are then refused as not being regular files.
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    try {
        return new ZKVFileObject(path, fd, static_cast<uint64_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return nullptr;
    }
}

// ---- kinds with a four-character code ----

ZKVUnknown::ZKVUnknown(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc, int code, int level)
    : ZKVObject(ZKV_UNKNOWN, offset, size, parent, fourcc), code_(code), level_(level) {}

ZKVRiffObject::ZKVRiffObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
    : ZKVObject(type, offset, size, parent, fourcc) {}

ZKVChunkObject::ZKVChunkObject(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
    : ZKVObject(type, offset, size, parent, fourcc) {}

ZKVHeaderChunk::ZKVHeaderChunk(int32_t type, uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
    : ZKVObject(type, offset, size, parent, fourcc) {}

CheckCache* checkCacheOf(const ZKVObject* node) {
    // The parser bounds the depth of the tree, so this climb is short.
    const ZKVObject* top = node;
    while (top && top->getParent()) top = top->getParent();
    if (!top || top->getType() != ZKV_FILE) return nullptr;
    return &static_cast<ZKVFileObject*>(const_cast<ZKVObject*>(top))->checkCache();
}
