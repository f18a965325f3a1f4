// Stream names: the grammar, the code tables, the fixed display names of
// audio and subtitle streams, and what counts as a failure.
#include <optional>

#include "CheckHelpers.h"
#include "checks/StrnCodeTables.h"
#include "checks/StrnFormatTest.h"
#include "engine/Format.h"

using namespace checks;

namespace {

// Short names for the level column of the tables below. E marks a record reported as an error,
// which by itself does not settle that the run fails; the tables keep that apart in `passed`.
const int E = ERROR_LEVEL_ERROR, W = ERROR_LEVEL_WARNING;

// A record expected from the test: its message is a format taking the strn
// chunk's header position ("%X"), or for the stream list records the list's
// header position twice.
struct Rec {
    int code;
    int level;
    // expectRecords picks the format's arguments by code, not by this text. A new record whose
    // format holds the two 64-bit fields must have its code added to namesTheList as well, or the
    // format gets one 32-bit value where it reads two 64-bit ones.
    const wchar_t* text;
};

bool namesTheList(int code) { return code == 25001 || code == 25014 || code == 25017; }

// Video 0, MP3 audio 1, subtitle 2, all validly named; `change` alters them.
fx::Title namedTitle(const std::function<void(fx::Title&)>& change = nullptr) {
    // The tests rely on this stream order: one number both indexes t.streams and ends the labels
    // "strl" and "strn". `change` runs on the finished title, so it can alter a single stream
    // after the builder has named it.
    fx::TitleSpec spec;
    spec.frames = 5;
    spec.audio = {fx::mp3Audio()};
    spec.subtitles = {fx::subtitleTrack()};
    fx::Title t = fx::title(spec);
    if (change) change(t);
    return t;
}

// Checks the records of one run against the expected ones, message by message.
void expectRecords(const Records& r, const fx::Image& image, int stream, const std::vector<Rec>& expected,
                   bool passed) {
    // The record that announces a pass is left out, so `expected` lists findings alone and an
    // empty list stands for a run without findings. The pass itself is checked at the end.
    std::vector<ZKVError> findings;
    for (const ZKVError& e : r.list)
        if (e.getLevel() != ERROR_LEVEL_PASSED) findings.push_back(e);
    // The sizes must agree before the loop uses positions of `expected` to index `findings`. A
    // failed ASSERT leaves just this helper, so a caller's loop still goes on to its next case.
    ASSERT_EQ(findings.size(), expected.size()) << ::testing::PrintToString(r.codes());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Rec& x = expected[i];
        EXPECT_EQ(findings[i].getCode(), x.code);
        EXPECT_EQ(findings[i].getLevel(), x.level) << x.code;
        std::wstring message;
        if (namesTheList(x.code)) {
            // The list's label is used for these codes because a stream without a strn chunk has
            // no strn position to print.
            uint64_t list = image.at("strl" + std::to_string(stream)).idPos;
            message = zkv::formatW(x.text, list, list);
        } else {
            // "%X" reads a 32-bit value, so the file position is narrowed to that width before it
            // goes to the formatter.
            message = zkv::formatW(x.text, static_cast<uint32_t>(image.at("strn" + std::to_string(stream)).idPos));
        }
        EXPECT_EQ(findings[i].getMessage(), message);
    }
    EXPECT_EQ(r.passed(), passed);
    // A pass goes with INFORMATION even when warnings were reported: "Audio - e" without a NUL
    // gives the warning 25003 and the run still ends at INFORMATION, not WARNING.
    EXPECT_EQ(r.result, passed ? ERROR_LEVEL_INFORMATION : ERROR_LEVEL_ERROR);
}

Records runOnImage(const fx::Image& image) { return run<StrnFormatTest>(image.bytes); }

}  // namespace

