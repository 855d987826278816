// Numbers in the texts of access questions and answers, always in the C locale (Qt changes the
// process locale at start, and a credit of 3 files must travel as "3.000000", never "3,000000").
#pragma once

#include <cstddef>
#include <cstdint>

// "%lld" and "%llu" of a value into text[size].
void FormatSigned(char* text, size_t size, int64_t value);
void FormatUnsigned(char* text, size_t size, uint64_t value);
// "%lf": six decimals.
void FormatCredit(char* text, size_t size, double value);

// The leading number of a text, blanks skipped as scanf does; 0 when the text holds none.
int ParseSigned(const char* text, int64_t& value);
int ParseUnsigned(const char* text, uint64_t& value);
int ParseDouble(const char* text, double& value);
