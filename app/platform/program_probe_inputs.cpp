/*
 * Collects the raw material of the network probes: the text of ping and trace programs, and the
 * byte totals of tunnel interfaces. The Windows class gets all three by running programs, while
 * the Posix class reads its totals from counter files and needs the runner for the other two.
 * Program runs go through standardOutput, which sets no timeout and returns the text unparsed; the
 * Windows adapter text is the one output that is parsed here.
 */
#include "platform/program_probe_inputs.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/errors.h"
#include "core/text/text.h"
#include "platform/probe_output_parsers.h"

namespace quillmere::platform {

namespace {

// The runner is used only before the first suspension, so a program that never ends keeps
// nothing of its caller alive.
async::Future<std::string> standardOutput(ProcessRunner& processes, std::string program,
                                          std::vector<std::string> arguments) {
  // The exit code and the error text are not looked at: a program that ran but reported failure
  // still yields whatever it printed. A failure of the run itself passes on to the awaiting
  // caller.
  ProcessResult result = co_await processes.run(program, arguments, std::nullopt);
  co_return result.standardOutput;
}

// One statistics counter of an interface; none when it cannot be read.
std::optional<std::int64_t> readCounter(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string content;
  std::getline(in, content);
  // An empty or non-numeric first line gives none, just as a missing file does.
  return parseDecimalInteger(text::trim(content));
}

}  // namespace

WindowsProbeInputs::WindowsProbeInputs(std::shared_ptr<ProcessRunner> processes)
    : processes_(std::move(processes)) {}

const char* WindowsProbeInputs::adapterScript() {
  return "$s=Get-NetAdapterStatistics|Where-Object{$_.Name -match \"OpenVPN|TAP|Wintun\"};"
         "if($s){$d=($s|Measure-Object -Property ReceivedBytes -Sum).Sum;"
         "$u=($s|Measure-Object -Property SentBytes -Sum).Sum;\"$d $u\"}else{\"0 0\"}";
}

async::Future<AdapterTotals> WindowsProbeInputs::adapterTotals() {
  std::vector<std::string> arguments{"-NoProfile", "-NonInteractive", "-Command", adapterScript()};
  const std::string output =
      co_await standardOutput(*processes_, "powershell", std::move(arguments));
  co_return parseAdapterTotals(output);
}

async::Future<std::string> WindowsProbeInputs::pingOutput(const std::string& host) {
  // No coroutine of its own: host is copied into the argument list before this returns, so the
  // caller's string need not outlive the call. The -w value is in milliseconds here, whereas -W of
  // the Linux ping counts seconds.
  return standardOutput(*processes_, "ping", {"-n", "2", "-w", "1000", host});
}

async::Future<std::string> WindowsProbeInputs::traceOutput(const std::string& host) {
  return standardOutput(*processes_, "tracert", {"-d", "-h", "15", "-w", "1000", host});
}

PosixProbeInputs::PosixProbeInputs(std::shared_ptr<ProcessRunner> processes,
                                   std::filesystem::path sysClassNet)
    : processes_(std::move(processes)), sysClassNet_(std::move(sysClassNet)) {}

bool PosixProbeInputs::isTunnelInterface(const std::string& name) {
  const std::string lower = text::toLowerAscii(name);
  for (const char* part : {"openvpn", "tap", "wintun", "tun"}) {
    // Matches anywhere in the lowered name, so "tun0" and "My-TAP1" both count.
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

async::Future<AdapterTotals> PosixProbeInputs::adapterTotals() {
  std::error_code error;
  std::filesystem::directory_iterator entries(sysClassNet_, error);
  if (error) throw StateError("Cannot list network interfaces: " + error.message());
  AdapterTotals totals;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!isTunnelInterface(name)) continue;
    const auto statistics = entry.path() / "statistics";
    // A counter that cannot be read adds 0, so one vanishing interface does not spoil the sum of
    // the others.
    totals.downBytes += readCounter(statistics / "rx_bytes").value_or(0);
    totals.upBytes += readCounter(statistics / "tx_bytes").value_or(0);
  }
  co_return totals;
}

async::Future<std::string> PosixProbeInputs::pingOutput(const std::string& host) {
  return standardOutput(*processes_, "ping", {"-n", "-c", "2", "-W", "1", host});
}

async::Future<std::string> PosixProbeInputs::traceOutput(const std::string& host) {
  // Taken before the wait, so that the fallback below goes through this local and not through
  // processes_, whose owner may be gone by then.
  std::weak_ptr<ProcessRunner> runner = processes_;
  std::string output;
  bool started = true;
  try {
    std::vector<std::string> arguments{"-n", "-m", "15", host};
    output = co_await standardOutput(*processes_, "tracepath", std::move(arguments));
  } catch (const StateError&) {
    started = false;  // not installed: try traceroute
  }
  // The second run stands outside the handler because co_await is not allowed inside a catch
  // block.
  if (!started) {
    auto processes = runner.lock();
    if (!processes) throw StateError("Process runner is gone");
    std::vector<std::string> arguments{"-n", "-m", "15", "-w", "1", host};
    output = co_await standardOutput(*processes, "traceroute", std::move(arguments));
  }
  co_return output;
}

}  // namespace quillmere::platform