TEST(StrnCodeTables, RowCountsAndTellingRows) {
    struct Table {
        const char* name;
        const CodeTable& table;
        size_t rows;
        const wchar_t* firstCode;
        const wchar_t* firstName;
        const wchar_t* lastCode;
        const wchar_t* lastName;
    };
    const Table tables[] = {
        {"language", LanguageCodeTable, 136, L"ab", L"Abkhazian", L"zu", L"Zulu"},
        {"country", CountryCodeTable, 240, L"AF", L"Afghanistan", L"ZW", L"Zimbabwe"},
        {"video content", ContentTypeTable, 7, L"CO", L"Commercial", L"VC", L"Video Clip"},
        {"audio type", AudioTypeTable, 17, L"01", L"Other", L"17", L"Alternate Director Commentary"},
        {"subtitle type", SubtitleTypeTable, 17, L"01", L"Other", L"17", L"Children's Captions"},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // Must hold before the last row is read below, since t.rows - 1 would otherwise index by a
        // count the table does not have.
        ASSERT_EQ(t.table.count, t.rows);
        EXPECT_STREQ(t.table.rows[0].code, t.firstCode);
        EXPECT_STREQ(t.table.rows[0].name, t.firstName);
        EXPECT_STREQ(t.table.rows[t.rows - 1].code, t.lastCode);
        EXPECT_STREQ(t.table.rows[t.rows - 1].name, t.lastName);
        for (size_t i = 0; i < t.rows; ++i) {
            // The test names further down rely on this width: in "Audio - en-US;02" the language,
            // the country and the type are each two characters, cut out by position and looked up
            // as they are.
            EXPECT_EQ(std::wcslen(t.table.rows[i].code), 2u) << i;
            EXPECT_GT(std::wcslen(t.table.rows[i].name), 0u) << i;
        }
    }
    // A code that is missing yields a text no row is expected to hold, so the comparison fails
    // with a readable value. With duplicate codes the first row would win.
    auto nameOf = [](const CodeTable& table, const wchar_t* code) -> std::wstring {
        for (size_t i = 0; i < table.count; ++i)
            if (std::wcscmp(table.rows[i].code, code) == 0) return table.rows[i].name;
        return L"(none)";
    };
    // The older language codes, not their later forms.
    EXPECT_EQ(nameOf(LanguageCodeTable, L"en"), L"English");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"iw"), L"Hebrew");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"in"), L"Indonesian");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"ji"), L"Yiddish");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"jw"), L"Javanese");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"mo"), L"Moldavian");
    EXPECT_EQ(nameOf(LanguageCodeTable, L"sh"), L"Serbo-Croatian");
    for (const wchar_t* later : {L"he", L"id", L"yi", L"jv"}) EXPECT_FALSE(LanguageCodeTable.contains(later));
    // The letter is written as an escape, so the expected value does not depend on how the source
    // file is encoded.
    EXPECT_EQ(nameOf(CountryCodeTable, L"AX"), L"\u00C5land Islands");
    EXPECT_EQ(nameOf(CountryCodeTable, L"AN"), L"Netherlands Antilles");
    EXPECT_EQ(nameOf(CountryCodeTable, L"CS"), L"Serbia And Montenegro");
    EXPECT_EQ(nameOf(CountryCodeTable, L"TL"), L"Timor-Leste");
    EXPECT_EQ(nameOf(CountryCodeTable, L"GB"), L"United Kingdom");
    EXPECT_EQ(nameOf(CountryCodeTable, L"US"), L"United States");
    EXPECT_EQ(nameOf(CountryCodeTable, L"IR"), L"Islamic Republic of Iran");
    // The table lists the joint code CS, checked above, and not these two separate ones. A name
    // using ME or RS therefore counts as having an unknown country.
    for (const wchar_t* missing : {L"ME", L"RS"}) EXPECT_FALSE(CountryCodeTable.contains(missing));
    // Iran stands under I: between Indonesia and Iraq.
    for (size_t i = 1; i + 1 < CountryCodeTable.count; ++i)
        if (std::wcscmp(CountryCodeTable.rows[i].code, L"IR") == 0) {
            // The loop bounds leave out the first and last row, so both neighbours exist. If IR
            // were missing this check would not run at all, but the name lookup above would
            // already have failed.
            EXPECT_STREQ(CountryCodeTable.rows[i - 1].code, L"ID");
            EXPECT_STREQ(CountryCodeTable.rows[i + 1].code, L"IQ");
        }
}

TEST(StrnCodeTables, LookupIsExactAndWhole) {
    EXPECT_TRUE(LanguageCodeTable.contains(L"en"));
    EXPECT_FALSE(LanguageCodeTable.contains(L"EN"));
    // A text that merely begins with a valid code is not a match, nor is the first half of one
    // below.
    EXPECT_FALSE(LanguageCodeTable.contains(L"eng"));
    EXPECT_FALSE(LanguageCodeTable.contains(L"e"));
    EXPECT_FALSE(LanguageCodeTable.contains(L""));
    EXPECT_TRUE(CountryCodeTable.contains(L"US"));
    EXPECT_FALSE(CountryCodeTable.contains(L"us"));
    EXPECT_TRUE(ContentTypeTable.contains(L"MO"));
    for (const CodeTable* t : {&AudioTypeTable, &SubtitleTypeTable}) {
        EXPECT_TRUE(t->contains(L"01"));
        EXPECT_TRUE(t->contains(L"17"));
        // The type codes are compared as text, not as numbers: "18" lies one past the last row,
        // and "1" is not taken for "01".
        EXPECT_FALSE(t->contains(L"18"));
        EXPECT_FALSE(t->contains(L"1"));
    }
}

