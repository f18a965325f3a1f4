/*
 * Expands printf-like formats over a typed argument list into a wide or a narrow string. Both
 * formatArgs overloads run the same template, formatInto, which reads each conversion into a Spec,
 * takes the arguments in order and passes both on to a put function that appends to the output.
 * Text and characters are padded here, while numbers go to snprintf with a specification rebuilt
 * by flagText. A missing argument travels as a null pointer, which argBits reads as 0 and putText
 * as empty text.
 */
#include "engine/Format.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace zkv {

// A null text keeps its null pointer with length 0, which lets putText tell it from an empty text.
// Only the pointer is stored, so the characters must outlive the formatting call.
FormatArg::FormatArg(const wchar_t* v) : kind(Wide), w(v), wlen(v ? std::wcslen(v) : 0) {}
FormatArg::FormatArg(const char* v) : kind(Narrow), n(v), nlen(v ? std::strlen(v) : 0) {}

namespace {

// One parsed conversion. Width and precision are -1 when absent, since a precision of 0 has a
// meaning of its own: "%.0s" prints no text, "%s" prints all of it.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1;
    int precision = -1;
    enum Size { Default, Short, Char, Long, LongLong, Int64, Ptr } size = Default;
    char conv = 0;
};

// Text as a sequence of UTF-16 units (or bytes) to be padded and cut; a wide
// argument gives its units, a narrow one its bytes, whichever of %s and %S
// asked for it.
template <class Out>
void putText(Out& out, const Spec& sp, const FormatArg* a) {
    // Gather the units of the argument's text.
    // Like printf, the text ends at its first NUL; a null pointer prints "(null)".
    std::u32string units;
    // A missing argument or a number leaves units empty, so only the padding is printed.
    if (a && (a->kind == FormatArg::Wide || a->kind == FormatArg::Narrow)) {
        static const char nullText[] = "(null)";
        if (a->kind == FormatArg::Wide && a->w) {
            for (size_t i = 0; i < a->wlen && a->w[i] != 0; ++i) units.push_back(static_cast<uint32_t>(a->w[i]) & 0xFFFFu);
        } else if (a->kind == FormatArg::Narrow && a->n) {
            // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9
            // becomes unit 0xE9, not 0xFFFFFFE9.
            for (size_t i = 0; i < a->nlen && a->n[i] != 0; ++i) units.push_back(static_cast<unsigned char>(a->n[i]));
        } else {
            for (const char* c = nullText; *c; ++c) units.push_back(static_cast<unsigned char>(*c));
        }
    }
    size_t len = units.size();
    // The cut comes before the padding is worked out: "%5.2s" with "abc" gives three spaces and
    // "ab".
    if (sp.precision >= 0 && static_cast<size_t>(sp.precision) < len) len = sp.precision;
    size_t pad = (sp.width > 0 && static_cast<size_t>(sp.width) > len) ? sp.width - len : 0;
    if (!sp.left) out.append(pad, ' ');
    for (size_t i = 0; i < len; ++i) out.push_back(static_cast<typename Out::value_type>(units[i]));
    if (sp.left) out.append(pad, ' ');
}

template <class Out>
void putChar(Out& out, const Spec& sp, uint32_t c) {
    size_t pad = sp.width > 1 ? sp.width - 1 : 0;
    if (!sp.left) out.append(pad, ' ');
    out.push_back(static_cast<typename Out::value_type>(c));
    if (sp.left) out.append(pad, ' ');
}

template <class Out>
void putNarrow(Out& out, const char* s, int n) {
    if (n < 0) return;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<typename Out::value_type>(static_cast<unsigned char>(s[i])));
}

// One value printed by the C library with a conversion built from our spec,
// into a buffer of the size the text needs (widths run up to 4096).
template <class Out, class V>
void putPrinted(Out& out, const std::string& f, V v) {
    // The first call only measures. A count of 0 is a valid result, as for "%.0d" with the value
    // 0, and a negative one is an error; both append nothing. The type of v must match the length
    // prefix and letter in f.
    int n = std::snprintf(nullptr, 0, f.c_str(), v);
    if (n <= 0) return;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&buf[0], buf.size(), f.c_str(), v);
    putNarrow(out, buf.data(), n);
}

