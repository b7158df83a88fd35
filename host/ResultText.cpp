/*
 * Turns a numeric result into a name, a number and a sentence for people, using one table of
 * library codes and one of system error codes. ResultName and ResultMeaning look a code up through
 * Find, and DescribeResult joins their texts with the one from ResultNumber. A code in neither
 * table still gets a number and a meaning. The name of the call changes the wording only for
 * KxInitIllumLib.
 */
#include "host/ResultText.h"

#include <cstring>

#include "KxIllumLib.h"
#include "host/HexText.h"

namespace kx {

namespace {

struct CodeText {
    uint32_t code;
    const char* name;
    const char* meaning;
};

// A library code without a row here has no name and is described as "not a result code of this
// library", so a new code needs its row.
constexpr CodeText kLibraryCodes[] = {
    {ILLUM_OK, "ILLUM_OK", "success"},
    {ILLUM_ERR_NOT_SUPPORTED, "ILLUM_ERR_NOT_SUPPORTED", "the adapter's display class does not offer this operation"},
    {ILLUM_ERR_NULL_POINTER, "ILLUM_ERR_NULL_POINTER", "a record pointer is null"},
    {ILLUM_ERR_NO_DISPLAY, "ILLUM_ERR_NO_DISPLAY", "no display object at this adapter index"},
    {ILLUM_ERR_FREE_EMPTY_SLOT, "ILLUM_ERR_FREE_EMPTY_SLOT", "an adapter below adapterCount has no display object"},
    {ILLUM_ERR_UNKNOWN_VENDOR, "ILLUM_ERR_UNKNOWN_VENDOR", "an adapter of the inventory is neither AMD nor NVIDIA"},
    {ILLUM_ERR_GPU_API_INIT, "ILLUM_ERR_GPU_API_INIT", "the GPU API could not be initialised"},
    {ILLUM_ERR_NO_GPU, "ILLUM_ERR_NO_GPU", "the GPU API lists no GPU for this adapter"},
    {ILLUM_ERR_GET_INFO, "ILLUM_ERR_GET_INFO", "the GPU API's information call failed"},
    {ILLUM_ERR_GET_CONTROL, "ILLUM_ERR_GET_CONTROL", "the GPU API's get-control call failed"},
    {ILLUM_ERR_SET_CONTROL, "ILLUM_ERR_SET_CONTROL", "the GPU API's set-control call failed (the board refused the values)"},
    {ILLUM_ERR_INVALID_ARGUMENT, "ILLUM_ERR_INVALID_ARGUMENT", "a zone index or device count is out of range"},
};

// The system error codes that adapter discovery can pass on (the device set
// could not be opened), and the ones the simulator uses for an unusable rig.
constexpr CodeText kSystemCodes[] = {
    {1, "ERROR_INVALID_FUNCTION", "incorrect function"},
    {2, "ERROR_FILE_NOT_FOUND", "the system cannot find the file specified"},
    {3, "ERROR_PATH_NOT_FOUND", "the system cannot find the path specified"},
    {5, "ERROR_ACCESS_DENIED", "access is denied"},
    {6, "ERROR_INVALID_HANDLE", "the handle is invalid"},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "not enough memory is available"},
    {13, "ERROR_INVALID_DATA", "the data is invalid"},
    {87, "ERROR_INVALID_PARAMETER", "the parameter is incorrect"},
    {122, "ERROR_INSUFFICIENT_BUFFER", "the data area passed to a system call is too small"},
    {259, "ERROR_NO_MORE_ITEMS", "no more data is available"},
    {1004, "ERROR_INVALID_FLAGS", "invalid flags"},
    {0xE0000209u, "ERROR_INVALID_CLASS", "the device class is not valid"},
};

// The result points into the static tables and stays valid; it is null for a code that neither
// table has, which callers must handle.
const CodeText* Find(uint32_t code) {
    for (const CodeText& c : kLibraryCodes)
        if (c.code == code) return &c;
    for (const CodeText& c : kSystemCodes)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

// Tests only the range 0x20000000 to 0x2000FFFF. A code inside it may still have no row in the
// table.
bool IsLibraryCode(uint32_t code) { return (code & 0xFFFF0000u) == 0x20000000u; }

// Whatever is not listed counts as a discovery failure, including ILLUM_ERR_NOT_SUPPORTED, system
// codes such as 5, and codes that no table knows.
bool IsDiscoveryFailure(uint32_t initResult) {
    switch (initResult) {
    case ILLUM_OK:
    case ILLUM_ERR_UNKNOWN_VENDOR:
    case ILLUM_ERR_GPU_API_INIT:
    case ILLUM_ERR_NO_GPU:
        return false;
    default:
        return true;
    }
}

std::string ResultName(uint32_t code) {
    const CodeText* c = Find(code);
    return c ? c->name : "";
}

std::string ResultNumber(uint32_t code) {
    // System codes up to 0xFFFF are written in decimal and the rest in hex: 5 gives "5", while
    // 0xE0000209 goes through ResultHex.
    if (code == ILLUM_OK || IsLibraryCode(code) || code > 0xFFFFu) return ResultHex(code);
    return std::to_string(code);
}

std::string ResultMeaning(uint32_t code, const char* call) {
    const bool init = call != nullptr && std::strcmp(call, "KxInitIllumLib") == 0;
    // This has to come before the lookup, whose row for the same code speaks of the display class
    // and not of discovery.
    if (init && code == ILLUM_ERR_NOT_SUPPORTED) return "adapter discovery found no video memory size for an adapter";
    const CodeText* c = Find(code);
    std::string meaning;
    if (c != nullptr)
        meaning = c->meaning;
    else if (IsLibraryCode(code))
        meaning = "not a result code of this library";
    else
        meaning = "system error " + std::to_string(code);
    // Only a system code gets this addition: 5 from KxInitIllumLib reads "access is denied
    // (adapter discovery could not open the display device class)", and 5 from another call just
    // "access is denied".
    if (init && !IsLibraryCode(code) && code != ILLUM_OK)
        meaning += " (adapter discovery could not open the display device class)";
    return meaning;
}

// A known code reads like "ERROR_ACCESS_DENIED (5): access is denied". One without a name starts
// with its number, so 50 gives "50: system error 50". `call` may be null.
std::string DescribeResult(uint32_t code, const char* call) {
    const std::string name = ResultName(code);
    const std::string number = ResultNumber(code);
    return (name.empty() ? number : name + " (" + number + ")") + ": " + ResultMeaning(code, call);
}

}  // namespace kx
