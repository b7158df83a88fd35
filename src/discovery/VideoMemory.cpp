#include "src/discovery/VideoMemory.h"

#include "src/discovery/Parsers.h"

namespace kx {

namespace {

constexpr uint32_t kBytesPerMiB = 1048576u;

WChar* AppendAscii(WChar* out, const char* text) noexcept {
    while (*text != 0) *out++ = static_cast<WChar>(*text++);
    return out;
}

WChar* AppendHex4(WChar* out, uint16_t value) noexcept {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = static_cast<WChar>(kDigits[(value >> shift) & 0xFu]);
    return out;
}

bool Contains(const WChar* text, size_t textLength, const WChar* pattern, size_t patternLength) noexcept {
    if (patternLength > textLength) return false;
    for (size_t at = 0; at + patternLength <= textLength; ++at) {
        size_t k = 0;
        while (k < patternLength && text[at + k] == pattern[k]) ++k;
        if (k == patternLength) return true;
    }
    return false;
}

// AdapterRAM bytes in MiB, the fraction dropped, raised to the next multiple of 4.
uint32_t SizeInMiB(uint32_t bytes) noexcept {
    const uint32_t mib = bytes / kBytesPerMiB;
    return (mib + 3u) & ~3u;  // mib <= 4095, no overflow
}

}  // namespace

void BuildMemoryPattern(const ILLUM_VGA_INFO& info, int32_t adapterIndex,
                        WChar (&pattern)[kMemoryPatternLength + 1]) noexcept {
    WChar* p = pattern;
    p = AppendAscii(p, "VEN_");
    p = AppendHex4(p, info.vendorId[adapterIndex]);
    p = AppendAscii(p, "&DEV_");
    p = AppendHex4(p, info.deviceId[adapterIndex]);
    p = AppendAscii(p, "&SUBSYS_");
    p = AppendHex4(p, info.subsysDeviceId[adapterIndex]);
    p = AppendHex4(p, info.subsysVendorId[adapterIndex]);
    *p = 0;
}

uint32_t QueryVideoMemory(DiscoveryPlatform& platform, int32_t adapterIndex, const ILLUM_VGA_INFO* info,
                          uint32_t* sizeMB) noexcept {
    if (sizeMB == nullptr) return ILLUM_ERR_NOT_SUPPORTED;
    *sizeMB = 0;
    if (info == nullptr || adapterIndex < 0 || adapterIndex >= ILLUM_MAX_ADAPTERS) return ILLUM_ERR_NOT_SUPPORTED;

    WChar pattern[kMemoryPatternLength + 1];
    BuildMemoryPattern(*info, adapterIndex, pattern);

    VideoControllerBatch batch;
    if (!platform.FetchVideoControllers(&batch)) return ILLUM_ERR_NOT_SUPPORTED;

    const uint32_t count = batch.count < kVideoControllerBatch ? batch.count : kVideoControllerBatch;
    uint32_t size = 0;
    for (uint32_t i = 0; i < count && size == 0; ++i) {
        const VideoController& object = batch.items[i];
        // Each object must carry the pattern itself; one whose size is missing
        // or zero lends no match to the objects after it.
        if (!object.hasPnpDeviceId) continue;
        const size_t length = TextLength(object.pnpDeviceId, kPnpDeviceIdCapacity);
        if (!Contains(object.pnpDeviceId, length, pattern, kMemoryPatternLength)) continue;
        if (object.hasAdapterRam) size = SizeInMiB(object.adapterRam);
    }
    *sizeMB = size;
    return size != 0 ? ILLUM_OK : ILLUM_ERR_NOT_SUPPORTED;
}

}  // namespace kx
