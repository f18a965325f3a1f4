// Reads one binary MENU chunk into a menu tree.
//
// A chunk is a 4-byte FourCC, a little-endian u32 size (the bytes after these
// 8), the FourCC's fields, then child chunks up to 8 + size. Texts are a u32
// byte length L and L / 2 UTF-16LE units (an odd L leaves its last byte to the
// next field). Every read is checked against the buffer; every failure leaves
// as a MenuException and destroys what was built so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "menu/MenuException.h"
#include "menu/MenuNode.h"

// The newest menu version the reader accepts.
const int32_t MENU_SUPPORTED_VERSION = 1;
// The most UTF-16 units a text field may hold.
const int32_t MENU_MAX_TEXT_UNITS = 1024;
// The deepest nesting of chunks accepted (the MENU chunk is level 1). Real
// menus use fewer than ten levels; the bound keeps every walk of a tree
// (destruction, searches, validation) within a small, fixed stack depth.
const int MENU_MAX_CHUNK_DEPTH = 64;
// The most bytes one parse decodes (headers, fields, text units), as a
// multiple of the bytes given. A menu decodes each of its bytes once (three
// more when the version marker is missing); chunks whose children run past
// their spans are read again by every level above, which this bounds.
const int MENU_DECODE_BUDGET_FACTOR = 4;

// Says whether a tree may take more memory. The reader asks before it
// builds each node (with the node's bytes) and before each list of children;
// a refusal ends the parse with a MenuException.
class MenuMemoryGate {
public:
    virtual ~MenuMemoryGate() = default;
    // Whether bytes more may be taken; false takes nothing.
    virtual bool take(uint64_t bytes) = 0;
    // Bytes charged with every node beyond its own: what its users keep per
    // node while they walk the tree.
    virtual uint64_t bytesPerNode() const { return 0; }
};

class MenuChunkUtility {
public:
    MenuChunkUtility() = default;

    // Parses the chunk at data (its FourCC first) within size bytes and
    // returns the root of the new tree, which the caller owns. With a gate,
    // every node and list of children is taken from it first.
    static MenuNode* parseMenu(const uint8_t* data, uint64_t size, MenuMemoryGate* gate = nullptr);

    // The same on this reader.
    MenuNode* parseBuffer(const uint8_t* data, uint64_t size);

    // Reads the chunk at position (and its children), attaches it to parent
    // when there is one, and stores in used the chunk's span (size + 8),
    // by which the caller advances whatever the fields consumed.
    MenuNode* parseChunk(MenuNode* parent, uint64_t position, uint64_t& used);

    // Reads one text field at position and advances position past it.
    std::wstring readTextField(uint64_t& position);

    // Little-endian reads that advance position.
    uint8_t readByte(uint64_t& position);
    uint16_t readLE16(uint64_t& position);
    uint32_t readLE32(uint64_t& position);
    uint64_t readLE64(uint64_t& position);

    // Reads a 4-byte track id field and advances position by 4.
    std::wstring readTrackId(uint64_t& position);

    // The bytes up to the first zero byte (at most count), each widened with
    // sign extension to a 16-bit unit (0x80 becomes 0xFF80).
    static std::wstring asciiToWide(const uint8_t* bytes, size_t count);

private:
    // Throws unless count bytes are present at position.
    void require(uint64_t position, uint64_t count) const;
    // Counts count bytes at position as decoded; throws past the budget.
    void spend(uint64_t position, uint64_t count);
    // Takes bytes from the gate for what is built at position; throws when
    // the gate refuses.
    void charge(uint64_t position, uint64_t bytes);
    // The number of child chunks that the loop over [from, end) will read,
    // from their headers alone; 0 when it cannot tell cheaply.
    uint32_t countChildren(uint64_t from, uint64_t end);

    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    int depth_ = 0;
    uint64_t chunks_ = 0;   // chunks read so far by this parse
    uint64_t decoded_ = 0;  // bytes decoded so far by this parse
    uint64_t counted_ = 0;  // headers looked at by countChildren
    MenuMemoryGate* gate_ = nullptr;
};
