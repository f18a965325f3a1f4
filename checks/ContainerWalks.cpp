/*
 * Finds the nodes the container tests look at, walks index entries and 'movi' chunks, and keeps
 * the capped log of what a test finds. Both cursors have two sources behind one interface: the
 * check's shared table when there is one, otherwise reads of their own, and the inline next() in
 * the header comes here only when its current source runs out. In the log, findings that are kept
 * pass through record(), while those a cap drops go through dropped(), which only counts them. The
 * counts become text when the log is destroyed, so the records in the results must still exist
 * then.
 */
#include "checks/ContainerWalks.h"

#include "engine/CheckBudget.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/ZKVObject.h"
#include "engine/ZKVTestObject.h"

// ---- nodes ----

std::vector<ZKVObject*> nodesOf(ZKVObject* node, int type) {
    std::vector<ZKVObject*> found;
    // A null node gives an empty list, so callers need not test the root first.
    if (node) node->findAll(type, found);
    return found;
}

std::vector<ZKVObject*> riffsToCheck(ZKVObject* root, RiffSelection which) {
    std::vector<ZKVObject*> riffs = nodesOf(root, ZKV_TITLE_RIFF);
    // findAll() appends to the list it is given, which is what puts the menu AVIs behind the
    // titles.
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
    // A sum smaller than the offset has wrapped past 64 bits; it is raised to the maximum so that
    // the file's end becomes the bound. A detached node has a file end of 0 and so a data end of
    // 0.
    if (end < node->getOffset()) end = UINT64_MAX;
    return std::min(end, fileEndOf(node));
}

uint32_t offset32(const ZKVObject* node) { return static_cast<uint32_t>(node->getOffset()); }

const ZKVObject* riffOf(const ZKVObject* node) {
    // The parser bounds the depth of the tree, so this climb is short.
    for (const ZKVObject* n = node; n; n = n->getParent()) {
        int type = n->getType();
        if (type == ZKV_TITLE_RIFF || type == ZKV_META_RIFF || type == ZKV_MENU_RIFF || type == ZKV_MRIF ||
            !n->getParent())
            return n;
    }
    return nullptr;
}

// ---- streams ----

StreamTable::StreamTable(ZKVObject* node) : headers_(nodesOf(node, ZKV_STRH)), formats_(nodesOf(node, ZKV_STRF)) {}

size_t StreamTable::pairCount() const { return std::min(headers_.size(), formats_.size()); }

bool StreamTable::hasPair(int t) const { return t >= 0 && static_cast<size_t>(t) < pairCount(); }

AviStreamHeader StreamTable::header(size_t i) const {
    AviStreamHeader h;
    // at() throws std::out_of_range for an index past this list, so a caller checks hasPair() or
    // the list's own count first.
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

namespace {
// What a cursor shows before its first entry.
const AviIndexEntry NO_ENTRY;
const IndexEntryInfo NO_INFO;
// Entries a cursor reads at a time when the index is not shared.
constexpr uint32_t CURSOR_BLOCK = 4096;
}  // namespace

IndexCursor::IndexCursor(ZKVObject* index)
    : index_(index), extent_(indexExtentOf(index)), entries_(&NO_ENTRY), info_(&NO_INFO) {
    // With a shared table count_ covers the whole index and next() never needs fetch(). Without
    // one count_ stays 0, so the first next() reads a block.
    if (const IndexEntryTable* shared = sharedIndexEntries(index)) {
        entries_ = shared->entries.data();
        info_ = shared->info.data();
        count_ = extent_.entries;
    }
}

// Runs when visited_ has reached the end of the current block. An index of 10,000 entries is read
// as blocks of 4096, 4096 and 1808.
bool IndexCursor::fetch() {
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(CURSOR_BLOCK, extent_.entries - visited_));
    if (!spendReadWork(index_, uint64_t{count} * AVI_INDEX_ENTRY_BYTES)) {
        // Once the budget refuses a read, visited_ jumps to the end so that later calls to next()
        // also give false. visited() and endPosition() then read as if the walk had been
        // completed.
        visited_ = extent_.entries;
        return false;
    }
    blockEntries_.resize(count);
    blockInfo_.resize(count);
    readIndexEntries(index_, extent_, visited_, count, blockEntries_.data(), blockInfo_.data());
    // The pointers are set again for each block because resize() may have moved the vectors'
    // storage.
    entries_ = blockEntries_.data();
    info_ = blockInfo_.data();
    first_ = visited_;
    count_ = count;
    return true;
}

