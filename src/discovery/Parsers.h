// The registry text parsers of adapter discovery: pure operations on UTF-16
// text in fixed buffers. Every routine is told its buffer's capacity and never
// touches a unit past it; a text is the units before its first zero, or all
// `capacity` units when there is no zero inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/discovery/Platform.h"

// A literal of WChar units: wchar_t on Windows, char16_t elsewhere.
#if defined(_WIN32)
#  define KX_TEXT_(s) L##s
#else
#  define KX_TEXT_(s) u##s
#endif
#define KX_TEXT(s) KX_TEXT_(s)

namespace kx {

// Units of `text` before its first zero, at most `capacity`.
size_t TextLength(const WChar* text, size_t capacity) noexcept;

// Keeps only what followed the last ';' (possibly nothing); a text without ';'
// is unchanged. Descriptions arrive as "@oem12.inf,%key%;Readable name".
void CleanDeviceDesc(WChar* text, size_t capacity) noexcept;

// Removes leading, then trailing blanks and tabs in place. A text made only of
// blanks and tabs comes out unchanged.
void TrimBlanks(WChar* text, size_t capacity) noexcept;

// The value of up to `capacity` units read as hexadecimal digits, last unit
// weighing 1; a unit that is no hex digit counts as 0 but keeps its place.
uint32_t ParseHexDigits(const WChar* text, size_t capacity) noexcept;

// Vendor, device, subsystem device and subsystem vendor IDs from the fixed
// positions of "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx...". False and all four
// 0 when the ID is shorter than 35 units; the markers are not compared.
bool ParseInstanceId(const WChar* id, size_t capacity, uint32_t* vendor, uint32_t* device,
                     uint32_t* subsysDevice, uint32_t* subsysVendor) noexcept;

// Bus, device and function from the comma-separated numbers between the
// parentheses of a location text, as in "...;PCI bus %1, device %2, function
// %3;(3,0,0)"; 0 where none is found. Which pair of parentheses is used
// depends on the OS version, so the caller passes IsOsVersion6OrLater's
// answer: true takes the last '(' and ')', false the first.
void ParseLocation(const WChar* text, size_t capacity, bool useLastParentheses, uint8_t* bus, uint8_t* device,
                   uint8_t* function) noexcept;

// True when the platform reports an operating-system major version of 6 or
// more; false when it is lower or cannot be had.
bool IsOsVersion6OrLater(DiscoveryPlatform& platform) noexcept;

}  // namespace kx
