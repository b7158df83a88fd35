// The export lock: a slim reader/writer lock taken exclusively on Windows,
// a std::mutex elsewhere. Both are constant-initialised (usable before any
// constructor of the process runs) and never destroyed (usable from a host's
// static destructors at exit).
#include "src/api/ExportLock.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kx {
namespace {

SRWLOCK g_exportLock = SRWLOCK_INIT;

}  // namespace

CExportLock::CExportLock() noexcept { ::AcquireSRWLockExclusive(&g_exportLock); }
CExportLock::~CExportLock() { ::ReleaseSRWLockExclusive(&g_exportLock); }

}  // namespace kx

#else

#include <pthread.h>

#include <mutex>
#include <type_traits>

namespace kx {
namespace {

// Storage whose destructor leaves the mutex alone.
union CLockStorage {
    constexpr CLockStorage() noexcept : mutex() {}
    ~CLockStorage() {}
    std::mutex mutex;
};

constinit CLockStorage g_exportLock;

// std::mutex::lock reports a refusal by throwing; the POSIX call under it
// answers a code instead, and a default mutex that the calling thread does
// not hold is never refused. So no exception can start here.
static_assert(std::is_same_v<std::mutex::native_handle_type, pthread_mutex_t*>);

}  // namespace

CExportLock::CExportLock() noexcept { ::pthread_mutex_lock(g_exportLock.mutex.native_handle()); }
CExportLock::~CExportLock() { ::pthread_mutex_unlock(g_exportLock.mutex.native_handle()); }

}  // namespace kx

#endif
