#include "src/discovery/EnumVgaAdapters.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "src/discovery/Parsers.h"
#include "src/discovery/VideoMemory.h"

namespace kx {

namespace {

using RegKey = DiscoveryPlatform::RegKey;

constexpr WChar kEnumPrefix[] = KX_TEXT("SYSTEM\\CurrentControlSet\\Enum\\");
constexpr WChar kClassPrefix[] = KX_TEXT("SYSTEM\\CurrentControlSet\\Control\\Class\\");
constexpr size_t kPrefixMax = sizeof kClassPrefix / sizeof(WChar) - 1;
// Room for the longer prefix and any instance ID that fits its 260 units; a
// "Driver" text too long for it names a key that cannot be opened.
constexpr size_t kKeyPathCapacity = kPrefixMax + kInstanceIdCapacity;
static_assert(sizeof kEnumPrefix / sizeof(WChar) - 1 <= kPrefixMax);

// One registry value as text: the platform fills at most kRegistryValueBytes,
// the unit after them is ours, for the terminator that the data may lack.
constexpr size_t kValueUnits = kRegistryValueBytes / sizeof(WChar) + 1;
using ValueText = WChar[kValueUnits];

constexpr size_t kDescriptionUnits = std::extent_v<decltype(ILLUM_VGA_INFO::description), 1>;
constexpr size_t kDriverTextUnits = std::extent_v<decltype(ILLUM_VGA_INFO::driverDate), 1>;
static_assert(kDriverTextUnits == std::extent_v<decltype(ILLUM_VGA_INFO::driverVersion), 1>);

// Reads `name` as UTF-16 text up to its first zero unit or the end of the data
// returned. False when the value is absent or does not fit the 1024 bytes.
bool ReadText(DiscoveryPlatform& platform, RegKey key, const WChar* name, ValueText& text) noexcept {
    uint32_t size = kRegistryValueBytes;
    if (platform.ReadValue(key, name, text, &size) != 0) return false;
    if (size > kRegistryValueBytes) size = kRegistryValueBytes;
    text[size / sizeof(WChar)] = 0;  // an odd last byte is no unit
    return true;
}

// prefix + text into `path`; false when it does not fit.
bool BuildKeyPath(WChar (&path)[kKeyPathCapacity], const WChar* prefix, const WChar* text,
                  size_t textLength) noexcept {
    const size_t prefixLength = TextLength(prefix, kPrefixMax + 1);
    if (prefixLength + textLength + 1 > kKeyPathCapacity) return false;
    std::memcpy(path, prefix, prefixLength * sizeof(WChar));
    std::memcpy(path + prefixLength, text, textLength * sizeof(WChar));
    path[prefixLength + textLength] = 0;
    return true;
}

// Copies a text into a record slot, cut to the slot's capacity less the
// terminator; the rest of the slot is zeroed so no older text shows through.
void CopyToSlot(WChar* slot, size_t slotUnits, const WChar* text, size_t textCapacity) noexcept {
    size_t length = TextLength(text, textCapacity);
    if (length > slotUnits - 1) length = slotUnits - 1;
    std::memcpy(slot, text, length * sizeof(WChar));
    for (size_t k = length; k < slotUnits; ++k) slot[k] = 0;
}

void ReadDriverTexts(DiscoveryPlatform& platform, RegKey deviceKey, ILLUM_VGA_INFO* info, int32_t i,
                     ValueText& value) noexcept {
    if (!ReadText(platform, deviceKey, KX_TEXT("Driver"), value)) return;
    WChar path[kKeyPathCapacity];
    if (!BuildKeyPath(path, kClassPrefix, value, TextLength(value, kValueUnits))) return;
    RegKey driverKey = nullptr;
    if (platform.OpenKey(path, &driverKey) != 0) return;
    if (ReadText(platform, driverKey, KX_TEXT("DriverDate"), value)) {
        TrimBlanks(value, kValueUnits);
        CopyToSlot(info->driverDate[i], kDriverTextUnits, value, kValueUnits);
    }
    if (ReadText(platform, driverKey, KX_TEXT("DriverVersion"), value)) {
        TrimBlanks(value, kValueUnits);
        CopyToSlot(info->driverVersion[i], kDriverTextUnits, value, kValueUnits);
    }
    platform.CloseKey(driverKey);
}

// Fills entry i from the device's open key; false when the device is dropped
// (fields written so far stay and are overwritten by the next stored adapter).
bool FillEntry(DiscoveryPlatform& platform, RegKey deviceKey, const WChar* instanceId, ILLUM_VGA_INFO* info,
               int32_t i) noexcept {
    ValueText value;
    if (ReadText(platform, deviceKey, KX_TEXT("DeviceDesc"), value)) {
        CleanDeviceDesc(value, kValueUnits);
        TrimBlanks(value, kValueUnits);
        CopyToSlot(info->description[i], kDescriptionUnits, value, kValueUnits);
    }

    if (!ReadText(platform, deviceKey, KX_TEXT("LocationInformation"), value)) return false;
    ILLUM_PCI_LOCATION& location = info->pciLocation[i];
    ParseLocation(value, kValueUnits, IsOsVersion6OrLater(platform), &location.bus, &location.device,
                  &location.function);
    if (location.bus == 0) return false;

    uint32_t vendor = 0, device = 0, subsysDevice = 0, subsysVendor = 0;
    if (ParseInstanceId(instanceId, kInstanceIdCapacity, &vendor, &device, &subsysDevice, &subsysVendor)) {
        info->vendorId[i] = static_cast<uint16_t>(vendor);
        info->deviceId[i] = static_cast<uint16_t>(device);
        info->subsysDeviceId[i] = static_cast<uint16_t>(subsysDevice);
        info->subsysVendorId[i] = static_cast<uint16_t>(subsysVendor);
        if (vendor == 0x1002) info->vendorKind[i] = VENDOR_AMD;
        if (vendor == 0x10DE) info->vendorKind[i] = VENDOR_NVIDIA;
    }

    ReadDriverTexts(platform, deviceKey, info, i, value);
    return true;
}

// Examines the current device of the set; true when it was stored in entry i.
bool ReadDevice(DiscoveryPlatform& platform, ILLUM_VGA_INFO* info, int32_t i) noexcept {
    WChar instanceId[kInstanceIdCapacity];
    if (!platform.ReadInstanceId(instanceId, kInstanceIdCapacity)) return false;
    const size_t idLength = TextLength(instanceId, kInstanceIdCapacity);
    if (idLength == kInstanceIdCapacity) return false;  // no terminator: it did not fit

    WChar path[kKeyPathCapacity];
    if (!BuildKeyPath(path, kEnumPrefix, instanceId, idLength)) return false;
    RegKey deviceKey = nullptr;
    if (platform.OpenKey(path, &deviceKey) != 0) return false;
    const bool stored = FillEntry(platform, deviceKey, instanceId, info, i);
    platform.CloseKey(deviceKey);
    return stored;
}

// Entries 0 and 1 in bus order; the memory sizes are not filled yet.
void OrderFirstTwo(ILLUM_VGA_INFO* info) noexcept {
    if (info->adapterCount < 2 || info->pciLocation[0].bus <= info->pciLocation[1].bus) return;
    std::swap(info->vendorKind[0], info->vendorKind[1]);
    std::swap(info->vendorId[0], info->vendorId[1]);
    std::swap(info->deviceId[0], info->deviceId[1]);
    std::swap(info->subsysDeviceId[0], info->subsysDeviceId[1]);
    std::swap(info->subsysVendorId[0], info->subsysVendorId[1]);
    std::swap(info->description[0], info->description[1]);
    std::swap(info->driverDate[0], info->driverDate[1]);
    std::swap(info->driverVersion[0], info->driverVersion[1]);
    std::swap(info->pciLocation[0], info->pciLocation[1]);
}

}  // namespace

uint32_t EnumVgaAdapters(ILLUM_VGA_INFO* info, DiscoveryPlatform& platform) noexcept {
    if (info == nullptr) return ILLUM_ERR_NULL_POINTER;
    std::memset(info, 0, sizeof *info);

    const uint32_t opened = platform.OpenDisplayDevices();
    if (opened != 0) return opened;
    int32_t stored = 0;
    for (uint32_t position = 0; stored < ILLUM_MAX_ADAPTERS && platform.SelectDevice(position); ++position) {
        if (ReadDevice(platform, info, stored)) ++stored;
    }
    platform.CloseDisplayDevices();
    info->adapterCount = stored;

    OrderFirstTwo(info);

    for (int32_t j = 0; j < info->adapterCount; ++j) {
        uint32_t sizeMB = 0;
        const uint32_t result = QueryVideoMemory(platform, j, info, &sizeMB);
        if (result != ILLUM_OK) return result;
        info->videoMemoryMB[j] = sizeMB;
    }
    return ILLUM_OK;
}

uint32_t EnumVgaAdapters(ILLUM_VGA_INFO* info) noexcept { return EnumVgaAdapters(info, DefaultDiscoveryPlatform()); }

}  // namespace kx
