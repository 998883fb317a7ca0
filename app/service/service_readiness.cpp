/*
 * Awaits the facade's availability check once and folds the outcome into an enum value, so that of
 * the check's failures only ReadinessException reaches the caller as an exception.
 */
#include "service/service_readiness.h"

#include "service/readiness_failure.h"

namespace quillmere::service {

async::Future<ServiceReadiness> checkServiceReadiness(std::shared_ptr<DesktopVpnService> service) {
  bool available = false;
  try {
    available = co_await service->isAvailable();
  } catch (const ReadinessException&) {
    throw;
  } catch (...) {
    co_return ServiceReadiness::error;
  }
  co_return available ? ServiceReadiness::available : ServiceReadiness::unavailable;
}

}  // namespace quillmere::service
