// What the state store tells the user: a line on stderr, "KxIllumLib: ..."
// written at once so that the lines of several processes do not mix. Each
// topic is said once per rig load, however often its fault comes back.
#pragma once

namespace kx::sim {

class CStoreWarnings {
public:
    enum class Topic { Unusable, Read, Write, Split };

    // A new rig load: each topic may be said once again.
    void Reset() noexcept;
    // Says the line unless `topic` was said since the last Reset.
    void Warn(Topic topic, const char* fmt, ...) noexcept __attribute__((format(printf, 3, 4)));

private:
    bool m_warned[4] = {};
};

}  // namespace kx::sim
