// The fixture writer's bytes checked against the file format by reading them
// back raw (no engine code involved).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "TestPaths.h"
#include "fixture/Fixture.h"

using fx::ByteVec;
using fx::getFourcc;
using fx::getLe16;
using fx::getLe32;

namespace {

// One item header as stored. The size is the raw field and is not checked against the end of the
// data; the item's data starts at pos + 8.
struct RawChunk {
    std::string id;
    uint64_t pos = 0;   // position of the id
    uint32_t size = 0;  // size field
};

// The items between start and end, stepping over a pad byte after odd sizes
// when asked to (as the 'movi' walks do).
std::vector<RawChunk> walk(const ByteVec& b, uint64_t start, uint64_t end, bool skipPad) {
    std::vector<RawChunk> r;
    // Stops when fewer than the eight bytes of an id and size are left, so a short tail is not
    // read as a header.
    for (uint64_t p = start; p + 8 <= end;) {
        RawChunk c{getFourcc(b, p), p, getLe32(b, p + 4)};
        r.push_back(c);
        // The size is widened to 64 bits before the sum, so a field such as 0xFFFFFFFF ends the
        // walk instead of wrapping round to an earlier position. With skipPad, a 3-byte chunk at
        // 24 leads to 24 + 8 + 3 + 1 = 36.
        p += 8 + uint64_t{c.size} + (skipPad ? (c.size & 1) : 0);
    }
    return r;
}

// The children of the container whose id is at pos (behind its form or list type).
std::vector<RawChunk> children(const ByteVec& b, uint64_t pos, bool skipPad = false) {
    // The size field counts from the type code, so the end is pos + 8 + size, while the first
    // child lies behind id, size and type at pos + 12. A RIFF at 0 with size 37 has its children
    // between 12 and 45.
    return walk(b, pos + 12, pos + 8 + getLe32(b, pos + 4), skipPad);
}

// Finds the item with this id and expects there to be one. A duplicate fails the test but the
// search goes on and returns the last match. The reference points into the list passed in, so with
// a temporary list the caller has to read the field within the same expression.
const RawChunk& only(const std::vector<RawChunk>& list, const std::string& id) {
    const RawChunk* f = nullptr;
    for (const RawChunk& c : list)
        if (c.id == id) {
            EXPECT_EQ(f, nullptr) << "two " << id;
            f = &c;
        }
    // A gtest ASSERT needs a function returning void, so a missing item is reported by an
    // exception, which fails the running test.
    if (!f) throw std::runtime_error("no " + id);
    return *f;
}

// Takes ints so that character literals and numbers can be mixed in one list; the cast keeps the
// low eight bits of each.
ByteVec bytesOf(std::initializer_list<int> v) {
    ByteVec r;
    for (int x : v) r.push_back(static_cast<uint8_t>(x));
    return r;
}

}  // namespace

TEST(FixtureBytes, LittleEndianFieldsAndCodes) {
    fx::Bytes b;
    // The code "ab\0d" must keep its NUL in the third place rather than end there. The true after
    // "hi" asks for a terminating NUL, and the UTF-16 character comes out low byte first, as E9
    // 00.
    b.u8(0xAB).le16(0x1234).le32(0x89ABCDEF).le64(0x0102030405060708ull).fourcc("ab\0d").text("hi", true).utf16le(u"\u00e9");
    EXPECT_EQ(b.vec(), bytesOf({0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1, 'a', 'b', 0, 'd', 'h',
                                'i', 0, 0xE9, 0x00}));
    EXPECT_EQ(fx::FourCC("00dc").swapHalves().str(), "dc00");
    EXPECT_EQ(fx::FourCC("idx1").reversed().str(), "1xdi");
    // The lowest byte is the first character: 0x76 is 'v', 0x69 'i', 0x64 'd' and 0x73 's'.
    EXPECT_EQ(fx::FourCC::fromValue(0x73646976).str(), "vids");
    // A code of three characters is refused, not filled up to four.
    EXPECT_THROW(fx::FourCC(std::string("abc")), std::invalid_argument);
}

// A small file written out by hand from the RIFF rules: sizes count the data
// (form/list type included), children follow the type, no pad after the odd
// JUNK at RIFF level.
TEST(FixtureWriter, NestedItemsMatchHandWrittenBytes) {
    // Labels write no bytes; they name items so that their positions can be looked up in the
    // image. The raw item has no header and stands behind the RIFF, outside its size.
    fx::Image img = fx::assemble({
        fx::riff("AVI ", {
                             fx::list("hdrl", {fx::chunk("abcd", {1, 2}).label("c")}).label("hdrl"),
                             fx::chunk("JUNK", {9, 9, 9}).label("junk"),
                         }).label("riff"),
        fx::raw({0xEE}),
    });
    ByteVec want = bytesOf({'R', 'I', 'F', 'F', 37, 0, 0, 0, 'A', 'V', 'I', ' ',           // 4 + 22 + 11
                            'L', 'I', 'S', 'T', 14, 0, 0, 0, 'h', 'd', 'r', 'l',           // 4 + 10
                            'a', 'b', 'c', 'd', 2, 0, 0, 0, 1, 2,                          //
                            'J', 'U', 'N', 'K', 3, 0, 0, 0, 9, 9, 9,                       // no pad byte
                            0xEE});
    EXPECT_EQ(img.bytes, want);

    const fx::Placement& hdrl = img.at("hdrl");
    // The RIFF takes 12 bytes for id, size and form type, so its first child starts at 12. A
    // list's data position is that of its type, 12 + 8 = 20.
    EXPECT_EQ(hdrl.idPos, 12u);
    EXPECT_EQ(hdrl.dataPos, 20u);  // its list type
    EXPECT_EQ(hdrl.dataSize, 14u);
    // 20 + 4 for the list type + 8 for the chunk's own header = 32. Two data bytes later, at 34,
    // the JUNK id follows directly.
    EXPECT_EQ(img.at("c").dataPos, 32u);
    EXPECT_EQ(img.at("junk").idPos, 34u);
    // 34 + 8 + 3 = 45, which is also where the RIFF ends, since nothing follows JUNK inside it.
    EXPECT_EQ(img.at("junk").endPos, 45u);
    EXPECT_FALSE(img.at("junk").padded);
    EXPECT_EQ(img.at("riff").endPos, 45u);
    // Looking up an unknown label throws, so a mistyped label cannot pass for position 0.
    EXPECT_THROW(img.at("nothing"), std::out_of_range);
}

