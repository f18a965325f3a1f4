/*
 * Turns the binary metadata payload into a fixed table of namespaces and statements and answers
 * value lookups on that table. A store is created first, with three namespaces preloaded, then
 * parsed: the namespace section reports how many bytes it used, and the statement section starts
 * there. Both sections step through the bytes with a bounds-checked Reader and store their texts
 * as UTF-16 through one conversion routine. The getters at the end join a namespace URI and a name
 * into a predicate and pass it to the common lookup, which scans the statements in file order.
 * Lookups see whatever the parse stored, even when it stopped early.
 */
#include "menu/RdfStore.h"

#include <cwchar>
#include <new>
#include <string>
#include <vector>

// Each URI ends in its own separator, '#' or '/', so a lookup can append the bare name, as in the
// Dublin Core URI followed by "title".
const wchar_t* const RDF_ZYPH_NAMESPACE = L"http://ns.zyph.example/2004/11/metadata#";
const wchar_t* const RDF_SYNTAX_NAMESPACE = L"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const wchar_t* const RDF_DC_NAMESPACE = L"http://purl.org/dc/elements/1.1/";

namespace {

RdfText copyText(const wchar_t* text) {
    size_t n = std::wcslen(text);
    // A failed allocation shows as a null result, which callers must test; it does not throw.
    RdfText out(new (std::nothrow) wchar_t[n + 1]);
    if (out) std::wmemcpy(out.get(), text, n + 1);
    return out;
}

// A store text from length UTF-8 bytes, converted into capacity units: none
// for no bytes, an empty text for malformed UTF-8. The units are written
// straight into the text (one buffer per text, not zero-filled: the
// conversion writes every unit it reports). False when memory runs out,
// which fails the parse rather than leave a value silently missing.
bool convertText(const uint8_t* bytes, size_t length, size_t capacity, RdfText& out) {
    out.reset();
    if (length == 0) return true;
    // The extra unit is for the terminator, which still fits when the conversion fills all of
    // capacity.
    RdfText text(new (std::nothrow) wchar_t[capacity + 1]);
    if (!text) return false;
    int n = utf8ToUtf16(bytes, length, text.get(), capacity);
    // Zero units from a non-empty input means it held only a byte-order mark; it ends up as an
    // empty text, just like malformed input.
    if (n <= 0) {
        // Held as an empty text.
        text.reset(new (std::nothrow) wchar_t[1]);
        if (!text) return false;
        n = 0;
    }
    text[static_cast<size_t>(n)] = L'\0';
    out = std::move(text);
    return true;
}

// The bytes of a statement body or of the payload, read front to back; every
// take checks its length against what is left.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    size_t left() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    bool be16(uint16_t& out) {
        if (left() < 2) return false;
        out = rdf_read_be16(bytes_ + pos_);
        pos_ += 2;
        return true;
    }
    bool be32(uint32_t& out) {
        if (left() < 4) return false;
        out = rdf_read_be32(bytes_ + pos_);
        pos_ += 4;
        return true;
    }
    // length bytes from here; false when fewer are left.
    bool take(uint64_t length, const uint8_t*& at) {
        // Comparing with the bytes left, rather than adding to the position first, keeps a length
        // such as 0xFFFFFFFF from wrapping. pos_ therefore never passes size_, which left() relies
        // on for its subtraction.
        if (length > left()) return false;
        at = bytes_ + pos_;
        pos_ += static_cast<size_t>(length);
        return true;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

// One part of a statement body: its length P (at least 2, inside the body)
// and kind; part is left holding the P - 2 bytes behind the kind.
bool readPart(Reader& body, uint16_t& kind, const uint8_t*& rest, size_t& restLength) {
    uint32_t length = 0;
    const uint8_t* at = nullptr;
    // P includes the two kind bytes, so a smaller P could not hold them and the read below would
    // leave the part. With P = 7 the part takes 11 bytes of the body: 4 for the length, 2 for the
    // kind and 5 of text.
    if (!body.be32(length) || length < 2 || !body.take(length, at)) return false;
    kind = rdf_read_be16(at);
    rest = at + 2;
    restLength = length - 2;
    return true;
}

// Splits "prefix=URI" at runs of '=' (a leading run skipped); a missing piece
// leaves that half of the entry as it was.
bool setNamespace(RdfNamespace& entry, const wchar_t* text) {
    // For "=a==b=c" the pieces are "a" and "b"; scanning stops after two, so "c" is not looked at.
    std::wstring pieces[2];
    int found = 0;
    const wchar_t* p = text;
    while (*p && found < 2) {
        while (*p == L'=') ++p;
        // Reached when only '=' signs were left, as in "dc=": no empty piece is counted, and the
        // entry keeps its former URI.
        if (!*p) break;
        const wchar_t* start = p;
        while (*p && *p != L'=') ++p;
        pieces[found++].assign(start, static_cast<size_t>(p - start));
    }
    if (found >= 1) {
        // The copy is made before the entry is touched, so running out of memory leaves the old
        // prefix in place.
        RdfText prefix = copyText(pieces[0].c_str());
        if (!prefix) return false;
        entry.prefix = std::move(prefix);
    }
    if (found >= 2) {
        RdfText uri = copyText(pieces[1].c_str());
        if (!uri) return false;
        entry.uri = std::move(uri);
    }
    return true;
}

}  // namespace

