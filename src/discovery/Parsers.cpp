#include "src/discovery/Parsers.h"

namespace kx {

namespace {

bool IsBlank(WChar c) noexcept { return c == 0x20 || c == 0x09; }

// The white space that a decimal conversion skips before the number.
bool IsSpace(WChar c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

uint32_t HexDigit(WChar c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
}

// The decimal number at the start of [begin, end): white space, an optional
// sign, then digits up to the first other unit. Kept modulo 2^32, so the low
// 8 bits that the location needs are those of the full number, however long.
uint32_t ParseDecimal(const WChar* begin, const WChar* end) noexcept {
    const WChar* p = begin;
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    return negative ? 0u - value : value;
}

}  // namespace

size_t TextLength(const WChar* text, size_t capacity) noexcept {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return n;
}

void CleanDeviceDesc(WChar* text, size_t capacity) noexcept {
    const size_t length = TextLength(text, capacity);
    size_t semicolon = length;
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] == ';') {
            semicolon = i - 1;
            break;
        }
    }
    if (semicolon == length) return;
    const size_t kept = length - semicolon - 1;
    for (size_t i = 0; i < kept; ++i) text[i] = text[semicolon + 1 + i];
    text[kept] = 0;  // kept < length <= capacity
}

void TrimBlanks(WChar* text, size_t capacity) noexcept {
    size_t length = TextLength(text, capacity);
    size_t first = 0;
    while (first < length && IsBlank(text[first])) ++first;
    if (first == length) return;  // empty, or blanks and tabs only: left as it is

    if (first > 0) {
        length -= first;
        for (size_t i = 0; i < length; ++i) text[i] = text[first + i];
        text[length] = 0;  // length < capacity now
    }
    size_t end = length;
    while (end > 0 && IsBlank(text[end - 1])) --end;
    if (end < length) text[end] = 0;
}

uint32_t ParseHexDigits(const WChar* text, size_t capacity) noexcept {
    const size_t length = TextLength(text, capacity);
    uint32_t value = 0;
    uint32_t weight = 1;
    for (size_t i = length; i > 0; --i) {
        value += HexDigit(text[i - 1]) * weight;
        weight *= 16u;
    }
    return value;
}

bool ParseInstanceId(const WChar* id, size_t capacity, uint32_t* vendor, uint32_t* device, uint32_t* subsysDevice,
                     uint32_t* subsysVendor) noexcept {
    uint32_t* const outputs[4] = {vendor, device, subsysDevice, subsysVendor};
    for (uint32_t* out : outputs)
        if (out != nullptr) *out = 0;

    const size_t length = TextLength(id, capacity);
    if (length < 35) return false;

    // Digit positions after "PCI\VEN_", "&DEV_" and "&SUBSYS_" (device ID first, then vendor).
    constexpr size_t kGroupStart[4] = {8, 17, 29, 33};
    for (size_t g = 0; g < 4; ++g) {
        const size_t start = kGroupStart[g];
        const size_t units = length - start < 4 ? length - start : 4;  // start < 35 <= length
        if (outputs[g] != nullptr) *outputs[g] = ParseHexDigits(id + start, units);
    }
    return true;
}

void ParseLocation(const WChar* text, size_t capacity, bool useLastParentheses, uint8_t* bus, uint8_t* device,
                   uint8_t* function) noexcept {
    uint8_t* const outputs[3] = {bus, device, function};
    for (uint8_t* out : outputs)
        if (out != nullptr) *out = 0;

    const size_t length = TextLength(text, capacity);
    // Positions of the chosen '(' and ')', counted from 1 so that 0 means "none".
    size_t open = 0;
    size_t close = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '(' && (useLastParentheses || open == 0)) open = i + 1;
        if (text[i] == ')' && (useLastParentheses || close == 0)) close = i + 1;
    }
    // The numbers run from just after '(' (or the start) up to ')'; a ')'
    // before the '(' or no ')' at all leaves nothing to read.
    if (close == 0 || close <= open) return;
    const WChar* numbers = text + open;    // open is the index after '('
    const WChar* numbersEnd = text + close - 1;

    size_t number = 0;
    const WChar* p = numbers;
    while (number < 3) {
        while (p < numbersEnd && *p == ',') ++p;  // runs of commas are one separator
        if (p == numbersEnd) break;
        const WChar* pieceEnd = p;
        while (pieceEnd < numbersEnd && *pieceEnd != ',') ++pieceEnd;
        if (outputs[number] != nullptr) *outputs[number] = static_cast<uint8_t>(ParseDecimal(p, pieceEnd) & 0xFFu);
        ++number;
        p = pieceEnd;
    }
}

bool IsOsVersion6OrLater(DiscoveryPlatform& platform) noexcept {
    uint32_t major = 0;
    return platform.GetOsMajorVersion(&major) && major >= 6;
}

}  // namespace kx
