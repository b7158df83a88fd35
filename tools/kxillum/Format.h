// Text for people: the inventory's UTF-16 slots, IDs and PCI locations,
// colour swatches, and column tables that line up with colours in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KxIllumLib.h"

namespace kx::tool {

// A zero-terminated UTF-16 slot of `capacity` units as UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string SlotToUtf8(const ILLUM_WCHAR* slot, size_t capacity);

std::string Hex4(uint32_t value);              // "10DE"
std::string PciText(const ILLUM_PCI_LOCATION& location);  // "03:00.0"
// Parses "BB:DD.F" (hexadecimal bus and device, as lspci writes them).
bool ParsePci(const std::string& text, ILLUM_PCI_LOCATION* location);
const char* VendorName(int32_t vendorKind);    // "AMD", "NVIDIA", "other"

// How a colour looks in the terminal: a truecolour block and the hex value,
// or the hex value alone.
std::string Swatch(uint32_t colourWord, bool truecolour);
// A brightness-only zone's swatch: grey at the given percent.
std::string GreySwatch(uint32_t percent, bool truecolour);
// Whether to draw truecolour: COLORTERM says truecolor or 24bit and the
// output is a terminal.
bool WantTruecolour(const char* colorterm, bool isTerminal);

// Columns in terminal cells: escape sequences take none, each code point one.
size_t DisplayWidth(const std::string& text);
// Rows of cells, left-aligned, two blanks between columns, no trailing blanks.
std::string RenderTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace kx::tool
