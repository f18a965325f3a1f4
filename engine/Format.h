// Message formatting with the conversions our message texts use:
//   %s and %S text (the texts write %s for a wide argument and %S for a
//   narrow one; the argument's own type decides how it is read, so either
//   letter prints either kind), %c wide character, %C narrow character,
//   %d %i %u %x %X %o (32-bit unless a size prefix says otherwise; "l" is
//   32-bit as in the Windows run-time), %I64d %I64i %I64u %I64x %I64X (64-bit),
//   %Ix %Id (pointer-sized: the argument's own width, so a 32-bit value prints
//   32 bits), %I2x and other "I" digits (taken as 32-bit), %f %e %g (double),
//   %p, %%.
// Flags, width and precision work as in printf; texts end at their first NUL,
// a null text pointer prints "(null)", a char argument is signed. Arguments
// are typed, so a mismatch between a conversion and its argument never reads
// stray memory: a missing argument prints as 0 or as empty text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zkv {

struct FormatArg {
    enum Kind { Signed, Unsigned, Double, Wide, Narrow, None };
    Kind kind = None;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0.0;
    const wchar_t* w = nullptr;
    size_t wlen = 0;
    const char* n = nullptr;
    size_t nlen = 0;
    bool bits64 = false;  // the argument is a 64-bit integer or a pointer

    FormatArg(int v) : kind(Signed), s(v) {}
    FormatArg(long v) : kind(Signed), s(v), bits64(sizeof v > 4) {}
    FormatArg(long long v) : kind(Signed), s(v), bits64(true) {}
    FormatArg(short v) : kind(Signed), s(v) {}
    FormatArg(signed char v) : kind(Signed), s(v) {}
    FormatArg(char v) : kind(Signed), s(static_cast<signed char>(v)) {}
    FormatArg(unsigned char v) : kind(Unsigned), u(v) {}
    FormatArg(unsigned short v) : kind(Unsigned), u(v) {}
    FormatArg(unsigned v) : kind(Unsigned), u(v) {}
    FormatArg(unsigned long v) : kind(Unsigned), u(v), bits64(sizeof v > 4) {}
    FormatArg(unsigned long long v) : kind(Unsigned), u(v), bits64(true) {}
    FormatArg(bool v) : kind(Signed), s(v ? 1 : 0) {}
    FormatArg(wchar_t v) : kind(Unsigned), u(static_cast<uint32_t>(v)) {}
    FormatArg(double v) : kind(Double), d(v) {}
    FormatArg(float v) : kind(Double), d(v) {}
    FormatArg(const wchar_t* v);
    FormatArg(const std::wstring& v) : kind(Wide), w(v.data()), wlen(v.size()) {}
    FormatArg(const char* v);
    FormatArg(const std::string& v) : kind(Narrow), n(v.data()), nlen(v.size()) {}
    FormatArg(const void* v) : kind(Unsigned), u(reinterpret_cast<uintptr_t>(v)), bits64(sizeof v > 4) {}
};

std::wstring formatArgs(const wchar_t* fmt, std::initializer_list<FormatArg> args);
std::string formatArgs(const char* fmt, std::initializer_list<FormatArg> args);

// formatW(L"Offset: 0x%I64x(%I64i)", off, off)
template <class... A>
std::wstring formatW(const wchar_t* fmt, const A&... a) {
    return formatArgs(fmt, {FormatArg(a)...});
}

// Narrow form: the same conversions, the result kept as bytes ("%s" and "%S"
// both copy their text's bytes; wide characters are cut to their low byte).
template <class... A>
std::string formatA(const char* fmt, const A&... a) {
    return formatArgs(fmt, {FormatArg(a)...});
}

}  // namespace zkv
