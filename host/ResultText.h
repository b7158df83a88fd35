// Result codes by name, for people: "ILLUM_ERR_NO_DISPLAY (0x20000006): no
// display object at this adapter index". KxInitIllumLib may also pass on a
// Windows system error code from adapter discovery; those are named too.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// "ILLUM_ERR_NO_DISPLAY", "ERROR_FILE_NOT_FOUND"; "" for a code without a name.
std::string ResultName(uint32_t code);
// A one-line meaning; `call` (an export's name, or null) sharpens it where a
// code means something particular for that call.
std::string ResultMeaning(uint32_t code, const char* call = nullptr);
// "NAME (0x20000006): meaning" for the library's codes, "NAME (2): meaning"
// for system codes.
std::string DescribeResult(uint32_t code, const char* call = nullptr);
// "0x20000006" or "2".
std::string ResultNumber(uint32_t code);

// A code of the library's own (bit 29 set, 0x2000xxxx).
bool IsLibraryCode(uint32_t code);
// A KxInitIllumLib result that means discovery failed, so there is no usable
// inventory (a system error code, or no video memory size); the other
// non-zero results leave a full inventory and the display objects made.
bool IsDiscoveryFailure(uint32_t initResult);

}  // namespace kx