TEST(StrnFormatTest, NamesOfOneStream) {
    struct Case {
        const char* what;
        int stream;                       // 0 video, 1 audio, 2 subtitle
        std::optional<std::string> name;  // none: no strn chunk
        // The NUL counts towards the chunk's size, and that decides between two findings. "Audio -
        // e" is 9 bytes, leaving one for the language code: warning 25003. With the NUL it is 10
        // bytes, so two fit, and the code read is "e", which is not in the table: error 25006.
        bool nul;                         // a NUL follows the text
        // In the order the test reports them. "EN-us" gives 25006 and then 25007, so an unknown
        // language does not keep the country from being checked.
        std::vector<Rec> records;
        // Stated for each case because it does not follow from the levels: 25017 and 25011 are
        // both errors, yet the run passes with the first and fails with the second.
        bool passed;
    };
    // "Audio - en-US;02" reads as display name, " - ", language en, "-", country US, ";", type 02.
    // The type is looked up by stream: video in its content types, audio and subtitles each in
    // their own table, so 02 is valid for audio and gives 25008 on video. A display name is
    // required of audio and subtitles, while "Anything" passes for video. A "-" or ";" without the
    // " - " separator gives 25002 and nothing further.
    const Case cases[] = {
        {"audio with country", 1, "Audio - en-US;02", true, {}, true},
        {"audio without separator", 1, "Audio", true, {}, true},
        {"video", 0, "Main - en-GB;MO", true, {}, true},
        {"subtitle without country", 2, "Subtitle - fr;07", true, {}, true},
        {"blank instead of -", 1, "Audio - en US;01", true, {}, true},
        {"no language code", 1, "Audio - ;01", true, {}, true},
        {"no language code, type checked", 1, "Audio - ;19", true,
         {{25018, E, L"TypeTag(19) not found in table. Offset(0x%X)"}}, false},
        {"audio display name", 1, "Audio 1 - en;02", true,
         {{25010, E, L"\"Audio \" is required in strn. strn(Audio 1 - en;02) Offset(0x%X)"}}, false},
        {"video type not in table", 0, "Main - en-GB;XX", true,
         {{25008, E, L"typeTag(XX) not found in table. Offset(0x%X)"}}, false},
        {"audio type on video", 0, "Main - en;02", true,
         {{25008, E, L"typeTag(02) not found in table. Offset(0x%X)"}}, false},
        {"video names are free", 0, "Anything", true, {}, true},
        {"- without separator", 1, "Audio-en", true, {{25002, E, L"Did not find \" - \" in strn. Offset(0x%X)"}},
         false},
        {"; without separator", 0, "Main;MO", true, {{25002, E, L"Did not find \" - \" in strn. Offset(0x%X)"}}, false},
        {"language code does not fit", 1, "Audio - e", false,
         {{25003, W, L"No Language code. strn(Audio - e) Offset(0x%X)"}}, true},
        {"language code shortened by the NUL", 1, "Audio - e", true,
         {{25006, E, L"langCode(e) not found in table. Offset(0x%X)"}}, false},
        {"language x-", 1, "Audio - x-US;02", true, {{25006, E, L"langCode(x-) not found in table. Offset(0x%X)"}},
         false},
        {"codes are case-sensitive", 1, "Audio - EN-us;02", true,
         {{25006, E, L"langCode(EN) not found in table. Offset(0x%X)"},
          {25007, E, L"Country Code(us) not found in table. Offset(0x%X)"}},
         false},
        {"country code does not fit", 1, "Audio - en-U", false,
         {{25004, W, L"No Country code. strn(Audio - en-U) Offset(0x%X)"}}, true},
        {"type code does not fit", 1, "Audio - en;0", false,
         {{25005, E, L"Type code must be 2 digits. strn(Audio - en;0) Offset(0x%X)"}}, false},
        // Codes that end exactly at the end of the chunk fit.
        {"country code ends the name", 1, "Audio - en-US", false, {}, true},
        {"type code ends the name", 1, "Audio - en;02", false, {}, true},
        // The type's ";" is looked for behind the country "-" only.
        {"type before the country", 1, "Audio - en;19-US", true, {}, true},
        {"subtitle type not in table", 2, "Subtitle - fr;18", true,
         {{25019, E, L"TypeTag(18) not found in table. Offset(0x%X)"}}, false},
        {"subtitle display name", 2, "Sub - fr", true,
         {{25012, E, L"\"Subtitle \" is required in strn. strn(Sub - fr) Offset(0x%X)"}}, false},
        {"empty audio name", 1, "", false, {{25009, W, L"Audio strn size is zero. Offset(0x%X)"}}, true},
        {"empty subtitle name", 2, "", false, {{25011, E, L"Subtitle strn size is zero. Offset(0x%X)"}}, false},
        {"empty video name", 0, "", false, {}, true},
        {"no audio name", 1, std::nullopt, true,
         {{25001, W, L"No Stream Name on ZKVStreamList at offset 0x%I64x(%I64i)"}}, true},
        // An error that does not fail the test.
        {"no subtitle name", 2, std::nullopt, true,
         {{25017, E, L"No Stream Name on ZKVStreamList at offset 0x%I64x(%I64i)"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream number selects the stream to rename here and, in expectRecords, the label
        // whose position the message must show.
        fx::Image image = fx::assemble(namedTitle([&](fx::Title& t) {
                                           t.streams[c.stream].name = c.name;
                                           t.streams[c.stream].nameTerminated = c.nul;
                                       }).riff());
        expectRecords(runOnImage(image), image, c.stream, c.records, c.passed);
    }
}

TEST(StrnFormatTest, StreamListsWithoutOneHeaderOrOfUnknownType) {
    // Two stream headers in the audio list: an error that does not fail.
    fx::Title twoHeaders = namedTitle();
    // Put together by hand because the title builder does not offer a second header. The name
    // "Audio - en" is valid, so 25014 is the sole finding, and the label "strl1" lets
    // expectRecords find the list.
    fx::Image image = fx::assemble(fx::riff(
        "AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(twoHeaders.streams[0], "", "0"),
                                   fx::list("strl", {fx::strh(fx::mp3Audio().header), fx::strh(fx::mp3Audio().header),
                                                     fx::strfAudio(), fx::strn("Audio - en")})
                                       .label("strl1")})}));
    expectRecords(runOnImage(image), image, 1,
                  {{25014, E, L"No Stream Header on ZKVStreamList at offset 0x%I64x(%I64i)"}}, true);

    fx::Image unknown = fx::assemble(namedTitle([](fx::Title& t) {
                                         fx::setFourcc(t.streams[1].header.fccType, "txts");
                                         // On an audio stream this name gives 25002. Here the
                                         // unknown type is reported instead, which shows that the
                                         // name's grammar is not looked at once the type cannot be
                                         // determined.
                                         t.streams[1].name = "Audio-en";
                                     }).riff());
    Records r = runOnImage(unknown);
    EXPECT_EQ(r.findingCodes(), std::vector<int>{25015});
    EXPECT_EQ(r.list[0].getMessage(), L"Unable to determine track type");
    EXPECT_EQ(r.list[0].getLevel(), W);
    EXPECT_TRUE(r.passed());
}

