#include "tools/kxillum/Format.h"

#include <cstdio>

#include "host/ZoneControlJson.h"

namespace kx::tool {

namespace {

std::string Block(uint32_t r, uint32_t g, uint32_t b) {
    char text[48];
    std::snprintf(text, sizeof text, "\x1b[48;2;%u;%u;%um  \x1b[0m", r, g, b);
    return text;
}

}  // namespace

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

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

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
