// Readers of the AVI header chunks and helpers for stream chunk ids.
#pragma once

#include <cstdint>
#include <string>

#include "engine/AviRecords.h"
#include "engine/ByteOrder.h"
#include "engine/FourCC.h"

class ZKVObject;

// Stream kinds.
enum StreamKind { STREAM_NONE = -1, STREAM_VIDEO = 1, STREAM_AUDIO = 2, STREAM_SUBTITLE = 3 };

// Each reader zero-fills the record, then reads it field by field through the
// node at the node's offset; a field whose bytes are not in the file stays 0.
AviMainHeader* readMainHeader(AviMainHeader* out, ZKVObject* avih);
AviStreamHeader* readStreamHeader(AviStreamHeader* out, ZKVObject* strh);
AviAudioFormat* readAudioFormat(AviAudioFormat* out, ZKVObject* strf);
AviVideoFormat* readVideoFormat(AviVideoFormat* out, ZKVObject* strf);

// The first "strn" node of the subtree in pre-order, or null.
ZKVObject* findFirstStrn(ZKVObject* node);
// The index chunk (idx1 or 1idx) of a RIFF that holds exactly one; null when
// it holds none or several.
ZKVObject* findSoleIndex(ZKVObject* riff);

// The stream type of a stream header (fccType, strh bytes 0-3: "vids", "auds").
FourCC streamTypeOf(ZKVObject* strh);
// The compression code of a video or subtitle stream format (strf bytes 16-19).
FourCC compressionOf(ZKVObject* strf);

// A new copy of the n-th index entry (from 0) whose id equals fourcc exactly,
// or null; position is left at that entry, count at the number of matches seen.
AviIndexEntry* findIndexEntry(uint32_t n, ZKVObject* index, const char* fourcc, uint64_t& position, uint32_t& count);

// Start and end time, in seconds, of the subtitle chunk of index entry n.
int readSubtitleTimeCode(ZKVObject* index, uint32_t n, double& start, double& end);
// The time code of the chunk at chunkOffset (an index entry's offset, relative
// to the movi list's type): the last steps of readSubtitleTimeCode, for a
// caller that has read the entry and found the 'movi' list already.
int readSubtitleTimeCodeAt(ZKVObject* movi, uint32_t chunkOffset, double& start, double& end);

int streamKindAt(ZKVObject* node, int n, std::wstring& error);
int streamKindOf(ZKVObject* strh, ZKVObject* strf, std::wstring& error);

// Whether one of the two-letter types of stream chunk ids ("wb", "dc", "sb",
// "dd", exactly) stands at id[at], id[at + 1].
inline bool isStreamTypeAt(const char* id, int at) {
    const char a = id[at], b = id[at + 1];
    return (a == 'w' && b == 'b') || (a == 'd' && (b == 'c' || b == 'd')) || (a == 's' && b == 'b');
}
inline bool isStreamChunkId(const char* id) { return isStreamTypeAt(id, 2) || isStreamTypeAt(id, 0); }
inline bool chunkIdHasType(const char* id, const char* type) {
    return (id[2] == type[0] && id[3] == type[1]) || (id[0] == type[0] && id[1] == type[1]);
}
// Decimal conversion of two characters: optional white space and sign, then
// digits up to the first other character; 0 without a digit.
int twoCharNumber(const char* two);
// The stream number of a chunk id: its two characters behind a leading
// stream type, else its first two; two digits (the common case) inline.
inline int trackOfChunkId(const char* id) {
    const char* two = isStreamTypeAt(id, 0) ? id + 2 : id;
    if (two[0] >= '0' && two[0] <= '9' && two[1] >= '0' && two[1] <= '9') return (two[0] - '0') * 10 + (two[1] - '0');
    return twoCharNumber(two);
}
bool isMp3BlockAlign(const AviAudioFormat& format);

void fourccToText(uint32_t value, char out[5]);
// Narrow text in the ANSI code page (Latin-1 here) to wide text; see the .cpp.
int ansiToWString(const char* text, std::wstring& out, int length);
