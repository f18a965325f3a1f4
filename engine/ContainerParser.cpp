// The container parser: reads ids, sizes and form/list types of the whole file
// once and builds the chunk tree, logging every container on its node.
#include "engine/ByteOrder.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"

using zkv::formatW;

namespace {

const int INFO = ERROR_LEVEL_INFORMATION;
const int ERR = ERROR_LEVEL_ERROR;
const wchar_t* const UNEXPECTED_IN_RIFF =
    L"Unexpected Item encountered in Riff - Tag:%S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)";

// The log line of a container or chunk: its code, offset and size.
void logNode(ZKVObject* node, const wchar_t* format) {
    node->logLine(format, LogArgs::TagPairs, node->getFourCC(), node->getOffset(), node->getSize(), INFO, 0);
}

// Reads a 32-bit size; false when the 4 bytes are not there (size stays 0).
bool readSize(ZKVObject* node, uint64_t pos, uint32_t& size) {
    unsigned char raw[4] = {0, 0, 0, 0};
    bool ok = node->read(pos, 4, raw) == 4;
    size = ok ? getLE32(raw) : 0;
    return ok;
}

// Whether a node's parse can add children to it: the RIFF forms and the lists
// whose items are read ('movi' is not read).
bool canHaveChildren(const ZKVObject* node) {
    switch (node->getType()) {
    case ZKV_TITLE_RIFF: case ZKV_META_RIFF: case ZKV_MENU_RIFF: case ZKV_MRIF:
    case ZKV_STRL: case ZKV_HDRL: case ZKV_ODML: case ZKV_QMNU: case ZKV_QMTA: case ZKV_QZDT:
        return true;
    default:
        return false;
    }
}

// Parses a child that has just been added to its parent. A container nested
// deeper than the tree allows is refused: the walks of the tree stay shallow
// whatever the file says. Chunks without children are read at any depth a
// container may have, so no item of an accepted container is dropped.
int parseChild(ZKVObject* child) {
    if (canHaveChildren(child) && child->getDepth() > ZKV_MAX_NESTING) {
        child->addMessage(formatW(L"Chunk nesting too deep - Tag:%S  Offset: 0x%I64x(%I64i): more than %d levels",
                                  child->getFourCC(), child->getOffset(), child->getOffset(), ZKV_MAX_NESTING),
                          ERR, -2);
        return -2;
    }
    return child->parse();
}

// An item its container does not accept: reads its size (0 when it is not
// there), moves pos behind the size, and adds an unknown node carrying the
// message; with logOnContainer the container gets the message too. Returns
// the item's size.
uint32_t addUnexpectedItem(ZKVObject* container, const FourCC& id, uint64_t& pos, const wchar_t* format, int code,
                           bool logOnContainer) {
    uint32_t size = 0;
    readSize(container, pos, size);
    pos += 4;
    if (logOnContainer) container->logLine(format, LogArgs::TagPairs, id.text(), pos, size, ERR, code);
    ZKVObject* unknown = new ZKVUnknown(pos, size, container, id.text(), code, ERR);
    unknown->logLine(format, LogArgs::TagPairs, id.text(), pos, size, ERR, code);
    container->addChild(unknown);
    return size;
}

// The result of a container whose loop the tree's ceiling stopped: it stops
// every container above it, as an error would, but the parse is accepted
// (ZKVFileObject::parse turns it into 0).
const int TREE_STOPPED = 1;

// Counts the node that the container is about to make against the tree's
// ceiling. Past it the container stops: the first to stop carries the error
// record, and any that goes on (a strl returns 0 whatever happened inside)
// stops at its next item without another record.
int spendTreeNode(ZKVFileObject* file, ZKVObject* container) {
    if (file->treeStoppedAt()) return TREE_STOPPED;
    if (file->spendNode()) return 0;
    file->setTreeStoppedAt(container);
    container->addMessage(treeCeilingMessage(*file), ERR, TREE_CEILING_CODE);
    return TREE_STOPPED;
}

// Counts one item of a container's loop against the file's budget. Past it
// the container stops with an error record (-2): the parse is reading bytes
// that other items already took, and would do so again at every level above.
// Each item makes one node at most, which is counted against the tree's
// ceiling (TREE_STOPPED past it). 0 when the item may be read.
int spendItem(ZKVObject* container) {
    ZKVObject* root = container;
    while (root->getParent()) root = root->getParent();
    if (root->getType() != ZKV_FILE) return 0;
    ZKVFileObject* file = static_cast<ZKVFileObject*>(root);
    file->countItem();
    if (!file->overItemBudget()) return spendTreeNode(file, container);
    container->addMessage(formatW(L"Too many items for the size of the file - Tag:%S  Offset: 0x%I64x(%I64i)  "
                                  L"File size: 0x%I64x(%I64i)",
                                  container->getFourCC(), container->getOffset(), container->getOffset(),
                                  root->getSize(), root->getSize()),
                          ERR, -2);
    return -2;
}

}  // namespace