TEST(StrnFormatTest, WalkGoesByStreamFormatsOfTitles) {
    // No strf at all: a warning, then "Test Passed".
    Records none = run<StrnFormatTest>(std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih()})})});
    // Two records, the warning and the pass: a file without stream formats is reported but does
    // not fail.
    ASSERT_EQ(none.list.size(), 2u);
    EXPECT_EQ(none.list[0].getCode(), 25016);
    EXPECT_EQ(none.list[0].getLevel(), W);
    EXPECT_EQ(none.list[0].getMessage(), L"No Stream Format headers.");
    EXPECT_TRUE(none.passed());

    // A list without strf is not checked; one with two is checked twice.
    fx::Item noFormat = fx::list("strl", {fx::strh(fx::mp3Audio().header), fx::strn("Bad-name")});
    // "Music" lacks the "Audio" display name, so one check of this list gives one 25010. The two
    // expected below both come from here and none from "Bad-name" in the list without a format.
    fx::Item twoFormats =
        fx::list("strl", {fx::strh(fx::mp3Audio().header), fx::strfAudio(), fx::strfAudio(), fx::strn("Music")});
    Records r = run<StrnFormatTest>(
        std::vector<fx::Item>{fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), noFormat, twoFormats})})});
    EXPECT_EQ(r.findingCodes(), (std::vector<int>{25010, 25010}));

    // Menu AVIs are never checked.
    fx::TitleSpec menu = fx::menuAviSpec();
    fx::Title m = fx::title(menu);
    for (fx::Stream& s : m.streams) s.name = "Menu-1";
    // Has to follow the loop, which would otherwise give the stream a name again. In a title a
    // missing subtitle name is reported as 25017, so silence here shows that the menu is passed
    // over.
    m.streams[1].name.reset();
    Records menuOnly = run<StrnFormatTest>(std::vector<fx::Item>{namedTitle().riff(), fx::menuRiff({m.mrif()})});
    EXPECT_TRUE(menuOnly.passed());
    // The one record is the pass. The sound title in front of the menu keeps 25016 from being
    // reported for want of stream formats.
    EXPECT_EQ(menuOnly.list.size(), 1u);
}

