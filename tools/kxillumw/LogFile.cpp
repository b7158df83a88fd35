#include "tools/kxillumw/LogFile.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace kx::tray {

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

}  // namespace

CLogFile::CLogFile(std::string path, uint64_t maxBytes) : m_path(std::move(path)), m_maxBytes(maxBytes) {}

bool CLogFile::Line(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);  // also guards gmtime's buffer
    std::string text = Stamp() + " " + line;
    // One line each: a line feed inside would let a message forge another line.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    text += "\n";
    const std::filesystem::path path = PathOf(m_path);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size + text.size() > m_maxBytes) {
        std::filesystem::path old = path;
        old += ".1";
        std::filesystem::rename(path, old, ec);  // replaces the older one
        if (ec) std::filesystem::remove(path, ec);  // kept under the size either way
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace kx::tray
