/*
 * Offers no power notices: Register drops both callbacks and returns false, so neither is ever
 * called.
 */
#include "service/PowerEvents.h"

namespace kx::service {

struct CResumeNotification::Registration {};

CResumeNotification::CResumeNotification() = default;
CResumeNotification::~CResumeNotification() = default;

bool CResumeNotification::Register(std::function<void()>, std::function<void()>) { return false; }

}  // namespace kx::service