uint32_t rdf_read_be32(const uint8_t* b) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // a signed int. The bytes 00 00 01 02 give 258.
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

uint16_t rdf_read_be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

unsigned rdf_store_create(RdfStore** store) {
    if (!store) return RDF_NO_STORE;
    *store = nullptr;
    RdfStore* made = new (std::nothrow) RdfStore();
    if (!made) return RDF_NO_MEMORY;
    made->namespaces[0].prefix = copyText(L"zyph");
    made->namespaces[0].uri = copyText(RDF_ZYPH_NAMESPACE);
    made->namespaces[1].prefix = copyText(L"rdf");
    made->namespaces[1].uri = copyText(RDF_SYNTAX_NAMESPACE);
    made->namespaces[2].prefix = copyText(L"dc");
    made->namespaces[2].uri = copyText(RDF_DC_NAMESPACE);
    // One pass checks all six copies after the fact; deleting the store also releases those that
    // succeeded, and the caller's pointer stays null.
    for (int i = 0; i < 3; ++i) {
        if (!made->namespaces[i].prefix || !made->namespaces[i].uri) {
            delete made;
            return RDF_NO_MEMORY;
        }
    }
    *store = made;
    return RDF_OK;
}

// Accepts null. The texts go with the store, since its entries own them.
void rdf_store_free(RdfStore* store) { delete store; }

unsigned rdf_store_parse(RdfStore* store, const uint8_t* bytes, size_t size) {
    // Null bytes are accepted with size 0, but that input then fails as malformed because it lacks
    // a version and a count.
    if (!store || (!bytes && size)) return RDF_NO_STORE;
    size_t consumed = 0;
    unsigned status = rdf_parse_namespaces(store, bytes, size, &consumed);
    if (status != RDF_OK) return status;
    return rdf_parse_statements(store, bytes + consumed, size - consumed);
}

unsigned rdf_parse_namespaces(RdfStore* store, const uint8_t* bytes, size_t size, size_t* consumed) {
    Reader in(bytes, size);
    uint16_t count = 0;
    if (!in.be16(store->version) || !in.be16(count)) return RDF_MALFORMED;
    // The count comes from the file and replaces the preloaded 3: a count of 10 is stored as 8,
    // and a count of 1 as 1, although preloaded entries 1 and 2 stay in the table.
    store->namespaceCount = count < RDF_MAX_NAMESPACES ? count : RDF_MAX_NAMESPACES;
    // Entries past the table's eight are stepped over, so that the statement
    // section is still found behind them.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        const uint8_t* text = nullptr;
        if (!in.be32(length) || !in.take(length, text)) return RDF_MALFORMED;
        // This test must follow the take above, which has already moved the reader past the entry.
        // An empty entry leaves the preloaded namespace at that index unchanged.
        if (i >= RDF_MAX_NAMESPACES || length == 0) continue;
        RdfText wide;
        // No UTF-8 byte yields more than one UTF-16 unit (four bytes give at most two), so this
        // capacity cannot be too small.
        if (!convertText(text, length, static_cast<size_t>(length) + 1, wide)) return RDF_NO_MEMORY;
        if (wide && !setNamespace(store->namespaces[i], wide.get())) return RDF_NO_MEMORY;
    }
    if (consumed) *consumed = in.position();
    return RDF_OK;
}

