// The RDF store of version-1.0 metadata, its UTF-8 conversion and the
// version-1.0 reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/MetaDataWriter.h"
#include "menu/MetaDataReader.h"
#include "menu/MetaDataReaderImpl.h"
#include "menu/RdfStore.h"

namespace {

// Test predicates are built by appending a local name to these prefixes, so DC + "title" is the
// full predicate of a title statement.
const std::string DC = fx::RDF_DC;
const std::string ZYPH = fx::RDF_ZYPH;

// Owns one store for the length of a test. The parse status is kept rather than asserted, because
// several tests expect a failure and then inspect what the store still holds. Use it in place: a
// copy would free the same pointer a second time.
struct Store {
    RdfStore* store = nullptr;
    unsigned status = 0;
    explicit Store(const fx::ByteVec& payload) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_EQ(rdf_store_create(&store), 0u);
        status = rdf_store_parse(store, payload.data(), payload.size());
    }
    ~Store() { rdf_store_free(store); }
    // The title lookup's status and value (256 characters, capacity 255).
    std::pair<unsigned, std::wstring> title(const wchar_t* language) const {
        wchar_t value[256];
        // The filler leaves no terminator in the buffer, so a lookup that reports success must
        // have written its own.
        std::fill(std::begin(value), std::end(value), L'#');
        unsigned s = rdf_get_title(store, language, value, 255);
        // The buffer is read as a string for status 0 only. After a failed lookup it may still be
        // all filler, and the search for a terminator would run off its end.
        return {s, s == 0 ? std::wstring(value) : std::wstring()};
    }
};

fx::ByteVec payloadOf(std::vector<fx::RdfTriple> triples) {
    fx::RdfPayload p;
    for (const fx::RdfTriple& t : triples) p.add(t);
    return p.write();
}

// The buffer has one unit more than the capacity passed on. The string takes its length from the
// result, not from a terminator, so a converted U+0000 survives as one unit; a result of -1 gives
// an empty string.
std::wstring convert(const fx::ByteVec& bytes, size_t capacity, int& result) {
    std::vector<wchar_t> out(capacity + 1, L'\0');
    result = utf8ToUtf16(bytes.data(), bytes.size(), out.data(), capacity);
    return std::wstring(out.data(), result > 0 ? static_cast<size_t>(result) : 0);
}

}  // namespace

