// A small scanf for the number patterns of time codes: "%d" reads optional
// white space, an optional sign and decimal digits (wrapping at 32 bits, as
// the C run-time's conversion does); any other pattern character must match
// the text exactly. The scan stops at the first mismatch or at the text's NUL.
#pragma once

#include <cstdint>

// Returns the number of values stored (at most max); values not reached keep
// what they held.
int scanDecimals(const char* text, const char* pattern, int32_t* values, int max);
