// On Linux the library is the simulated rig, whose boards' lighting lives in
// a state store that every process writes: inotify on the store's folder tells
// of each write (the store, its -wal, -shm and -journal files) as it happens.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "service/page/BoardsWatch.h"
#include "sim/rig/StatePath.h"

namespace kx::service {

namespace {

// Holds one inotify descriptor and keeps one read pending on it. A batch of events gives at most
// one notice; once the folder's watch has ended, gone is called and no further read starts.
class CStoreNotices final : public IChangeNotices {
public:
    CStoreNotices(asio::io_context& io, int fd, std::string name, std::function<void()> notice, std::function<void()> gone)
        : m_descriptor(io, fd), m_name(std::move(name)), m_notice(std::move(notice)), m_gone(std::move(gone)) {
        Read();
    }
    ~CStoreNotices() override {
        boost::system::error_code ignored;
        m_descriptor.close(ignored);
    }

private:
    void Read() {
        m_descriptor.async_read_some(asio::buffer(m_buffer), [this](const boost::system::error_code& ec, size_t n) {
            // A read cut short by the destructor's close reports this code after the object is
            // gone, so the handler must return before it touches a member.
            if (ec == asio::error::operation_aborted) return;
            if (ec) return m_gone();
            bool changed = false, ended = false;
            // Records vary in length: a fixed head, then event.len bytes of padded name. With a
            // 16-byte head and a len of 16, the second record starts at 32.
            for (size_t at = 0; at + sizeof(inotify_event) <= n;) {
                inotify_event event;
                std::memcpy(&event, m_buffer + at, sizeof event);
                const char* name = m_buffer + at + sizeof event;
                if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) != 0) {
                    // An overflow means the kernel dropped events, so any file may have changed:
                    // that counts as a change, but the watch itself goes on. The other three mean
                    // that the path no longer leads to what is watched.
                    ended = (event.mask & IN_Q_OVERFLOW) == 0;
                    changed = true;
                } else if (event.len > 0 && std::strncmp(name, m_name.c_str(), m_name.size()) == 0) {
                    // Only the first m_name.size() characters are compared, so a store named
                    // "rig.db" also matches "rig.db-wal" and "rig.db-journal".
                    changed = true;
                }
                at += sizeof event + event.len;
            }
            if (changed) m_notice();
            if (ended) return m_gone();
            Read();
        });
    }

    asio::posix::stream_descriptor m_descriptor;
    std::string m_name;
    std::function<void()> m_notice, m_gone;
    // A read fails if the buffer cannot hold the next event. The longest takes 16 + 255 + 1 = 272
    // bytes, so 4096 has room for 15 of them.
    alignas(inotify_event) char m_buffer[4096];
};

}  // namespace

std::unique_ptr<IChangeNotices> IChangeNotices::Open(asio::io_context& io, std::function<void()> notice,
                                                     std::function<void()> gone) {
    const std::string path = sim::StateFilePath(std::getenv("KXILLUM_RIG"));
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) return nullptr;
    // "/run/rig.db" gives the folder "/run" and the name "rig.db". For "/rig.db" the slash is at 0
    // and the substring would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                          IN_DELETE_SELF | IN_MOVE_SELF;
    // The folder is watched because a watch on a file follows that one file, and would miss a
    // store that is created later or replaced.
    if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        ::close(fd);
        // Until CStoreNotices takes the descriptor over nobody else closes it, hence the close on
        // this path.
        return nullptr;
    }
    return std::make_unique<CStoreNotices>(io, fd, path.substr(slash + 1), std::move(notice), std::move(gone));
}

}  // namespace kx::service
