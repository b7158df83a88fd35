#include "sim/rig/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/SimGpu.h"

namespace kx::sim {

namespace {

constexpr int kStateVersion = 1;

// The largest document: every GPU with 32 zones and 32 devices, each entry two
// hexadecimal digits a byte plus its quotes, comma, line break and indent
// (10), each GPU's object around them (under 64).
constexpr size_t kEntryFrame = 16;
constexpr size_t kMaxStateBytes =
    256 + kMaxSimGpus * (64 + kNvMaxZones * (zone_control::kEntrySize * 2 + kEntryFrame) +
                         kNvMaxDevices * (device_control::kEntrySize * 2 + kEntryFrame));
char g_stateText[kMaxStateBytes];

uint32_t Count(const uint8_t* block, size_t offset) {
    const uint32_t n = LoadField<uint32_t>(block, offset);
    return n < 32 ? n : 32;
}

uint8_t* ZoneEntry(uint8_t* block, uint32_t z) { return block + zone_control::kEntries + z * zone_control::kEntrySize; }
uint8_t* DeviceEntry(uint8_t* block, uint32_t d) { return block + device_control::kEntries + d * device_control::kEntrySize; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeHex(const nlohmann::ordered_json& value, uint8_t* out, size_t size) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Appends into a fixed buffer; a document that does not fit is dropped whole.
struct Writer {
    char* out;
    size_t capacity;
    size_t used = 0;
    bool overflow = false;

    void Text(const char* text) noexcept {
        const size_t n = std::strlen(text);
        if (used + n > capacity) {
            overflow = true;
            return;
        }
        std::memcpy(out + used, text, n);
        used += n;
    }
    void Hex(const uint8_t* bytes, size_t size) noexcept {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (used + size * 2 > capacity) {
            overflow = true;
            return;
        }
        for (size_t i = 0; i < size; ++i) {
            out[used++] = kDigits[bytes[i] >> 4];
            out[used++] = kDigits[bytes[i] & 0xF];
        }
    }
};

// mkdir -p of the directories above `path`.
void MakeParents(const char* path) noexcept {
    char dir[PATH_MAX];
    const size_t length = std::strlen(path);
    if (length >= sizeof dir) return;
    std::memcpy(dir, path, length + 1);
    for (size_t i = 1; i < length; ++i) {
        if (dir[i] != '/') continue;
        dir[i] = 0;
        ::mkdir(dir, 0700);  // an existing one answers EEXIST; anything else shows at open
        dir[i] = '/';
    }
}

void AppendNumber(char* text, size_t capacity, unsigned long value) noexcept {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < sizeof digits);
    size_t at = std::strlen(text);
    while (n > 0 && at + 1 < capacity) text[at++] = digits[--n];
    text[at] = 0;
}

}  // namespace

bool LoadState(const std::string& path, const std::string& fingerprint, GpuModel& gpus) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(bytes.str(), nullptr, false);
    if (!doc.is_object() || doc.value("kxillumState", 0) != kStateVersion || doc.value("rig", "") != fingerprint) return false;
    const auto it = doc.find("gpus");
    if (it == doc.end() || !it->is_array() || it->size() != gpus.GpuCount()) return false;