std::wstring treeCeilingMessage(const ZKVFileObject& file) {
    const ZKVObject* at = file.treeStoppedAt();
    const uint64_t offset = at ? at->getOffset() : 0;
    const uint64_t ceiling = file.treeCeiling();
    return formatW(L"Too many chunks for the memory of a check - Tag:%S  Offset: 0x%I64x(%I64i)  Chunks: %I64i  "
                   L"Ceiling: 0x%I64x(%I64i)",
                   at ? at->getFourCC() : "", offset, offset, file.nodesMade(), ceiling, ceiling);
}

// ---- top level ----

int ZKVFileObject::parse() {
    const uint64_t length = getSize();
    addMessage(formatW(L"File Opened: %s    Size - %I64d", path_, length), INFO, 0);
    uint64_t pos = 0;
    int result = 0;
    while (result == 0) {
        char idBytes[4] = {0, 0, 0, 0};
        int got = readDirect(pos, 4, idBytes);
        if (got == 0) break;
        if (got != 4) {
            result = -1;
            break;
        }
        pos += 4;
        const FourCC id = FourCC::ofBytes(idBytes);
        // Every item here makes a node.
        if ((result = spendTreeNode(this, this)) != 0) break;
        if (id.isIgnoringCase("RIFF") || id.isIgnoringCase("JUNK")) {
            unsigned char raw[4] = {0, 0, 0, 0};
            if (readDirect(pos, 4, raw) != 4) {
                result = -1;
                break;
            }
            uint32_t sizeField = getLE32(raw);
            pos += 4;
            bool toEnd = sizeField == 0xFFFFFFFFu;
            if (id.isIgnoringCase("JUNK")) {
                ZKVObject* junk = new ZKVJunkChunk(pos, sizeField, this, id.text());
                addChild(junk);
                result = junk->parse();
            } else {
                char formBytes[4] = {0, 0, 0, 0};
                if (readDirect(pos, 4, formBytes) != 4) {
                    result = -1;
                    break;
                }
                const FourCC form = FourCC::ofBytes(formBytes);
                uint64_t size = toEnd ? (length > pos ? length - pos : 0) : sizeField;
                ZKVObject* riff = createRiffObject(form.text(), pos, size, this);
                addChild(riff);
                result = parseChild(riff);
            }
            pos = toEnd ? length : pos + sizeField;
        } else {
            uint32_t size = addUnexpectedItem(
                this, id, pos,
                L"Unexpected Item encountered in ZKV File - Tag:%S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)", 0,
                true);
            pos += size;
            result = -1;
        }
        if (atEnd()) break;
    }
    // A stream list ends quietly when the budget runs out; the file still fails.
    if (result == 0 && overItemBudget()) result = -2;
    // A tree that its ceiling stopped is kept; the file size row fails it.
    if (result == TREE_STOPPED) result = 0;
    return result;
}

ZKVObject* createRiffObject(const char* form, uint64_t offset, uint64_t size, ZKVObject* parent) {
    const FourCC code = FourCC::ofText(form);
    if (code.isIgnoringCase("AVI ")) return new ZKVTitleRiffObject(offset, size, parent, form);
    if (code.isIgnoringCase("menu")) return new ZKVMenuRiffObject(offset, size, parent, form);
    if (code.isIgnoringCase("META")) return new ZKVMetaRiffObject(offset, size, parent, form);
    ZKVUnknown* unknown = new ZKVUnknown(offset, size, parent, form, 0, INFO);
    unknown->logLine(L"Unrecognized Riff Chunk Encountered - Tag:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)",
                     LogArgs::TagPairs, unknown->getFourCC(), offset, size, INFO, 0);
    return unknown;
}

// ---- RIFF forms ----

