#include "src/gpuapi/ZoneLayout.h"

#include <cstring>

#include "src/gpuapi/NvApiTypes.h"

namespace kx {

namespace {

using W = ZoneFieldWidth;

#define KX_ZONE_FIELD(field, width, at) \
    ZoneFieldDescriptor { static_cast<uint8_t>(offsetof(ILLUM_ZONE_CONTROL, field)), width, at }

// Each end point is one byte per member (R, G, B, [W], brightness); a cycle
// starts at the next multiple of 4 after end point B: cycleType (32 bits),
// grpCount (8 bits), then six 16-bit times from 6 bytes after cycleType.
constexpr ZoneFieldDescriptor kManualRgb[] = {
    KX_ZONE_FIELD(color0, W::Colour, 8),
    KX_ZONE_FIELD(brightness0, W::Byte, 11),
};
constexpr ZoneFieldDescriptor kManualBrightnessOnly[] = {
    KX_ZONE_FIELD(brightness0, W::Byte, 8),
};
constexpr ZoneFieldDescriptor kManualRgbw[] = {
    KX_ZONE_FIELD(color0, W::Colour, 8),
    KX_ZONE_FIELD(white0, W::Byte, 11),
    KX_ZONE_FIELD(brightness0, W::Byte, 12),
};
constexpr ZoneFieldDescriptor kPiecewiseRgb[] = {
    KX_ZONE_FIELD(color0, W::Colour, 8),     KX_ZONE_FIELD(brightness0, W::Byte, 11),
    KX_ZONE_FIELD(color1, W::Colour, 12),    KX_ZONE_FIELD(brightness1, W::Byte, 15),
    KX_ZONE_FIELD(cycleKind, W::Word, 16),   KX_ZONE_FIELD(groupCount, W::Byte, 20),
    KX_ZONE_FIELD(riseMs, W::Half, 22),      KX_ZONE_FIELD(fallMs, W::Half, 24),
    KX_ZONE_FIELD(timeAMs, W::Half, 26),     KX_ZONE_FIELD(timeBMs, W::Half, 28),
    KX_ZONE_FIELD(groupIdleMs, W::Half, 30), KX_ZONE_FIELD(phaseOffsetMs, W::Half, 32),
};
constexpr ZoneFieldDescriptor kPiecewiseBrightnessOnly[] = {
    KX_ZONE_FIELD(brightness0, W::Byte, 8),  KX_ZONE_FIELD(brightness1, W::Byte, 9),
    KX_ZONE_FIELD(cycleKind, W::Word, 12),   KX_ZONE_FIELD(groupCount, W::Byte, 16),
    KX_ZONE_FIELD(riseMs, W::Half, 18),      KX_ZONE_FIELD(fallMs, W::Half, 20),
    KX_ZONE_FIELD(timeAMs, W::Half, 22),     KX_ZONE_FIELD(timeBMs, W::Half, 24),
    KX_ZONE_FIELD(groupIdleMs, W::Half, 26), KX_ZONE_FIELD(phaseOffsetMs, W::Half, 28),
};
constexpr ZoneFieldDescriptor kPiecewiseRgbw[] = {
    KX_ZONE_FIELD(color0, W::Colour, 8),     KX_ZONE_FIELD(white0, W::Byte, 11),
    KX_ZONE_FIELD(brightness0, W::Byte, 12), KX_ZONE_FIELD(color1, W::Colour, 13),
    KX_ZONE_FIELD(white1, W::Byte, 16),      KX_ZONE_FIELD(brightness1, W::Byte, 17),
    KX_ZONE_FIELD(cycleKind, W::Word, 20),   KX_ZONE_FIELD(groupCount, W::Byte, 24),
    KX_ZONE_FIELD(riseMs, W::Half, 26),      KX_ZONE_FIELD(fallMs, W::Half, 28),
    KX_ZONE_FIELD(timeAMs, W::Half, 30),     KX_ZONE_FIELD(timeBMs, W::Half, 32),
    KX_ZONE_FIELD(groupIdleMs, W::Half, 34), KX_ZONE_FIELD(phaseOffsetMs, W::Half, 36),
};

#undef KX_ZONE_FIELD

template <size_t N>
constexpr ZoneFieldSet Set(const ZoneFieldDescriptor (&fields)[N]) {
    return ZoneFieldSet{fields, N};
}

// Indexed by mode (0, 1) and type (1-4).
constexpr ZoneFieldSet kLayouts[2][4] = {
    {Set(kManualRgb), Set(kManualBrightnessOnly), Set(kManualRgbw), Set(kManualBrightnessOnly)},
    {Set(kPiecewiseRgb), Set(kPiecewiseBrightnessOnly), Set(kPiecewiseRgbw), Set(kPiecewiseBrightnessOnly)},
};

constexpr size_t EntryBytes(ZoneFieldWidth width) {
    switch (width) {
    case W::Byte: return 1;
    case W::Half: return 2;
    case W::Colour: return 3;
    case W::Word: return 4;
    }
    return 0;
}

// A typo in the table would make two fields share bytes, reuse a record field,
// touch type/ctrlMode or leave the entry: refuse to build then.
constexpr bool WellFormed(ZoneFieldSet set) {
    for (size_t i = 0; i < set.count; ++i) {
        const ZoneFieldDescriptor& a = set.fields[i];
        if (a.entryOffset < zone_control::kData || a.entryOffset + EntryBytes(a.width) > zone_control::kEntrySize)
            return false;
        if (a.recordOffset < offsetof(ILLUM_ZONE_CONTROL, color0) || a.recordOffset % 4 != 0 ||
            a.recordOffset + size_t{4} > sizeof(ILLUM_ZONE_CONTROL))
            return false;
        for (size_t j = i + 1; j < set.count; ++j) {
            const ZoneFieldDescriptor& b = set.fields[j];
            if (a.recordOffset == b.recordOffset) return false;
            if (a.entryOffset < b.entryOffset + EntryBytes(b.width) && b.entryOffset < a.entryOffset + EntryBytes(a.width))
                return false;
        }
    }
    return true;
}

constexpr bool AllWellFormed() {
    for (const auto& mode : kLayouts)
        for (const ZoneFieldSet& set : mode)
            if (!WellFormed(set)) return false;
    return true;
}
static_assert(AllWellFormed(), "zone control field table overlaps or leaves the entry");

uint32_t LoadRecord(const ILLUM_ZONE_CONTROL& record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}

void StoreRecord(ILLUM_ZONE_CONTROL* record, size_t offset, uint32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

}  // namespace

ZoneFieldSet ZoneFieldsFor(uint32_t controlMode, uint32_t zoneType) noexcept {
    if (controlMode > ILLUM_CTRL_MODE_PIECEWISE_LINEAR || zoneType < ILLUM_ZONE_TYPE_RGB ||
        zoneType > ILLUM_ZONE_TYPE_SINGLE_COLOR)
        return ZoneFieldSet{nullptr, 0};
    return kLayouts[controlMode][zoneType - 1];
}

void ReadZoneFields(const uint8_t* entry, uint32_t controlMode, uint32_t zoneType, ILLUM_ZONE_CONTROL* record) noexcept {
    const ZoneFieldSet set = ZoneFieldsFor(controlMode, zoneType);
    for (size_t i = 0; i < set.count; ++i) {
        const ZoneFieldDescriptor& f = set.fields[i];
        const uint8_t* at = entry + f.entryOffset;
        uint32_t value = 0;
        switch (f.width) {
        case W::Byte: value = at[0]; break;
        case W::Half: value = LoadField<uint16_t>(at, 0); break;
        case W::Word: value = LoadField<uint32_t>(at, 0); break;
        case W::Colour: value = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16; break;
        }
        StoreRecord(record, f.recordOffset, value);
    }
}

void WriteZoneFields(const ILLUM_ZONE_CONTROL& record, uint8_t* entry) noexcept {
    const ZoneFieldSet set = ZoneFieldsFor(record.controlMode, record.zoneType);
    for (size_t i = 0; i < set.count; ++i) {
        const ZoneFieldDescriptor& f = set.fields[i];
        const uint32_t value = LoadRecord(record, f.recordOffset);
        uint8_t* at = entry + f.entryOffset;
        switch (f.width) {
        case W::Byte: at[0] = static_cast<uint8_t>(value); break;
        case W::Half: StoreField<uint16_t>(at, 0, static_cast<uint16_t>(value)); break;
        case W::Word: StoreField<uint32_t>(at, 0, value); break;
        case W::Colour:  // bits 24-31 have no place in the entry
            at[0] = static_cast<uint8_t>(value);
            at[1] = static_cast<uint8_t>(value >> 8);
            at[2] = static_cast<uint8_t>(value >> 16);
            break;
        }
    }
}

}  // namespace kx