// Where a pad byte follows an odd-sized item, judged by where the next item's id lands.
TEST(FixtureWriter, PadBytesFollowTheReadersRules) {
    struct Case {
        const char* what;
        fx::Item item;
        bool padded;
    };
    // Puts the item under test into a list of the given type, followed by a chunk "next". The
    // position of that second id shows whether a pad byte was written.
    auto inList = [](const fx::FourCC& type, fx::Item it) { return fx::list(type, {std::move(it).label("x"), fx::chunk("next")}); };
    std::vector<Case> cases;
    cases.push_back({"odd chunk in hdrl", inList("hdrl", fx::chunk("strn", {1, 2, 3})), false});
    cases.push_back({"odd chunk in movi", inList("movi", fx::chunk("00dc", {1, 2, 3})), true});
    // pad(false) suppresses the byte that movi would add by default.
    cases.push_back({"odd chunk in movi, pad off", inList("movi", fx::chunk("00dc", {1, 2, 3}).pad(false)), false});
    // The inner list has 4 + 8 + 1 = 13 bytes of data, so it is odd as a whole. The padding
    // depends on the direct parent: 01wb inside "rec " gets no pad byte, or the size would be an
    // even 14.
    cases.push_back({"odd LIST in movi", inList("movi", fx::list("rec ", {fx::chunk("01wb", {1})})), true});
    cases.push_back({"even chunk in movi", inList("movi", fx::chunk("00dc", {1, 2})), false});
    cases.push_back({"odd MENU in QMNU", inList("QMNU", fx::chunk("MENU", {1})), true});
    cases.push_back({"odd MTDA in QZDT", inList("QZDT", fx::chunk("MTDA", {1})), true});
    cases.push_back({"odd QMGR in QMTA", inList("QMTA", fx::chunk("QMGR", {1})), true});
    cases.push_back({"odd QMND in QMTA", inList("QMTA", fx::chunk("QMND", {1})), true});
    // The odd MENU and the odd MRIF differ inside the same kind of list: the rule looks at the
    // item's id as well as its parent.
    cases.push_back({"odd MRIF in QMNU", inList("QMNU", fx::mrif({fx::chunk("JUNK", {1})})), false});
    cases.push_back({"odd JUNK in QMNU, pad on", inList("QMNU", fx::chunk("JUNK", {1}).pad(true)), true});
    // pad(true) allows a pad byte where the rules would give none, but even data still gets none.
    cases.push_back({"even chunk, pad on", inList("hdrl", fx::chunk("JUNK", {1, 2}).pad(true)), false});
    for (const Case& c : cases) {
        fx::Image img = fx::assemble(c.item);
        const fx::Placement& x = img.at("x");
        // dataSize leaves out the pad byte, so it has to be added here to reach the next id.
        uint64_t next = x.dataPos + x.dataSize + (c.padded ? 1 : 0);
        EXPECT_EQ(getFourcc(img.bytes, next), "next") << c.what;
        EXPECT_EQ(x.padded, c.padded) << c.what;
        if (c.padded) {
            // The pad byte has to be zero, not merely present.
            EXPECT_EQ(img.bytes[x.dataPos + x.dataSize], 0) << c.what;
        }
        // The list's size counts the pad byte.
        EXPECT_EQ(getLe32(img.bytes, 4), img.bytes.size() - 8) << c.what;
    }
}

