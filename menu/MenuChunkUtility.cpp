/*
 * Turns the bytes of a menu chunk into a tree of MenuNode objects. parseChunk reads an 8-byte
 * header, finds the matching reader in CHUNK_KINDS, lets it take the chunk's own fields, then
 * calls itself for the children until the declared span is used up. The readers advance a position
 * passed by reference, so the order of their statements is the order of the fields in the file.
 * Reads go through spend, which checks the buffer's end and a total decode budget, except the
 * header scan in countChildren, which has bounds of its own. Bad input ends the parse with an
 * exception.
 */
#include "menu/MenuChunkUtility.h"

#include <cstring>
#include <memory>

#include "engine/ByteOrder.h"
#include "engine/FourCC.h"
#include "engine/Format.h"

namespace {

using zkv::formatW;

// A u32 field kept in an int32 field as it is: 0xFFFFFFFF becomes -1.
int32_t readInt(MenuChunkUtility& reader, uint64_t& position) {
    return static_cast<int32_t>(reader.readLE32(position));
}

// Every reader here but readMENU starts with this call, as the object id is the first field after
// the header. It returns the concrete type so that the reader can go on setting its own fields.
template <class Node>
std::unique_ptr<Node> withObjectId(MenuChunkUtility& reader, uint64_t& position) {
    auto node = std::make_unique<Node>();
    node->setObjectId(readInt(reader, position));
    return node;
}

template <class Node>
std::unique_ptr<MenuNode> readObjectIdOnly(MenuChunkUtility& reader, uint64_t& position) {
    return withObjectId<Node>(reader, position);
}

std::unique_ptr<MenuNode> readMENU(MenuChunkUtility& reader, uint64_t& position) {
    auto node = std::make_unique<ZyphMediaManager>();
    node->setLeadingValue(reader.readLE64(position));
    // An optional "VER" marker and u32 version; without it the version is 0
    // and the three bytes are the start of objectId.
    uint64_t marker = position;
    // The readByte calls move marker, and position follows it just when all three letters match.
    // The bytes tried count against the decode budget even when they are read again as objectId.
    int32_t version = 0;
    if (reader.readByte(marker) == 'V' && reader.readByte(marker) == 'E' && reader.readByte(marker) == 'R') {
        position = marker;
        version = static_cast<int32_t>(reader.readLE32(position));
    }
    if (version > MENU_SUPPORTED_VERSION)
        throw MenuVersionException(formatW(L"The menu version: %d exceeds the currently supported version: %d",
                                           version, MENU_SUPPORTED_VERSION));
    node->setVersion(version);
    node->setObjectId(readInt(reader, position));
    node->setStartMenuId(readInt(reader, position));
    node->setDefaultLanguage(reader.readTextField(position));
    return node;
}

std::unique_ptr<MenuNode> readLGMN(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<LanguageMenus>(reader, position);
    node->setLanguageCode(reader.readTextField(position));
    node->setMenuId(readInt(reader, position));
    node->setOverrideMenuId(readInt(reader, position));
    return node;
}

// Six 4-byte values are followed by two length-prefixed texts, so the place of the label depends
// on the length of the menu type.
std::unique_ptr<MenuNode> readWMEN(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<ZyphMediaMenu>(reader, position);
    node->setFirstMediaTrackId(readInt(reader, position));
    node->setSecondMediaTrackId(readInt(reader, position));
    node->setButtonMenuId(readInt(reader, position));
    node->setEnterActionId(readInt(reader, position));
    node->setExitActionId(readInt(reader, position));
    node->setMenuType(reader.readTextField(position));
    node->setLabel(reader.readTextField(position));
    return node;
}

std::unique_ptr<MenuNode> readBMEN(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<ButtonMenu>(reader, position);
    node->setMediaTrackId(readInt(reader, position));
    node->setLinkedButtonId1(readInt(reader, position));
    node->setLinkedButtonId2(readInt(reader, position));
    node->setLinkedButtonId3(readInt(reader, position));
    node->setLinkedButtonId4(readInt(reader, position));
    node->setSelectActionId(readInt(reader, position));
    node->setLabel(reader.readTextField(position));
    return node;
}

std::unique_ptr<MenuNode> readMREC(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<MenuRectangle>(reader, position);
    node->setRectValue1(readInt(reader, position));
    node->setRectValue2(readInt(reader, position));
    node->setRectValue3(readInt(reader, position));
    node->setRectValue4(readInt(reader, position));
    return node;
}

template <class Node>
std::unique_ptr<MenuNode> readPlay(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<Node>(reader, position);
    node->setTitleId(readInt(reader, position));
    node->setChapterId(readInt(reader, position));
    return node;
}

std::unique_ptr<MenuNode> readMNTX(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<MenuTransitionAction>(reader, position);
    node->setMenuId(readInt(reader, position));
    return node;
}

std::unique_ptr<MenuNode> readBNTX(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<ButtonTransitionAction>(reader, position);
    node->setButtonId(readInt(reader, position));
    return node;
}

std::unique_ptr<MenuNode> readMEDS(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<MediaSource>(reader, position);
    node->setSourceValue(reader.readLE32(position));
    node->setRiffOffset(reader.readLE64(position));
    return node;
}

std::unique_ptr<MenuNode> readMEDT(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<MediaTrack>(reader, position);
    node->setMediaSourceId(readInt(reader, position));
    std::wstring trackId = reader.readTrackId(position);
    node->setTrackId(trackId);
    // The track id's characters 3-4 say what the pair of values holds.
    std::wstring kind = trackId.size() >= 4 ? trackId.substr(2, 2) : std::wstring();
    // Frame numbers are stored as read. For "wb" the pair is scaled by 0.001, so 1500 becomes 1.5.
    // Other kinds, and an id cut short by a NUL, which leaves kind empty, throw and end the whole
    // parse.
    if (kind == L"dc" || kind == L"sb") {
        node->setStartFrame(readInt(reader, position));
        node->setEndFrame(readInt(reader, position));
    } else if (kind == L"wb") {
        node->setStartTime(readInt(reader, position) * 0.001);
        node->setEndTime(readInt(reader, position) * 0.001);
    } else {
        throw MenuException(formatW(L"MenuChunkUtility::parseChunk Unhandled trackID : %s\n", trackId));
    }
    node->setLabel(reader.readTextField(position));
    node->setTranslationLookupId(readInt(reader, position));
    node->setType(reader.readTextField(position));
    return node;
}

template <class Node>
std::unique_ptr<MenuNode> readSelect(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<Node>(reader, position);
    node->setTitleId(readInt(reader, position));
    node->setTrackId(reader.readTrackId(position));
    return node;
}

// The two track ids here are length-prefixed texts, unlike the bare 4 bytes that readSelect and
// readMEDT take through readTrackId.
std::unique_ptr<MenuNode> readTITL(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<Title>(reader, position);
    node->setTranslationLookupId(readInt(reader, position));
    node->setAudioTrackId(reader.readTextField(position));
    node->setSubtitleTrackId(reader.readTextField(position));
    return node;
}

std::unique_ptr<MenuNode> readCHAP(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<Chapter>(reader, position);
    node->setTranslationLookupId(readInt(reader, position));
    return node;
}

std::unique_ptr<MenuNode> readTRAN(MenuChunkUtility& reader, uint64_t& position) {
    auto node = withObjectId<Translation>(reader, position);
    node->setLanguageCode(reader.readTextField(position));
    node->setValue(reader.readTextField(position));
    return node;
}

// fourcc has no terminating NUL and must not be used as a C string. A new kind needs a reader of
// this signature and a row in the table.
struct ChunkKind {
    char fourcc[4];
    std::unique_ptr<MenuNode> (*read)(MenuChunkUtility&, uint64_t&);
};

// Matched in this order, exactly and case-sensitively.
const ChunkKind CHUNK_KINDS[] = {
    {{'M', 'E', 'N', 'U'}, readMENU},
    {{'L', 'G', 'M', 'N'}, readLGMN},
    {{'W', 'M', 'E', 'N'}, readWMEN},
    {{'B', 'M', 'E', 'N'}, readBMEN},
    {{'M', 'R', 'E', 'C'}, readMREC},
    {{'P', 'L', 'A', 'Y'}, readPlay<PlayAction>},
    {{'P', 'L', 'Y', '0'}, readPlay<PlayFromCurrentOffsetAction>},
    {{'M', 'N', 'T', 'X'}, readMNTX},
    {{'B', 'N', 'T', 'X'}, readBNTX},
    {{'M', 'D', 'I', 'A'}, readObjectIdOnly<Media>},
    {{'M', 'E', 'D', 'S'}, readMEDS},
    {{'M', 'E', 'D', 'T'}, readMEDT},
    {{'A', 'C', 'T', 'N'}, readObjectIdOnly<Action>},
    {{'S', 'T', 'A', 'C'}, readSelect<SubtitleSelectAction>},
    {{'A', 'S', 'A', 'C'}, readSelect<AudioSelectAction>},
    {{'M', 'N', 'T', 'K'}, readObjectIdOnly<MenuTracks>},
    {{'T', 'I', 'T', 'L'}, readTITL},
    {{'C', 'H', 'A', 'P'}, readCHAP},
    {{'T', 'R', 'T', 'B'}, readObjectIdOnly<TranslationTable>},
    {{'T', 'R', 'L', 'K'}, readObjectIdOnly<TranslationLookup>},
    {{'T', 'R', 'A', 'N'}, readTRAN},
};

const ChunkKind* findChunkKind(const uint8_t* fourcc) {
    const FourCC code = FourCC::ofBytes(fourcc);
    for (const ChunkKind& kind : CHUNK_KINDS)
        if (code.is(kind.fourcc)) return &kind;
    return nullptr;
}

// Counts the nesting of parseChunk calls for the depth bound.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

}  // namespace

