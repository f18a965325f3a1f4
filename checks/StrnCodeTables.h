// The fixed code tables against which the stream name test checks the codes
// of a stream name: languages (two lower-case letters), countries (two
// upper-case letters), and the type codes of video, audio and subtitle
// streams. Read-only data compiled into the library.
#pragma once

#include <cstddef>
#include <string>

struct CodeTableRow {
    const wchar_t* code;  // what a stream name carries
    const wchar_t* name;  // the English name of what the code stands for
};

struct CodeTable {
    const CodeTableRow* rows;
    size_t count;

    // Whether a row's code equals the text exactly (whole text, case-sensitive).
    bool contains(const std::wstring& code) const;
};

extern const CodeTable LanguageCodeTable;  // 136 rows, by English language name
extern const CodeTable CountryCodeTable;   // 240 rows, in the order of the country list
extern const CodeTable ContentTypeTable;   // 7 rows: video stream types
extern const CodeTable AudioTypeTable;     // 17 rows: "01" to "17"
extern const CodeTable SubtitleTypeTable;  // 17 rows: "01" to "17"