// Rebuilds the specification up to the precision; the caller adds any length prefix and the
// letter. Left, width 8 and precision 3 give "%-8.3".
std::string flagText(const Spec& sp) {
    std::string f = "%";
    if (sp.left) f += '-';
    if (sp.plus) f += '+';
    if (sp.space) f += ' ';
    if (sp.zero) f += '0';
    if (sp.alt) f += '#';
    if (sp.width >= 0) f += std::to_string(sp.width);
    if (sp.precision >= 0) f += "." + std::to_string(sp.precision);
    return f;
}

// A signed value is sign-extended to 64 bits, so -1 sets every bit and callers must cut the result
// to the width they print. Text and a missing argument give 0.
uint64_t argBits(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
    case FormatArg::Signed: return static_cast<uint64_t>(a->s);
    case FormatArg::Unsigned: return a->u;
    case FormatArg::Double:
        // In range only: converting a larger value (or NaN) is undefined.
        return (a->d > -9.2e18 && a->d < 9.2e18) ? static_cast<uint64_t>(static_cast<int64_t>(a->d)) : 0;
    default: return 0;
    }
}

template <class Out>
void putInteger(Out& out, const Spec& sp, const FormatArg* a) {
    uint64_t bits = argBits(a);
    // "l" is 32-bit as on Windows; "I" takes the width of the argument itself.
    bool is64 = sp.size == Spec::Int64 || sp.size == Spec::LongLong || (sp.size == Spec::Ptr && a && a->bits64);
    bool isSigned = sp.conv == 'd' || sp.conv == 'i';
    std::string f = flagText(sp);
    if (isSigned) {
        // The value is cut to its width first and then widened, so one "ll" format serves all
        // sizes: 70000 under %hd becomes 70000 - 65536 = 4464.
        long long v;
        if (is64) v = static_cast<long long>(bits);
        else if (sp.size == Spec::Short) v = static_cast<short>(bits);
        else if (sp.size == Spec::Char) v = static_cast<signed char>(bits);
        else v = static_cast<int32_t>(static_cast<uint32_t>(bits));
        f += "lld";
        putPrinted(out, f, v);
    } else {
        // Cutting drops the sign extension: an int of -1 under %x prints ffffffff, not sixteen
        // f's.
        unsigned long long v;
        if (is64) v = bits;
        else if (sp.size == Spec::Short) v = static_cast<unsigned short>(bits);
        else if (sp.size == Spec::Char) v = static_cast<unsigned char>(bits);
        else v = static_cast<uint32_t>(bits);
        f += "ll";
        f += sp.conv;
        putPrinted(out, f, v);
    }
}

template <class Out>
void putFloat(Out& out, const Spec& sp, const FormatArg* a) {
    double v = 0.0;
    if (a) {
        if (a->kind == FormatArg::Double) v = a->d;
        else if (a->kind == FormatArg::Signed) v = static_cast<double>(a->s);
        else if (a->kind == FormatArg::Unsigned) v = static_cast<double>(a->u);
    }
    std::string f = flagText(sp);
    f += sp.conv;
    putPrinted(out, f, v);
}

