// The command line's numbers, read as strictly as a profile's: digits only
// (or 0x and hexadecimal digits for a whole number), no sign, no blanks, no
// exponent, nothing that is not a finite number. On failure *error names the
// argument and what it takes ("--interval 20000: out of range 0-10000 (ms)").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::tool {

// An adapter or zone index: 0 to 2^31 - 1.
bool ParseIndexArgument(const char* name, const std::string& text, int32_t* index, std::string* error);
// A whole number from 0 to `max`; `range` is what the message shows ("0-10000 (ms)").
bool ParseWholeArgument(const char* name, const std::string& text, uint32_t max, const char* range, uint32_t* value,
                        std::string* error);
// A decimal number of seconds from 0 to `max` ("10", "0.5").
bool ParseSecondsArgument(const char* name, const std::string& text, double max, double* seconds, std::string* error);

// Colours separated by commas ("red,#00FF00, 0000ff"), each as --color takes one; at most 64.
bool ParseColourList(const char* name, const std::string& text, std::vector<uint32_t>* colours, std::string* error);

// An argument as a message shows it: as typed when it is plain, else quoted
// with escapes and cut ("" for an empty one).
std::string ArgumentText(const std::string& text);

// The name of `names` closest to a mistyped `word` (at most two letters
// added, dropped, changed or swapped, and fewer than half of it), or "".
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace kx::tool
