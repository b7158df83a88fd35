// Where a test's client socket comes from: Linux routes all of 127/8 to lo,
// so a client bound to 127.0.0.2 or 127.0.0.3 stands in for another machine
// on a service that listens on 127.0.0.1 or on every address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kx::test {

// Binds `fd` to the IPv4 address `from` before it connects; nullptr leaves it to the system.
inline void BindSource(int fd, const char* from) {
    if (from == nullptr) return;
    sockaddr_in source = {};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        throw std::runtime_error(std::string("cannot bind to ") + from);
}

// The socket's own port, as the service's lines name its peer; 0 when it has none.
inline uint16_t LocalPort(int fd) {
    sockaddr_in self = {};
    socklen_t size = sizeof self;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) == 0 ? ntohs(self.sin_port) : 0;
}

}  // namespace kx::test
