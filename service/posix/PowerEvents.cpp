#include "service/PowerEvents.h"

namespace kx::service {

CResumeNotification::~CResumeNotification() = default;

bool CResumeNotification::Register(std::function<void()>) { return false; }

}  // namespace kx::service
