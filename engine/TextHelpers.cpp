/*
 * Turns numbers into text, maps between narrow and wide strings, and answers whether a file exists
 * and how long it is. Both file questions first pass the wide path through pathToNative, which
 * joins surrogate pairs and hands each character to appendUtf8. Failures come back as plain
 * values, false or 0, with no reason attached.
 */
#include "engine/TextHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

// "%f" into a fixed 64-byte buffer; a value whose text would not fit (only
// magnitudes above 1e56) is printed in exponent form instead of being cut.
std::string printFixed(double value) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%f", value);
    // snprintf returns the length the whole text needs, not what it wrote, so n of 64 or more
    // means the text was cut.
    if (n < 0 || n >= static_cast<int>(sizeof buf)) n = std::snprintf(buf, sizeof buf, "%e", value);
    if (n < 0) return std::string();
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

}  // namespace

std::string intToString(int value) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d", value);
    return std::string(buf, n > 0 ? n : 0);
}

std::string floatToString(float value) { return printFixed(static_cast<double>(value)); }
std::string doubleToString(double value) { return printFixed(value); }
std::wstring intToWString(int value) { return widen(intToString(value)); }

std::wstring widen(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    // Through unsigned char, so that byte 0xE9 becomes U+00E9; a signed char would be extended to
    // 0xFFFFFFE9.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return out;
}

std::string narrow(const std::wstring& text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFFu);
    return out;
}

// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC. Surrogates are not
// filtered here; pathToNative replaces them before it calls.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string pathToNative(const std::wstring& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(path[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size()) {
            uint32_t lo = static_cast<uint32_t>(path[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                // Only the high surrogate is replaced; i stays, so the next character is still
                // read on its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // Must come before the general surrogate test, which would turn it into U+FFFD. It
            // bypasses appendUtf8, which would write 0xE9 as the two bytes C3 A9.
            out.push_back(static_cast<char>(c - 0xDC00));  // a byte that is not UTF-8, as it was
            continue;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool fileExists(const std::wstring& path) {
    if (path.empty()) return false;
    std::string native = pathToNative(path);
    // c_str() would end at an embedded NUL and open would look for a different, shorter name.
    if (native.find('\0') != std::string::npos) return false;
    // Opened only to learn that it is there; a directory does not count as a file.
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A file that exists but may not be read also ends here and counts as missing.
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

// Returns 0 on failure too, so an empty file and a missing one look alike.
uint64_t getFileSize(const std::wstring& path) {
    std::string native = pathToNative(path);
    if (native.empty() || native.find('\0') != std::string::npos) return 0;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}
