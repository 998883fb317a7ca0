/*
 * Assembles the desktop VPN service from platform adapters. The pipe client and the bridge share
 * one service control object, the statistics use the probes, and the facade receives the bridge
 * and the statistics.
 */
#include "service/desktop_vpn_service_provider.h"

#include "service/windows_desktop_vpn_service.h"

namespace quillmere::service {

std::shared_ptr<DesktopVpnService> createDesktopVpnService(platform::ServiceLinkPlatform platform) {
  auto pipe = std::make_shared<PipeClient>(platform.pipes, platform.services);
  auto bridge = std::make_shared<VpnServiceBridge>(std::move(pipe), platform.services);
  auto stats = std::make_shared<WindowsNetworkStats>(platform.probes);
  return std::make_shared<WindowsDesktopVpnService>(std::move(bridge), std::move(stats));
}

std::shared_ptr<DesktopVpnService> createDesktopVpnService() {
  return createDesktopVpnService(platform::createServiceLinkPlatform());
}

}  // namespace quillmere::service
