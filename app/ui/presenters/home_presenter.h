// The home screen's decisions: one view-model record from the connection state, the settings, the
// catalog, the recent locations and the activity log. Plain C++, so every decision is tested as a
// table without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/server_model.h"
#include "catalog/servers_state.h"
#include "connection/protection_status.h"
#include "connection/recent_servers.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_state.h"
#include "settings/settings_state.h"
#include "ui/presenters/orbit_presenter.h"

namespace quillmere::ui {

using catalog::ServerModel;

// Values derived from the watched states at each rebuild.
struct HomeDerived {
  std::optional<ServerModel> current;
  std::optional<ServerModel> eligibleCurrent;  // the catalog's present entry for the current one
  bool disconnecting = false;
  bool recovery = false;
  bool engaged = false;
  bool failed = false;
  bool canChangeLocation = false;
};

HomeDerived deriveHome(const connection::VpnState& vpn, const catalog::ServersState& servers);

// What the orbit's button does when pressed.
enum class HomeAction { none, connect, disconnect };

// One row of the presentation table.
struct ConnectionPresentation {
  std::string headline;
  OrbitMode orbitMode = OrbitMode::idle;
  std::string actionLabel;
  HomeAction action = HomeAction::none;
  // The location a connect action connects to: eligibleCurrent.
  std::optional<ServerModel> connectTarget;
  // The orbit gets a press handler only when this is true.
  bool actionEnabled() const { return action != HomeAction::none; }
  bool operator==(const ConnectionPresentation&) const = default;
};

ConnectionPresentation presentConnection(const connection::VpnState& vpn, const HomeDerived& d);

// The location a press of "Connect" connects to, judged from the states as they stand at the
// press: none when the connect action is not offered by them, so that a location whose
// availability lapsed since the last rebuild is never handed to the connection.
std::optional<ServerModel> connectTargetNow(const connection::VpnState& vpn,
                                            const catalog::ServersState& servers);

// The line under the page title; empty when there is none.
std::string statusSubText(const connection::VpnState& vpn, const HomeDerived& d);

// A default location is asked for after the frame is drawn when this holds.
bool wantsDefaultLocation(const connection::VpnState& vpn, const catalog::ServersState& servers);

struct SmartPick {
  ServerModel server;
  std::int64_t effectivePing = -1;
  std::string text;
  bool operator==(const SmartPick& other) const {
    return server.id == other.server.id && effectivePing == other.effectivePing &&
           text == other.text;
  }
};

std::optional<SmartPick> smartPick(const catalog::ServersState& servers, const HomeDerived& d);

// What pressing a recent location does.
struct RecentPick {
  enum class Kind { nothing, connect, select } kind = Kind::nothing;
  std::optional<ServerModel> server;
};
RecentPick pickRecent(const connection::VpnState& vpn, const catalog::ServersState& servers,
                      const ServerModel& location);

enum class ChangeLocationIcon { chevronDown, swapArrows };

struct LocationCardModel {
  std::string flagCountryCode;  // empty without a location
  std::string title;            // countryName, or "Choose your location"
  std::string city;             // empty without a location
  std::optional<SmartPick> smartPick;
  std::string changeLabel;
  ChangeLocationIcon changeIcon = ChangeLocationIcon::chevronDown;
  bool changeEnabled = false;
  std::string tunnel;
  std::optional<std::string> protocol;
  std::string vpnExit;
  bool availabilityNotVerified = false;
  bool recoverySentence = false;
  std::optional<std::string> error;
  bool operator==(const LocationCardModel&) const = default;
};

struct RecentRowModel {
  ServerModel server;
  std::string flagCountryCode;
  std::string text;  // countryName · city
  bool enabled = false;
  bool operator==(const RecentRowModel& other) const {
    return server.id == other.server.id && flagCountryCode == other.flagCountryCode &&
           text == other.text && enabled == other.enabled;
  }
};

struct ProtectionLineModel {
  std::string label;
  connection::ProtectionStatus status = connection::ProtectionStatus::available;
  bool operator==(const ProtectionLineModel&) const = default;
};

struct HomeViewModel {
  ConnectionPresentation connection;
  std::string subText;
  LocationCardModel location;
  std::vector<RecentRowModel> recent;  // at most two
  ProtectionLineModel killSwitch;
  ProtectionLineModel dnsProtection;
  std::vector<std::string> activity;  // the three newest lines, "hh:mm:ss  message"
  bool requestDefaultLocation = false;
};

HomeViewModel presentHome(const connection::VpnState& vpn, const settings::SettingsState& settings,
                          const catalog::ServersState& servers,
                          const std::vector<connection::RecentServer>& recent,
                          const std::vector<connection::VpnLogEntry>& log);

// "OpenVPN UDP", "OpenVPN TCP", "OpenVPN TCP 443".
std::string protocolLabel(catalog::VpnProtocol protocol);

// The page's layout at one available width (the width inside the page's side insets).
struct HomeLayout {
  bool mainBlockInRow = false;  // orbit and location card side by side
  int orbitColumnWidth = 0;     // 3 parts of the row, or the whole width when stacked
  int locationColumnWidth = 0;  // 2 parts of the row, or the whole width when stacked
  int cardColumns = 1;
  int cardColumnWidth = 0;
  int promoColumns = 1;
  int promoColumnWidth = 0;
  bool operator==(const HomeLayout&) const = default;
};

inline constexpr int kHomeSideInset = 28;
inline constexpr int kHomeTopInset = 12;
inline constexpr int kHomeBottomInset = 20;
inline constexpr int kMainBlockGap = 24;
inline constexpr int kCardGap = 16;

HomeLayout homeLayout(int availableWidth);

// Own promotions: the three tiles, in order.
struct PromoTileModel {
  std::string key;  // "android", "iphone", "toolbox"
  std::string title;
  std::string subtitle;
  std::string address;
};
std::vector<PromoTileModel> ownPromotions(const std::string& playStorePage,
                                          const std::string& appStorePage,
                                          const std::string& networkToolsPage);

namespace home_text {
inline constexpr const char* kPageTitle = "Your world. More private.";
inline constexpr const char* kTagline = "Free Private VPN · No account required";
inline constexpr const char* kYourLocation = "YOUR LOCATION";
inline constexpr const char* kChooseYourLocation = "Choose your location";
inline constexpr const char* kAvailabilityNotVerified = "Availability not verified";
inline constexpr const char* kRecoverySentence =
    "Select Disconnect to restore your normal internet connection.";
inline constexpr const char* kRecentTitle = "Recent locations";
inline constexpr const char* kRecentEmpty = "Your available recent locations will appear here.";
inline constexpr const char* kBrowseLocations = "Browse locations";
inline constexpr const char* kProtectionTitle = "Your protection";
inline constexpr const char* kProtectionNote =
    "Configured settings become active only on a verified protected connection. No leak test "
    "has been performed.";
inline constexpr const char* kActivityTitle = "Connection activity";
inline constexpr const char* kActivityEmpty = "No connection activity yet.";
}  // namespace home_text

}  // namespace quillmere::ui
