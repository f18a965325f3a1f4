#include "checks/StrnFormatTest.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "checks/ContainerWalks.h"
#include "checks/StrnCodeTables.h"
#include "engine/ChunkReaders.h"
#include "engine/Format.h"
#include "engine/TextHelpers.h"
#include "engine/ZKVObject.h"

namespace {

// Names of this size or more are not read: their text stays absent.
constexpr uint64_t MAX_NAME_BYTES = 0x80000000ull;

// The bytes of a stream name chunk that lie inside every container above it
// and inside the file. A chunk that runs past its list would otherwise read
// the bytes of the lists after it, and chains of such lists would read the
// same bytes once per list.
uint64_t containedEnd(const ZKVObject* node) {
    uint64_t end = dataEndOf(node);
    for (const ZKVObject* up = node->getParent(); up && up->getParent(); up = up->getParent())
        end = std::min(end, dataEndOf(up));
    return end;
}

// The stored bytes of a stream name (the size field's bytes as far as they
// are there, see containedEnd), followed by one zero byte.
std::string nameBytes(ZKVObject* strn) {
    uint64_t n = strn->getSize();
    if (n == 0 || n >= MAX_NAME_BYTES) return std::string(1, '\0');
    uint64_t end = containedEnd(strn);
    uint64_t present = end > strn->getOffset() ? std::min(n, end - strn->getOffset()) : 0;
    std::string bytes(static_cast<size_t>(present) + 1, '\0');
    if (present > 0) {
        int got = strn->read(strn->getOffset(), static_cast<uint32_t>(present), &bytes[0]);
        bytes.resize(got > 0 ? static_cast<size_t>(got) + 1 : 1);
        bytes.back() = '\0';
    }
    return bytes;
}

// A code of two bytes from position i, shortened by a zero byte.
std::wstring codeAt(const std::string& bytes, size_t i) {
    const char* at = bytes.c_str() + i;
    return widen(std::string(at, strnlen(at, 2)));
}

// The name check of one stream; its failures go to the log.
class NameCheck {
public:
    NameCheck(TestLog& log, ZKVObject* strn, int kind) : log_(log), strn_(strn), kind_(kind) {}

    void run() {
        // The codes must fit in the size field's n bytes. Of those, the bytes
        // not read (past the chunk's containers or the file) count as zero:
        // a code cut by them is shortened and is then not in its table.
        const uint64_t n = strn_->getSize();
        bytes_ = nameBytes(strn_);
        const std::string text(bytes_.c_str());
        name_ = widen(text);

        std::string display = text;
        size_t p = text.find(" - ");
        if (p != std::string::npos) {
            display = text.substr(0, p);
            size_t from = p + 3;
            if (text[from] != ';') {
                if (p + 5 > n) return warn(25003, L"No Language code. strn(%s) Offset(0x%X)");
                language_ = codeAt(bytes_, p + 3);
                hasLanguage_ = true;
            }
            size_t r = text.find('-', from);
            if (r != std::string::npos) {
                if (r + 3 > n) return warn(25004, L"No Country code. strn(%s) Offset(0x%X)");
                country_ = codeAt(bytes_, r + 1);
                hasCountry_ = true;
            }
            size_t c = text.find(';', r != std::string::npos ? r + 1 : from);
            if (c != std::string::npos) {
                if (c + 3 > n) return fail(25005, zkv::formatW(L"Type code must be 2 digits. strn(%s) Offset(0x%X)", name_, position()));
                type_ = codeAt(bytes_, c + 1);
                hasType_ = true;
            }
        } else if (text.find_first_of("-;") != std::string::npos) {
            return fail(25002, zkv::formatW(L"Did not find \" - \" in strn. Offset(0x%X)", position()));
        }

        if (hasLanguage_ && !LanguageCodeTable.contains(language_))
            fail(25006, zkv::formatW(L"langCode(%s) not found in table. Offset(0x%X)", language_, position()));
        if (hasCountry_ && !CountryCodeTable.contains(country_))
            fail(25007, zkv::formatW(L"Country Code(%s) not found in table. Offset(0x%X)", country_, position()));

        switch (kind_) {
        case STREAM_VIDEO:
            if (n == 0) return;
            if (hasType_ && !ContentTypeTable.contains(type_))
                return fail(25008, zkv::formatW(L"typeTag(%s) not found in table. Offset(0x%X)", type_, position()));
            return;
        case STREAM_AUDIO:
            if (n == 0) return warn(25009, L"Audio strn size is zero. Offset(0x%X)", false);
            if (display != "Audio")
                return fail(25010, zkv::formatW(L"\"Audio \" is required in strn. strn(%s) Offset(0x%X)", name_, position()));
            if (hasType_ && !AudioTypeTable.contains(type_))
                return fail(25018, zkv::formatW(L"TypeTag(%s) not found in table. Offset(0x%X)", type_, position()));
            return;
        default:  // subtitle
            if (n == 0) return fail(25011, zkv::formatW(L"Subtitle strn size is zero. Offset(0x%X)", position()));
            if (display != "Subtitle")
                return fail(25012,
                            zkv::formatW(L"\"Subtitle \" is required in strn. strn(%s) Offset(0x%X)", name_, position()));
            if (hasType_ && !SubtitleTypeTable.contains(type_))
                return fail(25019, zkv::formatW(L"TypeTag(%s) not found in table. Offset(0x%X)", type_, position()));
            return;
        }
    }

private:
    // The strn chunk's header position, as "%X" prints it.
    uint32_t position() const { return static_cast<uint32_t>(strn_->getOffset() - 8); }