TEST(FixtureWriter, OverridesChangeOnlyTheFieldsStated) {
    // size() and id() replace what is written in the header and leave the data and the layout as
    // they are, which allows files whose headers disagree with their contents.
    fx::Image img = fx::assemble({
        fx::riff("AVI ", {fx::chunk("JUNK", {1, 2, 3, 4}).size(0xFFFFFFFF).id("junk").label("j")}).id("riff").label("r"),
        fx::riff("AVI ", {}).type(std::string("av\0\0", 4)).label("r2"),
    });
    const fx::Placement& r = img.at("r");
    EXPECT_EQ(getFourcc(img.bytes, 0), "riff");
    // 4 for the form type + 8 for the child's header + 4 data bytes = 16. Had the claimed
    // 0xFFFFFFFF been added up, this field would be wrong as well.
    EXPECT_EQ(getLe32(img.bytes, 4), 16u);  // follows the bytes, not the child's size field
    EXPECT_EQ(getFourcc(img.bytes, 12), "junk");
    EXPECT_EQ(getLe32(img.bytes, 16), 0xFFFFFFFFu);
    EXPECT_EQ(img.at("j").sizeField, 0xFFFFFFFFu);
    EXPECT_EQ(img.at("j").dataSize, 4u);
    EXPECT_EQ(r.endPos, 24u);
    // The explicit length keeps the two NULs; a plain literal would end after "av".
    EXPECT_EQ(getFourcc(img.bytes, img.at("r2").dataPos), std::string("av\0\0", 4));

    // setSize patches the finished image in place, so the positions found earlier stay valid.
    img.setSize("r2", 0x12345678);
    EXPECT_EQ(getLe32(img.bytes, img.at("r2").sizePos), 0x12345678u);
    std::string path = img.write("fixture-overrides.zkv");
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses make this a variable definition; without them the line would declare a
    // function.
    ByteVec back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, img.bytes);
}

// Index offsets count from the position of the movi list type; each entry
// carries the chunk's id, flags and data length (pad byte not counted).
TEST(FixtureWriter, IndexEntriesPointAtTheMoviChunks) {
    // A movi list with an odd flagged chunk, an even chunk and a raw byte, followed by the index
    // under test. The raw byte has no id and size, so it gets no index entry.
    auto title = [](fx::Item index) {
        return fx::riff("AVI ", {fx::list("movi", {fx::data("00dc", 3, 0x10), fx::data("01wb", 4), fx::raw({7})}).label("movi"),
                                 std::move(index).label("idx")});
    };
    struct Case {
        const char* what;
        fx::Item index;
        std::vector<std::string> ids;
        std::vector<uint32_t> offsets;
    };
    // movi list type at 20; chunks at 24 (3 bytes + pad) and 36; relative 4 and 16.
    std::vector<Case> cases;
    cases.push_back({"generated", fx::idx1(), {"00dc", "01wb"}, {4, 16}});
    // The LIST id stands at 12, so the chunks at 24 and 36 are 12 and 24 bytes away from it.
    cases.push_back({"from the LIST id", fx::idx1().base(fx::IndexBase::MoviId), {"00dc", "01wb"}, {12, 24}});
    // Counted from the first chunk at 24, the offsets are 0 and 36 - 24 = 12.
    cases.push_back({"from the first chunk", fx::idx1().base(fx::IndexBase::MoviData), {"00dc", "01wb"}, {0, 12}});
    cases.push_back({"absolute", fx::idx1().base(fx::IndexBase::FileStart), {"00dc", "01wb"}, {24, 36}});
    // 4 - 5 is -1, which the unsigned 32-bit field stores as 0xFFFFFFFF; 16 - 5 is 11.
    cases.push_back({"shifted", fx::idx1().shift(-5), {"00dc", "01wb"}, {0xFFFFFFFF, 11}});
    // typeFirstCodes swaps the codes inside the entries. The index chunk's own id is independent
    // of that and has to be set separately.
    cases.push_back({"type first", fx::idx1().typeFirstCodes().id("1idx"), {"dc00", "wb01"}, {4, 16}});
    // The edit runs on the generated entries, so 01wb keeps its offset of 16 and the entry added
    // by hand brings its own 99.
    cases.push_back({"edited", fx::idx1().edit([](fx::IndexEntries& e) {
                         e.erase(e.begin());
                         e.push_back(fx::entry("02sb", 0, 99, 1));
                     }),
                     {"01wb", "02sb"},
                     {16, 99}});
    // Entries passed in are written as they stand and nothing is generated from the movi list. The
    // third argument of entry is the offset.
    cases.push_back({"given", fx::idx1({fx::entry("JUNK", 1, 2, 3)}), {"JUNK"}, {2}});
    for (Case& c : cases) {
        fx::Image img = fx::assemble(title(std::move(c.index)));
        const fx::Placement& idx = img.at("idx");
        // An entry takes 16 bytes: code at 0, flags at 4, offset at 8 and length at 12. A wrong
        // count has to stop the test here, because the loop below would read beyond the index.
        ASSERT_EQ(idx.dataSize, 16u * c.ids.size()) << c.what;
        EXPECT_EQ(idx.sizeField, 16u * c.ids.size()) << c.what;
        for (size_t k = 0; k < c.ids.size(); ++k) {
            uint64_t e = idx.dataPos + 16 * k;
            EXPECT_EQ(getFourcc(img.bytes, e), c.ids[k]) << c.what << " " << k;
            EXPECT_EQ(getLe32(img.bytes, e + 8), c.offsets[k]) << c.what << " " << k;
        }
    }
    fx::Image img = fx::assemble(title(fx::idx1()));
    uint64_t e = img.at("idx").dataPos;
    EXPECT_EQ(getFourcc(img.bytes, img.at("idx").idPos), "idx1");
    EXPECT_EQ(getLe32(img.bytes, e + 4), 0x10u);  // flags
    EXPECT_EQ(getLe32(img.bytes, e + 12), 3u);    // length without the pad byte
    EXPECT_EQ(getLe32(img.bytes, e + 16 + 4), 0u);
    EXPECT_EQ(getLe32(img.bytes, e + 16 + 12), 4u);
    // Each generated offset leads to the chunk's id from the movi list type.
    uint64_t moviType = img.at("movi").dataPos;
    EXPECT_EQ(getFourcc(img.bytes, moviType + getLe32(img.bytes, e + 8)), "00dc");
    EXPECT_EQ(getFourcc(img.bytes, moviType + getLe32(img.bytes, e + 24)), "01wb");
}

