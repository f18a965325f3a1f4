// Feeds arbitrary bytes to the RDF store of version-1.0 metadata, as the
// payload of an MTDA chunk: the parse and every lookup must stay inside the
// payload and the store's tables, and release everything.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/MetaDataReader.h"
#include "menu/RdfStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> payload(data, data + size);
    MetaDataReader reader;
    (void)reader.parse(payload.data(), payload.size());
    for (const wchar_t* language : {L"en", L"x-default", L""}) {
        (void)reader.getTitle(language);
        (void)reader.getRights(language);
    }
    (void)reader.getCertLevel();
    (void)reader.getCreatorTool();
    (void)reader.getEncoderName();
    (void)reader.getEncoderURI();
    (void)reader.getGenre();
    (void)reader.getPublisher();
    (void)reader.getType();

    // The conversion on its own, into a destination of every small capacity.
    wchar_t units[8];
    for (size_t capacity = 0; capacity <= 8; ++capacity) (void)utf8ToUtf16Copy(payload.data(), payload.size(), units, capacity);
    return 0;
}
