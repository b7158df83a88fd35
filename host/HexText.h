// Numbers as people look them up: PCI IDs as lspci and Device Manager write
// them, result codes as Windows and the library's header spell them.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

std::string Hex4(uint32_t value);      // the low 16 bits: "10DE"
std::string ResultHex(uint32_t code);  // "0x20000006"

}  // namespace kx