uint64_t IndexCursor::claimed() const {
    // Rounds up, since an entry that only begins inside the size still counts: a size of 40 gives
    // (40 + 15) / 16 = 3, for the positions 0, 16 and 32.
    return (index_->getSize() + AVI_INDEX_ENTRY_BYTES - 1) / AVI_INDEX_ENTRY_BYTES;
}

// ---- movi chunks ----

MoviCursor::MoviCursor(ZKVObject* movi)
    : base_(movi->getOffset()),
      declaredEnd_(movi->getOffset() + movi->getSize()),
      shared_(sharedMoviChunks(movi)),
      nextPosition_(movi->getOffset() + 4) {
    if (declaredEnd_ < base_) declaredEnd_ = UINT64_MAX;
    if (!shared_) scanner_ = std::make_unique<MoviScanner>(movi);
}

// Setting ended_ switches position() from the current chunk to endPosition_, and makes further
// calls return false without touching the scanner. id_ is left alone at the end, so it still holds
// the last chunk's id.
bool MoviCursor::nextUnshared() {
    if (ended_) return false;
    if (shared_) {
        endPosition_ = shared_->endPosition;
        ended_ = true;
        return false;
    }
    if (!scanner_->next(current_)) {
        endPosition_ = scanner_->position();
        ended_ = true;
        return false;
    }
    std::memcpy(id_, current_.id, 4);
    return true;
}

uint64_t stepsBefore(uint64_t from, uint64_t end, uint64_t step) {
    if (from >= end || step == 0) return 0;
    // Subtracting 1 before dividing leaves out a position equal to end, and nothing here can
    // overflow. From 100 to 117 in steps of 8 this is 16 / 8 + 1 = 3: positions 100, 108 and 116.
    return (end - from - 1) / step + 1;
}

// ---- records ----

void TestLog::add(ZKVObject* node, int level, int code, const std::wstring& message) {
    addAs(test_.getName(), node, level, code, message);
}

void TestLog::note(ZKVObject* node, int level, int code, const std::wstring& message) {
    // Goes straight to record(), passing by the line in addAs() that sets failed_.
    record(test_.getName(), node, level, code, message);
}

void TestLog::addAs(const std::wstring& testName, ZKVObject* node, int level, int code, const std::wstring& message) {
    record(testName, node, level, code, message);
    // Set even when record() dropped the finding at the run's cap, so a cap never turns a failing
    // run into a passing one.
    if (level == ERROR_LEVEL_ERROR) failed_ = true;
}

void TestLog::record(const std::wstring& testName, ZKVObject* node, int level, int code, const std::wstring& message) {
    // Every finding counts; past the run's cap of its code it makes no record
    // (a file of thousands of tiny titles would otherwise make a record per
    // few bytes of file, kept three times over).
    reported_ = true;
    Cap& total = perRun_[code];
    if (total.kept >= MAX_RECORDS_PER_CODE_PER_RUN) {
        dropped(total, true, code, level, 1);
        return;
    }
    test_.report(node, results_, testName, message, true, level, code);
    ++total.kept;
    // Must directly follow report(), while the record just made is still the last of the results.
    total.last = results_.back();
}

bool TestLog::keeps(int code, const ZKVObject* scope) const {
    // Looks up with find(), so that asking about a code or scope does not create an empty cap for
    // it.
    auto total = perRun_.find(code);
    if (total != perRun_.end() && total->second.kept >= MAX_RECORDS_PER_CODE_PER_RUN) return false;
    auto it = perCode_.find({code, scope});
    return it == perCode_.end() || it->second.kept < MAX_RECORDS_PER_CODE;
}

bool TestLog::addCapped(const ZKVObject* scope, ZKVObject* node, int level, int code, const std::wstring& message) {
    return addCappedAs(test_.getName(), scope, node, level, code, message);
}

bool TestLog::dropIfCapped(int code, const ZKVObject* scope, int level) {
    if (keeps(code, scope)) return false;
    countDropped(code, scope, level);
    return true;
}

