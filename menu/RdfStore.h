// The binary RDF store of version-1.0 metadata: the payload of an MTDA chunk
// read into a fixed table of namespaces and statements, and the lookup of a
// literal value by predicate URI and language.
//
// Payload (numbers big-endian, texts UTF-8 without terminator):
//   version (2), namespace count N (2), N x {length L (4), "prefix=URI" (L)},
//   statement count S (4), S x {length B (4), body (B)}.
// A statement body holds four parts, each a 4-byte part length P (counting the
// rest of the part) and a 2-byte kind:
//   subject    kind, P - 2 bytes text
//   predicate  kind, P - 2 bytes text
//   object     kind, first text length A (4), A bytes, language length G (4),
//              G bytes, then P - 10 - A - G bytes of value text
//   fourth     kind, P - 2 bytes text
// A text of length 0 is held as none.
//
// Every length is checked against the bytes that hold it before it is used:
// a length that runs past its statement body or past the payload stops the
// parse, which keeps what it has read so far and reports a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// An owned, zero-terminated wide text (one UTF-16 unit per wchar_t); null
// stands for no text.
using RdfText = std::unique_ptr<wchar_t[]>;

struct RdfNamespace {
    RdfText prefix;
    RdfText uri;
};

struct RdfStatement {
    uint16_t subjectKind = 0;
    RdfText subject;
    uint16_t predicateKind = 0;
    RdfText predicate;
    uint16_t objectKind = 0;
    RdfText language;
    RdfText objectText;
    RdfText value;
    uint16_t fourthKind = 0;
    RdfText fourthText;
};

constexpr uint16_t RDF_MAX_NAMESPACES = 8;
constexpr uint32_t RDF_MAX_STATEMENTS = 1024;

struct RdfStore {
    uint16_t version = 1;
    uint16_t namespaceCount = 3;
    RdfNamespace namespaces[RDF_MAX_NAMESPACES];
    uint32_t statementCount = 0;
    RdfStatement statements[RDF_MAX_STATEMENTS];
};

// Status codes of the store functions.
enum : unsigned {
    RDF_OK = 0,
    RDF_MALFORMED = 1,     // a length runs past the bytes that hold it
    RDF_NO_PREDICATE = 2,  // rdf_parse_statement: the predicate text is empty
    RDF_NO_STORE = 2,      // rdf_lookup: no store
    RDF_NOT_FOUND = 3,     // rdf_lookup: no matching statement
    RDF_NO_MEMORY = 4,
};

// The namespaces the store is preloaded with, and the lookups use.
extern const wchar_t* const RDF_ZYPH_NAMESPACE;  // the maker's metadata namespace
extern const wchar_t* const RDF_SYNTAX_NAMESPACE;
extern const wchar_t* const RDF_DC_NAMESPACE;     // Dublin Core elements 1.1

unsigned rdf_store_create(RdfStore** store);
void rdf_store_free(RdfStore* store);
unsigned rdf_store_parse(RdfStore* store, const uint8_t* bytes, size_t size);
unsigned rdf_parse_namespaces(RdfStore* store, const uint8_t* bytes, size_t size, size_t* consumed);
unsigned rdf_parse_statements(RdfStore* store, const uint8_t* bytes, size_t size);
unsigned rdf_parse_statement(RdfStore* store, const uint8_t* body, size_t size, uint32_t index);
uint32_t rdf_read_be32(const uint8_t* bytes);
uint16_t rdf_read_be16(const uint8_t* bytes);

// Copies the value of the first statement whose subject kind is 1 or 2, whose
// predicate begins with predicate and whose language equals language into
// destination (capacity + 1 units; a longer value is cut at capacity units).
unsigned rdf_lookup(const RdfStore* store, const wchar_t* predicate, const wchar_t* language, wchar_t* destination,
                    size_t capacity);

unsigned rdf_get_title(const RdfStore* store, const wchar_t* language, wchar_t* destination, size_t capacity);
unsigned rdf_get_rights(const RdfStore* store, const wchar_t* language, wchar_t* destination, size_t capacity);
unsigned rdf_get_publisher(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_type(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_genre(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_encoder_person_name(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_encoder_person_uri(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_creator_tool_name(const RdfStore* store, wchar_t* destination, size_t capacity);
unsigned rdf_get_certification_level(const RdfStore* store, wchar_t* destination, size_t capacity);

// UTF-8 to UTF-16 units; the number of units written, or -1 for malformed
// input or too small a destination. Skips a leading byte-order mark; writes
// no terminator.
int utf8ToUtf16(const uint8_t* source, size_t length, wchar_t* destination, size_t capacity);
// The same into a zero-filled scratch buffer; on a positive result that many
// units are copied to destination, which is untouched otherwise.
// RDF_COPY_NO_MEMORY when the scratch buffer cannot be made.
constexpr int RDF_COPY_NO_MEMORY = -2;
int utf8ToUtf16Copy(const uint8_t* source, size_t length, wchar_t* destination, size_t capacity);
