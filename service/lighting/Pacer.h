// The slots of one board's writes. Boards drop writes that come back to
// back, so a board is written at most once per `interval`, one zone per slot,
// the zones taking turns (round robin over the dirty ones) so that a zone
// edited over and over does not starve the others. Each board has its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/lighting/Library.h"

namespace kx::service {

// What the bench reads: per landed write, how long its value waited.
struct WriteStats {
    uint64_t writes = 0;
    std::vector<uint32_t> agesUs;  // arrival of the latest edit of the zone to its set call
    // An effect's frames: each set call's board and time, and how far the
    // landed hue is from the effect's at that moment (degrees; colour zones).
    struct Frame {
        int32_t adapter;
        Time at;
    };
    std::vector<Frame> frames;
    std::vector<float> hueErrors;
};

struct PacingOptions {
    std::chrono::milliseconds interval{30};
    bool pacing = true;           // false: every edit lands at once (the bench's latency mode)
    WriteStats* stats = nullptr;  // filled when set
    Time (*clock)() = nullptr;    // for the stats: the time of each set call (else the tick's)
};

class CPacer {
public:
    CPacer(std::chrono::milliseconds interval, bool pacing) : m_interval(interval), m_pacing(pacing) {}

    // Whether the board may be written at `now`: its first write at once, then one per slot.
    bool Due(Time now) const { return !m_pacing || !m_everWritten || now - m_lastWrite >= m_interval; }
    // When it may be written next (Time::min(): at once).
    Time DueAt() const { return !m_pacing || !m_everWritten ? Time::min() : m_lastWrite + m_interval; }
    // When the next slot is, whatever the pacing: an effect keeps to the slots
    // even unpaced, since its zones always have a value to land (Time::min(): at once).
    Time SlotAt() const { return m_everWritten ? m_lastWrite + m_interval : Time::min(); }
    // Unpaced, a due board lands every dirty zone in one tick; paced, one.
    bool OnePerSlot() const { return m_pacing; }
    // The zone to write next among `dirty` (bit i: zone i of `count`), its turn taken; none when no zone is dirty.
    std::optional<uint32_t> Take(uint32_t dirty, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t z = (m_next + i) % count;
            if ((dirty & (1u << z)) == 0) continue;
            m_next = (z + 1) % count;
            return z;
        }
        return std::nullopt;
    }
    // A write went to the board at `now` (whether the board took it or not).
    void Wrote(Time now) {
        m_lastWrite = now;
        m_everWritten = true;
    }

private:
    std::chrono::milliseconds m_interval;
    bool m_pacing;
    uint32_t m_next = 0;  // where the round robin goes on
    bool m_everWritten = false;
    Time m_lastWrite = {};
};

}  // namespace kx::service