    // A warning, with the name text unless withName is false.
    void warn(int code, const wchar_t* text, bool withName = true) {
        log_.warning(strn_, code, withName ? zkv::formatW(text, name_, position()) : zkv::formatW(text, position()));
    }
    void fail(int code, const std::wstring& message) { log_.error(strn_, code, message); }

    TestLog& log_;
    ZKVObject* strn_;
    int kind_;
    std::string bytes_;
    std::wstring name_;
    std::wstring language_, country_, type_;
    bool hasLanguage_ = false, hasCountry_ = false, hasType_ = false;
};

// The header position of a stream list, twice, as the list messages print it.
std::wstring listMessage(const wchar_t* text, const ZKVObject* list) {
    uint64_t at = list->getOffset() - 8;
    return zkv::formatW(text, at, at);
}

}  // namespace

ZKVTestObject* StrnFormatTest::create() { return new (std::nothrow) StrnFormatTest(); }

int StrnFormatTest::runTest(ZKVObject* root, std::vector<ZKVError*>& results) {
    TestLog log(*this, results);
    std::vector<ZKVObject*> formats = nodesOf(root, ZKV_STRF);
    if (formats.empty()) log.warning(root, 25016, L"No Stream Format headers.");
    // Only the findings that the name rules count fail the test: missing
    // headers and names are reported, as errors for subtitle streams, but
    // do not.
    for (size_t i = 0; i < formats.size(); ++i) {
        ZKVObject* strf = formats[i];
        if (!strf) {
            log.note(nullptr, ERROR_LEVEL_ERROR, 25013, zkv::formatW(L"Stream Format Header %d is NULL.", i));
            continue;
        }
        ZKVObject* list = strf->getParent();
        if (!list) {
            log.note(strf, ERROR_LEVEL_INFORMATION, 25013, L"Stream Format parent == NULL");
            continue;
        }
        const ZKVObject* header = list->getParent();
        if (header && header->getParent() && header->getParent()->getType() == ZKV_MRIF) continue;

        std::vector<ZKVObject*> strh = nodesOf(list, ZKV_STRH);
        if (strh.size() != 1) {
            log.note(strf, ERROR_LEVEL_ERROR, 25014,
                     listMessage(L"No Stream Header on ZKVStreamList at offset 0x%I64x(%I64i)", list));
            continue;
        }
        std::wstring error;
        int kind = streamKindOf(strh.front(), strf, error);
        if (kind == STREAM_NONE) {
            log.warning(strf, 25015, L"Unable to determine track type");
            continue;
        }
        std::vector<ZKVObject*> strn = nodesOf(list, ZKV_STRN);
        if (strn.size() != 1) {
            const wchar_t* text = L"No Stream Name on ZKVStreamList at offset 0x%I64x(%I64i)";
            if (kind == STREAM_SUBTITLE)
                log.note(strf, ERROR_LEVEL_ERROR, 25017, listMessage(text, list));
            else
                log.warning(strf, 25001, listMessage(text, list));
            continue;
        }
        NameCheck(log, strn.front(), kind).run();
    }
    if (!log.failed()) log.passed(root);
    return log.result();
}
