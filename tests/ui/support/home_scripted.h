// Scripted sources of the home screen's inputs for widget tests: the connection state, the catalog
// and the activity log as the test sets them, touching no service.
#pragma once

#include <memory>
#include <vector>

#include "catalog/servers_notifier.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"

namespace quillmere::ui::testing {

class ScriptedVpn final : public connection::VpnNotifier {
 public:
  explicit ScriptedVpn(connection::VpnState initial) : initial_(std::move(initial)) {}
  connection::VpnState build(providers::Ref&) override { return initial_; }
  void publish(connection::VpnState next) { setState(std::move(next)); }

 private:
  connection::VpnState initial_;
};

class ScriptedServers final : public catalog::ServersNotifier {
 public:
  explicit ScriptedServers(catalog::ServersState initial) : initial_(std::move(initial)) {}
  catalog::ServersState build(providers::Ref&) override { return initial_; }
  void publish(catalog::ServersState next) { setState(std::move(next)); }

 private:
  catalog::ServersState initial_;
};

class ScriptedLog final : public connection::VpnEventLogNotifier {
 public:
  explicit ScriptedLog(std::vector<connection::VpnLogEntry> initial = {})
      : initial_(std::move(initial)) {}
  std::vector<connection::VpnLogEntry> build(providers::Ref&) override { return initial_; }
  void publish(std::vector<connection::VpnLogEntry> next) { setState(std::move(next)); }

 private:
  std::vector<connection::VpnLogEntry> initial_;
};

}  // namespace quillmere::ui::testing
