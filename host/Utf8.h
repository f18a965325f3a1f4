// The command line's UTF-8 bytes as the library's wide text (one UTF-16 code
// unit per wchar_t).
#pragma once

#include <string>

// Valid UTF-8 decodes exactly (characters above U+FFFF as surrogate pairs);
// each byte b that does not start a valid sequence becomes U+DC00 + b, which
// the library turns back into the byte b when it opens the file.
std::wstring utf8ToWide(const std::string& bytes);

