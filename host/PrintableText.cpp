#include "host/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace kx {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at text[at], and its code point;
// 0 when the byte there does not start one (a stray continuation byte, an
// overlong form, a surrogate, past U+10FFFF, or cut short).
size_t DecodeAt(std::string_view text, size_t at, uint32_t* cp) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // U+D800-U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(c) || (i == 1 && (c < low || c > high))) return 0;
        *cp = *cp << 6 | (c & 0x3F);
    }
    return length;
}

bool IsHidden(uint32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string PrintableText(std::string_view text, size_t maxBytes) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeAt(text, at, &cp);
        char escape[16];
        std::string_view unit;
        if (length == 0 || cp < 0x20 || cp == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
            unit = escape;
        } else if (IsHidden(cp)) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(cp));
            unit = escape;
        } else {
            unit = text.substr(at, length);
        }
        if (out.size() + unit.size() > maxBytes) return out + "...";
        out += unit;
        at += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace kx
