// A few bytes of RIFF for the report and host tests: nested items written as
// in the file (4-byte id, little-endian size, data; RIFF and LIST data start
// with their form or list type), plus the header records those tests need.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>

namespace mini {

using Bytes = std::string;

inline Bytes le32(uint32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
inline Bytes le16(uint16_t v) { return le32(v).substr(0, 2); }
inline Bytes zeros(size_t n) { return Bytes(n, '\0'); }

// id (4 bytes), size, data.
inline Bytes chunk(const Bytes& id, const Bytes& data) { return id.substr(0, 4) + le32(static_cast<uint32_t>(data.size())) + data; }

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out += p;
    return out;
}

inline Bytes list(const Bytes& type, std::initializer_list<Bytes> children) { return chunk("LIST", type + join(children)); }
inline Bytes riff(const Bytes& form, std::initializer_list<Bytes> children) { return chunk("RIFF", form + join(children)); }

// avih: 14 words; total frames is word 4, width and height words 8 and 9.
inline Bytes avih(uint32_t totalFrames, uint32_t width, uint32_t height) {
    return chunk("avih", join({le32(40000), zeros(12), le32(totalFrames), zeros(12), le32(width), le32(height), zeros(16)}));
}

// strh: fccType, fccHandler, flags, priority, language, initial frames, scale, rate, ... (56 bytes).
inline Bytes strh(const Bytes& type, uint32_t scale, uint32_t rate) {
    return chunk("strh", join({type, zeros(4), zeros(12), le32(scale), le32(rate), zeros(28)}));
}

// strf of a video stream: a 40-byte bitmap info header.
inline Bytes strfVideo(const Bytes& compression, int32_t width, int32_t height) {
    return chunk("strf", join({le32(40), le32(static_cast<uint32_t>(width)), le32(static_cast<uint32_t>(height)), le16(1),
                               le16(24), compression, zeros(20)}));
}

// strf of an audio stream: an 18-byte wave format header.
inline Bytes strfAudio(uint16_t tag, uint32_t samplesPerSec, uint32_t avgBytesPerSec) {
    return chunk("strf", join({le16(tag), le16(2), le32(samplesPerSec), le32(avgBytesPerSec), le16(1152), le16(0), le16(0)}));
}

inline Bytes videoStream(const Bytes& compression, uint32_t scale, uint32_t rate, int32_t w, int32_t h) {
    return list("strl", {strh("vids", scale, rate), strfVideo(compression, w, h)});
}
inline Bytes audioStream(uint16_t tag, uint32_t samplesPerSec, uint32_t avgBytesPerSec) {
    return list("strl", {strh("auds", 1, samplesPerSec), strfAudio(tag, samplesPerSec, avgBytesPerSec)});
}

// A title: hdrl (avih, streams), an empty movi list and an empty index.
inline Bytes title(uint32_t totalFrames, std::initializer_list<Bytes> streams) {
    return riff("AVI ", {chunk("LIST", "hdrl" + avih(totalFrames, 640, 480) + join(streams)), list("movi", {}),
                         chunk("idx1", "")});
}

// The usual small title: XVID 640x480 at 25 fps, 250 frames, one MP3 track.
inline Bytes plainTitle() {
    return title(250, {videoStream("XVID", 1, 25, 640, 480), audioStream(0x55, 44100, 16000)});
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mini