TEST(FixtureWriter, IndexBeforeItsMoviAndIndexOfALabelledMovi) {
    fx::Image img = fx::assemble(fx::riff("AVI ", {
                                                      fx::idx1().label("idx"),
                                                      fx::list("movi", {fx::data("00dc", 2)}).label("movi"),
                                                      fx::list("misc", {fx::idx1().of("movi").label("far")}),
                                                  }));
    // "idx" stands in front of the movi list it describes, and "far" sits in another list and
    // names its movi by label. Both need positions that are known only once the whole file is laid
    // out.
    for (const char* name : {"idx", "far"}) {
        uint64_t e = img.at(name).dataPos;
        EXPECT_EQ(img.at(name).dataSize, 16u) << name;
        // Type position plus offset must give the first chunk's id, which lies 12 bytes behind the
        // LIST id.
        EXPECT_EQ(img.at("movi").dataPos + getLe32(img.bytes, e + 8), img.at("movi").idPos + 12) << name;
    }
    // An index with no movi list beside it has no entries.
    fx::Image lone = fx::assemble(fx::riff("AVI ", {fx::idx1().label("idx")}));
    // The chunk is still written, with an empty data part.
    EXPECT_EQ(lone.at("idx").dataSize, 0u);
}

// Field positions of the header records in the file.
TEST(FixtureRecords, HeaderChunksUseTheRecordLayout) {
    // Rising values from 100 to 109 in file order let a single loop find any swapped or shifted
    // field.
    AviMainHeader h;
    h.dwMicroSecPerFrame = 100;
    h.dwMaxBytesPerSec = 101;
    h.dwPaddingGranularity = 102;
    h.dwFlags = 103;
    h.dwTotalFrames = 104;
    h.dwInitialFrames = 105;
    h.dwStreams = 106;
    h.dwSuggestedBufferSize = 107;
    h.dwWidth = 108;
    h.dwHeight = 109;
    h.dwReserved[3] = 777;
    ByteVec m = fx::mainHeaderBytes(h);
    ASSERT_EQ(m.size(), AVI_MAIN_HEADER_BYTES);
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(getLe32(m, 4 * k), 100 + k) << k;
    // The ten fields take 40 bytes, so dwReserved[3] is at 40 + 3 * 4 = 52.
    EXPECT_EQ(getLe32(m, 52), 777u);
    EXPECT_EQ(getLe32(m, 16), 104u);  // dwTotalFrames
    EXPECT_EQ(getLe32(m, 24), 106u);  // dwStreams

    AviStreamHeader s;
    // word0 belongs to the struct in memory but not to the file. A striking value would show up at
    // offset 0, where fccType must be.
    s.word0 = 0xDEADBEEF;
    fx::setFourcc(s.fccType, "auds");
    fx::setFourcc(s.fccHandler, "XVID");
    s.dwFlags = 1;
    s.wPriority = 2;
    s.wLanguage = 3;
    s.dwInitialFrames = 4;
    s.dwScale = 5;
    s.dwRate = 6;
    s.dwStart = 7;
    s.dwLength = 8;
    s.dwSuggestedBufferSize = 9;
    s.dwQuality = 10;
    s.dwSampleSize = 11;
    s.rcFrame = {-1, 12, 13, 14};
    ByteVec sh = fx::streamHeaderBytes(s);
    ASSERT_EQ(sh.size(), AVI_STREAM_HEADER_BYTES);  // word0 not written
    EXPECT_EQ(getFourcc(sh, 0), "auds");
    EXPECT_EQ(getFourcc(sh, 4), "XVID");
    EXPECT_EQ(getLe32(sh, 8), 1u);
    EXPECT_EQ(getLe16(sh, 12), 2u);
    EXPECT_EQ(getLe16(sh, 14), 3u);
    // The eight 32-bit fields from dwInitialFrames to dwSampleSize hold 4 to 11, one after the
    // other.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(getLe32(sh, 16 + 4 * k), 4 + k) << k;  // 16..44
    EXPECT_EQ(getLe32(sh, 20), 5u);  // dwScale
    EXPECT_EQ(getLe32(sh, 24), 6u);  // dwRate
    EXPECT_EQ(getLe32(sh, 32), 8u);  // dwLength
    // The frame rectangle is four 16-bit values starting at 48, and -1 is stored as 0xFFFF. The
    // last of them, 14, is at 54.
    EXPECT_EQ(getLe16(sh, 48), 0xFFFFu);
    EXPECT_EQ(getLe16(sh, 54), 14u);

    AviVideoFormat v = fx::videoFormat();
    // Set because it is the last field: finding it at 36 shows that none of the fields before it
    // has the wrong width.
    v.biClrImportant = 0x55;
    ByteVec vf = fx::videoFormatBytes(v);
    ASSERT_EQ(vf.size(), AVI_VIDEO_FORMAT_BYTES);
    EXPECT_EQ(getLe32(vf, 0), 40u);
    EXPECT_EQ(getLe32(vf, 4), 640u);
    EXPECT_EQ(getLe32(vf, 8), 480u);
    EXPECT_EQ(getLe16(vf, 12), 1u);
    EXPECT_EQ(getLe16(vf, 14), 24u);
    EXPECT_EQ(getFourcc(vf, 16), "XVID");
    EXPECT_EQ(getLe32(vf, 36), 0x55u);

    AviAudioFormat a = fx::mp3Format();
    ByteVec af = fx::audioFormatBytes(a);
    ASSERT_EQ(af.size(), 30u);  // 18 + cbSize 12
    EXPECT_EQ(getLe16(af, 0), 0x55u);
    EXPECT_EQ(getLe16(af, 2), 2u);
    EXPECT_EQ(getLe32(af, 4), 48000u);
    EXPECT_EQ(getLe32(af, 8), 16000u);
    EXPECT_EQ(getLe16(af, 12), 1152u);
    EXPECT_EQ(getLe16(af, 16), 12u);
    EXPECT_EQ(getLe16(af, 18), 1u);  // first extra byte pair: MPEG layer 3 wID
    a.cbSize = 30;  // more than the record's 22 extra bytes: zeros after them
    ByteVec longer = fx::audioFormatBytes(a);
    // 18 + 30 = 48. The record's own 22 extra bytes reach up to offset 40, and the rest is filled
    // with zeros.
    ASSERT_EQ(longer.size(), 48u);
    EXPECT_EQ(longer[47], 0);
    // An explicit length cuts the record short, here in front of its bits-per-sample and cbSize
    // fields.
    EXPECT_EQ(fx::audioFormatBytes(a, 14).size(), 14u);

    fx::Image img = fx::assemble(fx::list("strl", {fx::strh([](AviStreamHeader& x) { x.dwLength = 42; }).label("h"),
                                                   fx::strn("Audio").label("n")}));
    EXPECT_EQ(getFourcc(img.bytes, img.at("h").idPos), "strh");
    // The callback edits a default stream header before it is written; dwLength is at offset 32.
    EXPECT_EQ(getLe32(img.bytes, img.at("h").dataPos + 32), 42u);
    EXPECT_EQ(img.at("n").dataSize, 6u);  // text and NUL, no pad
    EXPECT_EQ(img.bytes.back(), 0);
    EXPECT_EQ(img.bytes.size(), img.at("n").dataPos + 6);
}

