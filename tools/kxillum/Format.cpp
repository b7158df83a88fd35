#include "tools/kxillum/Format.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>

#include "host/ZoneControlJson.h"

namespace kx::tool {

namespace {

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

std::string Block(uint32_t r, uint32_t g, uint32_t b) {
    char text[48];
    std::snprintf(text, sizeof text, "\x1b[48;2;%u;%u;%um  \x1b[0m", r, g, b);
    return text;
}

}  // namespace

std::string SlotToUtf8(const ILLUM_WCHAR* slot, size_t capacity) {
    std::string out;
    for (size_t i = 0; i < capacity && slot[i] != 0; ++i) {
        const uint32_t u = static_cast<uint16_t>(slot[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < capacity) {
            const uint32_t low = static_cast<uint16_t>(slot[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string Hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

std::string PciText(const ILLUM_PCI_LOCATION& location) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%X", location.bus, location.device, location.function);
    return text;
}

bool ParsePci(const std::string& text, ILLUM_PCI_LOCATION* location) {
    unsigned bus = 0, device = 0, function = 0;
    char tail = 0;
    if (text.size() != 7 || text[2] != ':' || text[5] != '.') return false;
    if (std::sscanf(text.c_str(), "%2x:%2x.%1x%c", &bus, &device, &function, &tail) != 3) return false;
    for (size_t i : {0u, 1u, 3u, 4u, 6u})
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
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

std::string Swatch(uint32_t colourWord, bool truecolour) {
    const std::string hex = FormatColour(colourWord);
    if (!truecolour) return hex;
    return Block(colourWord & 0xFF, (colourWord >> 8) & 0xFF, (colourWord >> 16) & 0xFF) + " " + hex;
}

std::string GreySwatch(uint32_t percent, bool truecolour) {
    if (percent > 100) percent = 100;
    char text[8];
    std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(percent));
    if (!truecolour) return text;
    const uint32_t level = (percent * 255 + 50) / 100;
    return Block(level, level, level) + " " + text;
}

bool WantTruecolour(const char* colorterm, bool isTerminal) {
    if (!isTerminal || colorterm == nullptr) return false;
    const std::string value = colorterm;
    return value == "truecolor" || value == "24bit";
}

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;  // to the final byte
            continue;
        }
        if ((c & 0xC0) != 0x80) ++width;  // continuation bytes share their code point's cell
    }
    return width;
}

std::string RenderTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c)
            if (DisplayWidth(row[c]) > widths[c]) widths[c] = DisplayWidth(row[c]);
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kx::tool