// The reader lives for this one call; the tree it returns belongs to the caller. A null gate turns
// the memory accounting off.
MenuNode* MenuChunkUtility::parseMenu(const uint8_t* data, uint64_t size, MenuMemoryGate* gate) {
    MenuChunkUtility reader;
    reader.gate_ = gate;
    return reader.parseBuffer(data, size);
}

MenuNode* MenuChunkUtility::parseBuffer(const uint8_t* data, uint64_t size) {
    data_ = data;
    // Null data counts as an empty buffer, so the first require throws instead of reading through
    // the pointer. The counters below start from zero because their limits hold for one parse.
    size_ = data ? size : 0;
    depth_ = 0;
    chunks_ = 0;
    decoded_ = 0;
    counted_ = 0;
    uint64_t used = 0;
    return parseChunk(nullptr, 0, used);
}

MenuNode* MenuChunkUtility::parseChunk(MenuNode* parent, uint64_t position, uint64_t& used) {
    DepthGuard guard(depth_);
    const uint64_t start = position;
    require(position, 8);
    // Each chunk of a menu has its own 8-byte header, so a buffer holds at most
    // size / 8 of them. More means that children running past their parents'
    // spans are being read again by every level above: refused, since the
    // work would grow exponentially with the depth.
    if (++chunks_ > size_ / 8)
        throw MenuException(formatW(L"MenuChunkUtility::parseChunk more chunks than %I64d bytes can hold at offset : %I64d\n",
                                    size_, start));
    const uint8_t* fourcc = data_ + position;
    spend(position, 4);
    position += 4;
    // Spans are 64-bit: a size near 2^32 gives a span past any buffer.
    const uint64_t span = static_cast<uint64_t>(readLE32(position)) + 8;

    const ChunkKind* kind = findChunkKind(fourcc);
    if (!kind)
        throw MenuException(
            formatW(L"MenuChunkUtility::parseChunk Unhandled chunk type : %s\n", asciiToWide(fourcc, 4)));
    // The root counts as depth 1, so MENU_MAX_CHUNK_DEPTH levels are accepted and the next one is
    // refused before its node is made.
    if (depth_ > MENU_MAX_CHUNK_DEPTH)
        throw MenuException(formatW(L"MenuChunkUtility::parseChunk chunks nested deeper than %d levels at offset : %I64d\n",
                                    MENU_MAX_CHUNK_DEPTH, start));

    std::unique_ptr<MenuNode> node = kind->read(*this, position);
    if (!node && parent)
        throw MenuException(formatW(L"MenuChunkUtility::parseChunk adding a NULL child to parent, child fourcc : %s\n",
                                    asciiToWide(fourcc, 4)));
    if (node && gate_) charge(start, node->footprint() + gate_->bytesPerNode());

    // From here on a parent owns the node; a root stays with us until returned.
    MenuNode* result = node.get();
    // result stays usable after release, since the parent keeps the node alive. The outermost call
    // still holds the root in its unique_ptr if a deeper chunk throws.
    if (parent) {
        parent->addChild(node.release());
        result->setParent(parent);
    }

    uint64_t consumed = position - start;
    // The list of children is made as long as they are many when their
    // headers tell; otherwise it grows, to at most twice the room they need,
    // which each child is charged.
    bool sized = false;
    // consumed covers the header and the chunk's own fields. A size field of 24 gives a span of
    // 32; with 12 bytes consumed, 20 are left for children. Fields that run past the span leave no
    // room, and no child is parsed.
    if (consumed < span) {
        const uint32_t children = countChildren(start + consumed, start + span);
        if (children) {
            charge(start, MenuNode::childListBytes(children));
            result->reserveChildren(children);
            sized = true;
        }
    }
    // The loop ends because a child reports a span of at least 8. A child may claim more than is
    // left, which ends the loop with consumed above span.
    while (consumed < span) {
        if (!sized) charge(start + consumed, 2 * sizeof(MenuNode*));
        uint64_t childUsed = 0;
        parseChunk(result, start + consumed, childUsed);
        consumed += childUsed;
    }

    // The declared span is reported, not the bytes read, so the next sibling starts where the size
    // field puts it even if a field or a child ran past the end.
    used = span;
    // For a child this does nothing, as the parent already took the node. For the root it hands
    // ownership to the caller, and not before the whole tree has been read.
    node.release();
    return result;
}

