// The version-1.0 metadata reader: the payload of an MTDA chunk read into an
// RdfStore, and the nine metadata values the metadata test reports. Each
// getter answers from the reader's cache tree when one exists, else from the
// store; a value that is not there is an empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MetaDataReaderImpl;

class MetaDataReader {
public:
    MetaDataReader();
    virtual ~MetaDataReader();
    MetaDataReader(const MetaDataReader&) = delete;
    MetaDataReader& operator=(const MetaDataReader&) = delete;

    // Drops the previous store and cache, then reads the payload into a new
    // store; false when the store cannot be made or the payload is malformed.
    bool parse(const uint8_t* bytes, size_t size);

    std::wstring getCertLevel();
    std::wstring getCreatorTool();
    std::wstring getEncoderName();
    std::wstring getEncoderURI();
    std::wstring getGenre();
    std::wstring getPublisher();
    std::wstring getRights(const std::wstring& language);
    std::wstring getTitle(const std::wstring& language);
    std::wstring getType();

    // The implementation object (its cache tree and store).
    MetaDataReaderImpl* impl() const { return impl_; }

private:
    void release();

    MetaDataReaderImpl* impl_;
};
