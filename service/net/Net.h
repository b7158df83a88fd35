// The service's networking: Boost.Asio, so that the SDK protocol and the page
// (Boost.Beast) share one event loop. Every file of the service includes
// Asio through here.
#pragma once

#include <utility>  // Boost 1.74's asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace kx::service {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// "127.0.0.1", "[::1]": as an address stands in a URL or a log line.
std::string AddressText(const asio::ip::address& address);
// "127.0.0.1:6742", "[::1]:6742".
std::string EndpointText(const asio::ip::tcp::endpoint& endpoint);
// "ADDRESS:PORT" ("127.0.0.1:6742", "[::1]:0", "localhost:6742") as an
// endpoint; false with *error naming `option` and an example on `examplePort`.
bool ParseEndpoint(const std::string& text, const std::string& option, int examplePort, asio::ip::tcp::endpoint* at,
                   std::string* error);
// Opens, binds and listens; false with *error ("127.0.0.1:6742: Address already in use").
// A port in use says so and names `option` as the way to another one.
bool OpenAcceptor(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at, std::string* error,
                  const std::string& option = "");
// Lets a restarted service bind its port while the last one's connections
// linger, where that does not also let a second server take a port in use
// (win32/, posix/ AddressReuse.cpp).
void AllowAddressReuse(asio::ip::tcp::acceptor& acceptor, error_code& ec);

}  // namespace kx::service
