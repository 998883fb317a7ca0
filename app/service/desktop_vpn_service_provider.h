// The application's one facade and the readiness of the service, as named providers.
#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service.h"
#include "service/service_readiness.h"

namespace quillmere::service {

// A bridge with a new pipe client and the service query, and a facade around it, on `platform`.
std::shared_ptr<DesktopVpnService> createDesktopVpnService(platform::ServiceLinkPlatform platform);
// The same on this system's real adapters.
std::shared_ptr<DesktopVpnService> createDesktopVpnService();

// Created when first read; disposed of by the connection controller, not by the container.
inline const providers::Provider<std::shared_ptr<DesktopVpnService>> desktopVpnServiceProvider{
    "desktopVpnServiceProvider", [](providers::Ref&) { return createDesktopVpnService(); }};

// The whole link check of the facade, run again each time the provider is invalidated. A
// ReadinessException is the provider's error; other failures the value error.
inline const providers::FutureProvider<ServiceReadiness> serviceReadinessProvider{
    "serviceReadinessProvider",
    [](providers::Ref& ref) { return checkServiceReadiness(ref.read(desktopVpnServiceProvider)); }};

}  // namespace quillmere::service