std::wstring MenuChunkUtility::readTextField(uint64_t& position) {
    // The length is in bytes and the text in 16-bit units: 10 gives 5 units. Lengths of 1, 0 or
    // less give an empty text with just the length field consumed. An odd one is rounded down, so
    // 7 gives 3 units and moves position on by 6.
    const int32_t length = static_cast<int32_t>(readLE32(position));
    const int32_t units = length > 0 ? length / 2 : 0;
    if (units > MENU_MAX_TEXT_UNITS)
        throw MenuException(formatW(L"MenuChunkUtility::readTextField text size too large : %d\n", units));
    if (units < 1) return std::wstring();
    // The units must be present before the text is sized by them.
    require(position, static_cast<uint64_t>(units) * 2);
    std::wstring text(static_cast<size_t>(units), L'\0');
    for (int32_t i = 0; i < units; ++i) text[static_cast<size_t>(i)] = static_cast<wchar_t>(readLE16(position));
    return text;
}

uint8_t MenuChunkUtility::readByte(uint64_t& position) {
    spend(position, 1);
    return data_[position++];
}

uint16_t MenuChunkUtility::readLE16(uint64_t& position) {
    spend(position, 2);
    const uint8_t* p = data_ + position;
    position += 2;
    return getLE16(p);
}

