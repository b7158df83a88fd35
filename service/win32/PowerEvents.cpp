#include "service/PowerEvents.h"

#include <cstring>

#include <windows.h>

namespace kx::service {

namespace {

using UnregisterFn = BOOL(WINAPI*)(HANDLE);

ULONG CALLBACK OnPowerEvent(PVOID context, ULONG type, PVOID) {
    if (type == PBT_APMRESUMEAUTOMATIC) static_cast<const CResumeNotification*>(context)->Resumed();
    return ERROR_SUCCESS;
}

}  // namespace

CResumeNotification::~CResumeNotification() {
    if (m_handle == nullptr || m_unregister == nullptr) return;
    UnregisterFn unregisterFn = nullptr;
    std::memcpy(&unregisterFn, &m_unregister, sizeof unregisterFn);
    unregisterFn(static_cast<HANDLE>(m_handle));
}

// RegisterSuspendResumeNotification is found at run time: it is there from
// Windows 8 on, and without it the service runs on unhooked.
bool CResumeNotification::Register(std::function<void()> onResume) {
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
    FARPROC found = ::GetProcAddress(user32, "RegisterSuspendResumeNotification");
    std::memcpy(&registerFn, &found, sizeof registerFn);
    found = ::GetProcAddress(user32, "UnregisterSuspendResumeNotification");
    if (registerFn == nullptr || found == nullptr) return false;
    static_assert(sizeof found == sizeof m_unregister);
    std::memcpy(&m_unregister, &found, sizeof m_unregister);
    m_onResume = std::move(onResume);
    static Subscription subscription;  // read by the system for as long as the registration lasts
    subscription = {&OnPowerEvent, this};
    m_handle = registerFn(&subscription, kNotifyCallback);
    return m_handle != nullptr;
}

}  // namespace kx::service
