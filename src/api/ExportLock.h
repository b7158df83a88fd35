// The one process-wide lock that every export holds for the length of its
// call: a host may call from any thread, calls are serialised, and no call
// sees the display table while KxInitIllumLib or KxFreeIllumLib rebuilds or
// empties it. Nothing below the exports takes it or knows about threads.
//
// A slim reader/writer lock taken exclusively on Windows, a std::mutex
// elsewhere. Both are constant-initialised (usable before any constructor of
// the process runs) and never destroyed (usable from a host's static
// destructors at exit). Taking it allocates nothing and cannot throw; it is
// inline because the lighting exports pay for every instruction of it.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>

#include <mutex>
#include <type_traits>
#endif

namespace kx {

namespace detail {

#ifdef _WIN32
inline constinit SRWLOCK g_exportLock = SRWLOCK_INIT;
#else
inline constinit std::mutex g_exportLock;
static_assert(std::is_trivially_destructible_v<std::mutex>,
              "the export lock must outlive every static destructor that may call an export");

// std::mutex::lock reports a refusal by throwing; the POSIX call under it
// answers a code instead, and a default mutex that the calling thread does
// not hold is never refused. So no exception can start here.
static_assert(std::is_same_v<std::mutex::native_handle_type, pthread_mutex_t*>);
#endif

}  // namespace detail

// Held from construction to destruction. No export may call another while
// holding it.
class CExportLock {
public:
#ifdef _WIN32
    CExportLock() noexcept { ::AcquireSRWLockExclusive(&detail::g_exportLock); }
    ~CExportLock() { ::ReleaseSRWLockExclusive(&detail::g_exportLock); }
#else
    CExportLock() noexcept { ::pthread_mutex_lock(detail::g_exportLock.native_handle()); }
    ~CExportLock() { ::pthread_mutex_unlock(detail::g_exportLock.native_handle()); }
#endif
    CExportLock(const CExportLock&) = delete;
    CExportLock& operator=(const CExportLock&) = delete;
};

}  // namespace kx
