/*
 * Builds four-character codes from text or from a node's bytes, compares them and converts them
 * for output. Both kinds of comparison go through sameText and differ only in the fold they pass,
 * and read() rests on readAt(), which leaves an all-NUL code unless all 4 bytes arrive.
 */
#include "engine/FourCC.h"

#include <cstring>

#include "engine/ZKVObject.h"

namespace {

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares up to 4 characters of a and b, stopping at the first NUL.
template <class Fold>
bool sameText(const char* a, const char* b, Fold fold) {
    // A shorter text differs at its NUL, so "abc" does not match "abcd"; two equal texts that end
    // together match.
    for (int i = 0; i < 4; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace

FourCC FourCC::ofText(const char* text) {
    FourCC code;
    for (int i = 0; text && i < 4 && text[i]; ++i) code.bytes_[i] = text[i];
    return code;
}

FourCC FourCC::read(ZKVObject* node, uint64_t rel) {
    FourCC code;
    readAt(node, node->getOffset() + rel, code);
    return code;
}

bool FourCC::readAt(ZKVObject* node, uint64_t position, FourCC& out) {
    char raw[4] = {0, 0, 0, 0};
    bool whole = node->read(position, 4, raw) == 4;
    out = whole ? ofBytes(raw) : FourCC();
    return whole;
}

bool FourCC::is(const char* literal) const {
    return sameText(bytes_, literal, [](char c) { return c; });
}

bool FourCC::isOneOf(std::initializer_list<const char*> literals) const {
    for (const char* literal : literals)
        if (is(literal)) return true;
    return false;
}

bool FourCC::isIgnoringCase(const char* other) const { return sameText(bytes_, other, foldCase); }

void FourCC::copyTo(char (&field)[4]) const { std::memcpy(field, bytes_, 4); }

std::wstring FourCC::wide() const {
    std::wstring text;
    // The unsigned char step keeps bytes above 0x7F from turning into negative values, so 0xE9
    // gives the character 0xE9.
    for (int i = 0; i < 4 && bytes_[i]; ++i) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes_[i])));
    return text;
}