unsigned rdf_parse_statements(RdfStore* store, const uint8_t* bytes, size_t size) {
    Reader in(bytes, size);
    uint32_t count = 0;
    if (!in.be32(count)) return RDF_MALFORMED;
    // Statements past the table's 1024 are not read.
    for (uint32_t i = 0; i < count && i < RDF_MAX_STATEMENTS; ++i) {
        uint32_t length = 0;
        const uint8_t* body = nullptr;
        if (!in.be32(length) || !in.take(length, body)) return RDF_MALFORMED;
        // Counted before the body is parsed, so a statement that fails halfway is still visited by
        // rdf_lookup, which passes over it if its subject, predicate or language is absent.
        store->statementCount = i + 1;
        // An empty predicate leaves the entry unmatched and the loop goes on.
        unsigned status = rdf_parse_statement(store, body, length, i);
        if (status == RDF_MALFORMED || status == RDF_NO_MEMORY) return status;
    }
    return RDF_OK;
}

// Fills the entry part by part in payload order; on failure the parts read before it stay stored.
unsigned rdf_parse_statement(RdfStore* store, const uint8_t* bytes, size_t size, uint32_t index) {
    if (!store || index >= RDF_MAX_STATEMENTS) return RDF_MALFORMED;
    RdfStatement& entry = store->statements[index];
    Reader body(bytes, size);
    const uint8_t* text = nullptr;
    size_t length = 0;

    if (!readPart(body, entry.subjectKind, text, length)) return RDF_MALFORMED;
    if (!convertText(text, length, length + 1, entry.subject)) return RDF_NO_MEMORY;

    if (!readPart(body, entry.predicateKind, text, length)) return RDF_MALFORMED;
    if (length == 0) return RDF_NO_PREDICATE;
    if (!convertText(text, length, length + 1, entry.predicate)) return RDF_NO_MEMORY;

    if (!readPart(body, entry.objectKind, text, length)) return RDF_MALFORMED;
    Reader object(text, length);
    uint32_t firstLength = 0, languageLength = 0;
    const uint8_t* first = nullptr;
    const uint8_t* language = nullptr;
    // The order of these reads is the layout itself. With P = 25, A = 0 and G = 9 ("x-default"),
    // the 23 bytes behind the kind lose 4 + 0 + 4 + 9, leaving 6 bytes of value.
    if (!object.be32(firstLength) || !object.take(firstLength, first) || !object.be32(languageLength) ||
        !object.take(languageLength, language))
        return RDF_MALFORMED;
    const uint8_t* value = nullptr;
    size_t valueLength = object.left();
    // Cannot fail, as it asks for exactly what is left.
    object.take(valueLength, value);
    if (!convertText(first, firstLength, static_cast<size_t>(firstLength) + 1, entry.objectText) ||
        !convertText(language, languageLength, languageLength, entry.language) ||
        !convertText(value, valueLength, valueLength + 1, entry.value))
        return RDF_NO_MEMORY;

    if (!readPart(body, entry.fourthKind, text, length)) return RDF_MALFORMED;
    if (!convertText(text, length, length + 1, entry.fourthText)) return RDF_NO_MEMORY;
    return RDF_OK;
}

unsigned rdf_lookup(const RdfStore* store, const wchar_t* predicate, const wchar_t* language, wchar_t* destination,
                    size_t capacity) {
    if (!store) return RDF_NO_STORE;
    if (store->statementCount == 0 || !predicate || !language) return RDF_NOT_FOUND;
    const size_t predicateLength = std::wcslen(predicate);
    const uint32_t count = store->statementCount < RDF_MAX_STATEMENTS ? store->statementCount : RDF_MAX_STATEMENTS;
    for (uint32_t i = 0; i < count; ++i) {
        const RdfStatement& s = store->statements[i];
        if (s.subjectKind != 1 && s.subjectKind != 2) continue;
        if (!s.subject || !s.predicate || !s.language) continue;
        // Only the length of the wanted predicate is compared, so a longer stored predicate
        // matches too, while a shorter one fails at its terminator.
        if (std::wcsncmp(s.predicate.get(), predicate, predicateLength) != 0) continue;
        if (std::wcscmp(s.language.get(), language) != 0) continue;
        // A null destination turns the call into a test for existence.
        if (!destination) return RDF_OK;
        // A matching statement without a value gives an empty string and RDF_OK, not
        // RDF_NOT_FOUND.
        size_t n = s.value ? std::wcslen(s.value.get()) : 0;
        // With capacity 4, "abcdef" becomes "abcd" and the terminator goes to index 4, hence the
        // need for capacity + 1 units.
        if (n > capacity) n = capacity;
        if (n) std::wmemcpy(destination, s.value.get(), n);
        destination[n] = L'\0';
        return RDF_OK;
    }
    // The destination has not been written here, so callers must check the status before reading
    // it.
    return RDF_NOT_FOUND;
}

