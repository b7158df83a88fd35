// Opening a file for ReadTextFile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/Platform.h"

namespace kx::platform {

std::FILE* OpenForReading(const std::string& path) {
    // Non-blocking open, so that a FIFO at the path is refused by the caller
    // rather than waited on for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return file;
}

}  // namespace kx::platform
