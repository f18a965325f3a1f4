/*
 * Keeps parser messages in a growing array of NodeMessage entries and turns them into ZKVError
 * objects on demand. An entry holds either a format with its values or, when the format is null,
 * its own UTF-8 text, which appendText encodes and toError decodes. The caller holds the list
 * pointer and the count, which start as null and 0, change together in append and are reset by
 * clear.
 */
#include "engine/NodeLog.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/Format.h"
#include "engine/TextHelpers.h"

namespace {

// The inverse of appendUtf8 over the bytes it wrote.
std::wstring decodeText(const char* bytes, size_t length) {
    std::wstring out;
    out.reserve(length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        unsigned char b = p[i];
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // A sequence cut short by the end of the text is dropped rather than read past.
        if (i + n > length) break;
        // The lead byte gives its low bits and each later byte six more: E2 82 AC yields 2, then
        // 0x82, then 0x20AC.
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (p[i + k] & 0x3Fu);
        out.push_back(static_cast<wchar_t>(c));
        i += n;
    }
    return out;
}

}  // namespace

bool NodeMessage::leadError(ZKVError& error) const {
    if (lead != LogLead::TopLevelJunk) return false;
    error.setTestName(L"Parser");
    error.setLevel(level);
    error.setMessage(L"Warning: Junk Chunk detected at top most file level");
    error.setCode(code);
    return true;
}

ZKVError NodeMessage::toError() const {
    ZKVError error;
    error.setTestName(L"Parser");
    error.setLevel(level);
    if (!format) {
        error.setMessage(decodeText(text.bytes, static_cast<size_t>(text.length)));
    } else {
        // The NUL added here lets the formatter read the four tag characters as text.
        char t[5] = {tag[0], tag[1], tag[2], tag[3], 0};
        const uint64_t a = values.a, b = values.b;
        switch (args) {
        case LogArgs::None: error.setMessage(zkv::formatW(format)); break;
        case LogArgs::Pairs: error.setMessage(zkv::formatW(format, a, a, b, b)); break;
        case LogArgs::TagPair: error.setMessage(zkv::formatW(format, t, a, a)); break;
        case LogArgs::TagPairs: error.setMessage(zkv::formatW(format, t, a, a, b, b)); break;
        }
    }
    error.setCode(code);
    return error;
}

namespace nodelog {

bool append(NodeMessage*& list, uint32_t& count, const NodeMessage& message) {
    if (count == UINT32_MAX) return false;
    // The array holds the smallest power of two entries not below count, so
    // it is full when count is a power of two.
    if ((count & (count - 1)) == 0) {
        // Doubling 2^31 would not fit 32 bits. Below that the array grows to 1, 2, 4 and 8 entries
        // at counts 0, 1, 2 and 4.
        if (count > UINT32_MAX / 2) return false;
        uint32_t cap = count == 0 ? 1 : count * 2;
        // On failure realloc leaves the old array intact, so list and count stay valid. Entries
        // move as raw bytes.
        void* grown = std::realloc(list, static_cast<size_t>(cap) * sizeof(NodeMessage));
        if (!grown) return false;
        list = static_cast<NodeMessage*>(grown);
    }
    list[count++] = message;
    return true;
}

bool appendText(NodeMessage*& list, uint32_t& count, const std::wstring& text, int level, int code) {
    NodeMessage m;
    std::memset(&m, 0, sizeof m);
    m.format = nullptr;
    m.level = level;
    m.code = code;
    m.args = LogArgs::None;
    m.lead = LogLead::None;
    try {
        std::string utf8;
        utf8.reserve(text.size());
        for (wchar_t c : text) {
            uint32_t u = static_cast<uint32_t>(c);
            appendUtf8(utf8, u > 0x1FFFFF ? 0xFFFD : u);  // every UTF-16 unit and code point comes back as it was
        }
        m.text.length = utf8.size();
        m.text.bytes = utf8.empty() ? nullptr : new char[utf8.size()];
        if (!utf8.empty()) std::memcpy(m.text.bytes, utf8.data(), utf8.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (append(list, count, m)) return true;
    // The entry was not stored, so clear would not find this text to free it.
    delete[] m.text.bytes;
    return false;
}

void clear(NodeMessage*& list, uint32_t& count) {
    // Only entries without a format own their text. It came from new[] and the array from realloc,
    // hence the two ways of freeing.
    for (uint32_t i = 0; i < count; ++i)
        if (!list[i].format) delete[] list[i].text.bytes;
    std::free(list);
    list = nullptr;
    count = 0;
}

std::vector<ZKVError> expand(const NodeMessage* list, uint32_t count) {
    std::vector<ZKVError> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ZKVError lead;
        // A lead goes just before its own message, so the result can be longer than count.
        if (list[i].leadError(lead)) out.push_back(lead);
        out.push_back(list[i].toError());
    }
    return out;
}

uint32_t lines(const NodeMessage* list, uint32_t count) {
    uint32_t n = count;
    for (uint32_t i = 0; i < count; ++i) n += list[i].lead != LogLead::None ? 1 : 0;
    return n;
}

}  // namespace nodelog