uint32_t MenuChunkUtility::readLE32(uint64_t& position) {
    spend(position, 4);
    const uint8_t* p = data_ + position;
    position += 4;
    return getLE32(p);
}

uint64_t MenuChunkUtility::readLE64(uint64_t& position) {
    // Two statements fix the order of the reads; as operands of one expression they could be
    // evaluated in either order. Low 0x10 and high 1 give 0x100000010.
    const uint64_t low = readLE32(position);
    const uint64_t high = readLE32(position);
    return low | (high << 32);
}

std::wstring MenuChunkUtility::readTrackId(uint64_t& position) {
    spend(position, 4);
    std::wstring id = asciiToWide(data_ + position, 4);
    position += 4;
    return id;
}

std::wstring MenuChunkUtility::asciiToWide(const uint8_t* bytes, size_t count) {
    std::wstring text;
    for (size_t i = 0; i < count && bytes[i] != 0; ++i) {
        // The signed char extends the sign, so byte 0x80 becomes the unit 0xFF80, while ASCII
        // bytes keep their value.
        const int16_t unit = static_cast<signed char>(bytes[i]);
        text.push_back(static_cast<wchar_t>(static_cast<uint16_t>(unit)));
    }
    return text;
}

void MenuChunkUtility::require(uint64_t position, uint64_t count) const {
    // Written with a subtraction because position + count could wrap around; testing count first
    // keeps size_ - count from doing so. With size_ 100 and count 8 the last accepted position is
    // 92.
    if (count > size_ || position > size_ - count)
        throw MenuException(formatW(L"MenuChunkUtility read past the end of the menu chunk : %I64d bytes at offset %I64d of %I64d\n",
                                    count, position, size_));
}