TEST(StrnFormatTest, NamesTheFileCannotHold) {
    // A size field of 2^31 or more: the name is not read, so an audio stream
    // has no "Audio" display name.
    fx::Title t = namedTitle();
    // Just the size field is overridden; the valid text is still in the file. The empty brackets
    // in the expected message show that none of it was read.
    fx::Image huge = fx::assemble(fx::riff(
        "AVI ", {fx::list("hdrl", {fx::avih(), fx::strl(t.streams[0], "", "0"),
                                   fx::list("strl", {fx::strh(t.streams[1].header), fx::strfAudio(),
                                                     fx::strn("Audio - en;02").size(0x80000000u).label("strn1")})
                                       .label("strl1")})}));
    expectRecords(runOnImage(huge), huge, 1,
                  {{25010, E, L"\"Audio \" is required in strn. strn() Offset(0x%X)"}}, false);

    // A name running past its stream list is read up to the list's end: the
    // bytes after it (the next list's id) are not part of it. The codes must
    // still fit in the size field; the bytes it claims past the list count as
    // zero, so a code they cut is shortened and not in its table.
    struct Past {
        const char* what;
        const char* text;  // written without a NUL, as the last item of its list
        // The size the chunk claims, independent of how long `text` is.
        uint32_t size;
        std::vector<Rec> records;
        bool passed;
    };
    // "Audio - en;0" is 12 bytes long. With size 13 the type code fits, its second byte counts as
    // zero, and "0" is looked up: 25018. With size 12 it does not fit: 25005. "Audio - en-" with
    // size 40 has both country bytes past the list, so the code looked up is empty: 25007.
    const Past cases[] = {
        {"language code cut by the list's end", "Audio - e", 40,
         {{25006, E, L"langCode(e) not found in table. Offset(0x%X)"}}, false},
        {"one byte past the list", "Audio - e", 10, {{25006, E, L"langCode(e) not found in table. Offset(0x%X)"}},
         false},
        {"the size the list holds", "Audio - e", 9, {{25003, W, L"No Language code. strn(Audio - e) Offset(0x%X)"}},
         true},
        {"country code past the list", "Audio - en-", 40,
         {{25007, E, L"Country Code() not found in table. Offset(0x%X)"}}, false},
        {"type code cut by the list's end", "Audio - en;0", 13,
         {{25018, E, L"TypeTag(0) not found in table. Offset(0x%X)"}}, false},
        {"type code the size does not hold", "Audio - en;0", 12,
         {{25005, E, L"Type code must be 2 digits. strn(Audio - en;0) Offset(0x%X)"}}, false},
    };
    for (const Past& c : cases) {
        SCOPED_TRACE(c.what);
        // The audio list comes before the video list so that other bytes follow the cut name. Its
        // labels still end in 1, which is what the stream number passed below refers to, not the
        // place in the file.
        fx::Image past = fx::assemble(fx::riff(
            "AVI ", {fx::list("hdrl", {fx::avih(),
                                       fx::list("strl", {fx::strh(t.streams[1].header), fx::strfAudio(),
                                                         fx::strn(c.text, false).size(c.size).label("strn1")})
                                           .label("strl1"),
                                       fx::strl(t.streams[0])})}));
        expectRecords(runOnImage(past), past, 1, c.records, c.passed);
    }
}
