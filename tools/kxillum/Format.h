// Text for a terminal: colour swatches, and column tables that line up with
// colours in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::tool {

// How a colour looks in the terminal: a truecolour block and the hex value,
// or the hex value alone.
std::string Swatch(uint32_t colourWord, bool truecolour);
// A brightness-only zone's swatch: grey at the given percent.
std::string GreySwatch(uint32_t percent, bool truecolour);
// Whether to draw truecolour: COLORTERM says truecolor or 24bit and the
// output is a terminal.
bool WantTruecolour(const char* colorterm, bool isTerminal);

// "1 zone", "2 zones".
std::string Plural(size_t n, const char* one, const char* many);

// Columns in terminal cells: escape sequences take none, each code point one.
size_t DisplayWidth(const std::string& text);
// Rows of cells, left-aligned, two blanks between columns, no trailing blanks.
std::string RenderTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace kx::tool