void MenuChunkUtility::charge(uint64_t position, uint64_t bytes) {
    if (gate_ && !gate_->take(bytes))
        throw MenuException(formatW(L"MenuChunkUtility::parseChunk the menu tree needs more memory than the check "
                                    L"allows for this file at offset : %I64d\n",
                                    position));
}

uint32_t MenuChunkUtility::countChildren(uint64_t from, uint64_t end) {
    // The loop over the children goes from header to header by their spans,
    // as the parse will. Every header looked at is one the parse reads next,
    // unless it fails first; the total is bounded all the same, so that
    // counting never costs more than reading the headers twice.
    const uint64_t limit = 2 * (size_ / 8) + 16;
    uint64_t count = 0;
    for (uint64_t at = from; at < end; ++count) {
        // 0 tells the caller to let the list grow instead, and a bad header is left for the parse
        // to report. at > size_ is tested first so that the subtraction cannot wrap.
        if (at > size_ || size_ - at < 8 || count >= UINT32_MAX || counted_ >= limit) return 0;
        ++counted_;
        // The header is read without spend, hence counted_, which runs over the whole parse: a
        // buffer of 800 bytes allows 216 looks. at grows by at least 8 a round, so the loop ends.
        at += static_cast<uint64_t>(getLE32(data_ + at + 4)) + 8;
    }
    return static_cast<uint32_t>(count);
}

void MenuChunkUtility::spend(uint64_t position, uint64_t count) {
    require(position, count);
    // Bytes can be decoded more than once when chunks read past their spans and the same bytes are
    // parsed again as siblings; the budget bounds that work in proportion to the buffer. The
    // factor is widened first so that the product is made in 64 bits.
    const uint64_t budget = static_cast<uint64_t>(MENU_DECODE_BUDGET_FACTOR) * size_;
    decoded_ += count;
    if (decoded_ > budget)
        throw MenuException(formatW(L"MenuChunkUtility decoded more than %I64d bytes (%d times the %I64d bytes of the menu "
                                    L"chunk) at offset : %I64d\n",
                                    budget, MENU_DECODE_BUDGET_FACTOR, size_, position));
}
