// Whether the service is there and can be trusted, as the settings screen shows it.
#pragma once

#include <memory>

#include "core/async/future.h"
#include "service/desktop_vpn_service.h"

namespace quillmere::service {

enum class ServiceReadiness { available, unavailable, error };

// Runs the facade's whole link check: true gives available, false unavailable. A
// ReadinessException is passed on unchanged, so its kind and code reach the user; any other
// failure gives error.
async::Future<ServiceReadiness> checkServiceReadiness(std::shared_ptr<DesktopVpnService> service);

}  // namespace quillmere::service