int ZKVRiffObject::parse() {
    const uint64_t o = getOffset();
    const uint64_t s = getSize();
    uint64_t pos = o + 4;
    const uint64_t end = o + s;
    int result = 0;
    while (result == 0 && pos < end) {
        if ((result = spendItem(this)) != 0) break;
        FourCC id;
        if (!FourCC::readAt(this, pos, id)) {
            addMessage(formatW(L"Read Failed at Offset: 0x%I64x(%I64i) with : %I64i bytes not read in the chunk ", pos,
                               pos, end - pos),
                       ERR, 0);
            result = -1;
            break;
        }
        pos += 4;
        if (id.isIgnoringCase("LIST") || id.isIgnoringCase("JUNK") || id.isIgnoringCase("idx1") || id.isIgnoringCase("1idx")) {
            uint32_t size = 0;
            if (!readSize(this, pos, size)) {
                result = -1;
                break;
            }
            pos += 4;
            ZKVObject* child;
            if (id.isIgnoringCase("LIST")) {
                child = createListObject(pos, size, this);
            } else if (id.isIgnoringCase("JUNK")) {
                child = new ZKVJunkChunk(pos, size, this, id.text());
            } else {
                child = new ZKVIndexChunk(pos, size, this, id.text());
            }
            addChild(child);
            result = parseChild(child);
            pos += size;
        } else {
            uint32_t size = addUnexpectedItem(this, id, pos, UNEXPECTED_IN_RIFF, 13001, true);
            pos += size;
            if (size < 4) result = -1;
        }
    }
    if (pos > end && result != TREE_STOPPED) {
        addMessage(formatW(L"Size of parent chunk %S : 0x%I64x(%I64i) is less than the total size of it's children: "
                           L"0x%I64x(%I64i)",
                           getFourCC(), s, s, pos - o, pos - o),
                   ERR, 0);
        result = -1;
    }
    return result;
}

int ZKVTitleRiffObject::parse() {
    logNode(this, L"Title Riff - Type:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)");
    return ZKVRiffObject::parse();
}

int ZKVMriffObject::parse() {
    logNode(this, L"MRIF - Type:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)");
    return ZKVRiffObject::parse();
}

namespace {

// The menu and META RIFF loop: only lists are accepted.
int parseStrictRiff(ZKVObject* riff, int unexpectedCode) {
    const uint64_t o = riff->getOffset();
    uint64_t pos = o + 4;
    const uint64_t end = o + riff->getSize();
    int result = 0;
    while (result == 0 && pos < end) {
        if ((result = spendItem(riff)) != 0) return result;
        FourCC id;
        if (!FourCC::readAt(riff, pos, id)) return -1;
        pos += 4;
        if (id.isIgnoringCase("LIST")) {
            uint32_t size = 0;
            if (!readSize(riff, pos, size)) return -1;
            pos += 4;
            ZKVObject* list = createListObject(pos, size, riff);
            riff->addChild(list);
            result = parseChild(list);
            pos += size;
        } else {
            addUnexpectedItem(riff, id, pos, UNEXPECTED_IN_RIFF, unexpectedCode, false);
            return -2;
        }
    }
    return result;
}

}  // namespace

int ZKVMenuRiffObject::parse() {
    logNode(this, L"MENU Riff - Type:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)");
    return parseStrictRiff(this, 13001);
}

int ZKVMetaRiffObject::parse() {
    logNode(this, L"META Riff - Type:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)");
    return parseStrictRiff(this, -2);
}

// ---- lists ----

ZKVObject* createListObject(uint64_t offset, uint64_t size, ZKVObject* parent) {
    // A list type that cannot be read stays all NUL and makes an unknown list.
    FourCC type;
    FourCC::readAt(parent, offset, type);
    if (type.isIgnoringCase("strl")) return new ZKVStreamList(offset, size, parent, type.text());
    if (type.isIgnoringCase("hdrl")) return new ZKVHeaderList(offset, size, parent, type.text());
    if (type.isIgnoringCase("odml")) return new ZKVOdmlList(offset, size, parent, type.text());
    if (type.isIgnoringCase("movi")) return new ZKVMoviList(offset, size, parent, type.text());
    if (type.isIgnoringCase("QMNU")) return new ZKVMenuList(offset, size, parent, type.text());
    if (type.isIgnoringCase("QZDT")) return new ZKVQzdtList(offset, size, parent, type.text());
    if (type.isIgnoringCase("QMTA")) return new ZKVMetaList(offset, size, parent, type.text());
    ZKVUnknown* unknown = new ZKVUnknown(offset, size, parent, type.text(), 0, INFO);
    unknown->logLine(L"Unrecognized List Chunk Encountered - Tag:%S Offset: 0x%I64x(%I64i)   Size: 0x%I64x(%I64i)",
                     LogArgs::TagPairs, unknown->getFourCC(), offset, size, INFO, 0);
    return unknown;
}

