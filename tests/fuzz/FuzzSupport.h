// Shared by the fuzz targets: a reader that turns any byte string into typed
// values (reads past the end give zeros, so every input is a whole case), a
// check that aborts with a message (libFuzzer and the replay driver both see
// the abort), and a record placed between guard bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KxIllumLib.h"

namespace kx::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define KX_FUZZ_CHECK(cond)                                     \
    do {                                                        \
        if (!(cond)) ::kx::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) noexcept : m_data(data), m_size(size) {}

    bool Empty() const noexcept { return m_pos >= m_size; }
    size_t Remaining() const noexcept { return m_pos < m_size ? m_size - m_pos : 0; }

    uint8_t Byte() noexcept { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool Bool() noexcept { return (Byte() & 1u) != 0; }

    // Little-endian, as many bytes as T has.
    template <typename T>
    T Take() noexcept {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        T out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }

    // A value in [0, bound), bound > 0; one byte when the bound allows it.
    uint32_t Below(uint32_t bound) noexcept {
        if (bound <= 256) return Byte() % bound;
        return Take<uint32_t>() % bound;
    }

    // One of the values listed, or (when `anyToo`) any 32-bit value.
    template <size_t N>
    int32_t Pick(const int32_t (&values)[N], bool anyToo = true) noexcept {
        const uint32_t k = Below(static_cast<uint32_t>(N + (anyToo ? 1 : 0)));
        return k < N ? values[k] : Take<int32_t>();
    }

    // n bytes; what the input lacks is zero.
    void Fill(void* out, size_t n) noexcept {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }

    // A byte string whose length (up to maxLength) comes first.
    std::vector<uint8_t> Blob(size_t maxLength) {
        const size_t length = maxLength < 256 ? Below(static_cast<uint32_t>(maxLength + 1))
                                              : Take<uint16_t>() % (maxLength + 1);
        std::vector<uint8_t> out(length);
        Fill(out.data(), length);
        return out;
    }

    // UTF-16 units; a unit's byte picks from a small alphabet of the
    // characters the parsers look at most of the time, else any unit.
    std::u16string Text(size_t maxUnits) {
        static constexpr char16_t kAlphabet[] = u"(),;; \t0123456789aAfFgG-+&_\\PCIVENDSUBY\x00e9\xffff";
        constexpr size_t kAlphabetSize = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
        const size_t length = Below(static_cast<uint32_t>(maxUnits + 1));
        std::u16string out(length, u'\0');
        for (char16_t& c : out) {
            const uint8_t b = Byte();
            c = b < 0xC0 ? kAlphabet[b % kAlphabetSize] : Take<char16_t>();
        }
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A record between guard areas of known bytes, in one heap block of exactly
// that size, so that a write past either end changes a guard and a write past
// the block is caught by the address sanitizer.
template <typename T>
class CGuardedRecord {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA7;

    CGuardedRecord() : m_bytes(new uint8_t[kGuard + sizeof(T) + kGuard]) {
        std::memset(m_bytes, kGuardByte, kGuard + sizeof(T) + kGuard);
    }
    ~CGuardedRecord() { delete[] m_bytes; }
    CGuardedRecord(const CGuardedRecord&) = delete;
    CGuardedRecord& operator=(const CGuardedRecord&) = delete;

    T* Record() noexcept { return reinterpret_cast<T*>(m_bytes + kGuard); }
    uint8_t* Bytes() noexcept { return m_bytes + kGuard; }
    T Copy() const noexcept {
        T out;
        std::memcpy(&out, m_bytes + kGuard, sizeof out);
        return out;
    }
    bool SameAs(const T& other) const noexcept { return std::memcmp(m_bytes + kGuard, &other, sizeof other) == 0; }
    bool GuardsIntact() const noexcept {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kGuardByte || m_bytes[kGuard + sizeof(T) + i] != kGuardByte) return false;
        return true;
    }

private:
    uint8_t* m_bytes;
};

// Every code an export may answer besides a system error number.
inline bool IsLibraryCode(uint32_t code) noexcept {
    switch (code) {
    case ILLUM_OK:
    case ILLUM_ERR_NOT_SUPPORTED:
    case ILLUM_ERR_NULL_POINTER:
    case ILLUM_ERR_NO_DISPLAY:
    case ILLUM_ERR_FREE_EMPTY_SLOT:
    case ILLUM_ERR_UNKNOWN_VENDOR:
    case ILLUM_ERR_GPU_API_INIT:
    case ILLUM_ERR_NO_GPU:
    case ILLUM_ERR_GET_INFO:
    case ILLUM_ERR_GET_CONTROL:
    case ILLUM_ERR_SET_CONTROL:
    case ILLUM_ERR_INVALID_ARGUMENT:
        return true;
    default:
        return false;
    }
}

}  // namespace kx::fuzz
