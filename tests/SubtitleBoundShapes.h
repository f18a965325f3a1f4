// Files whose subtitle packets or menu indexes cost far more to check, read
// literally, than the bytes they hold: the shapes of tests/bounds_subtitle_test.cpp,
// at any size.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture/Fixture.h"

namespace shapes {

// A 54-byte packet (one data byte) whose header claims a picture of
// width x height and a second field 65535 bytes on: read as written, field 1
// runs through every one of its lines on nibbles of zero.
inline fx::ByteVec claimingPacket(uint16_t width, uint16_t height, uint32_t startMs = 0) {
    fx::SubtitlePacket p;
    p.startMs = startMs;
    p.endMs = startMs + 800;
    p.left = 44;
    p.top = 24;
    p.width = width;
    p.height = height;
    p.field1 = fx::ByteVec{0x00};
    p.field2 = fx::ByteVec{};
    p.field2Offset = 0xFFFF;
    return fx::subtitlePacket(p);
}

// A title (video, one subtitle track) whose 'movi' list ends in `count` such
// packets after its last video frame, each named once by the index; each
// shown from the time of that frame on, as the interleave test wants.
inline std::vector<uint8_t> packetsAfterTheLastFrame(uint32_t count, uint16_t width, uint16_t height) {
    fx::TitleSpec spec;
    spec.frames = 20;
    spec.subtitles = {fx::subtitleTrack()};
    fx::Title t = fx::title(spec);
    fx::setPackets(t, {});
    const fx::ByteVec packet = claimingPacket(width, height, spec.frames * 1000 / 25);
    for (uint32_t i = 0; i < count; ++i) t.movi.push_back(fx::chunk("01sb", packet).flags(fx::AVIIF_KEYFRAME));
    return fx::build(t.riff());
}

// A title whose index stands before its 'movi' list and names, after the
// list's chunks, `count` distinct packets of `packetSize` bytes (the last of
// `lastSize` bytes when given, at most packetSize), one per byte
// of a region of 0xFF bytes (every header there claims 65535 x 65535 pixels
// and a second field past its data). The list holds an empty video chunk, a
// subtitle chunk that is the region, and an empty video chunk; it declares 8
// bytes past the end of the file for each further entry of the index, so that
// its walk counts as many chunks as the index (the steps past the file keep
// the last id and size).
inline std::vector<uint8_t> distinctEntriesOverOneRegion(uint32_t count, uint32_t packetSize, uint32_t lastSize = 0) {
    fx::TitleSpec spec;
    spec.frames = 2;  // the two video chunks
    spec.subtitles = {fx::subtitleTrack()};
    fx::Title t = fx::title(spec);
    const fx::ByteVec hdrl = fx::build(t.hdrl());
    const uint32_t region = count + packetSize;
    fx::Bytes entries;
    entries.text("00dc").le32(fx::AVIIF_KEYFRAME).le32(4).le32(0);
    entries.text("01sb").le32(fx::AVIIF_KEYFRAME).le32(12).le32(region);
    entries.text("00dc").le32(0).le32(12 + 8 + region).le32(0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = i + 1 == count && lastSize ? lastSize : packetSize;
        entries.text("01sb").le32(fx::AVIIF_KEYFRAME).le32(20 + i).le32(size);
    }
    const uint32_t declared = 8 * count;  // bytes the lists claim past the file's end
    const uint32_t moviData = 4 + 8 + 8 + region + 8;
    const uint32_t riffData = static_cast<uint32_t>(4 + hdrl.size() + 8 + entries.size() + 8 + moviData);
    fx::Bytes b;
    b.text("RIFF").le32(riffData + declared).text("AVI ").append(hdrl);
    b.text("idx1").le32(static_cast<uint32_t>(entries.size())).append(entries);
    b.text("LIST").le32(moviData + declared).text("movi");
    b.text("00dc").le32(0);
    b.text("01sb").le32(region).fill(region, 0xFF);
    b.text("00dc").le32(0);
    return b.vec();
}

// A title, then a menu RIFF of `count` menu AVIs, each LIST QMNU declaring 24
// bytes (its MRIF and the MRIF's index header) and each index claiming the
// rest of the menu RIFF: over the headers of all later ones, then over a LIST
// "zzzz" whose data, from its 16th byte on (the grid of the indexes' entries),
// holds one entry of each given id.
inline std::vector<uint8_t> overlappingMenuIndexes(uint32_t count, const std::vector<const char*>& tail) {
    const uint32_t unit = 32;  // LIST QMNU, MRIF "AVI ", idx1 header
    const uint32_t region = 16 + 16 * static_cast<uint32_t>(tail.size());
    fx::Bytes b;
    b.append(fx::build(fx::title(fx::TitleSpec()).riff()));
    b.text("RIFF").le32(4 + unit * count + region).text("MENU");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t behind = unit * (count - i - 1) + region;  // behind this idx1 header
        b.text("LIST").le32(24).text("QMNU");
        b.text("MRIF").le32(4 + 8 + behind).text("AVI ");
        b.text("idx1").le32(behind);
    }
    b.text("LIST").le32(region - 8).text("zzzz").zeros(4);
    for (const char* id : tail) b.text(id).le32(0).le32(4).le32(54);
    return b.vec();
}

}  // namespace shapes