bool TestLog::addCappedAs(const std::wstring& testName, const ZKVObject* scope, ZKVObject* node, int level, int code,
                          const std::wstring& message) {
    if (dropIfCapped(code, scope, level)) return false;
    // The run's cap was checked just above, so addAs() does make a record and results_.back() is
    // that record. The reference stays valid because a std::map does not move its elements.
    Cap& cap = perCode_[{code, scope}];
    addAs(testName, node, level, code, message);
    ++cap.kept;
    cap.last = results_.back();
    return true;
}

void TestLog::countDropped(int code, const ZKVObject* scope, int level, uint64_t count) {
    reported_ = true;
    if (level == ERROR_LEVEL_ERROR) failed_ = true;
    // A count of 0 still marks the run as reported, and as failed for an error, but makes no
    // notice.
    if (count == 0) return;
    // A finding the run's cap drops goes to the run's notice of its code,
    // any other to the notice of its scope.
    auto total = perRun_.find(code);
    // With 150 findings of one code in one RIFF, 100 are kept and the scope's notice says 50. Once
    // ten RIFFs have kept 100 each, the run's 1000 are used up and every later finding of that
    // code, in whichever RIFF, goes to the run's notice.
    if (total != perRun_.end() && total->second.kept >= MAX_RECORDS_PER_CODE_PER_RUN)
        dropped(total->second, true, code, level, count);
    else
        dropped(perCode_[{code, scope}], false, code, level, count);
}

namespace {

void appendDecimal(std::wstring& text, uint64_t value) {
    // Twenty digits hold the largest 64-bit value. They are produced lowest first and appended in
    // reverse; the do loop makes 0 print as one digit.
    wchar_t digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) text.push_back(digits[--n]);
}

const wchar_t* const ONE_DROPPED = L" further finding of this code was not recorded";
const wchar_t* const MORE_DROPPED = L" further findings of this code were not recorded";

}  // namespace

void TestLog::dropped(Cap& cap, bool perRun, int code, int level, uint64_t count) {
    if (!cap.notice) {
        // The notice follows the records kept so far, with the test name and
        // level of the last of them. Its message and the text it is written
        // from get room for the longest count now, so that writing the final
        // count (when the log ends) needs no memory.
        cap.tail = perRun ? L" in this run of the test" : L" for this RIFF, list or chunk";
        cap.text.assign(20 + std::wcslen(MORE_DROPPED) + cap.tail.size(), L' ');
        // Calls report() directly, not record(), so a notice uses up none of the cap. When nothing
        // was kept under this cap, the test's own name and the dropped finding's level stand in.
        test_.report(nullptr, results_, cap.last ? cap.last->getTestName() : test_.getName(), cap.text, true,
                     cap.last ? cap.last->getLevel() : level, code);
        cap.notice = results_.back();
    }
    cap.dropped += count;
}

// Being noexcept, this would end the program on a failed allocation, which is why dropped() sizes
// the text beforehand. MORE_DROPPED is the longer of the two wordings, so either fits.
void TestLog::writeNotice(Cap& cap) noexcept {
    if (!cap.notice) return;
    cap.text.clear();
    appendDecimal(cap.text, cap.dropped);
    cap.text += cap.dropped == 1 ? ONE_DROPPED : MORE_DROPPED;
    cap.text += cap.tail;
    cap.notice->setMessage(cap.text);
}

TestLog::~TestLog() {
    for (auto& kept : perCode_) writeNotice(kept.second);
    for (auto& kept : perRun_) writeNotice(kept.second);
}

void TestLog::passed(ZKVObject* root) {
    // Leaves reported_ and failed_ unchanged and is not counted by the caps.
    test_.report(root, results_, test_.getName(), L"Test Passed", true, ERROR_LEVEL_PASSED, -1);
}

int TestLog::result() const {
    int severity = test_.getSeverity();
    // Only errors set failed_; a run with nothing but warnings returns the information level.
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
    // Checked independently of the two tests above: no headers and two formats log both the
    // missing headers and the mismatch, while none of either logs two errors and no mismatch.
    if (nHeaders != nFormats) {
        log.error(root, findings.mismatchCode,
                  zkv::formatW(L"nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%X)", nFormats, nHeaders,
                               offset32(root)));
        ok = false;
    }
    return ok;
}
