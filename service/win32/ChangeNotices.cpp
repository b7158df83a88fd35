// A board tells nobody of a change, and another program's write reaches it
// through the driver: on Windows the page's streams poll the boards.
#include "service/page/BoardsWatch.h"

namespace kx::service {

std::unique_ptr<IChangeNotices> IChangeNotices::Open(asio::io_context&, std::function<void()>, std::function<void()>) {
    return nullptr;
}

}  // namespace kx::service
