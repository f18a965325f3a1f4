/*
 * Keeps the fixed table that pairs 16-bit identifiers with a display label and a full URI, and
 * searches it by identifier. Nothing is built at run time: the rows are constant string literals,
 * so a returned label stays valid for the whole program and must not be freed.
 */
#include "menu/MetaDataPackets.h"

// The two namespaces of the vocabulary.
#define METADATA "http://ns.zyph.example/2006/03/metadata#"
// Joined to the next literal by the compiler, so DATATYPE "utf8" becomes a single string ending in
// "#utf8".
#define DATATYPE "http://ns.zyph.example/2006/03/datatype#"

// The size comes from the header and must match the rows: one row too many fails to compile, while
// one too few leaves a zero-filled row with a null label and identifier 0. Identifiers 0xF000 to
// 0xF00B are also the cases by which appendValue() formats a value, so both places must agree.
const MetaDataVocabularyEntry MetaDataVocabulary[METADATA_VOCABULARY_SIZE] = {
    {"Name", METADATA "name", 0x0000},
    {"Description", METADATA "description", 0x0001},
    {"Language Tag", METADATA "languageTag", 0x0002},
    {"Country Tag", METADATA "countryTag", 0x0003},
    {"Version", METADATA "version", 0x0004},
    {"Website URI", METADATA "websiteURI", 0x0005},
    {"Zyph File Structure", METADATA "zyphFileStructure", 0x1000},
    {"File Size", METADATA "fileSize", 0x1001},
    {"RIFF", METADATA "riff", 0x1002},
    {"RIFF Identifier", METADATA "riffIdentifier", 0x1003},
    {"RIFF Stream", METADATA "stream", 0x1004},
    {"RIFF Stream Identifier", METADATA "streamIdentifier", 0x1005},
    {"Zyph Profile", METADATA "zyphProfile", 0x1006},
    {"Runtime", METADATA "runtime", 0x1007},
    {"Codec", METADATA "codec", 0x1008},
    {"Codec Format", METADATA "codecFormat", 0x1009},
    {"Rate", METADATA "rate", 0x100A},
    {"Scale", METADATA "scale", 0x100B},
    {"Bitrate", METADATA "bitrate", 0x100C},
    {"Audio Channels", METADATA "audioChannels", 0x100D},
    {"Sampling Frequency", METADATA "samplingFrequency", 0x100E},
    {"PAR Width", METADATA "parWidth", 0x100F},
    {"PAR Height", METADATA "parHeight", 0x1010},
    {"DAR Width", METADATA "darWidth", 0x1011},
    {"DAR Height", METADATA "darHeight", 0x1012},
    {"Zyph File Content", METADATA "zyphFileContent", 0x2000},
    {"Preview", METADATA "preview", 0x2001},
    {"Image", METADATA "image", 0x2002},
    {"Interactive", METADATA "interactive", 0x2003},
    {"Title", METADATA "title", 0x2004},
    {"Genre", METADATA "genre", 0x2005},
    {"Tagline", METADATA "tagline", 0x2006},
    {"UTF-8", DATATYPE "utf8", 0xF000},
    {"ASCII", DATATYPE "ascii", 0xF001},
    {"8-bit Unsigned Integer", DATATYPE "uint8", 0xF002},
    {"8-bit Signed Integer", DATATYPE "sint8", 0xF003},
    {"16-bit Unsigned Integer", DATATYPE "uint16", 0xF004},
    {"16-bit Signed Integer", DATATYPE "sint16", 0xF005},
    {"32-bit Unsigned Integer", DATATYPE "uint32", 0xF006},
    {"32-bit Signed Integer", DATATYPE "sint32", 0xF007},
    {"64-bit Unsigned Integer", DATATYPE "uint64", 0xF008},
    {"64-bit Signed Integer", DATATYPE "sint64", 0xF009},
    {"32-bit Floating Point Number", DATATYPE "float32", 0xF00A},
    {"64-bit Floating Point Number", DATATYPE "float64", 0xF00B},
    {"JFIF", DATATYPE "jfif", 0xF00C},
};

#undef METADATA
#undef DATATYPE

// Scans from the top and stops at the first match, so a duplicate identifier further down would
// never be found. 0x100A gives "Rate".
const char* lookupVocabulary(uint16_t identifier) {
    for (const MetaDataVocabularyEntry& row : MetaDataVocabulary)
        if (row.identifier == identifier) return row.label;
    // An identifier such as 0x1013 matches no row; printGraphNode() then prints its own label
    // instead.
    return nullptr;
}
