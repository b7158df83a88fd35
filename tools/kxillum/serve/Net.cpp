#include "tools/kxillum/serve/Net.h"

namespace kx::serve {

using asio::ip::tcp;

std::string AddressText(const asio::ip::address& address) {
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    return AddressText(endpoint.address()) + ":" + std::to_string(endpoint.port());
}

bool OpenAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& at, std::string* error) {
    error_code ec;
    acceptor.open(at.protocol(), ec);
    // Not on Windows: there SO_REUSEADDR lets a second server take a port that is in use.
#ifndef _WIN32
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = EndpointText(at) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace kx::serve
