// Where each field of ILLUM_ZONE_CONTROL lives inside one entry of the GPU
// API's zone control block, per (mode, type). One table serves both reading
// and writing, so the two directions cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KxIllumLib.h"

namespace kx {

// How a record field is held in the entry.
enum class ZoneFieldWidth : uint8_t {
    Byte,    // low 8 bits stored, zero-extended on reading
    Half,    // low 16 bits stored, zero-extended on reading
    Word,    // all 32 bits
    Colour,  // red, green, blue bytes at consecutive offsets; bits 24-31 read as 0
};

struct ZoneFieldDescriptor {
    uint8_t recordOffset;  // byte offset of the 32-bit field in ILLUM_ZONE_CONTROL
    ZoneFieldWidth width;
    uint8_t entryOffset;   // byte offset from the start of the zone control entry
};

struct ZoneFieldSet {
    const ZoneFieldDescriptor* fields;
    size_t count;
};

// The fields that a (mode, type) pair carries beyond controlMode and zoneType;
// an empty set for any pair outside modes 0-1 and types 1-4.
ZoneFieldSet ZoneFieldsFor(uint32_t controlMode, uint32_t zoneType) noexcept;

// Entry -> record: writes exactly the carried fields of the pair.
void ReadZoneFields(const uint8_t* entry, uint32_t controlMode, uint32_t zoneType, ILLUM_ZONE_CONTROL* record) noexcept;

// Record -> entry: stores exactly the carried fields of the record's own pair;
// every other byte of the entry keeps its value.
void WriteZoneFields(const ILLUM_ZONE_CONTROL& record, uint8_t* entry) noexcept;

}  // namespace kx
