// The messages a chunk node keeps: the parser's log lines and errors, and on
// the file node the tests' records. Nothing in a check reads them back, and a
// file may make one node per 8 bytes, so they are stored compactly: a log line
// keeps its static format and its few values and is formatted only when it is
// asked for; any other text is kept as UTF-8 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkvcheck/ZKVError.h"

// How a log line's values fill its format.
enum class LogArgs : uint8_t {
    None,      // no conversions
    Pairs,     // a, a, b, b            ("0x%I64x(%I64i) ... 0x%I64x(%I64i)")
    TagPair,   // tag, a, a             ("%S ... 0x%I64x(%I64i)")
    TagPairs,  // tag, a, a, b, b       ("%S ... 0x%I64x(%I64i) ... 0x%I64x(%I64i)")
};

// A fixed line that a log line may stand for as well, logged just before it
// with the same level and code: the warning on every JUNK chunk at the top
// of the file, which then costs nothing of its own.
enum class LogLead : uint8_t {
    None,
    TopLevelJunk,  // "Warning: Junk Chunk detected at top most file level"
};

// One message (with its lead line, two): 40 bytes whatever its text.
struct NodeMessage {
    const wchar_t* format;  // a static format; null for a stored text
    union {
        struct {
            uint64_t a, b;
        } values;
        struct {
            char* bytes;  // owned UTF-8 text, not NUL-terminated
            uint64_t length;
        } text;
    };
    int32_t level;
    int32_t code;
    char tag[4];  // up to the first NUL
    LogArgs args;
    LogLead lead;

    ZKVError toError() const;
    // The lead line as a record, when there is one.
    bool leadError(ZKVError& error) const;
};

// The message list of one node: an array of count entries, grown in powers of
// two. The count is held by the owner so that it can share a padding slot.
namespace nodelog {

// Appends a message; false (nothing appended) when memory runs out.
bool append(NodeMessage*& list, uint32_t& count, const NodeMessage& message);
// A stored text message; false when memory runs out.
bool appendText(NodeMessage*& list, uint32_t& count, const std::wstring& text, int level, int code);
void clear(NodeMessage*& list, uint32_t& count);
std::vector<ZKVError> expand(const NodeMessage* list, uint32_t count);
// The number of messages, lead lines included.
uint32_t lines(const NodeMessage* list, uint32_t count);

}  // namespace nodelog
