// A record between two guard areas, every byte preset, so that a test can
// show an operation wrote nothing, or nothing outside the record. All of it
// lives in the object (no heap), so it serves the allocation-counting tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx::test {

template <typename T>
class CGuarded {
public:
    static constexpr size_t kGuard = 24;
    static constexpr uint8_t kGuardByte = 0x5A;

    explicit CGuarded(uint8_t fill = 0xC3) noexcept {
        std::memset(m_bytes, kGuardByte, sizeof m_bytes);
        std::memset(m_bytes + kGuard, fill, sizeof(T));
        Snapshot();
    }

    T* Record() noexcept { return reinterpret_cast<T*>(m_bytes + kGuard); }
    uint8_t* RecordBytes() noexcept { return m_bytes + kGuard; }
    // Takes the bytes as they are now as the reference, after a test has filled the record.
    void Snapshot() noexcept { std::memcpy(m_snapshot, m_bytes, sizeof m_bytes); }
    const uint8_t* SnapshotRecordBytes() const noexcept { return m_snapshot + kGuard; }

    // Every byte, guards and record, as at the last snapshot.
    bool Unchanged() const noexcept { return std::memcmp(m_bytes, m_snapshot, sizeof m_bytes) == 0; }
    bool GuardsIntact() const noexcept {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kGuardByte || m_bytes[kGuard + sizeof(T) + i] != kGuardByte) return false;
        return true;
    }
    bool RecordEquals(const void* expected) const noexcept {
        return std::memcmp(m_bytes + kGuard, expected, sizeof(T)) == 0;
    }

private:
    alignas(8) uint8_t m_bytes[kGuard + sizeof(T) + kGuard];
    uint8_t m_snapshot[kGuard + sizeof(T) + kGuard];
};

}  // namespace kx::test