// The header of a subtitle packet and the run-length codes of the default box.
TEST(FixtureRecords, SubtitlePacketLayout) {
    fx::SubtitlePacket p;
    // 62500 ms is 1 minute and 2.5 seconds, written as 00:01:02.500.
    p.startMs = 62500;
    p.endMs = 65000;
    ByteVec b = fx::subtitlePacket(p);
    // Two times of 12 characters with two brackets and a hyphen make 27 bytes, and the binary
    // fields follow without a separator.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 27), "[00:01:02.500-00:01:05.000]");
    EXPECT_EQ(getLe16(b, 27), 16u);   // width
    EXPECT_EQ(getLe16(b, 29), 16u);   // height
    EXPECT_EQ(getLe16(b, 31), 300u);  // left
    EXPECT_EQ(getLe16(b, 33), 200u);  // top
    EXPECT_EQ(getLe16(b, 35), 315u);  // right = left + width - 1
    EXPECT_EQ(getLe16(b, 37), 215u);  // bottom
    // Each line takes two bytes, so the 8 lines of the first field fill 16 bytes and the second
    // field starts there.
    EXPECT_EQ(getLe16(b, 39), 16u);   // second field after the 8 lines of the first
    // The palette begins at 41 with three bytes per colour, so colour 1 starts at 44. Four colours
    // end at 53, where the line data begins: 16 lines of 2 bytes make the 32.
    EXPECT_EQ(b[44], 255);            // colour 1
    // Each line: 2 x colour 0 (code 8), 12 x colour 1 (code 0x31), 2 x colour 0 (code 8).
    ASSERT_EQ(b.size(), 53u + 32u);
    // A run code is length * 4 + colour: 2 * 4 + 0 = 8 and 12 * 4 + 1 = 0x31. Written as
    // half-bytes, 8, 3, 1, 8 pack into 0x83 0x18.
    for (size_t i = 53; i < b.size(); i += 2) {
        EXPECT_EQ(b[i], 0x83) << i;
        EXPECT_EQ(b[i + 1], 0x18) << i;
    }
    // 640 wide: 2 x colour 0, runs of 255, 255 and 126 of colour 1 (16-bit codes), 2 x colour 0.
    ByteVec wide = fx::subtitleBoxField(640, 1);
    // 255 * 4 + 1 = 0x3FD and 126 * 4 + 1 = 0x1F9, each written as four half-bytes. The half-bytes
    // 8, 03FD, 03FD, 01F9, 8 fill seven bytes, and the runs add up to 2 + 255 + 255 + 126 + 2 =
    // 640.
    EXPECT_EQ(wide, bytesOf({0x80, 0x3F, 0xD0, 0x3F, 0xD0, 0x1F, 0x98}));
}