    // Decoded whole first: a state that does not fit the rig changes nothing.
    struct Decoded {
        std::vector<uint8_t> zones;
        std::vector<uint8_t> devices;
    };
    std::vector<Decoded> decoded(gpus.GpuCount());
    for (uint32_t g = 0; g < gpus.GpuCount(); ++g) {
        const nlohmann::ordered_json& entry = (*it)[g];
        SimGpu* gpu = gpus.Gpu(static_cast<int>(g));
        if (!entry.is_object() || gpu == nullptr) return false;
        const auto zones = entry.find("zones");
        const auto devices = entry.find("devices");
        if (zones == entry.end() || devices == entry.end() || !zones->is_array() || !devices->is_array()) return false;
        const uint32_t zoneCount = Count(gpu->zoneControl, zone_control::kZoneCount);
        const uint32_t deviceCount = Count(gpu->deviceControl, device_control::kDeviceCount);
        if (zones->size() != zoneCount || devices->size() != deviceCount) return false;
        decoded[g].zones.resize(zoneCount * zone_control::kEntrySize);
        decoded[g].devices.resize(deviceCount * device_control::kEntrySize);
        for (uint32_t z = 0; z < zoneCount; ++z) {
            uint8_t* out = decoded[g].zones.data() + z * zone_control::kEntrySize;
            if (!DecodeHex((*zones)[z], out, zone_control::kEntrySize)) return false;
            if (LoadField<uint32_t>(out, zone_control::kType) != LoadField<uint32_t>(ZoneEntry(gpu->zoneControl, z), zone_control::kType))
                return false;
        }
        for (uint32_t d = 0; d < deviceCount; ++d) {
            uint8_t* out = decoded[g].devices.data() + d * device_control::kEntrySize;
            if (!DecodeHex((*devices)[d], out, device_control::kEntrySize)) return false;
            if (LoadField<uint32_t>(out, device_control::kType) != LoadField<uint32_t>(DeviceEntry(gpu->deviceControl, d), device_control::kType))
                return false;
        }
    }
    for (uint32_t g = 0; g < gpus.GpuCount(); ++g) {
        SimGpu* gpu = gpus.Gpu(static_cast<int>(g));
        if (!decoded[g].zones.empty())
            std::memcpy(ZoneEntry(gpu->zoneControl, 0), decoded[g].zones.data(), decoded[g].zones.size());
        if (!decoded[g].devices.empty())
            std::memcpy(DeviceEntry(gpu->deviceControl, 0), decoded[g].devices.data(), decoded[g].devices.size());
    }
    return true;
}

size_t FormatState(const char* fingerprint, GpuModel& gpus, char* buffer, size_t capacity) noexcept {
    Writer w{buffer, capacity};
    w.Text("{\n  \"kxillumState\": 1,\n  \"rig\": \"");
    w.Text(fingerprint);
    w.Text("\",\n  \"gpus\": [");
    for (uint32_t g = 0; g < gpus.GpuCount(); ++g) {
        SimGpu* gpu = gpus.Gpu(static_cast<int>(g));
        w.Text(g == 0 ? "\n    {\"zones\": [" : ",\n    {\"zones\": [");
        const uint32_t zones = Count(gpu->zoneControl, zone_control::kZoneCount);
        for (uint32_t z = 0; z < zones; ++z) {
            w.Text(z == 0 ? "\n      \"" : ",\n      \"");
            w.Hex(ZoneEntry(gpu->zoneControl, z), zone_control::kEntrySize);
            w.Text("\"");
        }
        w.Text("],\n     \"devices\": [");
        const uint32_t devices = Count(gpu->deviceControl, device_control::kDeviceCount);
        for (uint32_t d = 0; d < devices; ++d) {
            w.Text(d == 0 ? "\n      \"" : ",\n      \"");
            w.Hex(DeviceEntry(gpu->deviceControl, d), device_control::kEntrySize);
            w.Text("\"");
        }
        w.Text("]}");
    }
    w.Text("\n  ]\n}\n");
    return w.overflow ? 0 : w.used;
}

bool SaveState(const char* path, const char* fingerprint, GpuModel& gpus) noexcept {
    if (path == nullptr || *path == 0) return false;
    const size_t size = FormatState(fingerprint, gpus, g_stateText, sizeof g_stateText);
    if (size == 0) return false;

    char temporary[PATH_MAX];
    const size_t length = std::strlen(path);
    if (length + 32 >= sizeof temporary) return false;
    std::memcpy(temporary, path, length + 1);
    std::strcat(temporary, ".tmp.");
    AppendNumber(temporary, sizeof temporary, static_cast<unsigned long>(::getpid()));

    MakeParents(path);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, g_stateText + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != size || !closed || ::rename(temporary, path) != 0) {
        ::unlink(temporary);
        return false;
    }
    return true;
}

}  // namespace kx::sim