#define ZKV_LIST_CTOR(Name, Code) \
    Name::Name(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc) \
        : ZKVListObject(Code, offset, size, parent, fourcc) {}
ZKV_LIST_CTOR(ZKVHeaderList, ZKV_HDRL)
ZKV_LIST_CTOR(ZKVOdmlList, ZKV_ODML)
ZKV_LIST_CTOR(ZKVMoviList, ZKV_MOVI)
ZKV_LIST_CTOR(ZKVMenuList, ZKV_QMNU)
ZKV_LIST_CTOR(ZKVMetaList, ZKV_QMTA)
ZKV_LIST_CTOR(ZKVQzdtList, ZKV_QZDT)
#undef ZKV_LIST_CTOR

ZKVStreamList::ZKVStreamList(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)
    : ZKVListObject(ZKV_STRL, offset, size, parent, fourcc) {
    logLine(L"Stream List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)", LogArgs::TagPairs, getFourCC(),
            offset, size, INFO, 0);
}

namespace {

// The walk over the items of a list of offset o and size s. For each item the
// handler gets the id and its position relative to o and returns what the
// frame does next.
struct ListItem {
    FourCC id;
    uint64_t rel;  // position of the item's id, relative to the list's offset
};

enum class Step { Next, Stop };

// Reads the size of an accepted item; false when it is not there.
bool itemSize(ZKVObject* list, const ListItem& item, uint32_t& size) {
    return readSize(list, list->getOffset() + item.rel + 4, size);
}

// Runs the common frame; handle(item, rel&, result&) does the rest.
template <class Handler>
int walkList(ZKVObject* list, Handler handle) {
    const uint64_t o = list->getOffset();
    const uint64_t s = list->getSize();
    uint64_t rel = 4;
    int result = 0;
    while (result == 0 && rel < s) {
        if ((result = spendItem(list)) != 0) return result;
        ListItem item;
        item.rel = rel;
        if (!FourCC::readAt(list, o + rel, item.id)) return -1;
        if (handle(item, rel, result) == Step::Stop) break;
    }
    return result;
}

// Adds the node that make(offset, size) builds for an accepted item, parses it
// if asked, and moves past it. Returns false when its size could not be read.
template <class Make>
bool acceptMade(ZKVObject* list, const ListItem& item, uint64_t& rel, int& result, bool parse, bool pad, Make make) {
    uint32_t size = 0;
    if (!itemSize(list, item, size)) return false;
    ZKVObject* node = make(list->getOffset() + item.rel + 8, size);
    list->addChild(node);
    if (parse) result = parseChild(node);
    rel += 8 + static_cast<uint64_t>(size) + ((pad && (size & 1u)) ? 1 : 0);
    return true;
}

template <class T>
bool acceptItem(ZKVObject* list, const ListItem& item, uint64_t& rel, int& result, bool parse, bool pad) {
    return acceptMade(list, item, rel, result, parse, pad, [&](uint64_t offset, uint32_t size) -> ZKVObject* {
        return new T(offset, size, list, item.id.text());
    });
}

// The unknown item of a QMNU, QMTA or QZDT list: reported with the list's own code and extent.
void unexpectedListItem(ZKVObject* list) {
    ZKVObject* unknown = new ZKVUnknown(list->getOffset(), list->getSize(), list, list->getFourCC(), -2, ERR);
    unknown->logLine(L"Unexpected List Chunk Encountered - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)",
                     LogArgs::TagPairs, list->getFourCC(), list->getOffset(), list->getSize(), ERR, -2);
    list->addChild(unknown);
}

}  // namespace

int ZKVHeaderList::parse() {
    logNode(this, L"Header List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return walkList(this, [this](const ListItem& item, uint64_t& rel, int& result) {
        const FourCC& id = item.id;
        if (!id.isIgnoringCase("avih") && !id.isIgnoringCase("LIST") && !id.isIgnoringCase("JUNK")) {
            result = -2;
            return Step::Stop;
        }
        bool ok = acceptMade(this, item, rel, result, true, false, [&](uint64_t off, uint32_t size) -> ZKVObject* {
            if (id.isIgnoringCase("avih")) return createHeaderChunk(off, size, this, id.text());
            if (id.isIgnoringCase("LIST")) return createListObject(off, size, this);
            return new ZKVJunkChunk(off, size, this, id.text());
        });
        if (!ok) result = -1;
        return ok ? Step::Next : Step::Stop;
    });
}