template <class Ch, class Out>
void formatInto(Out& out, const Ch* fmt, std::initializer_list<FormatArg> args) {
    if (!fmt) return;
    const FormatArg* next = args.begin();
    const FormatArg* end = args.end();
    auto take = [&]() -> const FormatArg* { return next < end ? next++ : nullptr; };
    for (const Ch* p = fmt; *p; ++p) {
        if (*p != '%') { out.push_back(*p); continue; }
        const Ch* start = p;
        ++p;
        if (*p == '%') { out.push_back('%'); continue; }
        Spec sp;
        for (;; ++p) {
            if (*p == '-') sp.left = true;
            else if (*p == '+') sp.plus = true;
            else if (*p == ' ') sp.space = true;
            else if (*p == '0') sp.zero = true;
            else if (*p == '#') sp.alt = true;
            else break;
        }
        if (*p == '*') {
            const FormatArg* a = take();
            long long v = static_cast<long long>(argBits(a));
            // A negative width means left alignment: -6 gives width 6 with the padding on the
            // right. Testing against -4096 before negating avoids overflow for the smallest long
            // long.
            if (v < 0) { sp.left = true; v = v < -4096 ? 4096 : -v; }
            sp.width = static_cast<int>(v > 4096 ? 4096 : v);
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            sp.width = 0;
            // Digits past the limit are consumed but not added, so a long run cannot overflow the
            // int: "99999" stops at 9999.
            while (*p >= '0' && *p <= '9') { if (sp.width < 4096) sp.width = sp.width * 10 + (*p - '0'); ++p; }
        }
        if (*p == '.') {
            ++p;
            sp.precision = 0;
            if (*p == '*') {
                const FormatArg* a = take();
                long long v = static_cast<long long>(argBits(a));
                // A negative precision from an argument counts as none given.
                sp.precision = v < 0 ? -1 : static_cast<int>(v > 4096 ? 4096 : v);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') { if (sp.precision < 4096) sp.precision = sp.precision * 10 + (*p - '0'); ++p; }
            }
        }
        if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') { sp.size = Spec::Int64; p += 3; }
            else if (p[1] == '3' && p[2] == '2') { sp.size = Spec::Default; p += 3; }
            else if (p[1] >= '0' && p[1] <= '9') {
                // "%I2x" and the like: no Windows size, the value prints as a 32-bit one.
                sp.size = Spec::Default;
                for (++p; *p >= '0' && *p <= '9'; ++p) {}
            }
            else { sp.size = Spec::Ptr; ++p; }
        } else if (*p == 'l') {
            if (p[1] == 'l') { sp.size = Spec::LongLong; p += 2; } else { sp.size = Spec::Long; ++p; }
        } else if (*p == 'h') {
            if (p[1] == 'h') { sp.size = Spec::Char; p += 2; } else { sp.size = Spec::Short; ++p; }
        } else if (*p == 'L' || *p == 'z' || *p == 'j' || *p == 't') {
            sp.size = Spec::Int64; ++p;
        }
        sp.conv = static_cast<char>(*p);
        // Switching on the full character rather than on conv keeps a wide one whose low byte
        // looks like a letter, such as 0x0164 for 'd', out of the cases.
        switch (*p) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
            putInteger(out, sp, take());
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            putFloat(out, sp, take());
            break;
        case 's': case 'S':
            putText(out, sp, take());
            break;
        case 'c': case 'C': {
            const FormatArg* a = take();
            uint32_t c = static_cast<uint32_t>(argBits(a));
            bool narrowChar = *p == 'C' || sp.size == Spec::Char || sp.size == Spec::Short;  // %C, %hc
            c = narrowChar ? (c & 0xFFu) : (c & 0xFFFFu);
            putChar(out, sp, c);
            break;
        }
        case 'p': {
            Spec ps = sp;
            ps.conv = 'X';
            ps.size = Spec::Ptr;
            // With no width given, 0x1234 prints as 0000000000001234.
            if (ps.width < 0) { ps.width = 16; ps.zero = true; }
            putInteger(out, ps, take());
            break;
        }
        default:
            // Unknown or truncated conversion: copy it as it stands.
            for (const Ch* q = start; q <= p && *q; ++q) out.push_back(*q);
            // The loop's ++p would step over the terminator, so a format that ends inside a
            // conversion leaves here.
            if (!*p) return;
            break;
        }
    }
}

}  // namespace

std::wstring formatArgs(const wchar_t* fmt, std::initializer_list<FormatArg> args) {
    std::wstring out;
    formatInto<wchar_t>(out, fmt, args);
    return out;
}

std::string formatArgs(const char* fmt, std::initializer_list<FormatArg> args) {
    std::string out;
    formatInto<char>(out, fmt, args);
    return out;
}

}  // namespace zkv
