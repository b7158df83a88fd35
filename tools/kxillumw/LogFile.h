// The lines a console would have shown, for a program that has none: one
// file, kept under a size. When a line would take it past the size, the file
// becomes NAME.1 (replacing the one before) and a new one starts, so the two
// together never hold much more than twice the size and the newest lines are
// always there. Lines from any thread; a line is written whole or not at all.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace kx::tray {

// 256 KiB: days of a service's lines, and little on any disk.
constexpr uint64_t kLogFileBytes = 256 * 1024;

class CLogFile {
public:
    // `path` in UTF-8; its folder must exist.
    explicit CLogFile(std::string path, uint64_t maxBytes = kLogFileBytes);
    // Stamps the line with the UTC time; false when it could not be written.
    bool Line(const std::string& line);
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    uint64_t m_maxBytes;
    std::mutex m_mutex;
};

}  // namespace kx::tray
