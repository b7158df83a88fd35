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

namespace kx::serve {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

}  // namespace kx::serve
