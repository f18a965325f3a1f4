/*
 * Turns AVI header, format and index chunks into plain records, and derives from them a stream's
 * kind and a subtitle's display times. The record readers reset the caller's record and fill it
 * field by field at fixed offsets from the chunk's start; a number that cannot be read becomes 0,
 * so they report no failure. The lookups and classifiers do report it, by null or -1. No state is
 * kept between calls.
 */
#include "engine/ChunkReaders.h"

#include <cstring>
#include <vector>

#include "engine/ScanDecimals.h"
#include "engine/ZKVObject.h"

namespace {

// A short read gives 0, which a caller cannot tell from a stored zero.
uint16_t read16(ZKVObject* node, uint64_t rel) {
    unsigned char b[2] = {0, 0};
    if (node->read(node->getOffset() + rel, 2, b) != 2) return 0;
    return getLE16(b);
}

uint32_t read32(ZKVObject* node, uint64_t rel) {
    unsigned char b[4] = {0, 0, 0, 0};
    if (node->read(node->getOffset() + rel, 4, b) != 4) return 0;
    return getLE32(b);
}

}  // namespace

// Skips leading white space, takes one sign, then stops at the first non-digit: " 7" gives 7, "-5"
// gives -5, "4x" gives 4 and "x4" gives 0. The added terminator ends both loops within the array.
int twoCharNumber(const char* two) {
    char text[3] = {two[0], two[1], 0};
    int i = 0;
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    while (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}


AviMainHeader* readMainHeader(AviMainHeader* out, ZKVObject* avih) {
    *out = AviMainHeader();
    uint32_t* words[14] = {&out->dwMicroSecPerFrame, &out->dwMaxBytesPerSec, &out->dwPaddingGranularity,
                           &out->dwFlags, &out->dwTotalFrames, &out->dwInitialFrames, &out->dwStreams,
                           &out->dwSuggestedBufferSize, &out->dwWidth, &out->dwHeight, &out->dwReserved[0],
                           &out->dwReserved[1], &out->dwReserved[2], &out->dwReserved[3]};
    // Word k lies at byte 4k. Each is read on its own, so one that fails is 0 without affecting
    // the others.
    for (int k = 0; k < 14; ++k) *words[k] = read32(avih, 4u * k);
    return out;
}

// Chunk byte 0 goes to fccType, so word0 keeps its reset value and struct offsets run 4 ahead of
// the chunk offsets used here.
AviStreamHeader* readStreamHeader(AviStreamHeader* out, ZKVObject* strh) {
    *out = AviStreamHeader();
    FourCC::read(strh, 0).copyTo(out->fccType);
    FourCC::read(strh, 4).copyTo(out->fccHandler);
    out->dwFlags = read32(strh, 8);
    out->wPriority = read16(strh, 12);
    out->wLanguage = read16(strh, 14);
    out->dwInitialFrames = read32(strh, 16);
    out->dwScale = read32(strh, 20);
    out->dwRate = read32(strh, 24);
    out->dwStart = read32(strh, 28);
    out->dwLength = read32(strh, 32);
    out->dwSuggestedBufferSize = read32(strh, 36);
    out->dwQuality = read32(strh, 40);
    out->dwSampleSize = read32(strh, 44);
    // The edges are signed 16-bit values: stored 0xFFFF becomes -1.
    out->rcFrame.left = static_cast<int16_t>(read16(strh, 48));
    out->rcFrame.top = static_cast<int16_t>(read16(strh, 50));
    out->rcFrame.right = static_cast<int16_t>(read16(strh, 52));
    out->rcFrame.bottom = static_cast<int16_t>(read16(strh, 54));
    return out;
}

AviAudioFormat* readAudioFormat(AviAudioFormat* out, ZKVObject* strf) {
    *out = AviAudioFormat();
    out->wFormatTag = read16(strf, 0);
    out->nChannels = read16(strf, 2);
    out->nSamplesPerSec = read32(strf, 4);
    out->nAvgBytesPerSec = read32(strf, 8);
    out->nBlockAlign = read16(strf, 12);
    out->wBitsPerSample = read16(strf, 14);
    out->cbSize = read16(strf, 16);
    // Read into a local buffer first, so that the record gets all 22 bytes or keeps its zeros,
    // never a part.
    unsigned char extra[22] = {};
    if (strf->read(strf->getOffset() + 18, sizeof extra, extra) == static_cast<int>(sizeof extra))
        std::memcpy(out->extra, extra, sizeof extra);
    return out;
}

AviVideoFormat* readVideoFormat(AviVideoFormat* out, ZKVObject* strf) {
    *out = AviVideoFormat();
    out->biSize = read32(strf, 0);
    // Width and height are signed: a stored 0xFFFFFFF0 becomes -16.
    out->biWidth = static_cast<int32_t>(read32(strf, 4));
    out->biHeight = static_cast<int32_t>(read32(strf, 8));
    out->biPlanes = read16(strf, 12);
    out->biBitCount = read16(strf, 14);
    compressionOf(strf).copyTo(out->biCompression);
    out->biSizeImage = read32(strf, 20);
    out->biXPelsPerMeter = static_cast<int32_t>(read32(strf, 24));
    out->biYPelsPerMeter = static_cast<int32_t>(read32(strf, 28));
    out->biClrUsed = read32(strf, 32);
    out->biClrImportant = read32(strf, 36);
    return out;
}

ZKVObject* findFirstStrn(ZKVObject* node) {
    if (!node) return nullptr;
    std::vector<ZKVObject*> found;
    node->findAll(ZKV_STRN, found);
    return found.empty() ? nullptr : found.front();
}

// Null means either no index or several; callers get an index only when the choice is unambiguous.
ZKVObject* findSoleIndex(ZKVObject* riff) {
    std::vector<ZKVObject*> indexes;
    riff->findAll(ZKV_IDX1, indexes);
    return indexes.size() == 1 ? indexes.front() : nullptr;
}

FourCC streamTypeOf(ZKVObject* strh) { return FourCC::read(strh, 0); }

FourCC compressionOf(ZKVObject* strf) { return FourCC::read(strf, 16); }

// Finds the n-th entry, counted from 0, whose id is fourcc. On success position is that entry's
// file offset, count is n + 1, and the caller owns the returned record. On null, count is the
// number of matches met, so an n too large for the index yields the total.
AviIndexEntry* findIndexEntry(uint32_t n, ZKVObject* index, const char* fourcc, uint64_t& position, uint32_t& count) {
    count = 0;
    position = index->getOffset();
    // Every step reads 16 bytes that are there, so the walk ends with the index or the file.
    for (;;) {
        unsigned char raw[16];
        if (index->read(position, 16, raw) != 16) return nullptr;
        if (FourCC::ofBytes(raw).is(fourcc)) {
            if (count == n) {
                ++count;
                AviIndexEntry* entry = new AviIndexEntry();
                std::memcpy(entry->ckid, raw, 4);
                entry->dwFlags = getLE32(raw + 4);
                entry->dwChunkOffset = getLE32(raw + 8);
                entry->dwChunkLength = getLE32(raw + 12);
                return entry;
            }
            ++count;
        }
        position += 16;
        if (position - index->getOffset() >= index->getSize()) return nullptr;
    }
}

// Here n counts entries of every id, unlike the n of findIndexEntry, which counts matches only.
// The entry's chunk offset is resolved against the first 'movi' under the index's parent.
int readSubtitleTimeCode(ZKVObject* index, uint32_t n, double& start, double& end) {
    ZKVObject* parent = index->getParent();
    if (!parent) return -1;
    std::vector<ZKVObject*> movis;
    parent->findAll(ZKV_MOVI, movis);
    if (movis.empty()) return -1;
    // Computed in 64 bits so that a large n cannot wrap past the size test; n = 2 needs an index
    // of at least 48 bytes.
    uint64_t entryEnd = 16ull * n + 16;
    if (entryEnd > index->getSize()) return -1;
    unsigned char raw[4] = {0, 0, 0, 0};
    uint32_t chunkOffset = 0;
    if (index->read(index->getOffset() + 16ull * n + 8, 4, raw) == 4) chunkOffset = getLE32(raw);
    return readSubtitleTimeCodeAt(movis.front(), chunkOffset, start, end);
}

// Skips the 8 bytes of chunk id and size, then reads the 27 characters of a text such as
// [00:00:01.000-00:00:02.500]. The 28th byte stays 0 as terminator. An unreadable text leaves both
// times 0, and the result is still 0.
int readSubtitleTimeCodeAt(ZKVObject* movi, uint32_t chunkOffset, double& start, double& end) {
    char text[28] = {};
    if (movi->read(movi->getOffset() + chunkOffset + 8, 27, text) != 27) std::memset(text, 0, sizeof text);
    // Fields that do not match stay 0; the sum wraps at 32 bits.
    int32_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    scanDecimals(text, "[%d:%d:%d.%d-%d:%d:%d.%d]", v, 8);
    // Unsigned arithmetic makes the wrap well defined. For 01:02:03.004 the steps give 62 minutes,
    // 3723 seconds and 3723004 ms, returned as 3723.004 seconds.
    auto millis = [](const int32_t* s) {
        const uint32_t t[4] = {uint32_t(s[0]), uint32_t(s[1]), uint32_t(s[2]), uint32_t(s[3])};
        return ((t[0] * 60u + t[1]) * 60u + t[2]) * 1000u + t[3];
    };
    start = static_cast<double>(millis(v)) * 0.001;
    end = static_cast<double>(millis(v + 4)) * 0.001;
    return 0;
}

// Subtitle streams are also typed "vids", so only the compression in strf tells them from video.
// An unknown type gives STREAM_NONE and leaves error untouched; only a null node gives -1.
int streamKindOf(ZKVObject* strh, ZKVObject* strf, std::wstring& error) {
    if (!strh || !strf) {
        error = L"NULL pointer";
        return -1;
    }
    FourCC type = streamTypeOf(strh);
    if (type.is("vids")) return compressionOf(strf).is("QZSB") ? STREAM_SUBTITLE : STREAM_VIDEO;
    if (type.is("auds")) return STREAM_AUDIO;
    return STREAM_NONE;
}

// The n-th strh is paired with the n-th strf in the order findAll lists them, so n must exist in
// both lists.
int streamKindAt(ZKVObject* node, int n, std::wstring& error) {
    std::vector<ZKVObject*> headers, formats;
    node->findAll(ZKV_STRH, headers);
    if (headers.empty()) {
        error = L"Zero stream headers.";
        return -1;
    }
    node->findAll(ZKV_STRF, formats);
    if (formats.empty()) {
        error = L"Zero format headers.";
        return -1;
    }
    // The negative test comes first, because the cast would turn -1 into a huge index.
    if (n < 0 || static_cast<size_t>(n) >= headers.size() || static_cast<size_t>(n) >= formats.size()) {
        error = L"Track Id does not exist";
        return -1;
    }
    return streamKindOf(headers[n], formats[n], error);
}

bool isMp3BlockAlign(const AviAudioFormat& format) { return format.nBlockAlign == 1152 || format.nBlockAlign == 576; }

// The lowest byte becomes the first character, as in the file: 0x30355A51 gives "QZ50".
void fourccToText(uint32_t value, char out[5]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out[4] = 0;
}

// A negative length means up to the terminator; 0 or a null text returns -1 and leaves out
// unchanged. The result counts the input characters plus one, even where out is cut at an earlier
// zero: "ab" followed by two zero bytes, with length 4, returns 5 and sets out to "ab".
int ansiToWString(const char* text, std::wstring& out, int length) {
    if (length == 0 || !text) return -1;
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // Latin-1 stands in for the ANSI code page: each byte is the character of
    // its value. The terminator is converted too and counted in the result.
    std::wstring converted;
    converted.reserve(n + 1);
    // Without the unsigned step, a byte such as 0xE9 could be sign-extended into a different
    // character.
    for (size_t i = 0; i < n; ++i) converted.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    int produced = static_cast<int>(n) + 1;
    size_t nul = converted.find(L'\0');
    out = nul == std::wstring::npos ? converted : converted.substr(0, nul);
    return produced;
}