namespace {
// What a valid title must satisfy, read from the raw bytes.
void expectConsistentTitle(const ByteVec& b, uint64_t riffPos, bool typeFirst, size_t audioStreams, size_t subtitleStreams) {
    SCOPED_TRACE("title at " + std::to_string(riffPos));
    auto top = children(b, riffPos);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(getFourcc(b, top[0].pos + 8), "hdrl");
    EXPECT_EQ(getFourcc(b, top[1].pos + 8), "movi");
    EXPECT_EQ(top[2].id, typeFirst ? "1idx" : "idx1");
    // The index has to end exactly where the RIFF does, with nothing stored behind it.
    EXPECT_EQ(top[2].pos + 8 + top[2].size, riffPos + 8 + getLe32(b, riffPos + 4));

    auto hdrl = children(b, top[0].pos);
    uint64_t avih = only(hdrl, "avih").pos + 8;
    std::vector<uint64_t> strh, strf;
    std::vector<uint32_t> strfSize;
    for (const RawChunk& c : hdrl) {
        if (c.id != "LIST") continue;
        EXPECT_EQ(getFourcc(b, c.pos + 8), "strl");
        auto items = children(b, c.pos);
        // The three vectors grow together, so one stream number indexes all of them.
        strh.push_back(only(items, "strh").pos + 8);
        strf.push_back(only(items, "strf").pos + 8);
        strfSize.push_back(only(items, "strf").size);
        // Called just for its check that each stream list has one name chunk; the result is not
        // needed.
        only(items, "strn");
    }
    // Streams stand in a fixed order: the video stream, then audio, then subtitles. The checks
    // below derive track numbers from it.
    const size_t n = 1 + audioStreams + subtitleStreams;
    ASSERT_EQ(strh.size(), n);
    EXPECT_EQ(getLe32(b, avih + 24), n);  // dwStreams

    // Every entry names the chunk at movi list type + offset, with its size.
    uint64_t moviType = top[1].pos + 8;
    // Chunks in movi are padded to even positions, so this walk has to skip the pad byte, unlike
    // the walks over the headers.
    auto movi = children(b, top[1].pos, true);
    uint64_t idx = top[2].pos + 8;
    // One entry for each chunk. This must hold before the loop pairs them by position.
    ASSERT_EQ(top[2].size, 16u * movi.size());
    std::map<std::string, uint64_t> count, bytes;
    for (size_t k = 0; k < movi.size(); ++k) {
        uint64_t e = idx + 16 * k;
        std::string id = getFourcc(b, e);
        // In a type-first title the ids in movi are swapped too, so the index code equals the
        // chunk id in both kinds of title.
        EXPECT_EQ(id, movi[k].id) << k;
        EXPECT_EQ(moviType + getLe32(b, e + 8), movi[k].pos) << k;
        EXPECT_EQ(getLe32(b, e + 12), movi[k].size) << k;
        if (movi[k].size & 1) {
            EXPECT_EQ(b[movi[k].pos + 8 + movi[k].size], 0) << "pad " << k;
        }
        ++count[id];
        bytes[id] += movi[k].size;
    }
    // Builds the chunk code from a two-digit track number and a type: track 3 with "sb" gives
    // "03sb", or "sb03" when the type comes first.
    auto code = [&](uint32_t track, const char* type) {
        fx::FourCC c(std::string(1, char('0' + track / 10)) + char('0' + track % 10) + type);
        return typeFirst ? c.swapHalves().str() : c.str();
    };
    // Video: avih total frames = strh length = number of video entries; XVID 640x480.
    EXPECT_EQ(getLe32(b, avih + 16), count[code(0, "dc")]);
    EXPECT_EQ(getLe32(b, strh[0] + 32), count[code(0, "dc")]);
    EXPECT_EQ(getFourcc(b, strh[0]), "vids");
    EXPECT_EQ(getFourcc(b, strh[0] + 4), "XVID");
    EXPECT_EQ(getFourcc(b, strf[0] + 16), "XVID");
    EXPECT_EQ(getLe32(b, strf[0] + 4), 640u);
    EXPECT_EQ(getLe32(b, strf[0] + 8), 480u);
    // Seconds per frame, scale over rate. The conversion to double comes before the division,
    // which would otherwise drop the fraction.
    const double frame = double(getLe32(b, strh[0] + 20)) / getLe32(b, strh[0] + 24);
    for (size_t i = 1; i <= audioStreams; ++i) {
        SCOPED_TRACE("audio stream " + std::to_string(i));
        EXPECT_EQ(getFourcc(b, strh[i]), "auds");
        uint32_t scale = getLe32(b, strh[i] + 20), rate = getLe32(b, strh[i] + 24), length = getLe32(b, strh[i] + 32);
        uint16_t align = getLe16(b, strf[i] + 12);
        EXPECT_EQ(strfSize[i], 18u + getLe16(b, strf[i] + 16));  // cbSize
        std::string id = code(static_cast<uint32_t>(i), "wb");
        // A block align of 1152 or 576 is a sample count per MPEG audio frame. In such streams one
        // chunk is one time unit; in the others a byte is.
        bool mpegFrames = align == 1152 || align == 576;
        if (mpegFrames) {
            // Rate over scale is chunks per second here: 48000 / 1152 is about 41.67, or 24 ms a
            // chunk.
            EXPECT_EQ(double(rate) / scale, double(getLe32(b, strf[i] + 4)) / align);
            EXPECT_EQ(length, count[id]);
        } else {
            // Rate over scale is bytes per second here, so the stream length counts bytes rather
            // than chunks.
            EXPECT_EQ(double(rate) / scale, double(getLe32(b, strf[i] + 8)));
            EXPECT_EQ(length, bytes[id]);
        }
        // Audio leads: before each video entry the audio stored covers the frame.
        double audio = 0, video = 0;
        for (size_t k = 0; k < movi.size(); ++k) {
            // Adds up playing time in stored order: a fixed amount for each MPEG frame chunk,
            // otherwise an amount in proportion to the chunk's size.
            if (movi[k].id == id) audio += mpegFrames ? double(scale) / rate : double(scale) / rate * movi[k].size;
            if (movi[k].id == code(0, "dc")) {
                video += frame;
                // The small allowance absorbs the rounding that builds up in the two sums.
                EXPECT_GE(audio + 1e-9, video) << k;
            }
        }
    }
    for (size_t i = 1 + audioStreams; i < n; ++i) {
        // Subtitle streams are declared as video streams; the code in their format is what tells
        // them apart.
        EXPECT_EQ(getFourcc(b, strh[i]), "vids");
        EXPECT_EQ(getFourcc(b, strf[i] + 16), "QZSB");
        EXPECT_GE(count[code(static_cast<uint32_t>(i), "sb")], 1u);
    }
}
}  // namespace

