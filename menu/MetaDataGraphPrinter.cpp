// The graph printer of the metadata test: the version-2.0 graph drawn as an
// indented text tree, a spacer line and a text line per node.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "checks/ContainerWalks.h"
#include "engine/ByteOrder.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "menu/MetaDataTest.h"

namespace {

// Shown for a predicate identifier that is not in the vocabulary.
const char* const UNKNOWN_LABEL = "Unknown";
// Bytes of a value read for printing.
constexpr uint32_t PRINTED_VALUE_BYTES = 256;

}  // namespace

void MetaDataTest::appendLine(std::string line) {
    ++printWork_;
    // A line grown by appending holds up to twice its text; it is kept as
    // long as the check, so it keeps only its text.
    line.shrink_to_fit();
    linesText_ += line.size();
    lines_.push_back(std::move(line));
}

void MetaDataTest::appendValue(std::string& line, const MetaDataNode* node) {
    if (node->kind == METADATA_URI_REF_NODE) {
        line += " BLANK NODE";
        return;
    }
    const MetaDataDataPacket* packet = node->dataPacket;
    if (!packet) return;
    if (packet->packetType == METADATA_URI_PACKET) {
        if (packet->uriLength != 0) line += " " + packet->uri;
        return;
    }
    // Only a typed value carries the datatype that says how to show its bytes.
    if (packet->packetType != METADATA_VALUE_PACKET || node->kind != METADATA_GRAPH_NODE || !dataChunk_) return;
    unsigned char bytes[PRINTED_VALUE_BYTES + 1] = {0};
    uint32_t count = packet->valueLength < PRINTED_VALUE_BYTES ? packet->valueLength : PRINTED_VALUE_BYTES;
    // Only the data chunk's own bytes: past its end the value reads as zero.
    const uint64_t end = dataEndOf(dataChunk_);
    const uint64_t room = packet->valuePosition < end ? end - packet->valuePosition : 0;
    if (count > room) count = static_cast<uint32_t>(room);
    if (count && dataChunk_->read(packet->valuePosition, count, bytes) <= 0) std::memset(bytes, 0, sizeof bytes);
    switch (static_cast<const MetaDataGraphPacket*>(node)->valueDataTypeURIRefIdentifier) {
    case 0xF000:
    case 0xF001:
        line += " ";
        line += reinterpret_cast<const char*>(bytes);
        break;
    case 0xF002: line += zkv::formatA(" %d", static_cast<int>(bytes[0])); break;
    case 0xF003: line += zkv::formatA(" %d", static_cast<int>(static_cast<int8_t>(bytes[0]))); break;
    case 0xF004: line += zkv::formatA(" %d", static_cast<int>(getLE16(bytes))); break;
    case 0xF005: line += zkv::formatA(" %d", static_cast<int>(static_cast<int16_t>(getLE16(bytes)))); break;
    case 0xF006:
    case 0xF007: line += zkv::formatA(" %d", static_cast<int32_t>(getLE32(bytes))); break;
    case 0xF008:
    case 0xF009: line += zkv::formatA(" %I64d", static_cast<int64_t>(getLE64(bytes))); break;
    case 0xF00A: {
        uint32_t bits = getLE32(bytes);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        line += zkv::formatA(" %f", static_cast<double>(value));
        break;
    }
    case 0xF00B: {
        uint64_t bits = getLE64(bytes);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        line += zkv::formatA(" %f", value);
        break;
    }
    default: break;
    }
}

// Puts "|" at column into lines first..last that are long enough. A subtree
// is finished before the node above it, so the runs a column already carries
// inside first..last are the last ones noted for it: those lines are passed
// over, and each line is visited once per column however deep the graph (the
// deepest lines all share the last columns of the capacity).
void MetaDataTest::joinSiblings(size_t column, int first, int last) {
    if (joined_.size() <= column) joined_.resize(column + 1);
    std::vector<std::pair<int, int>>& runs = joined_[column];
    auto mark = [&](int from, int to) {
        for (int l = from; l <= to; ++l) {
            ++printWork_;
            std::string& line = lines_[static_cast<size_t>(l)];
            if (column < line.size()) line[column] = '|';
        }
    };
    if (!runs.empty() && runs.back().first > last) {
        // Not nested as a printed tree nests its runs: mark the lines plainly.
        mark(first, last);
        return;
    }
    int low = first, high = last, next = last;
    while (!runs.empty() && runs.back().second >= first) {
        const std::pair<int, int> run = runs.back();
        runs.pop_back();
        mark(std::max(run.second + 1, first), next);
        next = std::min(next, run.first - 1);
        low = std::min(low, run.first);
        high = std::max(high, run.second);
    }
    mark(first, next);
    runs.push_back({low, high});
}

