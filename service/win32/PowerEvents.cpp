#include "service/PowerEvents.h"

#include <cstring>
#include <new>

#include "host/win32/Windows.h"

namespace kx::service {

namespace {

using UnregisterFn = BOOL(WINAPI*)(HANDLE);

ULONG CALLBACK OnPowerEvent(PVOID context, ULONG type, PVOID) {
    const auto* notification = static_cast<const CResumeNotification*>(context);
    if (type == PBT_APMRESUMEAUTOMATIC) notification->Resumed();
    if (type == PBT_APMSUSPEND) notification->Suspending();
    return ERROR_SUCCESS;
}

}  // namespace

struct CResumeNotification::Registration {
    HANDLE handle = nullptr;
    UnregisterFn unregister = nullptr;
};

CResumeNotification::CResumeNotification() = default;

CResumeNotification::~CResumeNotification() {
    if (m_registration) m_registration->unregister(m_registration->handle);
}

// RegisterSuspendResumeNotification is found at run time: it is there from
// Windows 8 on, and without it the service runs on unhooked.
bool CResumeNotification::Register(std::function<void()> onResume, std::function<void()> onSuspend) {
    // The subscription record and callback as the power notification API lays them out.
    using Callback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
    struct Subscription {
        Callback callback;
        PVOID context;
    };
    using RegisterFn = HANDLE(WINAPI*)(HANDLE recipient, DWORD flags);
    constexpr DWORD kNotifyCallback = 2;  // DEVICE_NOTIFY_CALLBACK
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) return false;
    RegisterFn registerFn = nullptr;
    UnregisterFn unregisterFn = nullptr;
    FARPROC found = ::GetProcAddress(user32, "RegisterSuspendResumeNotification");
    std::memcpy(&registerFn, &found, sizeof registerFn);
    found = ::GetProcAddress(user32, "UnregisterSuspendResumeNotification");
    std::memcpy(&unregisterFn, &found, sizeof unregisterFn);
    if (registerFn == nullptr || unregisterFn == nullptr) return false;
    m_onResume = std::move(onResume);
    m_onSuspend = std::move(onSuspend);
    static Subscription subscription;  // read by the system for as long as the registration lasts
    subscription = {&OnPowerEvent, this};
    HANDLE handle = registerFn(&subscription, kNotifyCallback);
    if (handle == nullptr) return false;
    m_registration.reset(new (std::nothrow) Registration{handle, unregisterFn});
    if (!m_registration) unregisterFn(handle);
    return m_registration != nullptr;
}

}  // namespace kx::service
