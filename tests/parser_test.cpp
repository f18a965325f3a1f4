/*
 * Builds RIFF images from nested item descriptions, writes them to disk, parses them and checks
 * the node tree, the return code and the message texts. A label put on an item leads to its
 * placement in the assembled image, and most expected offsets and sizes are taken from there, so a
 * changed layout needs few new numbers. Raw node pointers are borrowed from the open tree and not
 * freed by the tests. A result of 0 does not mean that nothing was found: several faults are kept
 * as messages and unknown nodes while parsing goes on, so tests look at both.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "TestPaths.h"
#include "TreeFixture.h"
#include "engine/ZKVObject.h"
#include "fixture/Avi.h"
#include "fixture/Title.h"
#include "fixture/Writer.h"

using fx::chunk;
using fx::list;
using fx::riff;

namespace {

using tree::Tree;

// Keeps the image next to the tree parsed from it, because expected positions come from the image
// while the nodes come from the file. A Parsed must stay in scope for as long as node pointers
// taken from its tree are used.
struct Parsed {
    fx::Image image;
    std::string path;
    Tree file;
    int result = 0;
};

// The image is written first and then opened by path, so the parser reads real file contents. The
// result keeps its initial 0 if opening fails; a test that needs to tell the two apart checks file
// as well. Loops reuse one name for several images, each written again before it is opened.
Parsed parseItems(const std::vector<fx::Item>& items, const std::string& name) {
    Parsed p;
    p.image = fx::assemble(items);
    p.path = p.image.write(name);
    p.file = tree::open(p.path);
    if (p.file) p.result = p.file->parse();
    return p;
}

// Keeps the texts in the order they were added, so index 0 is the first message a node received,
// normally its own log line.
std::vector<std::wstring> messagesOf(const ZKVObject* node) {
    std::vector<std::wstring> out;
    for (const ZKVError& e : node->getMessages()) out.push_back(e.getMessage());
    return out;
}

// The node must have at least one message, since back() on an empty vector is undefined. Returning
// a copy lets callers bind the result to a const reference, which keeps the temporary alive until
// the end of their scope.
ZKVError lastMessage(const ZKVObject* node) { return node->getMessages().back(); }

// One position as the messages print it: hexadecimal, then decimal in brackets.
std::wstring pair(uint64_t v) {
    // Two full 64-bit values take at most 16 hexadecimal and 20 decimal digits; with 0x, the
    // brackets and the terminator that is 41 characters, so 64 are enough.
    wchar_t b[64];
    swprintf(b, 64, L"0x%llx(%llu)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
    return b;
}

// A minimal title RIFF: hdrl with avih and one video strl, a movi list, an index.
fx::Item smallTitle() {
    return riff("AVI ", {
        list("hdrl", {fx::avih(), list("strl", {fx::strh(fx::videoStreamHeader()), fx::strfVideo()})}),
        list("movi", {chunk("00dc", fx::Bytes().zeros(10))}),
        fx::idx1(),
    });
}

}  // namespace

TEST(Parser, TitleTreeAndLogLines) {
    std::vector<fx::Item> items = {
        riff("AVI ", {
            list("hdrl", {fx::avih(), list("strl", {fx::strh(fx::videoStreamHeader()), fx::strfVideo(),
                                                     fx::strn("name").label("strn")}).label("strl")})
                .label("hdrl"),
            chunk("JUNK", fx::Bytes().zeros(3)).label("junk"),
            list("movi", {chunk("00dc", fx::Bytes().zeros(10))}).label("movi"),
            fx::idx1().label("idx1"),
        }).label("riff"),
    };
    Parsed p = parseItems(items, "title.zkv");
    ASSERT_TRUE(p.file);
    ASSERT_EQ(p.result, 0);

    // The opening message gives the length of the whole file, not the RIFF's size field, which
    // leaves out the 8 bytes of id and size in front of it.
    const uint64_t length = p.image.bytes.size();
    EXPECT_EQ(messagesOf(p.file.get()),
              std::vector<std::wstring>{L"File Opened: " + std::wstring(p.path.begin(), p.path.end()) +
                                        L"    Size - " + std::to_wstring(length)});
    ASSERT_EQ(p.file->getChildren().size(), 1u);
    ZKVObject* title = p.file->getChildren()[0];
    const fx::Placement& r = p.image.at("riff");
    EXPECT_EQ(title->getType(), ZKV_TITLE_RIFF);
    // A RIFF or list node starts at its form type, just behind the 8-byte id and size, and its
    // size is the size field as stored, which counts the form type. An empty RIFF at the start of
    // a file therefore has offset 8 and size 4.
    EXPECT_EQ(title->getOffset(), r.idPos + 8);
    EXPECT_EQ(title->getSize(), r.sizeField);
    EXPECT_STREQ(title->getFourCC(), "AVI ");

    std::vector<ZKVObject*> all;
    // findAll appends, so running it over the type codes 0 to 24 gathers the whole tree in one
    // vector. The 00dc chunk inside movi is missing from the eleven because the parser makes no
    // nodes for a movi's contents.
    for (int t = 0; t <= 24; ++t) p.file->findAll(t, all);
    EXPECT_EQ(all.size(), 11u);  // file, riff, hdrl, avih, strl, strh, strf, strn, junk, movi, idx1

    std::vector<ZKVObject*> kids = title->getChildren();
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0]->getType(), ZKV_HDRL);
    EXPECT_EQ(kids[1]->getType(), ZKV_JUNK);
    EXPECT_EQ(kids[2]->getType(), ZKV_MOVI);
    EXPECT_EQ(kids[3]->getType(), ZKV_IDX1);

    // The two blanks after AVI are the form type's own trailing space plus the one in the format;
    // a four-letter type such as MENU shows a single blank there.
    EXPECT_EQ(messagesOf(title)[0], L"Title Riff - Type:AVI  Offset: " + pair(r.dataPos) + L"   Size: " + pair(r.sizeField));
    const fx::Placement& h = p.image.at("hdrl");
    EXPECT_EQ(messagesOf(kids[0])[0],
              L"Header List Chunk - Tag: hdrl  Offset: " + pair(h.dataPos) + L"  Size: " + pair(h.sizeField));
    const fx::Placement& s = p.image.at("strl");
    ZKVObject* strl = kids[0]->getChildren()[1];
    EXPECT_EQ(messagesOf(strl)[0],
              L"Stream List Chunk - Tag: strl  Offset: " + pair(s.dataPos) + L"  Size: " + pair(s.sizeField));
    const fx::Placement& n = p.image.at("strn");
    ZKVObject* strn = strl->getChildren()[2];
    EXPECT_EQ(strn->getType(), ZKV_STRN);
    EXPECT_EQ(messagesOf(strn)[0],
              L"Stream Name Header - Tag: strn  Offset: " + pair(n.dataPos) + L"  Size: " + pair(n.sizeField));
    // The numbers 21, 28 and 18 are the lengths of the expected prefixes and have to change with
    // them. The rest of these lines, with offset and size, is compared in LogLineOfEveryKind.
    EXPECT_EQ(messagesOf(strl->getChildren()[0])[0].substr(0, 21), L"Stream Header - Tag: ");
    EXPECT_EQ(messagesOf(strl->getChildren()[1])[0].substr(0, 28), L"Stream Format Header - Tag: ");
    EXPECT_EQ(messagesOf(kids[0]->getChildren()[0])[0].substr(0, 18), L"AVI Header - Tag: ");
    const fx::Placement& j = p.image.at("junk");
    EXPECT_EQ(messagesOf(kids[1])[0], L"Junk Chunk - Offset: " + pair(j.dataPos) + L" Size: " + pair(3));
    const fx::Placement& m = p.image.at("movi");
    EXPECT_EQ(messagesOf(kids[2])[0],
              L"Movi List Chunk - Tag: movi  Offset: " + pair(m.dataPos) + L"  Size: " + pair(m.sizeField));
    EXPECT_TRUE(kids[2]->getChildren().empty());
    const fx::Placement& x = p.image.at("idx1");
    // The fixture's default index holds 16 bytes, the size of one idx1 entry. This kind of chunk
    // logs its size under the word Length.
    EXPECT_EQ(messagesOf(kids[3])[0],
              L"Index Chunk - FourCC:idx1  Offset: " + pair(x.dataPos) + L"   Length: " + pair(16));
}

namespace {

// The tail is added after the items have been assembled, so no size field covers it and the parser
// meets it as loose bytes at the top level.
struct TopLevelCase {
    const char* name;
    std::vector<fx::Item> items;
    std::vector<uint8_t> tail;  // bytes appended after the items
    int result;
};

}  // namespace

TEST(Parser, TopLevelAcceptance) {
    // Stray bytes too few for an 8-byte id and size fail the parse. The last case has the complete
    // id RIFF but only two of the four size bytes, six bytes in all, and fails in the same way. A
    // form type the parser does not know is accepted, while a LIST outside a RIFF is refused.
    const TopLevelCase cases[] = {
        {"one title", {smallTitle()}, {}, 0},
        {"1 stray byte", {smallTitle()}, {'x'}, -1},
        {"3 stray bytes", {smallTitle()}, {'x', 'y', 'z'}, -1},
        {"lower-case riff and junk", {smallTitle().id("riff"), chunk("junk", fx::Bytes().zeros(4))}, {}, 0},
        {"top-level LIST", {list("hdrl", {})}, {}, -1},
        {"unknown form type", {riff("WAVE", {}), smallTitle()}, {}, 0},
        {"two titles and a junk", {smallTitle(), chunk("JUNK", fx::Bytes().zeros(5)), smallTitle()}, {}, 0},
        {"id cut short", {smallTitle()}, {'R', 'I', 'F', 'F', 1, 0}, -1},
    };
    for (const TopLevelCase& c : cases) {
        fx::Image image = fx::assemble(c.items);
        image.bytes.insert(image.bytes.end(), c.tail.begin(), c.tail.end());
        std::string path = image.write("top.zkv");
        Tree file = tree::open(path);
        // Stops at a file that did not open, because the next line dereferences it; the case's
        // name is printed since the same path serves all cases.
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->parse(), c.result) << c.name;
    }
}

// JUNK is legal between RIFFs but is remarked on there, so its node gets the warning before its
// own log line. JUNK inside a title RIFF has just the log line first, as TitleTreeAndLogLines
// shows.
TEST(Parser, TopLevelJunkCarriesWarningThenLogLine) {
    Parsed p = parseItems({chunk("JUNK", fx::Bytes().zeros(4)), smallTitle()}, "junk.zkv");
    ASSERT_EQ(p.result, 0);
    ZKVObject* junk = p.file->getChildren()[0];
    ASSERT_EQ(junk->getType(), ZKV_JUNK);
    auto m = messagesOf(junk);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], L"Warning: Junk Chunk detected at top most file level");
    EXPECT_EQ(m[1], L"Junk Chunk - Offset: 0x8(8) Size: 0x4(4)");
    // The warning has level 1002, the same as ordinary log lines, so the level alone does not tell
    // them apart.
    EXPECT_EQ(junk->getMessages()[0].getLevel(), 1002);
    EXPECT_EQ(junk->getMessages()[0].getTestName(), L"Parser");
}

// The offending LIST is kept as a last child of unknown type, and the same message is stored on
// that node and on the file node. The tag printed is the outer id LIST, not the list type hdrl,
// and the size of 4 is just that list type.
TEST(Parser, UnexpectedTopLevelItem) {
    Parsed p = parseItems({smallTitle(), list("hdrl", {}).label("list")}, "toplist.zkv");
    EXPECT_EQ(p.result, -1);
    const fx::Placement& l = p.image.at("list");
    ZKVObject* unknown = p.file->getChildren().back();
    ASSERT_EQ(unknown->getType(), ZKV_UNKNOWN);
    EXPECT_EQ(unknown->getOffset(), l.dataPos);
    EXPECT_EQ(unknown->getSize(), 4u);
    const ZKVError& onFile = lastMessage(p.file.get());
    EXPECT_EQ(onFile.getLevel(), 1000);
    EXPECT_EQ(onFile.getCode(), 0);
    EXPECT_EQ(onFile.getMessage(), lastMessage(unknown).getMessage());
    wchar_t buf[200];
    swprintf(buf, 200, L"Unexpected Item encountered in ZKV File - Tag:LIST  Offset: 0x%llx(%llu)  Size: 0x4(4)",
             (unsigned long long)l.dataPos, (unsigned long long)l.dataPos);
    EXPECT_EQ(onFile.getMessage(), buf);
}

// A size field of 0xFFFFFFFF is not taken literally: the RIFF is given the bytes from its data
// position to the end of the file. Nothing is then left behind it, so the file node has exactly
// one child.
TEST(Parser, RiffSizedToEndOfFile) {
    fx::Item title = smallTitle().size(0xFFFFFFFF).label("riff");
    Parsed p = parseItems({title}, "toend.zkv");
    ASSERT_EQ(p.result, 0);
    ZKVObject* riffNode = p.file->getChildren()[0];
    EXPECT_EQ(riffNode->getSize(), p.image.bytes.size() - p.image.at("riff").dataPos);
    EXPECT_EQ(p.file->getChildren().size(), 1u);
}

// An unknown form or list type is a warning rather than a failure. The node keeps the inner type
// as its tag, WAVE or abcd, and the parser steps over it by its size, so the title RIFF and the
// movi list that follow are still found.
TEST(Parser, UnrecognisedForms) {
    Parsed p = parseItems({riff("WAVE", {}), riff("AVI ", {list("abcd", {}).label("odd"), list("movi", {})})},
                          "forms.zkv");
    ASSERT_EQ(p.result, 0);
    ZKVObject* wave = p.file->getChildren()[0];
    EXPECT_EQ(wave->getType(), ZKV_UNKNOWN);
    EXPECT_EQ(wave->getMessages()[0].getLevel(), 1002);
    EXPECT_EQ(messagesOf(wave)[0], L"Unrecognized Riff Chunk Encountered - Tag:WAVE Offset: 0x8(8)   Size: 0x4(4)");
    ZKVObject* odd = p.file->getChildren()[1]->getChildren()[0];
    EXPECT_EQ(odd->getType(), ZKV_UNKNOWN);
    EXPECT_STREQ(odd->getFourCC(), "abcd");
    const fx::Placement& o = p.image.at("odd");
    wchar_t buf[200];
    swprintf(buf, 200, L"Unrecognized List Chunk Encountered - Tag:abcd Offset: 0x%llx(%llu)   Size: 0x4(4)",
             (unsigned long long)o.dataPos, (unsigned long long)o.dataPos);
    EXPECT_EQ(messagesOf(odd)[0], buf);
    EXPECT_EQ(p.file->getChildren()[1]->getChildren()[1]->getType(), ZKV_MOVI);
}

TEST(Parser, RiffChildLoopFaults) {
    // An item the RIFF does not accept: error 13001 on the RIFF and on an unknown node.
    {
        // The parse still returns 0 here. The title RIFF records the error on itself and on the
        // unknown node, then goes on behind the item, which is why movi turns up as the second
        // child.
        Parsed p = parseItems({riff("AVI ", {chunk("abcd", fx::Bytes().zeros(4)).label("x"), list("movi", {})})},
                              "riff13001.zkv");
        EXPECT_EQ(p.result, 0);
        ZKVObject* title = p.file->getChildren()[0];
        ASSERT_EQ(title->getChildren().size(), 2u);
        ZKVObject* unknown = title->getChildren()[0];
        EXPECT_EQ(unknown->getType(), ZKV_UNKNOWN);
        EXPECT_EQ(lastMessage(title).getCode(), 13001);
        EXPECT_EQ(lastMessage(title).getLevel(), 1000);
        EXPECT_EQ(lastMessage(unknown).getCode(), 13001);
        const fx::Placement& x = p.image.at("x");
        wchar_t buf[200];
        swprintf(buf, 200, L"Unexpected Item encountered in Riff - Tag:abcd  Offset: 0x%llx(%llu)  Size: 0x4(4)",
                 (unsigned long long)x.dataPos, (unsigned long long)x.dataPos);
        EXPECT_EQ(lastMessage(unknown).getMessage(), buf);
    }
    // The same item of size below 4 fails the parse.
    {
        Parsed p = parseItems({riff("AVI ", {chunk("abcd", fx::Bytes().zeros(2)), list("movi", {})})}, "riff2.zkv");
        EXPECT_EQ(p.result, -1);
    }
    // A last child that ends past the RIFF's size.
    {
        // The RIFF's real size is 32: 4 for the form type, 12 for the LIST header with its type,
        // and 16 for the 00dc chunk. The field is lowered to 28, so the message reads 0x1c(28)
        // against 0x20(32).
        fx::Image image = fx::assemble({riff("AVI ", {list("movi", {chunk("00dc", fx::Bytes().zeros(8))})}).label("r")});
        fx::setSizeField(image.bytes, image.at("r"), image.at("r").sizeField - 4);
        std::string path = image.write("short.zkv");
        Tree file = tree::open(path);
        // The shrunken RIFF leaves 4 bytes behind it at the top level, which also fail.
        EXPECT_EQ(file->parse(), -1);
        ZKVObject* title = file->getChildren()[0];
        // The placement still holds the size from assembly, as only the bytes were patched, so the
        // subtraction is repeated here. Adding the 4 back gives the total, in which the form type
        // counts along with the children.
        uint64_t s = image.at("r").sizeField - 4, total = s + 4;
        wchar_t buf[200];
        swprintf(buf, 200,
                 L"Size of parent chunk AVI  : 0x%llx(%llu) is less than the total size of it's children: 0x%llx(%llu)",
                 (unsigned long long)s, (unsigned long long)s, (unsigned long long)total, (unsigned long long)total);
        EXPECT_EQ(lastMessage(title).getMessage(), buf);
        EXPECT_EQ(lastMessage(title).getLevel(), 1000);
    }
}

TEST(Parser, ReadFailureInsideRiff) {
    // The RIFF claims more than the file holds: the id read past the end fails.
    fx::Image image = fx::assemble({riff("AVI ", {list("movi", {})}).label("r")});
    // The file is 24 bytes long with a size field of 16. Raised to 24, the RIFF seems to end at
    // 32, so after movi the loop tries for another child at position 24 and finds no bytes there.
    fx::setSizeField(image.bytes, image.at("r"), image.at("r").sizeField + 8);
    std::string path = image.write("readfail.zkv");
    Tree file = tree::open(path);
    EXPECT_EQ(file->parse(), -1);
    ZKVObject* title = file->getChildren()[0];
    // The failing position equals the file length, 0x18(24) here, and the count of 8 is an item's
    // id and size together.
    uint64_t pos = image.bytes.size();
    wchar_t buf[200];
    swprintf(buf, 200, L"Read Failed at Offset: 0x%llx(%llu) with : 8 bytes not read in the chunk ",
             (unsigned long long)pos, (unsigned long long)pos);
    EXPECT_EQ(lastMessage(title).getMessage(), buf);
}

TEST(Parser, HeaderAndStreamLists) {
    // An unknown item in a strl: an unknown node, the rest of the strl is not read,
    // the hdrl goes on with its next item.
    {
        Parsed p = parseItems(
            {riff("AVI ", {list("hdrl", {list("strl", {fx::strh(fx::videoStreamHeader()), chunk("abcd", {}).label("x"),
                                                       fx::strfVideo()}),
                                         fx::avih()}),
                           list("movi", {})})},
            "strl.zkv");
        EXPECT_EQ(p.result, 0);
        ZKVObject* hdrl = p.file->getChildren()[0]->getChildren()[0];
        // Two children prove that the strl's fault stayed inside it: the hdrl stepped over the
        // whole strl by its size and then read avih. Had it gone on from the point of the fault,
        // strf would have come next instead.
        ASSERT_EQ(hdrl->getChildren().size(), 2u);
        ZKVObject* strl = hdrl->getChildren()[0];
        ASSERT_EQ(strl->getChildren().size(), 2u);
        ZKVObject* unknown = strl->getChildren()[1];
        EXPECT_EQ(unknown->getType(), ZKV_UNKNOWN);
        // Unlike the unknown nodes of a RIFF, this one starts right behind the item's id, 4 bytes
        // before its data, and has the size 4 although the chunk itself is empty. The message
        // gives the offset but no size.
        uint64_t at = p.image.at("x").idPos + 4;
        EXPECT_EQ(unknown->getOffset(), at);
        EXPECT_EQ(unknown->getSize(), 4u);
        EXPECT_EQ(lastMessage(unknown).getCode(), -2);
        wchar_t buf[200];
        swprintf(buf, 200, L"Unexpected Item encountered in header list - Tag:abcd  Offset: 0x%llx(%llu)",
                 (unsigned long long)at, (unsigned long long)at);
        EXPECT_EQ(lastMessage(unknown).getMessage(), buf);
        EXPECT_EQ(hdrl->getChildren()[1]->getType(), ZKV_AVIH);
    }
    // An unknown item in an hdrl fails the parse without a message.
    {
        Parsed p = parseItems({riff("AVI ", {list("hdrl", {chunk("abcd", fx::Bytes().zeros(4))})})}, "hdrl.zkv");
        // An hdrl is stricter than a strl: the same unknown id ends the whole parse with -2,
        // leaving neither a node nor an error message. The return value is the only sign of the
        // fault.
        EXPECT_EQ(p.result, -2);
        ZKVObject* hdrl = p.file->getChildren()[0]->getChildren()[0];
        EXPECT_TRUE(hdrl->getChildren().empty());
        EXPECT_EQ(hdrl->getMessages().size(), 1u);  // its log line only
    }
    // strd and a lower-case junk are accepted in a strl.
    {
        // The strd has an odd size of 3, so finding the junk chunk behind it also checks that the
        // strl moves on to the right place.
        Parsed p = parseItems({riff("AVI ", {list("hdrl", {list("strl", {fx::strh(fx::videoStreamHeader()),
                                                                          fx::strd(fx::Bytes().zeros(3)),
                                                                          chunk("junk", {})})})})},
                              "strd.zkv");
        EXPECT_EQ(p.result, 0);
        ZKVObject* strl = p.file->getChildren()[0]->getChildren()[0]->getChildren()[0];
        ASSERT_EQ(strl->getChildren().size(), 3u);
        EXPECT_EQ(strl->getChildren()[1]->getType(), ZKV_STRD);
        EXPECT_EQ(strl->getChildren()[2]->getType(), ZKV_JUNK);
    }
}

TEST(Parser, OdmlList) {
    Parsed ok = parseItems({riff("AVI ", {list("hdrl", {fx::odml(250)})})}, "odml.zkv");
    EXPECT_EQ(ok.result, 0);
    ZKVObject* odml = ok.file->getChildren()[0]->getChildren()[0]->getChildren()[0];
    EXPECT_EQ(odml->getType(), ZKV_ODML);
    // A dmlh gets no node of its own; each one adds a log line to the odml list, after the list's
    // own line.
    EXPECT_TRUE(odml->getChildren().empty());
    auto m = messagesOf(odml);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].substr(0, 27), L"ODML List Chunk - Tag: odml");
    // From the list's offset, 4 bytes of list type and 8 of the dmlh's id and size lead to its
    // data, which is the position logged.
    uint64_t at = odml->getOffset() + 4 + 8;
    wchar_t buf[200];
    swprintf(buf, 200, L"DML Header- Tag: dmlh  Offset: 0x%llx(%llu)  Size: 0xf8(248)", (unsigned long long)at,
             (unsigned long long)at);
    EXPECT_EQ(m[1], buf);

    // No pad byte follows an odd-sized dmlh: the next one starts right behind it.
    Parsed odd = parseItems({riff("AVI ", {list("hdrl", {list("odml", {chunk("dmlh", fx::Bytes().zeros(5)),
                                                                       chunk("dmlh", fx::Bytes().zeros(4))})})})},
                            "odmlodd.zkv");
    EXPECT_EQ(odd.result, 0);
    ZKVObject* oddOdml = odd.file->getChildren()[0]->getChildren()[0]->getChildren()[0];
    m = messagesOf(oddOdml);
    ASSERT_EQ(m.size(), 3u);
    // The steps are 4 for the list type, 8 for the first header, 5 for its data and 8 for the
    // second header, 25 in all. A skipped pad byte would make it 26.
    at = oddOdml->getOffset() + 4 + 8 + 5 + 8;
    swprintf(buf, 200, L"DML Header- Tag: dmlh  Offset: 0x%llx(%llu)  Size: 0x4(4)", (unsigned long long)at,
             (unsigned long long)at);
    EXPECT_EQ(m[2], buf);

    Parsed bad = parseItems({riff("AVI ", {list("hdrl", {list("odml", {chunk("abcd", fx::Bytes().zeros(4))})})})},
                            "odmlbad.zkv");
    EXPECT_EQ(bad.result, -2);
    ZKVObject* odml2 = bad.file->getChildren()[0]->getChildren()[0]->getChildren()[0];
    ASSERT_EQ(odml2->getChildren().size(), 1u);
    ZKVObject* unknown = odml2->getChildren()[0];
    // The node carries the unknown item's id, abcd, while its message names the list's tag, odml.
    // The position printed is that of the item's id, 4 bytes into the list because it is the first
    // item.
    EXPECT_STREQ(unknown->getFourCC(), "abcd");
    uint64_t pos = odml2->getOffset() + 4;
    swprintf(buf, 200, L"Unknown item encountered in ODML List - Tag:odml  Offset: 0x%llx(%llu)",
             (unsigned long long)pos, (unsigned long long)pos);
    EXPECT_EQ(lastMessage(unknown).getMessage(), buf);
}

TEST(Parser, MenuRiffAndQmnuList) {
    // MENU chunks of odd size are followed by a pad byte; MRIFs of odd size are not.
    Parsed p = parseItems(
        {riff("MENU", {list("QMNU", {chunk("MENU", fx::Bytes().zeros(5)).label("menu1"),
                                     fx::mrif({list("movi", {})}).size(13).label("mrif"), chunk("JUNK", {}),
                                     chunk("MENU", fx::Bytes().zeros(2))})}),
         smallTitle()},
        "menu.zkv");
    // The MRIF's size field says 13 while its children need 16: its child loop fails the parse.
    EXPECT_EQ(p.result, -1);
    ZKVObject* menuRiff = p.file->getChildren()[0];
    EXPECT_EQ(menuRiff->getType(), ZKV_MENU_RIFF);
    ZKVObject* qmnu = menuRiff->getChildren()[0];
    EXPECT_EQ(qmnu->getType(), ZKV_QMNU);
    // Only the first MENU chunk and the MRIF are there. The failure inside the MRIF ends the list
    // too, so the JUNK and the second MENU behind it are not reached, but the node of the failed
    // MRIF stays in the tree.
    ASSERT_EQ(qmnu->getChildren().size(), 2u);
    EXPECT_EQ(qmnu->getChildren()[0]->getType(), ZKV_MENU_CHUNK);
    EXPECT_EQ(qmnu->getChildren()[1]->getType(), ZKV_MRIF);
    // The MENU chunk in front has 5 bytes, so this offset is right only if its pad byte was
    // stepped over.
    EXPECT_EQ(qmnu->getChildren()[1]->getOffset(), p.image.at("mrif").dataPos);
    EXPECT_STREQ(qmnu->getChildren()[1]->getFourCC(), "MRIF");

    Parsed good = parseItems(
        {riff("MENU", {list("QMNU", {chunk("MENU", fx::Bytes().zeros(5)), fx::mrif({list("movi", {})}),
                                     chunk("JUNK", {}), chunk("MENU", fx::Bytes().zeros(2))})}),
         smallTitle()},
        "menu2.zkv");
    ASSERT_EQ(good.result, 0);
    ZKVObject* qmnu2 = good.file->getChildren()[0]->getChildren()[0];
    // With a correct MRIF size the whole list is read, and the four children keep their file
    // order, which the indexes below rely on.
    ASSERT_EQ(qmnu2->getChildren().size(), 4u);
    EXPECT_EQ(qmnu2->getChildren()[2]->getType(), ZKV_JUNK);
    EXPECT_TRUE(qmnu2->getChildren()[2]->getMessages().empty());  // JUNK here is not parsed
    EXPECT_EQ(qmnu2->getChildren()[3]->getType(), ZKV_MENU_CHUNK);
    EXPECT_EQ(messagesOf(good.file->getChildren()[0])[0].substr(0, 21), L"MENU Riff - Type:MENU");
    EXPECT_EQ(messagesOf(qmnu2->getChildren()[1])[0].substr(0, 16), L"MRIF - Type:MRIF");
}

TEST(Parser, StrictRiffsRefuseOtherItems) {
    struct Case { const char* form; int code; };
    // Both forms stop with -2 at an item they do not accept, even JUNK, which a title RIFF takes.
    // They differ in the code on the unknown node, 13001 for MENU and -2 for META, and neither
    // copies the message to the RIFF, as a title RIFF does.
    for (Case c : {Case{"MENU", 13001}, Case{"META", -2}}) {
        Parsed p = parseItems({riff(std::string(c.form), {chunk("JUNK", fx::Bytes().zeros(4))})}, "strict.zkv");
        EXPECT_EQ(p.result, -2) << c.form;
        ZKVObject* r = p.file->getChildren()[0];
        ASSERT_EQ(r->getChildren().size(), 1u);
        EXPECT_EQ(lastMessage(r->getChildren()[0]).getCode(), c.code);
        EXPECT_EQ(r->getMessages().size(), 1u);  // only the RIFF's log line
    }
}

TEST(Parser, MetadataLists) {
    // QMTA: QMGR and QMND with pad bytes; another item is reported and skipped.
    {
        // The odd sizes 3 and 1 each need a pad byte. A wrong step after QMGR would make the
        // parser misread the id of the next item, and the three types below would not match.
        Parsed p = parseItems({riff("META", {list("QMTA", {chunk("QMGR", fx::Bytes().zeros(3)),
                                                           chunk("xxxx", fx::Bytes().zeros(4)),
                                                           chunk("QMND", fx::Bytes().zeros(1))})}),
                               smallTitle()},
                              "qmta.zkv");
        ASSERT_EQ(p.result, 0);
        ZKVObject* qmta = p.file->getChildren()[0]->getChildren()[0];
        ASSERT_EQ(qmta->getChildren().size(), 3u);
        EXPECT_EQ(qmta->getChildren()[0]->getType(), ZKV_QMGR);
        EXPECT_EQ(qmta->getChildren()[1]->getType(), ZKV_UNKNOWN);
        // The unknown node describes the list and not the item: it has the list's offset, and its
        // message has the list's tag QMTA. The id xxxx does not appear in that message.
        EXPECT_EQ(qmta->getChildren()[1]->getOffset(), qmta->getOffset());
        EXPECT_EQ(qmta->getChildren()[2]->getType(), ZKV_QMND);
        EXPECT_EQ(messagesOf(qmta->getChildren()[1])[0].substr(0, 47), L"Unexpected List Chunk Encountered - Tag: QMTA  ");
    }
    // QZDT: MTDA parsed, QZPC skipped without a node, another item fails the parse.
    {
        // The single child is the MTDA. QZPC leaves no node, and the title RIFF parsed after this
        // one shows that skipping it did not lose the position.
        Parsed p = parseItems({riff("META", {list("QZDT", {chunk("MTDA", fx::Bytes().zeros(3)),
                                                           chunk("QZPC", fx::Bytes().zeros(4))})}),
                               smallTitle()},
                              "qzdt.zkv");
        ASSERT_EQ(p.result, 0);
        ZKVObject* qzdt = p.file->getChildren()[0]->getChildren()[0];
        ASSERT_EQ(qzdt->getChildren().size(), 1u);
        EXPECT_EQ(qzdt->getChildren()[0]->getType(), ZKV_MTDA);
        Parsed bad = parseItems({riff("META", {list("QZDT", {chunk("xxxx", fx::Bytes().zeros(4))})})}, "qzdt2.zkv");
        EXPECT_EQ(bad.result, -2);
    }
}

TEST(Parser, DeepNestingFailsCleanly) {
    // 100,000 LISTs inside each other: refused at the nesting bound, not by the stack.
    Parsed p = parseItems({riff("AVI ", {list("hdrl", {fx::deepLists(100000, "hdrl")})})}, "deep.zkv");
    EXPECT_LT(p.result, 0);
    std::vector<ZKVObject*> lists;
    p.file->findAll(ZKV_HDRL, lists);
    // The title RIFF has depth 1, so hdrl nodes can lie at depths 2 to ZKV_MAX_NESTING + 1, the
    // last being the refused one, which stays in the tree. That makes ZKV_MAX_NESTING nodes at
    // most.
    EXPECT_LE(lists.size(), static_cast<size_t>(ZKV_MAX_NESTING));
    // findAll lists parents before their children, so in this single chain the last entry is the
    // deepest list, the one that holds the refusal.
    const ZKVError& why = lastMessage(lists.back());
    EXPECT_EQ(why.getLevel(), 1000);
    EXPECT_NE(why.getMessage().find(L"nesting"), std::wstring::npos);
}

TEST(Parser, NestingBoundAppliesToContainersOnly) {
    // The title RIFF is at depth 1, the hdrl lists at 2..levels+1, the strl
    // one deeper and its chunks one deeper again.
    auto nested = [](uint32_t levels, const std::string& name) {
        // A strl with two chunks at the bottom gives one container and two leaves, so the bound
        // can be seen to act on the first and not on the others.
        fx::Item strl = list("strl", {fx::strh(fx::videoStreamHeader()), fx::strfVideo()});
        return parseItems({riff("AVI ", {fx::deepLists(levels, "hdrl", {strl})})}, name);
    };
    // The strl at the deepest level a container may take: its chunks, one
    // level further down, have no children and are all read.
    const uint32_t deepest = ZKV_MAX_NESTING - 2;
    Parsed leaves = nested(deepest, "nest-leaves.zkv");
    ASSERT_EQ(leaves.result, 0);
    std::vector<ZKVObject*> strls = tree::all(leaves.file.get(), ZKV_STRL);
    ASSERT_EQ(strls.size(), 1u);
    EXPECT_EQ(strls[0]->getDepth(), ZKV_MAX_NESTING);
    ASSERT_EQ(strls[0]->getChildren().size(), 2u);
    EXPECT_EQ(strls[0]->getChildren()[0]->getType(), ZKV_STRH);
    EXPECT_EQ(strls[0]->getChildren()[1]->getType(), ZKV_STRF);
    for (ZKVObject* chunkNode : strls[0]->getChildren()) {
        EXPECT_EQ(chunkNode->getDepth(), ZKV_MAX_NESTING + 1);
        // Level 1002 means that the last message is the chunk's log line; a refusal for depth
        // would stand there with level 1000.
        EXPECT_EQ(lastMessage(chunkNode).getLevel(), 1002);
    }
    // One level deeper the strl itself is refused.
    Parsed refused = nested(deepest + 1, "nest-refused.zkv");
    EXPECT_EQ(refused.result, -2);
    strls = tree::all(refused.file.get(), ZKV_STRL);
    // The refused strl still has its node, so the reason can be stored on it, but none of its
    // chunks are read.
    ASSERT_EQ(strls.size(), 1u);
    EXPECT_TRUE(strls[0]->getChildren().empty());
    EXPECT_NE(lastMessage(strls[0]).getMessage().find(L"Chunk nesting too deep"), std::wstring::npos);
}

TEST(FileNode, ReadsEndAtTheFileLength) {
    fx::ByteVec bytes(10, 0x41);
    std::string path = fx::writeFile(bytes, "ten.bin");
    Tree file = tree::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getSize(), 10u);
    char buf[4] = {'z', 'z', 'z', 'z'};
    // Reading 4 bytes from 6 ends at 10, exactly the file length, and is allowed. From 7 the end
    // would be 11, and the read then returns 0 and leaves the buffer as it was, instead of
    // delivering the 3 bytes that exist.
    EXPECT_EQ(file->read(6, 4, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "AAAA");
    char untouched[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(file->read(7, 4, untouched), 0);
    EXPECT_EQ(std::string(untouched, 4), "zzzz");
    // The position is 2^64 - 2, and adding 4 wraps round to 2. A check that compares this sum with
    // the length would let the read through, so the bound has to be tested without overflow.
    EXPECT_EQ(file->read(~0ull - 1, 4, untouched), 0);  // no wrap-around
    // A node without a parent refuses every read.
    std::unique_ptr<ZKVObject, ZKVObjectDeleter> loose(new ZKVJunkChunk(0, 4, nullptr, "JUNK"));
    EXPECT_EQ(loose->read(0, 4, buf), 0);

    // Opening reports failure with a null pointer, for a missing file and for an empty one alike;
    // the one-byte file further down is the smallest that opens.
    EXPECT_EQ(openZKVFile(L"/nonexistent/file"), nullptr);
    std::string empty = fx::writeFile({}, "empty.bin");
    EXPECT_EQ(openZKVFile(std::wstring(empty.begin(), empty.end())), nullptr);
    // A FIFO is not a file to parse; opening it must not wait for a writer.
    std::string fifo = scratchPath("fifo.zkv");
    ::unlink(fifo.c_str());
    // mkfifo fails if the name exists, hence the removal of any leftover beforehand. Where the
    // file system does not offer FIFOs, this check is skipped rather than failed.
    if (::mkfifo(fifo.c_str(), 0600) == 0) {
        EXPECT_EQ(openZKVFile(std::wstring(fifo.begin(), fifo.end())), nullptr);
        ::unlink(fifo.c_str());
    }
    std::string one = fx::writeFile({1}, "one.bin");
    Tree single = tree::open(one);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->getSize(), 1u);
}

TEST(FileNode, FindAllIsPreOrderAndAppends) {
    Parsed p = parseItems({smallTitle(), chunk("JUNK", {}), smallTitle()}, "two.zkv");
    ASSERT_EQ(p.result, 0);
    std::vector<ZKVObject*> titles;
    // The return value counts what this call added, not the length of the vector. The later call
    // on the first title finds that node itself, returns 1 and brings the vector to 3.
    EXPECT_EQ(p.file->findAll(ZKV_TITLE_RIFF, titles), 2);
    EXPECT_EQ(titles[0], p.file->getChildren()[0]);
    // Child 1 is the JUNK between the titles, so the second title is child 2.
    EXPECT_EQ(titles[1], p.file->getChildren()[2]);
    EXPECT_EQ(titles[0]->findAll(ZKV_TITLE_RIFF, titles), 1);
    EXPECT_EQ(titles.size(), 3u);
    std::vector<ZKVObject*> lists;
    p.file->findAll(ZKV_LIST, lists);
    EXPECT_TRUE(lists.empty());  // no node carries the base list code
}

TEST(MenuChunk, VersionMarker) {
    // In the data the marker VER sits behind 8 bytes and is followed by a 32-bit little-endian
    // number, so 8 + 3 + 4 = 15 bytes are needed. The third case has 13 and the fourth 4, and both
    // yield version 0 instead of a read past the chunk.
    struct Case { fx::ByteVec data; uint32_t version; };
    const Case cases[] = {
        {fx::Bytes().zeros(8).text("VER").le32(3), 3},
        {fx::Bytes().zeros(8).text("ver").le32(3), 0},  // the marker is exact
        {fx::Bytes().zeros(8).text("VER").le16(3), 0},  // version cut short
        {fx::Bytes().zeros(4), 0},
    };
    for (const Case& c : cases) {
        Parsed p = parseItems({riff("MENU", {list("QMNU", {chunk("MENU", c.data)})})}, "ver.zkv");
        std::vector<ZKVObject*> menus;
        p.file->findAll(ZKV_MENU_CHUNK, menus);
        ASSERT_EQ(menus.size(), 1u);
        // The cast relies on findAll returning nodes of the menu chunk type here, and the size
        // check above keeps index 0 valid.
        EXPECT_EQ(static_cast<ZKVMenuChunk*>(menus[0])->getVersion(), c.version);
    }
}

TEST(Parser, LogLineOfEveryKind) {
    // Each labelled item's node carries its kind's log line as first message:
    // the tag, then the node's offset and size, each in hexadecimal and decimal.
    Parsed p = parseItems(
        {riff("META", {list("QMTA", {chunk("QMGR", fx::Bytes().zeros(3)).label("qmgr"),
                                     chunk("QMND", fx::Bytes().zeros(2)).label("qmnd")})
                           .label("qmta"),
                       list("QZDT", {chunk("MTDA", fx::Bytes().zeros(1)).label("mtda")}).label("qzdt")})
             .label("meta"),
         riff("MENU", {list("QMNU", {chunk("MENU", fx::Bytes().zeros(6)).label("menu"),
                                     fx::mrif({list("movi", {})}).label("mrif")})
                           .label("qmnu")})
             .label("menuriff"),
         riff("AVI ", {list("hdrl", {fx::avih().label("avih"),
                                     list("strl", {fx::strh(fx::videoStreamHeader()).label("strh"),
                                                   fx::strfVideo().label("strf"),
                                                   fx::strd(fx::Bytes().zeros(2)).label("strd")})}),
                       list("movi", {})})},
        "kinds.zkv");
    ASSERT_EQ(p.result, 0);
    struct Case { const char* label; int type; std::wstring head, gap; };
    // The spacing is part of the text: lists and header chunks have two blanks before Size,
    // RIFF-like nodes three, and plain chunks three before Length.
    const std::wstring tagGap = L"  Size: ", riffGap = L"   Size: ", chunkGap = L"   Length: ";
    const Case cases[] = {
        {"meta", ZKV_META_RIFF, L"META Riff - Type:META Offset: ", riffGap},
        {"qmta", ZKV_QMTA, L"QMTA List Chunk - Tag: QMTA  Offset: ", tagGap},
        {"qmgr", ZKV_QMGR, L"QMGR Chunk - FourCC:QMGR  Offset: ", chunkGap},
        {"qmnd", ZKV_QMND, L"QMND Chunk - FourCC:QMND  Offset: ", chunkGap},
        {"qzdt", ZKV_QZDT, L"QZDT List Chunk - Tag: QZDT  Offset: ", tagGap},
        {"mtda", ZKV_MTDA, L"MTDA Chunk - FourCC:MTDA  Offset: ", chunkGap},
        {"menuriff", ZKV_MENU_RIFF, L"MENU Riff - Type:MENU Offset: ", riffGap},
        {"qmnu", ZKV_QMNU, L"QMNU List Chunk - Tag: QMNU  Offset: ", tagGap},
        {"menu", ZKV_MENU_CHUNK, L"MENU Chunk - FourCC:MENU  Offset: ", chunkGap},
        {"mrif", ZKV_MRIF, L"MRIF - Type:MRIF Offset: ", riffGap},
        {"avih", ZKV_AVIH, L"AVI Header - Tag: avih  Offset: ", tagGap},
        {"strh", ZKV_STRH, L"Stream Header - Tag: strh  Offset: ", tagGap},
        {"strf", ZKV_STRF, L"Stream Format Header - Tag: strf  Offset: ", tagGap},
        {"strd", ZKV_STRD, L"Stream Data Header - Tag: strd  Offset: ", tagGap},
    };
    for (const Case& c : cases) {
        const fx::Placement& at = p.image.at(c.label);
        std::vector<ZKVObject*> nodes;
        p.file->findAll(c.type, nodes);
        ZKVObject* node = nullptr;
        // Nodes are matched by data position as well as type, so the right one is picked even when
        // a type occurs more than once. If none matches, the assertion below stops the test before
        // a null pointer is used.
        for (ZKVObject* n : nodes)
            if (n->getOffset() == at.dataPos) node = n;
        ASSERT_TRUE(node) << c.label;
        ASSERT_FALSE(node->getMessages().empty()) << c.label;
        // For the QMGR chunk, the first item of the first RIFF, the data starts at 32: 12 bytes of
        // RIFF header, 12 of LIST header and 8 of its own. Its line ends in 0x20(32) and 0x3(3),
        // the size without the pad byte.
        EXPECT_EQ(messagesOf(node)[0], c.head + pair(at.dataPos) + c.gap + pair(at.sizeField)) << c.label;
        EXPECT_EQ(node->getMessages()[0].getLevel(), 1002) << c.label;
        EXPECT_EQ(node->getMessages()[0].getCode(), 0) << c.label;
        EXPECT_EQ(node->getMessages()[0].getTestName(), L"Parser") << c.label;
    }
}

TEST(Parser, QmnuReportsAndSkipsAnUnknownItem) {
    // The unknown item is reported with the list's own tag, offset and size and
    // stepped over by its own size, without a pad byte; the MRIF behind it is read.
    Parsed p = parseItems({riff("MENU", {list("QMNU", {chunk("xxxx", fx::Bytes().zeros(5)),
                                                       fx::mrif({list("movi", {})}).label("mrif")})
                                             .label("qmnu")}),
                           smallTitle()},
                          "qmnuodd.zkv");
    ASSERT_EQ(p.result, 0);
    const fx::Placement& q = p.image.at("qmnu");
    ZKVObject* qmnu = p.file->getChildren()[0]->getChildren()[0];
    // A second child shows that the fault did not end the list, and its offset, checked at the
    // end, shows that the step over the 5-byte item landed on the MRIF.
    ASSERT_EQ(qmnu->getChildren().size(), 2u);
    ZKVObject* unknown = qmnu->getChildren()[0];
    EXPECT_EQ(unknown->getType(), ZKV_UNKNOWN);
    // Offset, size and tag are all the list's. To a reader of the tree this node looks like the
    // QMNU itself, and only its type and message set it apart.
    EXPECT_EQ(unknown->getOffset(), q.dataPos);
    EXPECT_EQ(unknown->getSize(), q.sizeField);
    EXPECT_STREQ(unknown->getFourCC(), "QMNU");
    const ZKVError& m = lastMessage(unknown);
    EXPECT_EQ(m.getMessage(), L"Unexpected List Chunk Encountered - Tag: QMNU  Offset: " + pair(q.dataPos) + L"  Size: " +
                                  pair(q.sizeField));
    EXPECT_EQ(m.getLevel(), 1000);
    EXPECT_EQ(m.getCode(), -2);
    EXPECT_EQ(qmnu->getChildren()[1]->getType(), ZKV_MRIF);
    EXPECT_EQ(qmnu->getChildren()[1]->getOffset(), p.image.at("mrif").dataPos);
}

TEST(Parser, StrictRiffMessageText) {
    Parsed p = parseItems({riff("META", {chunk("JUNK", fx::Bytes().zeros(4)).label("junk")})}, "strictmsg.zkv");
    EXPECT_EQ(p.result, -2);
    const fx::Placement& j = p.image.at("junk");
    ZKVObject* unknown = p.file->getChildren()[0]->getChildren()[0];
    // In contrast to the unknown nodes in QMTA and QMNU lists, this one describes the refused
    // item: offset 20, behind 12 bytes of RIFF header and 8 of its own, and its real size of 4.
    EXPECT_EQ(unknown->getOffset(), j.dataPos);
    EXPECT_EQ(unknown->getSize(), 4u);
    EXPECT_EQ(lastMessage(unknown).getMessage(),
              L"Unexpected Item encountered in Riff - Tag:JUNK  Offset: " + pair(j.dataPos) + L"  Size: 0x4(4)");
    EXPECT_EQ(lastMessage(unknown).getLevel(), 1000);
}

TEST(Parser, FindAllOnTheFileNodeDuringACheckAnswersFromItsTable) {
    // Two titles, a menu RIFF with a menu AVI, top-level JUNK: every type's
    // nodes in pre-order, the same whether the tree is walked or tabled.
    Parsed p = parseItems({smallTitle(), chunk("JUNK", fx::Bytes().zeros(4)), smallTitle(),
                           fx::menuRiff({fx::title(fx::menuAviSpec()).mrif()})},
                          "findall_table.avi");
    ASSERT_EQ(p.result, 0);
    std::vector<std::vector<ZKVObject*>> walked;
    // Results are stored by type code, so walked[type] holds the nodes of that type only as long
    // as ZKV_FILE is 0. They are collected before beginCheck, to give the answers the later calls
    // must repeat.
    for (int type = ZKV_FILE; type <= ZKV_UNKNOWN; ++type) walked.push_back(tree::all(p.file.get(), type));
    EXPECT_EQ(walked[ZKV_TITLE_RIFF].size(), 2u);
    EXPECT_EQ(walked[ZKV_STRH].size(), walked[ZKV_STRF].size());
    ASSERT_EQ(walked[ZKV_FILE].size(), 1u);
    p.file->beginCheck();
    for (int type = ZKV_FILE; type <= ZKV_UNKNOWN; ++type) {
        // The null entry placed in front proves that the call appends and does not clear the
        // vector; it is removed before the comparison. The vectors are compared element by
        // element, so the order has to agree too.
        std::vector<ZKVObject*> tabled{nullptr};  // findAll appends
        EXPECT_EQ(p.file->findAll(type, tabled), static_cast<int>(walked[type].size())) << type;
        tabled.erase(tabled.begin());
        EXPECT_EQ(tabled, walked[type]) << type;
    }
    std::vector<ZKVObject*> none;
    // Codes just outside the range at either end must give 0 and add nothing, since using them as
    // a table index would read out of bounds.
    EXPECT_EQ(p.file->findAll(ZKV_UNKNOWN + 1, none), 0);
    EXPECT_EQ(p.file->findAll(-1, none), 0);
    p.file->endCheck();
    // The same query is made once more after endCheck, so finishing a check must leave findAll
    // giving the same answers as before it.
    EXPECT_EQ(tree::all(p.file.get(), ZKV_TITLE_RIFF), walked[ZKV_TITLE_RIFF]);
}
