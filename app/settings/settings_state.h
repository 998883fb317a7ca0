// The user's settings as one immutable record.
#pragma once

#include <cstdint>

#include "catalog/server_model.h"

namespace quillmere::settings {

using catalog::VpnProtocol;

// The order is persisted as an index.
enum class AppThemeMode { dark, light, system };

// How the application is themed: from the theme mode alone.
enum class ToolkitThemeMode { dark, light, followSystem };
enum class Brightness { light, dark };

inline ToolkitThemeMode toolkitThemeMode(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::light:
      return ToolkitThemeMode::light;
    case AppThemeMode::system:
      return ToolkitThemeMode::followSystem;
    case AppThemeMode::dark:
      break;
  }
  return ToolkitThemeMode::dark;
}

struct SettingsState {
  AppThemeMode themeMode = AppThemeMode::dark;
  bool killSwitch = false;
  bool splitTunnel = false;
  bool blockTrackers = false;
  bool dnsLeakProtection = true;
  bool multiHop = false;
  bool obfuscation = false;
  bool lanAccess = false;
  VpnProtocol protocol = VpnProtocol::openvpnUdp;
  bool autoConnect = false;
  bool disconnectAlerts = true;
  std::int64_t idleTimeoutMinutes = 30;
  bool launchAtStartup = false;
  bool minimizeToTray = true;

  bool operator==(const SettingsState&) const = default;
};

}  // namespace quillmere::settings
