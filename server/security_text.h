// Text and number readers shared by the account database's rules. Case folding is ASCII only
// and numbers are read without regard to the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace security_text {

// Copies text into target[size], cut to size-1 characters and terminated.
void CopyText(char* target, size_t size, const char* text);

int EqualNoCase(const char* a, const char* b);
// The first count characters equal ignoring case (a shorter text differs at its end).
int PrefixEqualNoCase(const char* text, const char* prefix, size_t count);

// Reads a number as scanf's "%d" does: leading blanks, an optional sign, at least one digit,
// stopping at the first non-digit. Out of range values saturate. end (optional) gets the
// position after the number.
int ReadInteger(const char* text, int64_t* value, const char** end = nullptr);

// Reads an unsigned 64-bit number: leading blanks, an optional "+", at least one digit. A minus
// sign or a value beyond 64 bits does not read.
int ReadUnsigned64(const char* text, uint64_t* value, const char** end = nullptr);

// Reads a signed 64-bit number; a value beyond 64 bits does not read.
int ReadSigned64(const char* text, int64_t* value);

// Reads a plain decimal number: leading blanks, an optional sign, digits with at most one point
// (at least one digit). No exponent, no "inf" or "nan", no hexadecimal; a value too large for
// a double does not read. Reading stops at the first character that does not fit.
int ReadPlainDecimal(const char* text, double* value);

// "%f" of value (six decimals) in the C locale, cut to fit size.
void PrintDecimal(double value, char* out, size_t size);

}  // namespace security_text
