// FourCC: a four-character code (chunk id, form or list type, stream type,
// handler or compression code, index entry id): its 4 bytes and a NUL.
//
// Read, compare and print every code through this type:
//
//   FourCC type = FourCC::read(strh, 0);   // the 4 bytes at the node's data offset + 0,
//                                          // all NUL when the file does not hold all 4
//   type.is("vids")                        // exact: case matters
//   type.isOneOf({"XVID", "xvid"})         // exact, against each literal
//   id.isIgnoringCase("LIST")              // ASCII letters compared ignoring case
//   FourCC(entry->ckid).is("00dc")         // the code field of a record (char[4])
//   FourCC::ofText(node->getFourCC())      // a node's code text
//   type.text(), type.wide()               // narrow or wide text, up to the first NUL
//
// The comparisons take both sides as text of at most 4 characters and stop at
// the first NUL, so a code that holds a NUL matches no 4-character literal and
// a short read never matches. bytes() keeps all 4 bytes as read, also those
// behind a NUL, for the stream-id helpers, which look at characters 2-3
// whatever stands before them.
#pragma once

#include <cstring>

#include <cstdint>
#include <initializer_list>
#include <string>

class ZKVObject;

class FourCC {
public:
    // Four NUL bytes.
    FourCC() = default;
    // A record's code field, all 4 bytes as they stand.
    explicit FourCC(const char (&field)[4]) { set(field); }

    // 4 bytes at p, as they stand.
    static FourCC ofBytes(const void* p) {
        FourCC code;
        code.set(p);
        return code;
    }
    // Up to 4 characters of text, up to its first NUL; the rest NUL (how a
    // node stores its code).
    static FourCC ofText(const char* text);
    // The 4 bytes at the node's data offset + rel, read through the node; all
    // NUL when they are not all in the file.
    static FourCC read(ZKVObject* node, uint64_t rel);
    // The 4 bytes at the absolute file position, read through the node; false
    // (and out all NUL) when they are not all read.
    static bool readAt(ZKVObject* node, uint64_t position, FourCC& out);

    // Exact comparison with a literal of up to 4 characters.
    bool is(const char* literal) const;
    bool isOneOf(std::initializer_list<const char*> literals) const;
    // Comparison ignoring the case of ASCII letters.
    bool isIgnoringCase(const char* other) const;

    // The code as NUL-terminated narrow text (it ends at the first NUL).
    const char* text() const { return bytes_; }
    // All 4 bytes, followed by a NUL.
    const char* bytes() const { return bytes_; }
    // The text up to the first NUL, each byte the wide character of its value.
    std::wstring wide() const;
    // Fills a record's code field with the 4 bytes.
    void copyTo(char (&field)[4]) const;

private:
    void set(const void* p) { std::memcpy(bytes_, p, 4); }
    char bytes_[5] = {0, 0, 0, 0, 0};
};
