// An adapter of the inventory as text for people and files: its UTF-16 slots
// as UTF-8, its PCI IDs and location as lspci writes them, its vendor by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KxIllumLib.h"
#include "host/HexText.h"

namespace kx {

// A zero-terminated UTF-16 slot of `capacity` units as UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string SlotToUtf8(const ILLUM_WCHAR* slot, size_t capacity);

std::string IdPairText(uint32_t vendor, uint32_t device);  // "10DE:2204" (or a subsystem's pair)
std::string PciText(const ILLUM_PCI_LOCATION& location);   // "03:00.0"
// Parses "BB:DD.F" (hexadecimal bus and device, as lspci writes them).
bool ParsePci(std::string_view text, ILLUM_PCI_LOCATION* location);
const char* VendorName(int32_t vendorKind);  // "AMD", "NVIDIA", "other"

}  // namespace kx
