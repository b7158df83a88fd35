// The one process-wide lock that every export holds for the length of its
// call: a host may call from any thread, calls are serialised, and no call
// sees the display table while KxInitIllumLib or KxFreeIllumLib rebuilds or
// empties it. Nothing below the exports takes it or knows about threads.
#pragma once

namespace kx {

// Held from construction to destruction. Taking it cannot fail or throw, and
// allocates nothing; no export may call another while holding it.
class CExportLock {
public:
    CExportLock() noexcept;
    ~CExportLock();
    CExportLock(const CExportLock&) = delete;
    CExportLock& operator=(const CExportLock&) = delete;
};

}  // namespace kx
