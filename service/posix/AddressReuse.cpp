#include "service/net/Net.h"

namespace kx::service {

// Here SO_REUSEADDR only passes over TIME_WAIT: a port another socket listens on stays refused.
void AllowAddressReuse(asio::ip::tcp::acceptor& acceptor, error_code& ec) {
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
}

}  // namespace kx::service