void MetaDataTest::printGraphNode(const MetaDataPredicate* predicate, MetaDataNode* node, int depth, int siblings,
                                  int index) {
    if (!node) return;
    struct Frame {
        MetaDataNode* node = nullptr;
        int childDepth = 0;
        bool expand = false;        // false for a node already expanded elsewhere
        size_t nextArc = 0;
        std::vector<int> childLines;  // text line of each arc's object, -1 for none
    };
    std::vector<Frame> stack;
    std::unordered_set<const MetaDataNode*> expanded;

    // Appends the two lines of one node; false once the text budget is spent.
    auto emit = [&](const MetaDataPredicate* p, MetaDataNode* n, int d, int count, int i, int& lineNumber) {
        if (linesText_ + SPACER_WIDTH + LINE_CAPACITY > GRAPH_TEXT_BUDGET) return false;
        const size_t width = static_cast<size_t>(d);
        std::string spacer(SPACER_WIDTH, ' ');
        if (d >= 2 && width - 2 < SPACER_WIDTH) spacer[width - 2] = '|';
        appendLine(std::move(spacer));

        std::string line(width < LINE_CAPACITY ? width : LINE_CAPACITY, ' ');
        if (d >= 2 && width - 2 < line.size()) line[width - 2] = i >= count - 1 ? '+' : '|';
        if (d >= 1 && width - 1 < line.size()) line[width - 1] = '-';
        const std::string id = std::to_string(static_cast<int32_t>(n->identifier));
        if (p) {
            const char* label = lookupVocabulary(p->predicateURIRefIdentifier);
            line += " <" + std::string(label ? label : UNKNOWN_LABEL) + "> [" + id + "]";
        } else {
            line += "[" + id + "]";
        }
        const int childDepth = static_cast<int>(line.size() < LINE_CAPACITY ? line.size() : LINE_CAPACITY);
        appendValue(line, n);
        if (line.size() > LINE_CAPACITY) line.resize(LINE_CAPACITY);
        lineNumber = static_cast<int>(lines_.size());
        n->line = lineNumber;
        appendLine(std::move(line));

        Frame frame;
        frame.node = n;
        frame.childDepth = childDepth;
        frame.expand = expanded.insert(n).second;
        if (frame.expand) frame.childLines.assign(n->arcs.size(), -1);
        stack.push_back(std::move(frame));
        return true;
    };

    int first = 0;
    if (!emit(predicate, node, depth, siblings, index, first)) return;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const size_t arcs = f.expand ? f.node->arcs.size() : 0;
        if (f.nextArc < arcs) {
            const size_t j = f.nextArc++;
            const MetaDataPredicate* arc = f.node->arcs[j];
            if (!arc || !arc->object) continue;
            int line = -1;
            const int childDepth = f.childDepth;
            const size_t slot = stack.size() - 1;  // emit() moves the stack
            if (!emit(arc, arc->object, childDepth, static_cast<int>(arcs), static_cast<int>(j), line)) return;
            stack[slot].childLines[j] = line;
            continue;
        }
        // Join the markers of consecutive siblings across the lines of the
        // earlier sibling's subtree.
        const int c = f.childDepth;
        if (arcs > 1 && c >= 2 && static_cast<size_t>(c - 2) < LINE_CAPACITY) {
            for (size_t j = 1; j < arcs; ++j) {
                const int a = f.childLines[j - 1], b = f.childLines[j];
                if (a >= 0 && b - a > 1) joinSiblings(static_cast<size_t>(c - 2), a + 1, b - 1);
            }
        }
        stack.pop_back();
    }
}
