// The subtitle packet path on one input packet: the header and the decoder on
// their own (the run facts the frame checks use must agree with the decoded
// bitmap), then the packet as the subtitle chunk of a title and as the
// overlay chunk of a menu AVI, through the title subtitle, menu overlay and
// interleave tests.
// The harness first: its own nodesOf must be the only one its inline
// functions see.
#include "fuzz/CheckHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "checks/InterleaveTest.h"
#include "checks/SubtitlePacket.h"
#include "checks/SubtitleTests.h"

namespace {

// Pictures up to this many pixels are also decoded into a bitmap and compared.
constexpr uint64_t COMPARED_PIXELS = 1u << 16;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_subtitle: %s\n", what);
    std::abort();
}

void checkDecoder(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packet(data, data + size);
    if (packet.size() < SUBTITLE_HEADER_BYTES) packet.resize(SUBTITLE_HEADER_BYTES, 0);
    std::unique_ptr<SubtitleHeader> h(unpackSubtitleHeader(packet.data()));
    if (!h) return;
    const int64_t length = static_cast<int64_t>(size) - SUBTITLE_HEADER_BYTES;
    SubtitlePictureFacts facts = examineSubtitlePicture(*h, length);
    if (uint64_t{h->width} * h->height > COMPARED_PIXELS) return;
    uint64_t bytes = 0;
    bool overrun = false;
    std::unique_ptr<uint8_t[]> bitmap(decodeSubtitleBitmap(h.get(), length, bytes, overrun));
    if (!bitmap) fail("no bitmap for a small picture");
    auto pixel = [&](uint64_t p) { return (p & 1) ? bitmap[p / 2] & 15 : bitmap[p / 2] >> 4; };
    bool visible = false, border = false;
    for (uint64_t i = 0; i < bytes; ++i) visible = visible || bitmap[i] != 0;
    const uint32_t w = h->width;
    if (w >= 2)
        for (uint64_t row = 0; row < h->height; ++row)
            for (uint32_t col : {0u, 1u, w - 2, w - 1}) border = border || pixel(row * w + col) != 0;
    for (uint64_t p = 0; p < uint64_t{w} * h->height; ++p)
        if (pixel(p) > 3) fail("a pixel outside colours 0-3");
    if (overrun != facts.overrun) fail("overrun differs");
    if (visible != facts.visiblePixels) fail("visible pixels differ");
    if (border != facts.borderUsed) fail("border differs");
}

// A little-endian RIFF writer for the two wrappers.
struct Out {
    std::vector<uint8_t> b;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void code(const char* c) { b.insert(b.end(), c, c + 4); }
    // Opens a chunk (id, size to patch, optional type); returns where its size goes.
    size_t open(const char* id, const char* type = nullptr) {
        code(id);
        size_t at = b.size();
        u32(0);
        if (type) code(type);
        return at;
    }
    void close(size_t at) {
        uint32_t size = static_cast<uint32_t>(b.size() - at - 4);
        std::memcpy(&b[at], &size, 4);
    }
};

void streamList(Out& o, const char* handler, const char* compression, uint16_t bits) {
    size_t strl = o.open("LIST", "strl");
    size_t strh = o.open("strh");
    o.code("vids");
    o.code(handler);
    for (int i = 0; i < 3; ++i) o.u32(0);  // flags, priority and language, initial frames
    o.u32(1);                              // scale
    o.u32(25);                             // rate
    for (int i = 0; i < 6; ++i) o.u32(0);
    for (int i = 0; i < 2; ++i) o.u32(0);  // frame rectangle
    o.close(strh);
    size_t strf = o.open("strf");
    o.u32(40);
    o.u32(640);
    o.u32(480);
    o.u16(1);
    o.u16(bits);
    o.code(compression);
    for (int i = 0; i < 5; ++i) o.u32(0);
    o.close(strf);
    o.close(strl);
}

// The parts of an AVI: a video stream, a subtitle or overlay stream, a 'movi'
// list of a video chunk and the packet, and its index.
void aviParts(Out& o, const uint8_t* data, size_t size, const char* subtitleId) {
    size_t hdrl = o.open("LIST", "hdrl");
    size_t avih = o.open("avih");
    for (int i = 0; i < 14; ++i) o.u32(0);
    o.close(avih);
    streamList(o, "zyph", "QZ50", 24);
    streamList(o, "zyph", "QZSB", 4);
    o.close(hdrl);
    size_t movi = o.open("LIST", "movi");
    const size_t moviType = movi + 4;
    const uint32_t videoAt = static_cast<uint32_t>(o.b.size() - moviType);
    size_t video = o.open("00dc");
    o.close(video);
    const uint32_t packetAt = static_cast<uint32_t>(o.b.size() - moviType);
    size_t sub = o.open(subtitleId);
    o.b.insert(o.b.end(), data, data + size);
    o.close(sub);
    if (size & 1) o.b.push_back(0);
    o.close(movi);
    size_t idx = o.open("idx1");
    o.code("00dc");
    o.u32(0x10);
    o.u32(videoAt);
    o.u32(0);
    o.code(subtitleId);
    o.u32(0x10);
    o.u32(packetAt);
    o.u32(static_cast<uint32_t>(size));
    o.close(idx);
}

std::vector<uint8_t> wrapped(const uint8_t* data, size_t size) {
    Out o;
    size_t title = o.open("RIFF", "AVI ");
    aviParts(o, data, size, "01sb");
    o.close(title);
    size_t menu = o.open("RIFF", "MENU");
    size_t qmnu = o.open("LIST", "QMNU");
    size_t mrif = o.open("MRIF", "AVI ");
    aviParts(o, data, size, "sb01");
    o.close(mrif);
    o.close(qmnu);
    o.close(menu);
    return o.b;
}

template <class Test>
void runTest(ZKVObject* root) {
    Test test;
    test.setName(L"fuzz");
    test.setSeverity(1000);
    test.setProfile(PROFILE_HOME_THEATER);
    std::vector<ZKVError*> results;
    test.runTest(root, results);
    for (ZKVError* e : results) delete e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecoder(data, size);
    static zkvharness::MemFile file;
    if (!file.assign(wrapped(data, size))) std::abort();
    std::unique_ptr<ZKVFileObject, ZKVObjectDeleter> root(openZKVFile(file.path()));
    if (!root) std::abort();
    if (root->parse() < 0) fail("the wrapper does not parse");
    runTest<TitleSubTest>(root.get());
    runTest<MenuOverlayTest>(root.get());
    runTest<InterleaveTest>(root.get());
    return 0;
}
