// Calls back on each resume from sleep, on a thread of the system's. Boards
// come back from sleep at their own power-on lighting. Only Windows tells
// (from Windows 8 on); elsewhere Register answers false and nothing calls.
#pragma once

#include <functional>

namespace kx::service {

class CResumeNotification {
public:
    CResumeNotification() = default;
    CResumeNotification(const CResumeNotification&) = delete;
    CResumeNotification& operator=(const CResumeNotification&) = delete;
    ~CResumeNotification();

    bool Register(std::function<void()> onResume);
    // The platform's callback: the system resumed.
    void Resumed() const {
        if (m_onResume) m_onResume();
    }

private:
    std::function<void()> m_onResume;
    void* m_handle = nullptr;      // the registration
    void* m_unregister = nullptr;  // the system's function that ends it, found at run time
};

}  // namespace kx::service
