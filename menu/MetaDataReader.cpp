/*
 * Answers metadata queries from a parsed RDF store and keeps the answers as nodes in a menu tree,
 * which serves as the cache. parse() fills the store; each getter goes through getValue(), which
 * tries the tree first, then the store, and writes what it found back into the tree. The store,
 * the two node pointers and their ownership flags live in impl_, and release() gives them up
 * together.
 */
#include "menu/MetaDataReader.h"

#include <new>
#include <type_traits>
#include <vector>

#include "menu/MetaDataReaderImpl.h"
#include "menu/RdfStore.h"

namespace {

// Every caller of a store lookup gives 256 characters, 255 for the value.
constexpr size_t VALUE_CAPACITY = 255;

using StoreLookup = unsigned (*)(const RdfStore*, const wchar_t* language, wchar_t*, size_t);

// Folds only A to Z, so "EN-us" equals "en-US" but accented letters must match exactly.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

// Title and rights carry a language text beside the value.
template <class Node>
constexpr bool HAS_LANGUAGE = std::is_same_v<Node, TitleMetaData> || std::is_same_v<Node, RightsMetaData>;

// The first cached node of class Node below the metadata node (for a value
// with a language: the first whose language matches ignoring case), or null.
template <class Node>
Node* findCached(MenuNode* metadata, MenuClassId cls, const std::wstring* language) {
    // No metadata node means nothing has been cached yet.
    if (!metadata) return nullptr;
    std::vector<MenuNode*> found;
    metadata->findDescendantsByType(menuClassName(cls), found);
    for (MenuNode* node : found) {
        // The cast is unchecked: cls must name the same class as Node, which each getter has to
        // ensure.
        Node* value = static_cast<Node*>(node);
        if constexpr (HAS_LANGUAGE<Node>) {
            // A cached title in another language is passed over, not returned as a substitute.
            if (!language || !equalsIgnoringCase(value->getLanguage(), *language)) continue;
        }
        return value;
    }
    return nullptr;
}

// A cached node wins over the store, so a value already in the tree is returned without a lookup.
template <class Node>
std::wstring getValue(MetaDataReaderImpl& impl, MenuClassId cls, StoreLookup lookup, const std::wstring* language) {
    if (Node* cached = findCached<Node>(impl.metadataNode, cls, language)) return cached->getValue();
    if (!impl.store) return std::wstring();
    // One element more than the capacity passed on, and zero-filled, so a terminator remains even
    // when all 255 characters are written.
    wchar_t value[VALUE_CAPACITY + 1] = {0};
    // A failed lookup is not cached; the next call asks the store again.
    if (lookup(impl.store, language ? language->c_str() : nullptr, value, VALUE_CAPACITY) != RDF_OK)
        return std::wstring();
    std::wstring text(value);
    // With neither node present there is nowhere to cache, and the text is simply returned.
    if (impl.rootNode || impl.metadataNode) {
        if (!impl.metadataNode) {
            impl.metadataNode = impl.createNode(menuClassName(MenuClassId::MetaData), impl.rootNode);
            // Ownership is noted only for a node created here, so release() deletes that one and
            // leaves a supplied one alone.
            impl.ownsMetadataNode = impl.metadataNode != nullptr;
        }
        Node* node = findCached<Node>(impl.metadataNode, cls, language);
        if (!node && impl.metadataNode)
            node = static_cast<Node*>(impl.createNode(menuClassName(cls), impl.metadataNode));
        if (node) {
            node->setValue(text);
            // The language is the cache key that findCached() compares later.
            if constexpr (HAS_LANGUAGE<Node>) node->setLanguage(language ? *language : std::wstring());
        }
    }
    return text;
}

}  // namespace

MetaDataReader::MetaDataReader() : impl_(new MetaDataReaderImpl()) {}

MetaDataReader::~MetaDataReader() {
    // Must come before the delete, as it works on the members of impl_.
    release();
    delete impl_;
}

