#include "service/net/Net.h"

namespace kx::service {

// Nothing: on Windows SO_REUSEADDR lets a second server take a port that is in use.
void AllowAddressReuse(asio::ip::tcp::acceptor&, error_code& ec) { ec.clear(); }

}  // namespace kx::service