TEST(RdfStore, CreatedStoreHoldsTheThreeNamespaces) {
    RdfStore* store = nullptr;
    ASSERT_EQ(rdf_store_create(&store), 0u);
    EXPECT_EQ(store->version, 1);
    EXPECT_EQ(store->namespaceCount, 3);
    EXPECT_EQ(store->statementCount, 0u);
    EXPECT_STREQ(store->namespaces[0].prefix.get(), L"zyph");
    EXPECT_STREQ(store->namespaces[1].prefix.get(), L"rdf");
    EXPECT_STREQ(store->namespaces[1].uri.get(), L"http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    EXPECT_STREQ(store->namespaces[2].prefix.get(), L"dc");
    EXPECT_STREQ(store->namespaces[2].uri.get(), L"http://purl.org/dc/elements/1.1/");
    EXPECT_NE(std::wstring(store->namespaces[0].uri.get()).find(L"/2004/11/metadata#"), std::wstring::npos);
    // The slot behind the three counted entries exists and is empty: the array is larger than the
    // count.
    EXPECT_EQ(store->namespaces[3].prefix, nullptr);
    rdf_store_free(store);
}

TEST(RdfStore, EmptyPayloadParsesAndFindsNothing) {
    // Two bytes of version, two of namespace count and four of statement count, high byte first:
    // version 1 with no namespaces and no statements.
    Store s(fx::ByteVec{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(s.status, 0u);
    // The payload's count replaces the 3 set by rdf_store_create.
    EXPECT_EQ(s.store->namespaceCount, 0);
    EXPECT_EQ(s.title(L"en").first, 3u);
    wchar_t value[256];
    EXPECT_EQ(rdf_get_type(s.store, value, 255), 3u);
    // A null store is reported as 2, which keeps it apart from 3, a lookup that matched nothing.
    EXPECT_EQ(rdf_lookup(nullptr, L"x", L"en", value, 255), 2u);
}

TEST(RdfStore, NamespacesAreSplitAtRunsOfEquals) {
    fx::RdfPayload p;
    p.version = 0x0203;
    // In the first entry the leading "==" is skipped, "a" ends at the next run, and the URI ends
    // at the following "=", so "=ignored" is dropped.
    p.namespaces = {"==a==http://one#=ignored", "", "onlyprefix"};
    Store s(p.write());
    EXPECT_EQ(s.status, 0u);
    EXPECT_EQ(s.store->version, 0x0203);
    EXPECT_EQ(s.store->namespaceCount, 3);
    EXPECT_STREQ(s.store->namespaces[0].prefix.get(), L"a");
    EXPECT_STREQ(s.store->namespaces[0].uri.get(), L"http://one#");
    // An empty entry and a missing URI keep what the entry held.
    EXPECT_STREQ(s.store->namespaces[1].prefix.get(), L"rdf");
    // The third slot held "dc" from rdf_store_create. The prefix is replaced while the old URI
    // stays, so the two halves of an entry are set independently.
    EXPECT_STREQ(s.store->namespaces[2].prefix.get(), L"onlyprefix");
    EXPECT_STREQ(s.store->namespaces[2].uri.get(), L"http://purl.org/dc/elements/1.1/");
}

TEST(RdfStore, MoreThanEightNamespacesAreSteppedOver) {
    fx::RdfPayload p;
    p.namespaces.clear();
    // Entries 8 to 11 are not stored, yet their bytes must be consumed. Otherwise the statement
    // count would be read from the middle of a namespace, and the title below would not be found.
    for (int i = 0; i < 12; ++i) p.namespaces.push_back("p" + std::to_string(i) + "=u" + std::to_string(i));
    p.add(fx::literal(DC + "title", "en", "After the namespaces"));
    Store s(p.write());
    EXPECT_EQ(s.status, 0u);
    EXPECT_EQ(s.store->namespaceCount, 8);
    EXPECT_STREQ(s.store->namespaces[7].prefix.get(), L"p7");
    EXPECT_EQ(s.title(L"en").second, L"After the namespaces");
}

// The statements are laid out so that the first acceptable one is not the first in the payload.
// Asking for "en" passes over kinds 0 and 3, the missing subject, "EN" and the empty language,
// then stops at the kind 2 statement before it reaches "later one".
TEST(RdfStore, LookupMatchesSubjectKindPredicatePrefixAndExactLanguage) {
    fx::RdfTriple kind0 = fx::literal(DC + "title", "en", "kind 0");
    kind0.subjectKind = 0;
    fx::RdfTriple kind3 = fx::literal(DC + "title", "en", "kind 3");
    kind3.subjectKind = 3;
    fx::RdfTriple noSubject = fx::literal(DC + "title", "en", "no subject");
    noSubject.subject = "";
    fx::RdfTriple kind2 = fx::literal(DC + "titleExtended", "en", "prefix match");
    kind2.subjectKind = 2;
    Store s(payloadOf({kind0, kind3, noSubject, fx::literal(DC + "title", "EN", "upper case"),
                       fx::literal(DC + "title", "", "no language"), kind2,
                       fx::literal(DC + "title", "en", "later one")}));
    ASSERT_EQ(s.status, 0u);
    // Statements that no lookup accepts are still stored and counted; the filtering happens at
    // lookup, not while parsing.
    EXPECT_EQ(s.store->statementCount, 7u);
    // "titleExtended" begins with the title predicate, and that is enough for a match.
    EXPECT_EQ(s.title(L"en").second, L"prefix match");
    EXPECT_EQ(s.title(L"EN").second, L"upper case");
    // The statement without a language is no fallback for a language that is absent.
    EXPECT_EQ(s.title(L"de").first, 3u);
}

TEST(RdfStore, TheNineLookupsUseTheirPredicatesAndLanguages) {
    Store s(fx::rdfPayload(fx::sampleValues()).write());
    ASSERT_EQ(s.status, 0u);
    wchar_t v[256];
    // Captures v by reference. The lookup passed as the argument has filled v before the body
    // runs, so one buffer serves all the calls. A failure becomes text such as "<3>", which shows
    // the status in a failed comparison.
    auto text = [&](unsigned status) { return status == 0 ? std::wstring(v) : L"<" + std::to_wstring(status) + L">"; };
    EXPECT_EQ(text(rdf_get_certification_level(s.store, v, 255)), L"Certified");
    EXPECT_EQ(text(rdf_get_creator_tool_name(s.store, v, 255)), L"Encoder Suite 3");
    EXPECT_EQ(text(rdf_get_encoder_person_name(s.store, v, 255)), L"Jane Doe");
    EXPECT_EQ(text(rdf_get_encoder_person_uri(s.store, v, 255)), L"http://example.org/jane");
    EXPECT_EQ(text(rdf_get_genre(s.store, v, 255)), L"Documentary");
    EXPECT_EQ(text(rdf_get_publisher(s.store, v, 255)), L"Example Pictures");
    EXPECT_EQ(text(rdf_get_rights(s.store, L"en", v, 255)), L"(c) 2006 Example Pictures");
    EXPECT_EQ(text(rdf_get_title(s.store, L"en", v, 255)), L"A Long Journey");
    EXPECT_EQ(text(rdf_get_type(s.store, v, 255)), L"Feature");
    EXPECT_EQ(text(rdf_get_rights(s.store, L"x-default", v, 255)), L"<3>");
}

TEST(RdfStore, ValuesUpToTheCapacityAndBeyond) {
    const std::string v255(255, 'v'), v300(300, 'w');
    Store s(payloadOf({fx::literal(DC + "title", "en", v255), fx::literal(DC + "title", "fr", v300),
                       fx::literal(DC + "title", "de", "")}));
    ASSERT_EQ(s.status, 0u);
    EXPECT_EQ(s.title(L"en").second, std::wstring(255, L'v'));
    // A longer value is cut at the capacity, never written past it.
    wchar_t value[257];
    // A guard: 255 characters and the terminator fill indexes 0 to 255, so index 256 must stay as
    // it was.
    value[256] = L'#';
    // A cut value still gives status 0, so the status does not tell a caller that text was lost.
    EXPECT_EQ(rdf_get_title(s.store, L"fr", value, 255), 0u);
    EXPECT_EQ(std::wstring(value), std::wstring(255, L'w'));
    EXPECT_EQ(value[256], L'#');
    // No value text: an empty value.
    EXPECT_EQ(s.title(L"de"), std::make_pair(0u, std::wstring()));
}

TEST(RdfStore, StatementsFollowTheirLengthsWhateverThePartsConsume) {
    // The first body carries 5 bytes behind its parts; the next statement is
    // still found at body start + B.
    fx::ByteVec first = fx::rdfStatementBody(fx::literal(DC + "title", "de", "erste"));
    // The extra bytes belong to the body and count in its length. A reader that went on from the
    // end of the last part would take them for the next statement's length.
    first.insert(first.end(), {1, 2, 3, 4, 5});
    // An empty predicate: status 2, the entry counts and never matches.
    fx::RdfTriple empty = fx::literal("", "en", "no predicate");
    fx::RdfPayload p;
    p.addBody(first).add(empty).add(fx::literal(DC + "title", "en", "third"));
    Store s(p.write());
    ASSERT_EQ(s.status, 0u);
    EXPECT_EQ(s.store->statementCount, 3u);
    // Reading stops at the empty predicate, so the value behind it is never stored and both
    // pointers stay null.
    EXPECT_EQ(s.store->statements[1].predicate, nullptr);
    EXPECT_EQ(s.store->statements[1].value, nullptr);
    EXPECT_EQ(s.title(L"de").second, L"erste");
    EXPECT_EQ(s.title(L"en").second, L"third");
    fx::ByteVec body = fx::rdfStatementBody(empty);
    RdfStore* store = nullptr;
    ASSERT_EQ(rdf_store_create(&store), 0u);
    // Called directly because the status 2 of a single statement does not show in the parse above,
    // which returned 0.
    EXPECT_EQ(rdf_parse_statement(store, body.data(), body.size(), 0), 2u);
    rdf_store_free(store);
}

TEST(RdfStore, MoreThan1024StatementsKeepTheFirst1024) {
    fx::RdfPayload p;
    // Each statement has its own language, so a lookup picks out exactly one: "l1023" is the last
    // that fits and "l1024" the first that is dropped. The surplus does not fail the parse.
    for (int i = 0; i < 1030; ++i) p.add(fx::literal(DC + "title", "l" + std::to_string(i), "v" + std::to_string(i)));
    Store s(p.write());
    EXPECT_EQ(s.status, 0u);
    EXPECT_EQ(s.store->statementCount, 1024u);
    EXPECT_EQ(s.title(L"l1023").second, L"v1023");
    EXPECT_EQ(s.title(L"l1024").first, 3u);
}

TEST(RdfStore, LengthsBeyondTheirBytesFailTheParseAndKeepWhatWasRead) {
    const fx::ByteVec good = fx::rdfStatementBody(fx::literal(DC + "title", "en", "kept"));
    // Puts an intact statement in front of the given body. A statementCount of 3 claims one
    // statement more than the two bodies present.
    auto withSecond = [&](fx::ByteVec second, std::optional<uint32_t> statementCount = std::nullopt) {
        fx::RdfPayload p;
        p.addBody(good).addBody(std::move(second));
        p.statementCount = statementCount;
        return p.write();
    };
    fx::ByteVec body = fx::rdfStatementBody(fx::literal(DC + "title", "fr", "x"));
    // Overwrites four bytes, high byte first, in a fresh copy, so each case differs from the
    // intact body in one length field.
    auto patched = [&](size_t at, uint32_t value) {
        fx::ByteVec b = body;
        b[at] = uint8_t(value >> 24), b[at + 1] = uint8_t(value >> 16), b[at + 2] = uint8_t(value >> 8),
        b[at + 3] = uint8_t(value);
        return b;
    };
    // A part is a 4-byte length, two more bytes and its text. The length includes those two bytes,
    // which is why a value below 2 is malformed. The subject's text has 12 characters, so the
    // predicate part starts at 4 + 2 + 12 = 18.
    const size_t predicatePart = 4 + 2 + 12;  // behind the subject "urn:zkv:file"
    // Inside the object part two further lengths follow, at +6 and +10. Together with the two
    // bytes in front they need 10 bytes, so a part length of 9 is one too short.
    const size_t objectPart = predicatePart + 4 + 2 + (DC + "title").size();
    struct Case {
        const char* name;
        fx::ByteVec payload;
        bool keepsFirst;  // the good first statement is read before the fault
    };
    fx::ByteVec truncated = withSecond(body);
    // The last statement keeps its stated length but loses 3 of its bytes, so the length reaches
    // past the end.
    truncated.resize(truncated.size() - 3);
    fx::ByteVec noStatementCount = fx::RdfPayload().write();
    // With no statements added, the payload ends in its 4-byte statement count, which is cut off
    // here.
    noStatementCount.resize(noStatementCount.size() - 4);
    fx::ByteVec namespaceOverrun = fx::RdfPayload().write();
    // Bytes 0 to 3 are the version and the namespace count, so byte 7 is the low byte of the first
    // length.
    namespaceOverrun[7] = 0xFF;  // first namespace length 0x000000FF + ...
    // Each faulty body stands as the second statement of a whole payload, so
    // that the statement reader, not the namespace section, meets the fault.
    const Case cases[] = {
        {"statement count beyond the payload", withSecond(body, 3), true},
        {"statement length beyond the payload", truncated, true},
        {"subject part beyond the body", withSecond(patched(0, 0x7FFFFFFF)), true},
        {"part length below 2", withSecond(patched(0, 1)), true},
        {"predicate part length below 2", withSecond(patched(predicatePart, 1)), true},
        {"predicate part length 0xFFFFFFFF", withSecond(patched(predicatePart, 0xFFFFFFFF)), true},
        {"object part shorter than its fields", withSecond(patched(objectPart, 9)), true},
        {"first text beyond the object part", withSecond(patched(objectPart + 6, 0xFFFFFFF0)), true},
        {"language beyond the object part", withSecond(patched(objectPart + 10, 0x00010000)), true},
        {"no fourth part", withSecond(fx::ByteVec(body.begin(), body.end() - 6)), true},
        {"no statement count", noStatementCount, false},
        {"namespace beyond the payload", namespaceOverrun, false},
        {"shorter than the header", fx::ByteVec{0x00, 0x01, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s(c.payload);
        // Malformed, never a request for memory the payload cannot back.
        EXPECT_EQ(s.status, unsigned(RDF_MALFORMED));
        if (c.keepsFirst) {
            EXPECT_GE(s.store->statementCount, 1u);
            EXPECT_EQ(s.title(L"en").second, L"kept");
        }
        // Whether the faulty statement itself is counted is left open: 1 and 2 both pass.
        EXPECT_LE(s.store->statementCount, 2u);
    }
}

TEST(Utf8ToUtf16, ConvertsAsTheTableSays) {
    struct Case {
        fx::ByteVec bytes;
        size_t capacity;
        // The number of UTF-16 units written, or -1 for malformed input or too little room; unlike
        // a store lookup, the conversion does not cut.
        int result;
        std::wstring units;
    };
    // U+1F600 shows the surrogate split: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00. A leading byte order mark yields no unit, and
    // the overlong C0 80 is accepted as U+0000.
    const Case cases[] = {
        {{0xC3, 0xA9}, 3, 1, L"\u00E9"},
        {{0xF0, 0x9F, 0x98, 0x80}, 5, 2, std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {{0xEF, 0xBB, 0xBF, 'a'}, 5, 1, L"a"},
        {{0xEF, 0xBB, 0xBF}, 4, 0, L""},
        {{0xC0, 0x80}, 3, 1, std::wstring(1, L'\0')},
        {{0xE2, 0x82, 0xAC, 'x'}, 5, 2, L"\u20ACx"},
        {{0xED, 0xA0, 0x80}, 4, 1, std::wstring(1, wchar_t(0xD800))},  // an encoded surrogate is kept
        {{0x80}, 2, -1, L""},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 6, -1, L""},
        {{0xFF}, 2, -1, L""},
        {{0xE2, 0x82}, 3, -1, L""},
        {{0xC3, 0x41}, 3, -1, L""},
        {{0xF4, 0x90, 0x80, 0x80}, 5, -1, L""},  // 0x110000
        {{0xF0, 0x9F, 0x98, 0x80}, 1, -1, L""},
        {{'a', 'b'}, 1, -1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        int result = 0;
        std::wstring units = convert(c.bytes, c.capacity, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(units, c.units);
    }
}

TEST(Utf8ToUtf16, CopyLeavesTheDestinationUntouchedOnFailure) {
    const fx::ByteVec emoji{0xF0, 0x9F, 0x98, 0x80};
    wchar_t out[3] = {L'#', L'#', L'#'};
    // The emoji needs two units. With room for one, not even the first half of the pair may be
    // written.
    EXPECT_EQ(utf8ToUtf16Copy(emoji.data(), emoji.size(), out, 1), -1);
    EXPECT_EQ(out[0], L'#');
    EXPECT_EQ(utf8ToUtf16Copy(emoji.data(), emoji.size(), out, 2), 2);
    EXPECT_EQ(out[0], wchar_t(0xD83D));
    EXPECT_EQ(out[2], L'#');
}

TEST(RdfStore, MalformedUtf8TextsAreHeldEmpty) {
    // 0x80 is a continuation byte without a lead byte, and the 0xC3 below is a lead byte with
    // nothing after it. One bad byte empties the whole text, but the parse still succeeds.
    fx::RdfTriple t = fx::literal(DC + "title", "en", std::string("bad \x80 value"));
    fx::RdfTriple badLanguage = fx::literal(DC + "title", "\xC3", "unreachable");
    Store s(payloadOf({badLanguage, t}));
    ASSERT_EQ(s.status, 0u);
    // Malformed text is held as an empty string, not as a null pointer, so the statement can still
    // be matched.
    ASSERT_NE(s.store->statements[0].language, nullptr);
    EXPECT_STREQ(s.store->statements[0].language.get(), L"");
    EXPECT_EQ(s.title(L"en"), std::make_pair(0u, std::wstring()));
    EXPECT_EQ(s.title(L"").first, 0u);  // the empty language text matches an empty request
}

TEST(MetaDataReader, AnswersFromTheStoreOfTheLastPayload) {
    MetaDataReader reader;
    // Before the first parse the getters answer with empty strings.
    EXPECT_EQ(reader.getTitle(L"en"), L"");
    EXPECT_EQ(reader.getCertLevel(), L"");

    fx::MetaDataValues v = fx::sampleValues();
    // The pointer and the size come from two separately built but equal payloads; both temporaries
    // live until parse has returned.
    ASSERT_TRUE(reader.parse(fx::rdfPayload(v).write().data(), fx::rdfPayload(v).write().size()));
    EXPECT_EQ(reader.getCertLevel(), L"Certified");
    EXPECT_EQ(reader.getCreatorTool(), L"Encoder Suite 3");
    EXPECT_EQ(reader.getEncoderName(), L"Jane Doe");
    EXPECT_EQ(reader.getEncoderURI(), L"http://example.org/jane");
    EXPECT_EQ(reader.getGenre(), L"Documentary");
    EXPECT_EQ(reader.getPublisher(), L"Example Pictures");
    EXPECT_EQ(reader.getRights(L"en"), L"(c) 2006 Example Pictures");
    EXPECT_EQ(reader.getTitle(L"en"), L"A Long Journey");
    EXPECT_EQ(reader.getType(), L"Feature");
    // In a check the cache tree never exists.
    EXPECT_EQ(reader.impl()->rootNode, nullptr);
    EXPECT_EQ(reader.impl()->metadataNode, nullptr);

    // x-default is not returned for "en", and a second payload drops the first.
    fx::RdfPayload second;
    second.add(fx::literal(DC + "title", "x-default", "Default title"));
    // getType asks for a language other than "en", so this statement is not found and the getter
    // gives an empty string, the same answer as for an empty value.
    second.add(fx::literal(ZYPH + "type", "en", "English type"));
    fx::ByteVec bytes = second.write();
    ASSERT_TRUE(reader.parse(bytes.data(), bytes.size()));
    EXPECT_EQ(reader.getTitle(L"en"), L"");
    EXPECT_EQ(reader.getType(), L"");
    EXPECT_EQ(reader.getCertLevel(), L"");

    const uint8_t broken[] = {0x00, 0x01};
    EXPECT_FALSE(reader.parse(broken, sizeof broken));
}

TEST(MetaDataReader, ValuesOfUpTo255CharactersComeBackWholeLongerOnesCut) {
    // Every value of the payload 255 or 256 characters long: each getter
    // gives 255 of them.
    for (size_t length : {255u, 256u}) {
        SCOPED_TRACE(length);
        fx::MetaDataValues v;
        std::string* fields[] = {&v.certLevel, &v.creatorTool, &v.encoderName, &v.encoderUri, &v.genre,
                                 &v.publisher, &v.rights,      &v.title,       &v.type};
        char letter = 'a';
        // Each field gets its own letter, 'a' to 'i', so a getter that reads another field's value
        // is caught. The list of getters below must keep the order of this array.
        for (std::string* f : fields) *f = std::string(length, letter++);
        const fx::ByteVec payload = fx::rdfPayload(v).write();
        MetaDataReader reader;
        ASSERT_TRUE(reader.parse(payload.data(), payload.size()));
        const std::wstring got[] = {reader.getCertLevel(), reader.getCreatorTool(), reader.getEncoderName(),
                                    reader.getEncoderURI(), reader.getGenre(),      reader.getPublisher(),
                                    reader.getRights(L"en"), reader.getTitle(L"en"), reader.getType()};
        letter = 'a';
        for (const std::wstring& value : got) EXPECT_EQ(value, std::wstring(255, wchar_t(letter++)));
    }
}

TEST(MetaDataReader, CacheTreeAnswersFirstAndKeepsWhatTheStoreGave) {
    MetaDataReader reader;
    fx::ByteVec bytes = fx::rdfPayload(fx::sampleValues()).write();
    ASSERT_TRUE(reader.parse(bytes.data(), bytes.size()));
    MetaDataReaderImpl& impl = *reader.impl();
    // The getters build the cache only below an existing root, so the test supplies one. The
    // ownership flag hands it to the reader, which releases it at the next parse.
    impl.rootNode = impl.createNode(L"ZyphMediaManager", nullptr);
    impl.ownsRootNode = true;

    // Answered from the store, and as a side effect this creates the metadata node and a title
    // node below it.
    EXPECT_EQ(reader.getTitle(L"en"), L"A Long Journey");
    ASSERT_NE(impl.metadataNode, nullptr);
    EXPECT_TRUE(impl.ownsMetadataNode);
    EXPECT_EQ(impl.metadataNode->getParent(), impl.rootNode);
    std::vector<MenuNode*> titles;
    impl.metadataNode->findDescendantsByType(L"TitleMetaData", titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(static_cast<TitleMetaData*>(titles[0])->getLanguage(), L"en");

    // A cached value wins over the store; the language compares ignoring case.
    static_cast<TitleMetaData*>(titles[0])->setValue(L"Cached");
    // The store compares languages exactly and has no "EN" title here, so this answer can come
    // only from the cache.
    EXPECT_EQ(reader.getTitle(L"EN"), L"Cached");
    // A node without a value still counts as cached: the getter returns its empty value and does
    // not go on to the store's "Documentary".
    static_cast<MenuNode*>(impl.createNode(L"GenreMetaData", impl.metadataNode));
    EXPECT_EQ(reader.getGenre(), L"");
    // A new parse releases the tree (the sanitizer build sees any leak).
    ASSERT_TRUE(reader.parse(bytes.data(), bytes.size()));
    EXPECT_EQ(impl.metadataNode, nullptr);
    EXPECT_EQ(impl.rootNode, nullptr);
}
