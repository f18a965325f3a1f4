/*
 * Walks the pattern and the text side by side and stores a number as soon as it is complete, so a
 * later mismatch leaves the earlier ones in place: "%d:%d" on "12:x" stores 12 and returns 1.
 */
#include "engine/ScanDecimals.h"

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int scanDecimals(const char* text, const char* pattern, int32_t* values, int max) {
    int stored = 0;
    const char* p = text;
    for (const char* f = pattern; *f; ++f) {
        if (f[0] == '%' && f[1] == 'd') {
            ++f;
            if (stored >= max) return stored;
            while (isSpace(*p)) ++p;
            bool negative = false;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
            if (!isDigit(*p)) return stored;
            uint32_t value = 0;
            while (isDigit(*p)) value = value * 10u + static_cast<uint32_t>(*p++ - '0');
            // Negated as unsigned, so "-2147483648" gives the lowest int32_t without signed
            // overflow.
            values[stored++] = static_cast<int32_t>(negative ? 0u - value : value);
        } else {
            if (*p != *f) return stored;
            ++p;
        }
    }
    return stored;
}
