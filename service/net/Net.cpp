/*
 * Turns addresses into text and back, and brings a listening socket up. EndpointText brackets IPv6
 * addresses so that the port's colon stands apart, and ParseEndpoint undoes this. Failures come
 * back as false with a full message in *error.
 */
#include "service/net/Net.h"

#include <cerrno>
#include <cstdlib>

namespace kx::service {

using asio::ip::tcp;

std::string AddressText(const asio::ip::address& address) {
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    return AddressText(endpoint.address()) + ":" + std::to_string(endpoint.port());
}

bool ParseEndpoint(const std::string& text, const std::string& option, int examplePort, tcp::endpoint* at,
                   std::string* error) {
    // The last colon, since an IPv6 host has its own: "[::1]:6742" gives "[::1]" and "6742".
    // Without brackets, "::1" splits into ":" and "1" and is refused as an address.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        const std::string port = std::to_string(examplePort);
        *error = option + " " + text + ": ADDRESS:PORT (127.0.0.1:" + port + ", [::1]:" + port +
                 "; port 0 picks a free one)";
        return false;
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Not looked up by name, so it means IPv4 loopback only.
    if (host == "localhost") host = "127.0.0.1";
    char* end = nullptr;
    errno = 0;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // strtoul alone also takes leading blanks and a sign, so " 80" or "+80" would pass; the digit
    // check refuses them.
    if (errno != 0 || *end != 0 || port > 65535 || portText.find_first_not_of("0123456789") != std::string::npos) {
        *error = option + " " + text + ": the port is 0-65535";
        return false;
    }
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) {
        *error = option + " " + text + ": " + host + " is not an IP address";
        return false;
    }
    *at = tcp::endpoint(address, static_cast<unsigned short>(port));
    return true;
}

bool OpenAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& at, std::string* error, const std::string& option) {
    error_code ec;
    acceptor.open(at.protocol(), ec);
    // The option needs an open socket and must be set before bind, which is what it affects. Each
    // step runs only while ec is clear, so the message below reports the first failure.
    if (!ec) AllowAddressReuse(acceptor, ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = EndpointText(at) + ": " + ec.message();
        if (ec == asio::error::address_in_use) {
            *error += "; another program listens there";
            // The SDK's own port: most often OpenRGB's server, which a user runs beside us.
            if (at.port() == 6742) *error += " (OpenRGB's own SDK server uses this port)";
            if (!option.empty()) *error += ": stop it, or choose another port with " + option;
        }
        return false;
    }
    return true;
}

}  // namespace kx::service