TEST(FixtureTitle, CompleteTitlesAreConsistent) {
    fx::TitleSpec plain;
    fx::TitleSpec both;
    both.audio = {fx::mp3Audio(), fx::ac3Audio()};
    both.subtitles = {fx::subtitleTrack()};
    // All three titles share one image, so prefixes keep labels such as "riff" and "strh1" apart.
    both.labelPrefix = "b.";
    fx::TitleSpec later = both;
    later.reversedIndex = true;
    later.labelPrefix = "l.";
    later.frames = 7;
    fx::Image img = fx::assemble({fx::title(plain).riff(), fx::title(both).riff(), fx::title(later).riff()});
    // Walked without pad bytes, as no pad follows an item at file level.
    const auto tops = walk(img.bytes, 0, img.bytes.size(), false);
    ASSERT_EQ(tops.size(), 3u);
    expectConsistentTitle(img.bytes, tops[0].pos, false, 0, 0);
    expectConsistentTitle(img.bytes, tops[1].pos, false, 2, 1);
    expectConsistentTitle(img.bytes, tops[2].pos, true, 2, 1);
    EXPECT_EQ(img.at("b.riff").idPos, tops[1].pos);
    EXPECT_EQ(getLe32(img.bytes, img.at("b.strh1").dataPos + 20), 1152u);  // MP3 frames of 1152 samples
    EXPECT_EQ(getLe32(img.bytes, img.at("b.strh2").dataPos + 24), 24000u);  // AC-3 bytes per second
    // The first packet of the subtitle track starts at 0 and is stored before the first video chunk.
    auto movi = children(img.bytes, img.at("b.movi").idPos, true);
    size_t firstSub = 0, firstVideo = 0;
    // Runs from the end to the start, so the last assignment made is the first occurrence. Testing
    // k before decreasing it lets the unsigned counter stop at 0.
    for (size_t k = movi.size(); k-- > 0;) {
        if (movi[k].id == "03sb") firstSub = k;
        if (movi[k].id == "00dc") firstVideo = k;
    }
    EXPECT_LT(firstSub, firstVideo);
    EXPECT_EQ(getFourcc(img.bytes, movi[firstSub].pos + 8), "[00:");
}

TEST(FixtureTitle, NamesJunkAndAudioLead) {
    // A name without its NUL, and JUNK chunks of given bytes.
    fx::Stream a = fx::mp3Audio();
    a.name = "Audio - e";
    a.nameTerminated = false;
    fx::Image img = fx::assemble(fx::riff("AVI ", {fx::strl(a, "", "1"), fx::junk(fx::Bytes().text("01wb")).label("j")}));
    // The nine characters of the name and no NUL. The "1" given to strl becomes the suffix of its
    // labels, hence "strn1".
    EXPECT_EQ(img.at("strn1").dataSize, 9u);
    EXPECT_EQ(getFourcc(img.bytes, img.at("j").dataPos), "01wb");

    // MP3 at 48 kHz, 24 ms a chunk: before the first video frame the audio
    // reaching its end (40 ms, 2 chunks), with a lead of 500 ms 23 chunks (552 ms).
    for (uint32_t lead : {0u, 500u}) {
        SCOPED_TRACE(lead);
        fx::TitleSpec spec;
        spec.audio = {fx::mp3Audio()};
        spec.audioLeadMs = lead;
        fx::Title t = fx::title(spec);
        // Counts the audio chunks stored in front of the first video chunk.
        size_t ahead = 0;
        while (t.movi[ahead].idCode() == fx::FourCC("01wb")) ++ahead;
        EXPECT_EQ(t.movi[ahead].idCode(), fx::FourCC("00dc"));
        // Without a lead, 40 / 24 rounds up to 2 chunks. With 500 ms it is 540 / 24 = 22.5, which
        // rounds up to 23.
        EXPECT_EQ(ahead, lead ? 23u : 2u);
        // Every audio frame is still stored once.
        size_t audio = 0;
        for (const fx::Item& c : t.movi) audio += c.idCode() == fx::FourCC("01wb");
        // The lead moves chunks forward but must not add or drop any. For MP3 the stream length
        // counts chunks, so the two numbers can be compared directly.
        EXPECT_EQ(audio, t.streams[1].header.dwLength);
    }
}