namespace {

unsigned lookupIn(const RdfStore* store, const wchar_t* space, const wchar_t* name, const wchar_t* language,
                  wchar_t* destination, size_t capacity) {
    std::wstring predicate = std::wstring(space) + name;
    return rdf_lookup(store, predicate.c_str(), language, destination, capacity);
}

// Used by the getters that take no language. The comparison is exact, so a value stored only under
// "en" is not found through them.
const wchar_t* const DEFAULT_LANGUAGE = L"x-default";

}  // namespace

unsigned rdf_get_title(const RdfStore* store, const wchar_t* language, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_DC_NAMESPACE, L"title", language, destination, capacity);
}
unsigned rdf_get_rights(const RdfStore* store, const wchar_t* language, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_DC_NAMESPACE, L"rights", language, destination, capacity);
}
unsigned rdf_get_publisher(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_DC_NAMESPACE, L"publisher", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_type(const RdfStore* store, wchar_t* destination, size_t capacity) {
    // Dublin Core has a type element as well; this getter reads the one in the maker's namespace.
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"type", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_genre(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"genre", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_encoder_person_name(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"encoderPersonName", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_encoder_person_uri(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"encoderPersonURI", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_creator_tool_name(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"creatorToolName", DEFAULT_LANGUAGE, destination, capacity);
}
unsigned rdf_get_certification_level(const RdfStore* store, wchar_t* destination, size_t capacity) {
    return lookupIn(store, RDF_ZYPH_NAMESPACE, L"certificationLevel", DEFAULT_LANGUAGE, destination, capacity);
}

// Decodes one sequence per round: the lead byte gives the first bits and the number of
// continuation bytes. Units written before an error stay in the destination, so a caller that gets
// -1 must not expect it unchanged.
int utf8ToUtf16(const uint8_t* source, size_t length, wchar_t* destination, size_t capacity) {
    size_t i = 0;
    if (length >= 3 && source[0] == 0xEF && source[1] == 0xBB && source[2] == 0xBF) i = 3;
    size_t written = 0;
    while (i < length) {
        uint32_t b = source[i++];
        uint32_t value;
        int continuation;
        if (b < 0x80) {
            value = b;
            continuation = 0;
        } else if (b < 0xC0) {
            return -1;
        } else if (b < 0xE0) {
            value = b & 0x1F;
            continuation = 1;
        } else if (b < 0xF0) {
            value = b & 0x0F;
            continuation = 2;
        } else if (b < 0xF8) {
            value = b & 0x07;
            continuation = 3;
        } else {
            return -1;
        }
        for (int k = 0; k < continuation; ++k) {
            if (i >= length) return -1;
            uint32_t c = source[i++];
            if ((c & 0xC0) != 0x80) return -1;
            // Each continuation byte adds six bits: E2 82 AC runs through 0x2 and 0x82 to 0x20AC,
            // which is stored as one unit.
            value = (value << 6) | (c & 0x3F);
        }
        // A four-byte sequence can carry 21 bits, up to 0x1FFFFF; this limit also keeps v >> 10
        // within the ten bits of a high surrogate.
        if (value >= 0x110000) return -1;
        if (value >= 0x10000) {
            // A pair is written whole or not at all.
            if (capacity - written < 2 || written > capacity) return -1;
            // For 0x1F600, v is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            uint32_t v = value - 0x10000;
            destination[written++] = static_cast<wchar_t>(0xD800 | (v >> 10));
            destination[written++] = static_cast<wchar_t>(0xDC00 | (v & 0x3FF));
        } else {
            if (written >= capacity) return -1;
            destination[written++] = static_cast<wchar_t>(value);
        }
        // Keeps the count within what the int result can hold.
        if (written > static_cast<size_t>(INT32_MAX) - 2) return -1;
    }
    return static_cast<int>(written);
}

int utf8ToUtf16Copy(const uint8_t* source, size_t length, wchar_t* destination, size_t capacity) {
    std::vector<wchar_t> scratch;
    try {
        scratch.assign(capacity, L'\0');
    } catch (const std::bad_alloc&) {
        return RDF_COPY_NO_MEMORY;
    }
    int n = utf8ToUtf16(source, length, scratch.data(), capacity);
    // Copying only now is what keeps the destination untouched when the conversion fails midway; 0
    // and -1 are passed on as they are.
    if (n > 0) std::wmemcpy(destination, scratch.data(), static_cast<size_t>(n));
    return n;
}