void MetaDataReader::release() {
    MetaDataReaderImpl& m = *impl_;
    // Unlinks the two nodes if either is about to be deleted, so the survivor keeps no pointer to
    // a deleted one. When neither is owned, the tree stays linked and only the pointers are
    // dropped.
    if ((m.ownsMetadataNode || m.ownsRootNode) && m.metadataNode) {
        if (m.rootNode) m.rootNode->removeChild(m.metadataNode);
        m.metadataNode->setParent(nullptr);
    }
    if (m.metadataNode && m.ownsMetadataNode) delete m.metadataNode;
    if (m.rootNode && m.ownsRootNode) delete m.rootNode;
    if (m.store) rdf_store_free(m.store);
    // Cleared so that a repeated call, as from parse() and then the destructor, frees nothing
    // twice.
    m.metadataNode = nullptr;
    m.rootNode = nullptr;
    m.store = nullptr;
    m.ownsMetadataNode = false;
    m.ownsRootNode = false;
}

// Drops the node pointers along with the old store, so values are cached again only once a root or
// metadata node has been set after this call. If parsing fails, the new store is held until the
// next release().
bool MetaDataReader::parse(const uint8_t* bytes, size_t size) {
    release();
    if (rdf_store_create(&impl_->store) != RDF_OK) return false;
    return rdf_store_parse(impl_->store, bytes, size) == RDF_OK;
}

namespace {

// Adapts a lookup that takes no language to the StoreLookup signature; the language argument is
// ignored.
template <unsigned (*Lookup)(const RdfStore*, wchar_t*, size_t)>
unsigned withoutLanguage(const RdfStore* store, const wchar_t*, wchar_t* destination, size_t capacity) {
    return Lookup(store, destination, capacity);
}

}  // namespace

std::wstring MetaDataReader::getCertLevel() {
    return getValue<CertLevelMetaData>(*impl_, MenuClassId::CertLevelMetaData,
                                       withoutLanguage<rdf_get_certification_level>, nullptr);
}
std::wstring MetaDataReader::getCreatorTool() {
    return getValue<CreatorToolMetaData>(*impl_, MenuClassId::CreatorToolMetaData,
                                         withoutLanguage<rdf_get_creator_tool_name>, nullptr);
}
std::wstring MetaDataReader::getEncoderName() {
    return getValue<EncoderNameMetaData>(*impl_, MenuClassId::EncoderNameMetaData,
                                         withoutLanguage<rdf_get_encoder_person_name>, nullptr);
}
std::wstring MetaDataReader::getEncoderURI() {
    return getValue<EncoderURIMetaData>(*impl_, MenuClassId::EncoderURIMetaData,
                                        withoutLanguage<rdf_get_encoder_person_uri>, nullptr);
}
std::wstring MetaDataReader::getGenre() {
    return getValue<GenreMetaData>(*impl_, MenuClassId::GenreMetaData, withoutLanguage<rdf_get_genre>, nullptr);
}
std::wstring MetaDataReader::getPublisher() {
    return getValue<PublisherMetaData>(*impl_, MenuClassId::PublisherMetaData, withoutLanguage<rdf_get_publisher>,
                                       nullptr);
}
// rdf_get_rights already has the StoreLookup signature, so it needs no adapter.
std::wstring MetaDataReader::getRights(const std::wstring& language) {
    return getValue<RightsMetaData>(*impl_, MenuClassId::RightsMetaData, rdf_get_rights, &language);
}
// After a stored answer for "en", a call with "EN" is served from the tree, while "fr" goes to the
// store and gets its own node.
std::wstring MetaDataReader::getTitle(const std::wstring& language) {
    return getValue<TitleMetaData>(*impl_, MenuClassId::TitleMetaData, rdf_get_title, &language);
}
std::wstring MetaDataReader::getType() {
    return getValue<TypeMetaData>(*impl_, MenuClassId::TypeMetaData, withoutLanguage<rdf_get_type>, nullptr);
}
