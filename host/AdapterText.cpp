/*
 * Turns the fixed-size UTF-16 slots and numeric IDs of an adapter into text, and reads a PCI
 * location back from text. SlotToUtf8 decodes the units and hands each code point to AppendUtf8.
 * PciText and ParsePci share one form, so what the first writes for a valid location the second
 * reads. No state is kept between calls.
 */
#include "host/AdapterText.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace kx {

namespace {

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string SlotToUtf8(const ILLUM_WCHAR* slot, size_t capacity) {
    std::string out;
    for (size_t i = 0; i < capacity && slot[i] != 0; ++i) {
        const uint32_t u = static_cast<uint16_t>(slot[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < capacity) {
            const uint32_t low = static_cast<uint16_t>(slot[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string IdPairText(uint32_t vendor, uint32_t device) { return Hex4(vendor) + ":" + Hex4(device); }

std::string PciText(const ILLUM_PCI_LOCATION& location) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%X", location.bus, location.device, location.function);
    return text;
}

bool ParsePci(std::string_view text, ILLUM_PCI_LOCATION* location) {
    if (text.size() != 7 || text[2] != ':' || text[5] != '.') return false;
    // sscanf alone would let a blank or a sign stand in for a digit, so each position is checked
    // first.
    for (size_t i : {0u, 1u, 3u, 4u, 6u})
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    const std::string digits(text);
    unsigned bus = 0, device = 0, function = 0;
    if (std::sscanf(digits.c_str(), "%2x:%2x.%1x", &bus, &device, &function) != 3) return false;
    // PCI has five bits for the device and three for the function. The output is written after
    // this last check, so a refused text leaves it unchanged.
    if (device > 31 || function > 7) return false;
    location->bus = static_cast<uint8_t>(bus);
    location->device = static_cast<uint8_t>(device);
    location->function = static_cast<uint8_t>(function);
    return true;
}

const char* VendorName(int32_t vendorKind) {
    if (vendorKind == VENDOR_AMD) return "AMD";
    if (vendorKind == VENDOR_NVIDIA) return "NVIDIA";
    return "other";
}

}  // namespace kx
