// The fixed records that the chunk readers fill from AVI header chunks.
// All values in the file are little-endian.
#pragma once

#include <cstdint>

// "avih": the chunk's first 56 bytes as 14 words.
struct AviMainHeader {
    uint32_t dwMicroSecPerFrame = 0;
    uint32_t dwMaxBytesPerSec = 0;
    uint32_t dwPaddingGranularity = 0;
    uint32_t dwFlags = 0;
    uint32_t dwTotalFrames = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwStreams = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwReserved[4] = {0, 0, 0, 0};
};

struct AviRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// "strh": word 0 is not part of the chunk; the rest are the chunk's bytes 0-55.
struct AviStreamHeader {
    uint32_t word0 = 0;
    char fccType[4] = {0, 0, 0, 0};
    char fccHandler[4] = {0, 0, 0, 0};
    uint32_t dwFlags = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    AviRect rcFrame;
};

// "strf" of an audio stream: the wave format header and the 22 bytes behind it.
struct AviAudioFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    uint8_t extra[22] = {};
};

// "strf" of a video or subtitle stream: the bitmap info header.
struct AviVideoFormat {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    char biCompression[4] = {0, 0, 0, 0};
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// One 16-byte entry of an "idx1" chunk; the offset is relative to the
// position of the title's "movi" list type.
struct AviIndexEntry {
    char ckid[4] = {0, 0, 0, 0};
    uint32_t dwFlags = 0;
    uint32_t dwChunkOffset = 0;
    uint32_t dwChunkLength = 0;
};

// Sizes of the records in the file.
constexpr uint32_t AVI_MAIN_HEADER_BYTES = 56;
constexpr uint32_t AVI_STREAM_HEADER_BYTES = 56;
constexpr uint32_t AVI_AUDIO_FORMAT_BYTES = 40;
constexpr uint32_t AVI_VIDEO_FORMAT_BYTES = 40;
constexpr uint32_t AVI_INDEX_ENTRY_BYTES = 16;
