// The connection controller: selects, connects, switches and disconnects through the service
// facade, runs the live session of a verified tunnel, and settles its state from the service's
// status. A tunnel counts as connected only when the service has confirmed it; every unconfirmed
// outcome is "Recovery required" (unverified, or the network blocked).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/connect_flow.h"
#include "connection/live_session.h"
#include "connection/notification_service.h"
#include "connection/vpn_catalog.h"
#include "connection/vpn_state.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "platform/preferences_store.h"
#include "service/desktop_vpn_service.h"
#include "settings/settings_state.h"

namespace quillmere::connection {

using service::DesktopVpnStatusSnapshot;

inline constexpr const char* kLastServerIdKey = "lastServerId";

// Texts put into connectError.
namespace messages {
inline constexpr const char* kSelectUnverified =
    "This server availability could not be verified. Refresh Locations.";
inline constexpr const char* kDisconnectBeforeChanging = "Disconnect before changing servers.";
inline constexpr const char* kServerUnavailable =
    "This server is unavailable. Choose another eligible server.";
inline constexpr const char* kRestoreAccessFirst = "Disconnect to restore access before retrying.";
inline constexpr const char* kRefreshBeforeSwitching = "Refresh Locations before switching.";
inline constexpr const char* kRevalidationFailed =
    "Selected server availability could not be verified. Refresh Locations and retry.";
inline constexpr const char* kServiceStarting = "VPN Service starting, please wait…";
inline constexpr const char* kServiceNotReady =
    "The secure VPN service is not available or verified. This candidate cannot connect.";
inline constexpr const char* kRestorePreviousSession =
    "Disconnect to restore the previous VPN session.";
inline constexpr const char* kConnectionFailed =
    "Connection failed. Check credentials and try again.";
inline constexpr const char* kSwitchUnconfirmed = "Switch could not be confirmed.";
inline constexpr const char* kConfirmRestoration = " Disconnect to confirm restoration.";
inline constexpr const char* kResponseUnverified =
    "VPN service response could not be verified. Disconnect before retrying.";
inline constexpr const char* kDisconnectUnconfirmed =
    "Disconnect was not confirmed. Network restoration is unverified. Retry Disconnect.";
inline constexpr const char* kVerifyRestoration = "Disconnect to verify network restoration.";
inline constexpr const char* kTunnelDropped = "VPN tunnel dropped unexpectedly.";
inline constexpr const char* kSessionTimeoutCheck =
    "Checking network restoration after session timeout.";
}  // namespace messages

class VpnNotifier : public providers::Notifier<VpnState>,
                    public std::enable_shared_from_this<VpnNotifier> {
 public:
  // Reads the facade, the catalog, the notifications and the preferences from their providers and
  // yields the initial state. Opens no pipe and subscribes to nothing.
  VpnState build(providers::Ref& ref) override;

  // Makes `server` the current location while no tunnel exists.
  void selectServer(const ServerModel& server);
  // Connects to `server`, or switches to it when a tunnel is up. Completes when the flow has ended,
  // whichever way; never fails.
  async::Future<void> connect(ServerModel server);
  // Picks the last used, else the fastest, else the first eligible location, once per run.
  async::Future<void> chooseDefaultLocation();
  // Sends DISCONNECT and completes when the disconnect has ended; concurrent callers share one run.
  async::Future<void> disconnect();
  // Settles a state that is neither connected nor connecting from the service's status.
  async::Future<void> reconcileServiceState();
  // Follows the service's events outside this controller's own flows, so that a tunnel another
  // program brought up is never shown as "Not connected" (the App calls it once at start).
  void watchService();

  // Introspection for tests: the live session's timers and subscription that are still armed.
  std::size_t armedSessionTimers() const;
  bool hasSessionSubscription() const { return session_.subscribed(); }
  bool disconnectInFlight() const { return disconnectFuture_.has_value(); }

 private:
  friend class ConnectFlow;
  friend class LiveSession;

  void copy(VpnState::Changes changes);
  settings::SettingsState settings();
  void storeLastServerId(const std::string& id);
  void addRecent(const std::string& id);

  async::Future<std::optional<std::string>> readLastServerId();
  void applySwitchStatus(const VpnState& previous,
                         const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                         std::string message);

  void onUnsolicitedEvent(const service::DesktopVpnEventPtr& event);

  // Disconnect, reconciliation, recovery.
  async::Future<void> runDisconnect(async::Completer<void> done);
  async::Future<void> disconnectOnce();
  void requireRecovery(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                       std::string message);
  async::Future<std::optional<DesktopVpnStatusSnapshot>> readStatus();
  // Ends the live session (its timers and its subscription).
  void stop();
  void onDispose();
  // Ends a connect flow's wait for the service's answer once it can only be dropped.
  void releaseConnectWait();

  std::shared_ptr<service::DesktopVpnService> desktopVpn_;
  std::shared_ptr<VpnCatalog> catalog_;
  std::shared_ptr<NotificationService> notifications_;
  platform::PreferencesOpener preferences_;

  std::uint64_t opEpoch_ = 0;
  std::uint64_t reconcileSeq_ = 0;
  Duration elapsed_{0};  // the session clock
  std::optional<async::Future<void>> disconnectFuture_;
  async::Subscription watchSub_;
  std::optional<std::string> sessionEpoch_;
  bool defaultChosen_ = false;
  LiveSession session_{*this};
  std::weak_ptr<ConnectWait> connectWait_;
};

inline const providers::NotifierProvider<VpnNotifier> vpnProvider{"vpnProvider"};

// The snapshot shows a tunnel to `location`: connected, with its id and its address.
bool onLocation(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                const ServerModel& location);

// Cleanly disconnected: a snapshot was read, its tunnel is disconnected and its protection is off.
bool isCleanlyDisconnected(const std::optional<DesktopVpnStatusSnapshot>& snapshot);

}  // namespace quillmere::connection
