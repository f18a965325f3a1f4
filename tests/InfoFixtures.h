// Streams and header-only titles for the tests of the file-information tree
// and of the report and query operations, built with the fixture writer:
// each stream states just the facts the information tree keeps.
#pragma once

#include <string>
#include <vector>

#include "fixture/Fixture.h"

namespace info {

// A video stream: compression code, frame size, scale and rate of its strh.
inline fx::Stream videoStream(const std::string& code, int32_t width, int32_t height, uint32_t scale = 1,
                              uint32_t rate = 25) {
    fx::Stream s = fx::xvidVideo();
    fx::setFourcc(s.video.biCompression, fx::FourCC(code));
    s.video.biWidth = width;
    s.video.biHeight = height;
    s.header.dwScale = scale;
    s.header.dwRate = rate;
    return s;
}

// An audio stream: format tag, samples and bytes per second of its strf.
inline fx::Stream audioStream(uint16_t tag, uint32_t samplesPerSec, uint32_t bytesPerSec) {
    fx::Stream s = fx::mp3Audio();
    s.audio.wFormatTag = tag;
    s.audio.nSamplesPerSec = samplesPerSec;
    s.audio.nAvgBytesPerSec = bytesPerSec;
    return s;
}

// LIST hdrl: an avih with the total frames and frame size, one strl per stream.
inline fx::Item headerList(uint32_t totalFrames, const std::vector<fx::Stream>& streams, uint32_t width = 640,
                           uint32_t height = 480) {
    std::vector<fx::Item> items{fx::avih([&](AviMainHeader& h) {
        h.dwTotalFrames = totalFrames;
        h.dwStreams = static_cast<uint32_t>(streams.size());
        h.dwWidth = width;
        h.dwHeight = height;
    })};
    for (const fx::Stream& s : streams) items.push_back(fx::strl(s));
    return fx::list("hdrl", std::move(items));
}

// A title of header chunks: the header list, an empty 'movi' list, an empty index.
inline fx::Item headerTitle(uint32_t totalFrames, const std::vector<fx::Stream>& streams) {
    return fx::riff("AVI ", {headerList(totalFrames, streams), fx::list("movi", {}), fx::idx1()});
}

// The usual small title: XVID 640x480 at 25 fps, 250 frames, one MP3 track
// of 44100 samples and 16000 bytes per second.
inline fx::Item plainTitle() {
    return headerTitle(250, {videoStream("XVID", 640, 480), audioStream(fx::WAVE_FORMAT_MPEGLAYER3, 44100, 16000)});
}

}  // namespace info
