#include "checks/ContainerWalks.h"

#include <algorithm>
#include <cstring>

#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"

// ---- nodes ----

std::vector<ZKVObject*> nodesOf(ZKVObject* node, int type) {
    std::vector<ZKVObject*> found;
    if (node) node->findAll(type, found);
    return found;
}

std::vector<ZKVObject*> riffsToCheck(ZKVObject* root, RiffSelection which) {
    std::vector<ZKVObject*> riffs = nodesOf(root, ZKV_TITLE_RIFF);
    if (which == TITLES_AND_MENU_AVIS && root) root->findAll(ZKV_MRIF, riffs);
    return riffs;
}

uint64_t fileEndOf(const ZKVObject* node) {
    // The parser bounds the depth of the tree, so this climb is short.
    const ZKVObject* top = node;
    while (top && top->getParent()) top = top->getParent();
    return top && top->getType() == ZKV_FILE ? top->getSize() : 0;
}

uint64_t dataEndOf(const ZKVObject* node) {
    uint64_t end = node->getOffset() + node->getSize();
    if (end < node->getOffset()) end = UINT64_MAX;
    return std::min(end, fileEndOf(node));
}

uint32_t offset32(const ZKVObject* node) { return static_cast<uint32_t>(node->getOffset()); }

// ---- four-character codes ----

void readCode(ZKVObject* node, uint64_t rel, char out[5]) { std::memcpy(out, FourCC::read(node, rel).bytes(), 5); }

// ---- streams ----

StreamTable::StreamTable(ZKVObject* node) : headers_(nodesOf(node, ZKV_STRH)), formats_(nodesOf(node, ZKV_STRF)) {}

size_t StreamTable::pairCount() const { return std::min(headers_.size(), formats_.size()); }

bool StreamTable::hasPair(int t) const { return t >= 0 && static_cast<size_t>(t) < pairCount(); }

AviStreamHeader StreamTable::header(size_t i) const {
    AviStreamHeader h;
    readStreamHeader(&h, headers_.at(i));
    return h;
}

AviAudioFormat StreamTable::audioFormat(size_t i) const {
    AviAudioFormat f;
    readAudioFormat(&f, formats_.at(i));
    return f;
}

FourCC StreamTable::streamType(size_t i) const { return streamTypeOf(headers_.at(i)); }

// ---- index entries ----

IndexCursor::IndexCursor(ZKVObject* index)
    : index_(index), start_(index->getOffset()), end_(dataEndOf(index)), position_(index->getOffset()) {}

bool IndexCursor::next() {
    uint64_t position = start_ + uint64_t(AVI_INDEX_ENTRY_BYTES) * visited_;
    if (position >= end_) return false;
    position_ = position;
    number_ = static_cast<uint32_t>(visited_++);
    // The bytes the file holds of this entry; a field it cuts short reads as 0.
    unsigned char raw[AVI_INDEX_ENTRY_BYTES] = {};
    uint64_t present = std::min<uint64_t>(AVI_INDEX_ENTRY_BYTES, fileEndOf(index_) - position_);
    uint32_t whole = static_cast<uint32_t>(present) / 4 * 4;
    if (whole > 0 && index_->read(position_, whole, raw) != static_cast<int>(whole)) {
        std::memset(raw, 0, sizeof raw);
        whole = 0;
    }
    complete_ = whole == AVI_INDEX_ENTRY_BYTES;
    std::memcpy(entry_.ckid, raw, 4);
    entry_.dwFlags = getLE32(raw + 4);
    entry_.dwChunkOffset = getLE32(raw + 8);
    entry_.dwChunkLength = getLE32(raw + 12);
    return true;
}

// ---- movi chunks ----

MoviCursor::MoviCursor(ZKVObject* movi)
    : base_(movi->getOffset()), end_(dataEndOf(movi)), position_(0), nextPosition_(movi->getOffset() + 4), movi_(movi) {}

bool MoviCursor::next() {
    position_ = nextPosition_;
    if (position_ >= end_) return false;
    readCode(movi_, position_ - base_, id_);
    unsigned char raw[4] = {0, 0, 0, 0};
    size_ = movi_->read(position_ + 4, 4, raw) == 4 ? getLE32(raw) : 0;
    // Every step moves at least 8 bytes, so the walk ends with the bytes present.
    nextPosition_ = position_ + 8 + size_ + (size_ & 1);
    return true;
}

// ---- records ----

void TestLog::add(ZKVObject* node, int level, int code, const std::wstring& message) {
    test_.report(node, results_, test_.getName(), message, true, level, code);
    reported_ = true;
    if (level == ERROR_LEVEL_ERROR) failed_ = true;
}

bool TestLog::keeps(int code, const ZKVObject* scope) const {
    auto it = perCode_.find({code, scope});
    return it == perCode_.end() || it->second < MAX_RECORDS_PER_CODE;
}

bool TestLog::addCapped(const ZKVObject* scope, ZKVObject* node, int level, int code, const std::wstring& message) {
    uint32_t& count = perCode_[{code, scope}];
    if (count >= MAX_RECORDS_PER_CODE) {
        countDropped(level);
        return false;
    }
    ++count;
    add(node, level, code, message);
    return true;
}

void TestLog::countDropped(int level) {
    reported_ = true;
    if (level == ERROR_LEVEL_ERROR) failed_ = true;
}

void TestLog::passed(ZKVObject* root) {
    test_.report(root, results_, test_.getName(), L"Test Passed", true, ERROR_LEVEL_PASSED, -1);
}

int TestLog::result() const {
    int severity = test_.getSeverity();
    if (failed_ && (severity == ERROR_LEVEL_ERROR || severity == ERROR_LEVEL_WARNING)) return severity;
    return ERROR_LEVEL_INFORMATION;
}

bool checkStreamCounts(TestLog& log, ZKVObject* root, const StreamTable& streams, const StreamCountFindings& findings) {
    bool ok = true;
    size_t nHeaders = streams.headers().size();
    size_t nFormats = streams.formats().size();
    if (nHeaders == 0) {
        log.error(root, findings.noHeadersCode, findings.noHeadersText);
        ok = false;
    }
    if (nFormats == 0) {
        log.error(root, findings.noFormatsCode, findings.noFormatsText);
        ok = false;
    }
    if (nHeaders != nFormats) {
        log.error(root, findings.mismatchCode,
                  zkv::formatW(L"nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%X)", nFormats, nHeaders,
                               offset32(root)));
        ok = false;
    }
    return ok;
}