int ZKVStreamList::parse() {
    walkList(this, [this](const ListItem& item, uint64_t& rel, int& result) {
        const FourCC& id = item.id;
        if (id.isIgnoringCase("strh") || id.isIgnoringCase("strn") || id.isIgnoringCase("strf") || id.isIgnoringCase("strd") || id.isIgnoringCase("junk")) {
            bool ok = acceptMade(this, item, rel, result, true, false, [&](uint64_t off, uint32_t size) -> ZKVObject* {
                if (id.isIgnoringCase("junk")) return new ZKVJunkChunk(off, size, this, id.text());
                return createHeaderChunk(off, size, this, id.text());
            });
            if (!ok) result = -1;
            return ok ? Step::Next : Step::Stop;
        }
        uint64_t at = getOffset() + item.rel + 4;
        ZKVObject* unknown = new ZKVUnknown(at, 4, this, id.text(), -2, ERR);
        unknown->logLine(L"Unexpected Item encountered in header list - Tag:%S  Offset: 0x%I64x(%I64i)", LogArgs::TagPair,
                         id.text(), at, 0, ERR, -2);
        addChild(unknown);
        return Step::Stop;
    });
    return 0;
}

int ZKVOdmlList::parse() {
    logNode(this, L"ODML List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return walkList(this, [this](const ListItem& item, uint64_t& rel, int& result) {
        if (item.id.isIgnoringCase("dmlh")) {
            uint32_t size = 0;
            if (!itemSize(this, item, size)) {
                result = -1;
                return Step::Stop;
            }
            uint64_t at = getOffset() + item.rel + 8;
            int64_t shown = static_cast<int32_t>(size);
            logLine(L"DML Header- Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)", LogArgs::TagPairs,
                    item.id.text(), at, static_cast<uint64_t>(shown), INFO, 0);
            rel += 8 + static_cast<uint64_t>(size);
            return Step::Next;
        }
        uint64_t at = getOffset() + item.rel;
        ZKVObject* unknown = new ZKVUnknown(at, 4, this, item.id.text(), -2, ERR);
        unknown->logLine(L"Unknown item encountered in ODML List - Tag:%S  Offset: 0x%I64x(%I64i)", LogArgs::TagPair,
                         getFourCC(), at, 0, ERR, -2);
        addChild(unknown);
        result = -2;
        return Step::Stop;
    });
}

int ZKVMoviList::parse() {
    logNode(this, L"Movi List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return 0;
}

namespace {

// The frame of the QMNU and QMTA lists: accept(item, rel, result, ok) takes
// the items it knows (ok false when their size could not be read) and returns
// false for any other item, which is reported on the list and skipped.
template <class Accept>
int walkReportingList(ZKVObject* list, Accept accept) {
    return walkList(list, [&](const ListItem& item, uint64_t& rel, int& result) {
        bool ok = true;
        if (!accept(item, rel, result, ok)) {
            uint32_t size = 0;
            ok = itemSize(list, item, size);
            if (ok) {
                unexpectedListItem(list);
                rel += 8 + static_cast<uint64_t>(size);
            }
        }
        if (!ok) {
            result = -1;
            return Step::Stop;
        }
        return Step::Next;
    });
}

}  // namespace

int ZKVMenuList::parse() {
    logNode(this, L"QMNU List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return walkReportingList(this, [this](const ListItem& item, uint64_t& rel, int& result, bool& ok) {
        if (item.id.isIgnoringCase("MENU")) ok = acceptItem<ZKVMenuChunk>(this, item, rel, result, true, true);
        else if (item.id.isIgnoringCase("MRIF")) ok = acceptItem<ZKVMriffObject>(this, item, rel, result, true, false);
        else if (item.id.isIgnoringCase("JUNK")) ok = acceptItem<ZKVJunkChunk>(this, item, rel, result, false, false);
        else return false;
        return true;
    });
}

int ZKVMetaList::parse() {
    logNode(this, L"QMTA List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return walkReportingList(this, [this](const ListItem& item, uint64_t& rel, int& result, bool& ok) {
        if (item.id.isIgnoringCase("QMGR")) ok = acceptItem<ZKVQmgrChunk>(this, item, rel, result, true, true);
        else if (item.id.isIgnoringCase("QMND")) ok = acceptItem<ZKVQmndChunk>(this, item, rel, result, true, true);
        else return false;
        return true;
    });
}

