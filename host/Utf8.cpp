#include "Utf8.h"

#include <cstdint>

namespace {

void appendUnit(std::wstring& out, uint32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

// Length and value of the valid sequence at p (n bytes left), 0 when invalid:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t decodeOne(const unsigned char* p, size_t n, uint32_t& c) {
    unsigned char b = p[0];
    size_t len;
    uint32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::wstring utf8ToWide(const std::string& bytes) {
    std::wstring out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = 0;
        size_t len = decodeOne(p + i, n - i, c);
        if (len == 0) {
            c = 0xDC00 + p[i];  // kept losslessly; the library maps it back to the byte
            len = 1;
        }
        appendUnit(out, c);
        i += len;
    }
    return out;
}
