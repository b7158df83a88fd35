// Helpers shared by the discovery tests: the key-balance assertion over the
// simulated machine and access to the record's text slots.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KxIllumLib.h"
#include "src/discovery/Parsers.h"
#include "sim/SimMachine.h"

namespace kx::test {

// Every key the walk opened was closed exactly once, and nothing else was
// closed or read.
inline ::testing::AssertionResult EveryKeyClosedOnce(const sim::Machine& machine) {
    const std::string problems = machine.KeyBalance();
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems;
}

// The text of a record slot, up to its terminator (or the slot's end).
template <size_t N>
std::u16string Slot(const ILLUM_WCHAR (&slot)[N]) {
    return std::u16string(slot, TextLength(slot, N));
}

// True when every unit of the slot from `from` on is zero.
template <size_t N>
bool ZeroFrom(const ILLUM_WCHAR (&slot)[N], size_t from) {
    for (size_t i = from; i < N; ++i)
        if (slot[i] != 0) return false;
    return true;
}


// A platform that passes every call to a simulated machine and lets a test
// bend the answers, to show that discovery does not trust the platform
// beyond its contract's bounds.
class BentPlatform : public DiscoveryPlatform {
public:
    explicit BentPlatform(sim::Machine& machine) : m_machine(machine) {}

    std::function<bool(WChar* buffer, uint32_t capacity)> readInstanceId;  // replaces the machine's
    std::function<void(uint32_t* size)> afterRead;                        // after a successful ReadValue
    std::function<void(VideoControllerBatch*)> afterFetch;                 // after a successful fetch

    uint32_t OpenDisplayDevices() noexcept override { return m_machine.OpenDisplayDevices(); }
    bool SelectDevice(uint32_t position) noexcept override { return m_machine.SelectDevice(position); }
    bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept override {
        return readInstanceId ? readInstanceId(buffer, capacity) : m_machine.ReadInstanceId(buffer, capacity);
    }
    void CloseDisplayDevices() noexcept override { m_machine.CloseDisplayDevices(); }
    int32_t OpenKey(const WChar* path, RegKey* key) noexcept override { return m_machine.OpenKey(path, key); }
    int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept override {
        const int32_t status = m_machine.ReadValue(key, name, buffer, size);
        if (status == 0 && afterRead) afterRead(size);
        return status;
    }
    void CloseKey(RegKey key) noexcept override { m_machine.CloseKey(key); }
    bool GetOsMajorVersion(uint32_t* major) noexcept override { return m_machine.GetOsMajorVersion(major); }
    bool FetchVideoControllers(VideoControllerBatch* batch) noexcept override {
        const bool fetched = m_machine.FetchVideoControllers(batch);
        if (fetched && afterFetch) afterFetch(batch);
        return fetched;
    }

private:
    sim::Machine& m_machine;
};

}  // namespace kx::test
