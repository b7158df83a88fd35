// Calls back on each suspend and resume, on a thread of the system's. Boards
// come back from sleep at their own power-on lighting. Only Windows tells
// (from Windows 8 on); elsewhere Register answers false and nothing calls.
// The system waits for the suspend callback (a few seconds at most), so the
// lighting can be read before the boards lose it.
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

    bool Register(std::function<void()> onResume, std::function<void()> onSuspend = {});
    // The platform's callbacks: the system resumed; it is about to suspend.
    void Resumed() const {
        if (m_onResume) m_onResume();
    }
    void Suspending() const {
        if (m_onSuspend) m_onSuspend();
    }

private:
    struct Registration;  // the platform's, while registered
    std::function<void()> m_onResume;
    std::function<void()> m_onSuspend;
    std::unique_ptr<Registration> m_registration;
};

}  // namespace kx::service