TEST(FixtureTitle, PartsChangeOneAtATime) {
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    // The parts of a title stay separately editable until riff() joins them, so a test can damage
    // one field and leave the others intact.
    fx::Title t = fx::title(spec);
    t.streams[1].header.dwLength += 1;
    t.idx1.edit([](fx::IndexEntries& e) { e.pop_back(); });
    // Overrides the stored size field of the first chunk without touching its data.
    t.movi[0].size(1);
    fx::Image img = fx::assemble(t.riff());
    // A second title built from the same spec supplies the unchanged length to compare with.
    EXPECT_EQ(getLe32(img.bytes, img.at("strh1").dataPos + 32), fx::title(spec).streams[1].header.dwLength + 1);
    // One entry was removed by the edit, while the movi list still has all its chunks.
    EXPECT_EQ(img.at("idx1").dataSize, 16u * (t.movi.size() - 1));
    EXPECT_EQ(getLe32(img.bytes, img.at("chunk0").sizePos), 1u);
    EXPECT_EQ(img.at("chunk1").idPos, img.at("chunk0").endPos);  // the data stays as it was

    fx::Image menu = fx::assemble(fx::title(fx::menuAviSpec()).mrif());
    EXPECT_EQ(getFourcc(menu.bytes, 0), "MRIF");
    EXPECT_EQ(getFourcc(menu.bytes, 8), "AVI ");
    EXPECT_EQ(getFourcc(menu.bytes, menu.at("idx1").idPos), "1idx");
    // The first movi chunk is a subtitle packet, in which the 16-bit width follows the 27 bytes of
    // time text.
    EXPECT_EQ(getLe16(menu.bytes, menu.at("chunk0").dataPos + 27), 640u);  // overlay over the whole frame
}

// 100,000 nested LISTs: every level's size is the next level's plus its 12 header bytes.
TEST(FixtureWriter, DeepListsAreWrittenWithoutRecursion) {
    const uint32_t depth = 100000;
    fx::Image img = fx::assemble(fx::riff("AVI ", {fx::deepLists(depth, "hdrl", {fx::chunk("avih", ByteVec(56))}).label("deep")}));
    // 12 bytes for the RIFF header, 12 for each list, and 8 + 56 for the avih chunk at the bottom.
    ASSERT_EQ(img.bytes.size(), 12u + 12u * depth + 64u);
    EXPECT_EQ(getLe32(img.bytes, 4), img.bytes.size() - 8);
    EXPECT_EQ(img.at("deep").idPos, 12u);
    uint64_t p = 12;
    for (uint32_t level = 0; level < depth; ++level, p += 12) {
        // The checks in this loop stop the test at the first bad level, as one wrong size could
        // otherwise produce a failure for every level.
        ASSERT_EQ(getFourcc(img.bytes, p), "LIST") << level;
        ASSERT_EQ(getFourcc(img.bytes, p + 8), "hdrl") << level;
        // Each list reaches to the end of the file, so its size is all that lies behind its size
        // field. For the outermost at 12 that is 1200076 - 12 - 8 = 1200056.
        ASSERT_EQ(getLe32(img.bytes, p + 4), img.bytes.size() - p - 8) << level;
    }
    EXPECT_EQ(getFourcc(img.bytes, p), "avih");
}

// The committed ffmpeg samples still hold what tests/data/README.md says.
TEST(SampleFiles, MatchTheirDescription) {
    struct Case {
        const char* name;
        size_t bytes;
        uint32_t streams, frames, entries;
        uint64_t moviPos, idx1Pos;
    };
    const Case cases[] = {
        {"xvid-mp3.avi", 141002, 2, 51, 136, 9950, 138818},
        {"xvid-ac3.avi", 228768, 2, 75, 169, 9938, 226056},
        {"xvid-mp3-ac3.avi", 195152, 3, 51, 200, 14180, 191944},
        {"xvid-mp3-named.avi", 141048, 2, 51, 136, 9996, 138864},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream f(testDataPath(c.name), std::ios::binary);
        ByteVec b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A file that could not be opened reads as empty and fails here, before any position in it
        // is used.
        ASSERT_EQ(b.size(), c.bytes);
        ASSERT_EQ(getFourcc(b, 8), "AVI ");
        // Walked with pad bytes skipped, unlike the top level of the fixture's own files.
        auto top = children(b, 0, true);
        EXPECT_EQ(only(top, "idx1").pos, c.idx1Pos);
        // Each sample ends with its index: for the first one, 138818 + 8 + 16 * 136 = 141002, the
        // file size.
        EXPECT_EQ(only(top, "idx1").size, 16 * c.entries);
        EXPECT_EQ(getFourcc(b, c.moviPos + 8), "movi");
        // The index must have one entry for each chunk directly inside movi.
        EXPECT_EQ(children(b, c.moviPos, true).size(), c.entries);
        uint64_t avih = only(children(b, top[0].pos), "avih").pos + 8;
        EXPECT_EQ(getLe32(b, avih + 24), c.streams);
        EXPECT_EQ(getLe32(b, avih + 16), c.frames);
    }
}
