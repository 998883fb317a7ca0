/*
 * Turns the connection state, settings, catalog, recent locations and log into what the home
 * screen shows. presentHome first calls deriveHome and hands that one record to the helpers, so
 * the headline, the button, the location card and the recent rows agree with each other.
 * connectTargetNow and pickRecent judge a press from the states passed to them, not from a view
 * model built earlier. Nothing is stored between calls. homeLayout is separate: plain arithmetic
 * on the page width.
 */
#include "ui/presenters/home_presenter.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/net/ip_literal.h"

namespace quillmere::ui {

using connection::VpnState;
using connection::VpnStatus;

// The flags overlap: a blocked network sets recovery whatever the status is, so a state can be
// connecting and in recovery at once. Code that reads the record must test disconnecting and
// recovery before it looks at the status.
HomeDerived deriveHome(const VpnState& vpn, const catalog::ServersState& servers) {
  HomeDerived d;
  d.current = vpn.currentServer;
  // The current location is looked up again in the catalog, so eligibleCurrent is empty when the
  // location is no longer eligible, even though current is still set.
  if (d.current) d.eligibleCurrent = servers.currentEligible(d.current->id, d.current->countryCode);
  d.disconnecting = vpn.status == VpnStatus::disconnecting;
  d.recovery = vpn.status == VpnStatus::unverified || vpn.networkBlocked;
  d.engaged =
      d.recovery || vpn.status == VpnStatus::connected || vpn.status == VpnStatus::connecting;
  d.failed = vpn.connectError.has_value();
  // A connected state passes this test, so the location can be switched without disconnecting
  // first.
  d.canChangeLocation = !d.disconnecting && !d.recovery && vpn.status != VpnStatus::connecting;
  return d;
}

// The order of the branches is the precedence. Disconnecting comes first, so a blocked network
// during a disconnect still reads "Disconnecting…" and offers no action; recovery comes before
// connected, so a blocked network hides "Connected".
ConnectionPresentation presentConnection(const VpnState& vpn, const HomeDerived& d) {
  ConnectionPresentation p;
  if (d.disconnecting) {
    p = {"Disconnecting…", OrbitMode::disconnecting, "Disconnecting…", HomeAction::none, {}};
  } else if (d.recovery) {
    // A connecting status gets here only through a blocked network. Its label differs, but both
    // labels lead to the same disconnect action.
    p = {"Recovery required",
         OrbitMode::paused,
         vpn.status == VpnStatus::connecting ? "Cancel" : "Disconnect",
         HomeAction::disconnect,
         {}};
  } else if (vpn.status == VpnStatus::connected) {
    p = {"Connected", OrbitMode::connected, "Disconnect", HomeAction::disconnect, {}};
  } else if (vpn.status == VpnStatus::connecting) {
    p = {"Connecting…", OrbitMode::connecting, "Cancel", HomeAction::disconnect, {}};
  } else {
    p.headline = d.failed ? "Connection failed" : "Not connected";
    p.orbitMode = d.failed ? OrbitMode::failed : OrbitMode::idle;
    p.actionLabel = "Connect";
    // Without an eligible location the label stays "Connect" but the action is none, so the button
    // is shown without a press handler. The action and connectTarget are set from the same value:
    // connect always comes with a target.
    p.action = d.eligibleCurrent ? HomeAction::connect : HomeAction::none;
    p.connectTarget = d.eligibleCurrent;
  }
  return p;
}

std::optional<ServerModel> connectTargetNow(const VpnState& vpn,
                                            const catalog::ServersState& servers) {
  // Goes through the same table as the screen, so a press cannot follow other rules than the
  // button that was drawn.
  const ConnectionPresentation p = presentConnection(vpn, deriveHome(vpn, servers));
  if (p.action != HomeAction::connect) return std::nullopt;
  return p.connectTarget;
}

std::string statusSubText(const VpnState& vpn, const HomeDerived& d) {
  // These states have their own headline and get no second line. The unverified status is caught
  // here too, because it sets recovery.
  if (d.disconnecting || d.recovery || d.failed) return {};
  switch (vpn.status) {
    case VpnStatus::connected:
      return "You’re in stealth mode. Go do your thing.";
    case VpnStatus::connecting:
      return "Building your encrypted tunnel…";
    case VpnStatus::disconnected:
      return "One tap. No account. No catch.";
    default:
      return {};
  }
}

// A failed attempt or a blocked network holds the request back, and so does a catalog with nothing
// eligible to choose from.
bool wantsDefaultLocation(const VpnState& vpn, const catalog::ServersState& servers) {
  return !vpn.currentServer && vpn.status == VpnStatus::disconnected && !vpn.networkBlocked &&
         !vpn.connectError && !servers.eligible().empty();
}

// Suggests the eligible location with the lowest latency, other than the current one, while no
// connection is engaged or closing. It must beat the current location strictly: with the current
// one at 40 ms, a candidate at 35 ms is suggested and one at 40 ms is not.
std::optional<SmartPick> smartPick(const catalog::ServersState& servers, const HomeDerived& d) {
  if (d.engaged || d.disconnecting) return std::nullopt;
  // The effective latency of an id is that of its first eligible location: looked up once for
  // all, since asking the catalog per location walks the whole catalog each time.
  const std::vector<ServerModel> eligible = servers.eligible();
  // The keys are views into the strings of `eligible`, which must stay unchanged while the map is
  // in use. emplace ignores an id that is already present, which is what keeps the first
  // location's latency.
  std::unordered_map<std::string_view, std::int64_t> firstPing;
  firstPing.reserve(eligible.size());
  for (const ServerModel& m : eligible)
    firstPing.emplace(m.id, m.measuredLatencyMs);
  const auto effectivePing = [&firstPing](const std::string& id) -> std::int64_t {
    const auto found = firstPing.find(id);
    return found == firstPing.end() ? -1 : found->second;
  };
  const ServerModel* bestModel = nullptr;
  std::int64_t bestPing = -1;
  for (const ServerModel& m : eligible) {
    if (m.measuredLatencyMs < 1) continue;
    // Compares ids, so other entries that share the current location's id are passed over as well.
    if (d.current && m.id == d.current->id) continue;
    const std::int64_t ping = effectivePing(m.id);
    // The strict comparison keeps the earlier entry in catalog order when two latencies are equal.
    if (bestModel == nullptr || ping < bestPing) {
      bestModel = &m;
      bestPing = ping;
    }
  }
  if (bestModel == nullptr) return std::nullopt;
  // Copies the server, since bestModel points into a local vector that is gone after the return.
  std::optional<SmartPick> best = SmartPick{*bestModel, bestPing, {}};
  const std::int64_t currentPing = d.current ? effectivePing(d.current->id) : -1;
  // A current location that is absent, not eligible or unmeasured has a value below 1 and sets no
  // bar, so the best candidate is suggested whatever its latency.
  if (currentPing >= 1 && best->effectivePing >= currentPing) return std::nullopt;
  best->text = "Smart pick: " + best->server.city + " has the lowest monitor latency right now (" +
               std::to_string(best->effectivePing) + " ms). Tap to switch.";
  return best;
}

// While connected, a press connects at once, so the location must be eligible now and the
// catalog's present entry is used; otherwise the press does nothing. In other states the location
// is selected as it was stored, without an eligibility check: deriveHome judges it once it is the
// current one.
RecentPick pickRecent(const VpnState& vpn, const catalog::ServersState& servers,
                      const ServerModel& location) {
  if (vpn.status == VpnStatus::connected) {
    std::optional<ServerModel> eligible =
        servers.currentEligible(location.id, location.countryCode);
    if (!eligible) return {};
    return {RecentPick::Kind::connect, std::move(eligible)};
  }
  return {RecentPick::Kind::select, location};
}

std::string protocolLabel(catalog::VpnProtocol protocol) {
  switch (protocol) {
    case catalog::VpnProtocol::openvpnUdp:
      return "OpenVPN UDP";
    case catalog::VpnProtocol::openvpnTcp:
      return "OpenVPN TCP";
    case catalog::VpnProtocol::openvpnTcp443:
      return "OpenVPN TCP 443";
  }
  // Reached by a value that has no case above, which then reads as UDP.
  return "OpenVPN UDP";
}

namespace {

LocationCardModel presentLocation(const VpnState& vpn, const catalog::ServersState& servers,
                                  const HomeDerived& d) {
  LocationCardModel m;
  const bool connected = vpn.status == VpnStatus::connected;
  if (d.current) {
    m.flagCountryCode = d.current->countryCode;
    m.title = d.current->countryName;
    m.city = d.current->city;
    m.protocol = protocolLabel(d.current->protocol());
  } else {
    m.title = home_text::kChooseYourLocation;
  }
  m.smartPick = smartPick(servers, d);
  m.changeLabel = !d.current  ? "Choose a location"
                  : connected ? "Switch location"
                              : "Change location";
  m.changeIcon = connected ? ChangeLocationIcon::swapArrows : ChangeLocationIcon::chevronDown;
  m.changeEnabled = d.canChangeLocation;
  m.tunnel = connected                             ? "Verified"
             : vpn.status == VpnStatus::connecting ? "Starting"
                                                   : "Not established";
  // The exit address is shown only while connected and only when it parses as an IP literal; an
  // empty or malformed value reads "Not verified".
  m.vpnExit = connected && net::isIpLiteral(vpn.exitIp) ? vpn.exitIp : "Not verified";
  // Kept back while engaged, when the card describes a connection and not a choice still to be
  // made.
  m.availabilityNotVerified = d.current && !d.eligibleCurrent && !d.engaged;
  m.recoverySentence = d.recovery;
  if (d.failed) m.error = vpn.connectError;
  return m;
}

}  // namespace

HomeViewModel presentHome(const VpnState& vpn, const settings::SettingsState& settings,
                          const catalog::ServersState& servers,
                          const std::vector<connection::RecentServer>& recent,
                          const std::vector<connection::VpnLogEntry>& log) {
  const HomeDerived d = deriveHome(vpn, servers);
  HomeViewModel vm;
  vm.connection = presentConnection(vpn, d);
  vm.subText = statusSubText(vpn, d);
  vm.location = presentLocation(vpn, servers, d);
  const bool connected = vpn.status == VpnStatus::connected;
  for (const connection::RecentServer& r : recent) {
    if (vm.recent.size() == connection::kRecentServerLimit) break;
    RecentRowModel row;
    row.server = r.server;
    row.flagCountryCode = r.server.countryCode;
    row.text = r.server.countryName + " · " + r.server.city;
    // The row of the connected location is disabled, since pressing it would connect to the same
    // place again. When not connected, the row of the current location stays enabled.
    row.enabled = d.canChangeLocation && !(connected && d.current && d.current->id == r.server.id);
    vm.recent.push_back(std::move(row));
  }
  vm.killSwitch = {"Kill switch",
                   connection::protectionStatus(vpn, vpn.activeKillSwitch, settings.killSwitch)};
  vm.dnsProtection = {
      "DNS leak protection",
      connection::protectionStatus(vpn, vpn.activeDnsProtection, settings.dnsLeakProtection)};
  for (const connection::VpnLogEntry& entry : log) {
    // Takes entries from the front, so the log has to be ordered newest first.
    if (vm.activity.size() == 3) break;
    vm.activity.push_back(entry.timeStr() + "  " + entry.message);
  }
  vm.requestDefaultLocation = wantsDefaultLocation(vpn, servers);
  return vm;
}

// At 900 the main block shares 876 after its gap: 525 for the orbit and 351 for the location card.
// The cards get three columns of (900 - 32) / 3 = 289, with one pixel left over.
HomeLayout homeLayout(int availableWidth) {
  // A negative width counts as 0. More than one column starts at 650 or wider, so subtracting the
  // gaps cannot make a width negative.
  const int w = std::max(0, availableWidth);
  HomeLayout l;
  l.mainBlockInRow = w >= 820;
  if (l.mainBlockInRow) {
    const int shared = w - kMainBlockGap;
    l.orbitColumnWidth = shared * 3 / 5;
    // Taken as the remainder and not as a second division, so the two columns and the gap add up
    // to the full width despite rounding.
    l.locationColumnWidth = shared - l.orbitColumnWidth;
  } else {
    l.orbitColumnWidth = w;
    l.locationColumnWidth = w;
  }
  l.cardColumns = w >= 900 ? 3 : w >= 650 ? 2 : 1;
  l.cardColumnWidth = (w - (l.cardColumns - 1) * kCardGap) / l.cardColumns;
  l.promoColumns = w >= 760 ? 3 : 1;
  l.promoColumnWidth = (w - (l.promoColumns - 1) * kCardGap) / l.promoColumns;
  return l;
}

std::vector<PromoTileModel> ownPromotions(const std::string& playStorePage,
                                          const std::string& appStorePage,
                                          const std::string& networkToolsPage) {
  return {{"android", "Android app", "Free on Google Play", playStorePage},
          {"iphone", "iPhone app", "Free on the App Store", appStorePage},
          {"toolbox", "Free Toolbox", "IP check, speed test and more", networkToolsPage}};
}

}  // namespace quillmere::ui