int ZKVQzdtList::parse() {
    logNode(this, L"QZDT List Chunk - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)");
    return walkList(this, [this](const ListItem& item, uint64_t& rel, int& result) {
        if (item.id.isIgnoringCase("MTDA")) {
            if (!acceptItem<ZKVMtdaChunk>(this, item, rel, result, true, true)) {
                result = -1;
                return Step::Stop;
            }
            return Step::Next;
        }
        if (item.id.isIgnoringCase("QZPC")) {
            uint32_t size = 0;
            if (!itemSize(this, item, size)) {
                result = -1;
                return Step::Stop;
            }
            rel += 8 + static_cast<uint64_t>(size);
            return Step::Next;
        }
        unexpectedListItem(this);
        result = -2;
        return Step::Stop;
    });
}

// ---- header chunks ----

ZKVObject* createHeaderChunk(uint64_t offset, uint64_t size, ZKVObject* parent, const char* id) {
    const FourCC code = FourCC::ofText(id);
    if (code.isIgnoringCase("avih")) return new ZKVAviHeaderChunk(offset, size, parent, id);
    if (code.isIgnoringCase("strh")) return new ZKVStreamHeaderChunk(offset, size, parent, id);
    if (code.isIgnoringCase("strf")) return new ZKVStreamFormatChunk(offset, size, parent, id);
    if (code.isIgnoringCase("strn")) return new ZKVStreamNameChunk(offset, size, parent, id);
    if (code.isIgnoringCase("strd")) return new ZKVStreamDataChunk(offset, size, parent, id);
    return nullptr;
}

#define ZKV_HEADER_CTOR(Name, Code, Text)                                                             \
    Name::Name(uint64_t offset, uint64_t size, ZKVObject* parent, const char* fourcc)                 \
        : ZKVHeaderChunk(Code, offset, size, parent, fourcc) {                                        \
        logLine(Text L" - Tag: %S  Offset: 0x%I64x(%I64i)  Size: 0x%I64x(%I64i)", LogArgs::TagPairs,    \
                getFourCC(), offset, size, INFO, 0);                                                  \
    }
ZKV_HEADER_CTOR(ZKVAviHeaderChunk, ZKV_AVIH, L"AVI Header")
ZKV_HEADER_CTOR(ZKVStreamHeaderChunk, ZKV_STRH, L"Stream Header")
ZKV_HEADER_CTOR(ZKVStreamFormatChunk, ZKV_STRF, L"Stream Format Header")
ZKV_HEADER_CTOR(ZKVStreamNameChunk, ZKV_STRN, L"Stream Name Header")
ZKV_HEADER_CTOR(ZKVStreamDataChunk, ZKV_STRD, L"Stream Data Header")
#undef ZKV_HEADER_CTOR

// ---- plain chunks ----

int ZKVJunkChunk::parse() {
    // At the top of the file the warning comes first, within the same record.
    const bool topLevel = getParent() && getParent()->getType() == ZKV_FILE;
    logLine(L"Junk Chunk - Offset: 0x%I64x(%I64i) Size: 0x%I64x(%I64i)", LogArgs::Pairs, nullptr, getOffset(),
            getSize(), INFO, 0, topLevel ? LogLead::TopLevelJunk : LogLead::None);
    return 0;
}

#define ZKV_CHUNK_PARSE(Name, Text)                                                                         \
    int Name::parse() {                                                                                     \
        logNode(this, Text L" - FourCC:%S  Offset: 0x%I64x(%I64i)   Length: 0x%I64x(%I64i)");                 \
        return 0;                                                                                           \
    }
ZKV_CHUNK_PARSE(ZKVIndexChunk, L"Index Chunk")
ZKV_CHUNK_PARSE(ZKVMenuChunk, L"MENU Chunk")
ZKV_CHUNK_PARSE(ZKVMtdaChunk, L"MTDA Chunk")
ZKV_CHUNK_PARSE(ZKVQmgrChunk, L"QMGR Chunk")
ZKV_CHUNK_PARSE(ZKVQmndChunk, L"QMND Chunk")
#undef ZKV_CHUNK_PARSE

uint32_t ZKVMenuChunk::getVersion() {
    unsigned char marker[3] = {0, 0, 0};
    if (read(getOffset() + 8, 3, marker) != 3) return 0;
    if (marker[0] != 'V' || marker[1] != 'E' || marker[2] != 'R') return 0;
    unsigned char raw[4] = {0, 0, 0, 0};
    if (read(getOffset() + 11, 4, raw) != 4) return 0;
    return getLE32(raw);
}
