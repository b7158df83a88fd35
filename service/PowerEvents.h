// Calls back on each resume from sleep, on a thread of the system's. Boards
// come back from sleep at their own power-on lighting. Only Windows tells
// (from Windows 8 on); elsewhere Register answers false and nothing calls.
#pragma once

#include <functional>
#include <memory>

namespace kx::service {

class CResumeNotification {
public:
    CResumeNotification();
    CResumeNotification(const CResumeNotification&) = delete;
    CResumeNotification& operator=(const CResumeNotification&) = delete;
    ~CResumeNotification();

    bool Register(std::function<void()> onResume);
    // The platform's callback: the system resumed.
    void Resumed() const {
        if (m_onResume) m_onResume();
    }

private:
    struct Registration;  // the platform's, while registered
    std::function<void()> m_onResume;
    std::unique_ptr<Registration> m_registration;
};

}  // namespace kx::service
