// Where the GPU API keeps each field of ILLUM_ZONE_CONTROL inside one entry of
// its zone control block, for every (mode, type) pair: the tests' own copy,
// typed out once from the GPU API's entry layout and shared by the unit, fuzz
// and Windows tiers. It must never be derived from the library's table
// (src/gpuapi/ZoneLayout.cpp): the tests compare the library against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KxIllumLib.h"

namespace kx::oracle {

// The zone control block: entries of 200 bytes from byte 76, each with its
// type and mode words ahead of the control data.
constexpr size_t kControlBlockSize = 6476;
constexpr size_t kControlEntries = 76;
constexpr size_t kControlEntrySize = 200;
constexpr size_t kEntryType = 0;
constexpr size_t kEntryMode = 4;
constexpr size_t ControlEntryAt(uint32_t zone) { return kControlEntries + kControlEntrySize * zone; }

// How a field sits in the entry: its low byte first; a colour as its red,
// green and blue bytes (bits 0-7, 8-15, 16-23) at consecutive offsets.
enum class Width : uint8_t { Byte, Half, Word, Colour };

constexpr size_t EntryBytes(Width w) {
    return w == Width::Byte ? 1 : w == Width::Half ? 2 : w == Width::Colour ? 3 : 4;
}
// The bits of a record field that survive a write and a read.
constexpr uint32_t Mask(Width w) {
    return w == Width::Byte ? 0xFFu : w == Width::Half ? 0xFFFFu : w == Width::Colour ? 0xFFFFFFu : 0xFFFFFFFFu;
}

// The six layouts of control data; COLOR_FIXED and SINGLE_COLOR share one
// ("level": brightness only) in each mode.
enum Layout : uint8_t { kManualRgb, kManualLevel, kManualRgbw, kPiecewiseRgb, kPiecewiseLevel, kPiecewiseRgbw, kLayouts };

constexpr uint8_t kNo = 0;  // not carried (byte 0 of an entry is its type word)

struct FieldRow {
    const char* name;
    size_t record;         // byte offset of the 32-bit field in ILLUM_ZONE_CONTROL
    Width width;
    uint8_t at[kLayouts];  // byte offset in the entry, per layout
};

#define KX_ORACLE_FIELD(field, width) #field, offsetof(ILLUM_ZONE_CONTROL, field), Width::width
// clang-format off
inline constexpr FieldRow kFieldRows[] = {
    //                                              manual              piecewise
    //                                              RGB level RGBW      RGB level RGBW
    {KX_ORACLE_FIELD(color0, Colour),               { 8, kNo,  8,        8, kNo,  8}},
    {KX_ORACLE_FIELD(white0, Byte),                 {kNo, kNo, 11,      kNo, kNo, 11}},
    {KX_ORACLE_FIELD(brightness0, Byte),            {11,  8,  12,       11,  8,  12}},
    {KX_ORACLE_FIELD(color1, Colour),               {kNo, kNo, kNo,     12, kNo, 13}},
    {KX_ORACLE_FIELD(white1, Byte),                 {kNo, kNo, kNo,     kNo, kNo, 16}},
    {KX_ORACLE_FIELD(brightness1, Byte),            {kNo, kNo, kNo,     15,  9,  17}},
    {KX_ORACLE_FIELD(cycleKind, Word),              {kNo, kNo, kNo,     16, 12,  20}},
    {KX_ORACLE_FIELD(groupCount, Byte),             {kNo, kNo, kNo,     20, 16,  24}},
    {KX_ORACLE_FIELD(riseMs, Half),                 {kNo, kNo, kNo,     22, 18,  26}},
    {KX_ORACLE_FIELD(fallMs, Half),                 {kNo, kNo, kNo,     24, 20,  28}},
    {KX_ORACLE_FIELD(timeAMs, Half),                {kNo, kNo, kNo,     26, 22,  30}},
    {KX_ORACLE_FIELD(timeBMs, Half),                {kNo, kNo, kNo,     28, 24,  32}},
    {KX_ORACLE_FIELD(groupIdleMs, Half),            {kNo, kNo, kNo,     30, 26,  34}},
    {KX_ORACLE_FIELD(phaseOffsetMs, Half),          {kNo, kNo, kNo,     32, 28,  36}},
};
// clang-format on
#undef KX_ORACLE_FIELD
constexpr size_t kFieldCount = sizeof kFieldRows / sizeof kFieldRows[0];

// The layout of a (mode, type) pair; kLayouts for a pair that carries no field
// (a mode other than 0 and 1, a type other than 1 to 4).
constexpr Layout LayoutOf(uint32_t mode, uint32_t type) {
    if (mode > 1 || type < 1 || type > 4) return kLayouts;
    const Layout manual[4] = {kManualRgb, kManualLevel, kManualRgbw, kManualLevel};
    const Layout piecewise[4] = {kPiecewiseRgb, kPiecewiseLevel, kPiecewiseRgbw, kPiecewiseLevel};
    return mode == 0 ? manual[type - 1] : piecewise[type - 1];
}

// The eight pairs that carry fields, named for test output.
struct Pair {
    const char* name;
    uint32_t mode;
    uint32_t type;
};
inline constexpr Pair kPairs[] = {
    {"ManualRgb", 0, 1},       {"ManualColorFixed", 0, 2},    {"ManualRgbw", 0, 3},    {"ManualSingleColor", 0, 4},
    {"PiecewiseRgb", 1, 1},    {"PiecewiseColorFixed", 1, 2}, {"PiecewiseRgbw", 1, 3}, {"PiecewiseSingleColor", 1, 4},
};

// One carried field of a pair.
struct Place {
    size_t record;
    Width width;
    size_t at;
};
struct Places {
    Place items[kFieldCount];
    size_t count;
};

// The fields that `mode` and `type` carry, in the order of kFieldRows.
constexpr Places PlacesOf(uint32_t mode, uint32_t type) {
    Places places{};
    const Layout layout = LayoutOf(mode, type);
    if (layout == kLayouts) return places;
    for (const FieldRow& row : kFieldRows)
        if (row.at[layout] != kNo) places.items[places.count++] = Place{row.record, row.width, row.at[layout]};
    return places;
}

// The place of the record field at `record` among `places`, or null.
inline const Place* Find(const Places& places, size_t record) {
    for (size_t i = 0; i < places.count; ++i)
        if (places.items[i].record == record) return &places.items[i];
    return nullptr;
}

inline uint32_t RecordField(const ILLUM_ZONE_CONTROL& record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

// The field's value as the entry holds it, zero-extended.
inline uint32_t LoadAt(const uint8_t* entry, const Place& place) {
    uint32_t value = 0;
    for (size_t k = 0; k < EntryBytes(place.width); ++k) value |= uint32_t{entry[place.at + k]} << (8 * k);
    return value;
}

// Stores the low bytes of `value` that the field's width holds.
inline void StoreAt(uint8_t* entry, const Place& place, uint32_t value) {
    for (size_t k = 0; k < EntryBytes(place.width); ++k) entry[place.at + k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace kx::oracle
