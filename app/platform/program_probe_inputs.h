// The probe inputs of each platform, taken by running its standard programs directly (never through
// a command shell) with a ProcessRunner. No own time limit: the callers bound the wait and leave a
// late program to finish on its own.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/network_probe_inputs.h"
#include "platform/process_runner.h"

namespace quillmere::platform {

// Windows: PowerShell's adapter statistics, ping and tracert.
class WindowsProbeInputs final : public NetworkProbeInputs {
 public:
  explicit WindowsProbeInputs(std::shared_ptr<ProcessRunner> processes);

  async::Future<AdapterTotals> adapterTotals() override;
  async::Future<std::string> pingOutput(const std::string& host) override;
  async::Future<std::string> traceOutput(const std::string& host) override;

  // The script that sums the statistics of the tunnel adapters into "<received> <sent>".
  static const char* adapterScript();

 private:
  std::shared_ptr<ProcessRunner> processes_;
};

// Linux: the kernel's interface statistics under `sysClassNet` (normally /sys/class/net), ping, and
// tracepath (traceroute when tracepath cannot be started).
class PosixProbeInputs final : public NetworkProbeInputs {
 public:
  PosixProbeInputs(std::shared_ptr<ProcessRunner> processes,
                   std::filesystem::path sysClassNet = "/sys/class/net");

  async::Future<AdapterTotals> adapterTotals() override;
  async::Future<std::string> pingOutput(const std::string& host) override;
  async::Future<std::string> traceOutput(const std::string& host) override;

  // Whether the interface name is one of a tunnel adapter (OpenVPN, TAP, Wintun, tun).
  static bool isTunnelInterface(const std::string& name);

 private:
  std::shared_ptr<ProcessRunner> processes_;
  std::filesystem::path sysClassNet_;
};

}  // namespace quillmere::platform
