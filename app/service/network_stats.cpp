/*
 * Runs the adapter, ping and trace probes, each under its own time limit. A probe's failure or
 * timeout is caught inside the coroutine and turned into a fallback value; only the adapter probe
 * logs it.
 */
#include "service/network_stats.h"

#include <chrono>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/net/ip_literal.h"
#include "platform/probe_output_parsers.h"

namespace quillmere::service {

namespace {

using std::chrono::seconds;

constexpr auto kAdapterTimeout = seconds(3);
constexpr auto kPingTimeout = seconds(5);
constexpr auto kTraceTimeout = seconds(15);

}  // namespace

bool isIpAddressLiteral(std::string_view host) {
  return net::isIpLiteral(host);
}

WindowsNetworkStats::WindowsNetworkStats(std::shared_ptr<platform::NetworkProbeInputs> inputs)
    : inputs_(std::move(inputs)) {}

async::Future<platform::AdapterTotals> WindowsNetworkStats::getAdapterBytes() {
  // The coroutine holds its own reference, so the inputs stay alive across the wait even if this
  // object is destroyed meanwhile.
  auto inputs = inputs_;
  try {
    co_return co_await async::withTimeout(inputs->adapterTotals(), kAdapterTimeout);
  } catch (...) {
    log::write("NetStats", "getAdapterBytes: " + describeException(std::current_exception()));
  }
  co_return platform::AdapterTotals{};
}

async::Future<int> WindowsNetworkStats::liveRttMs(std::string host) {
  auto inputs = inputs_;
  // Empty text and host names are turned away before a probe starts, so only address literals
  // reach the probe inputs.
  if (host.empty() || !isIpAddressLiteral(host)) co_return -1;
  try {
    const std::string output = co_await async::withTimeout(inputs->pingOutput(host), kPingTimeout);
    // Output without a readable average gives -1, the same as a failed probe.
    co_return platform::parsePingAverageMs(output).value_or(-1);
  } catch (...) {
  }
  co_return -1;
}

async::Future<std::optional<int>> WindowsNetworkStats::hopCount(std::string host) {
  auto inputs = inputs_;
  if (host.empty() || !isIpAddressLiteral(host)) co_return std::nullopt;
  try {
    const std::string output =
        co_await async::withTimeout(inputs->traceOutput(host), kTraceTimeout);
    co_return platform::parseHopCount(output);
  } catch (...) {
  }
  co_return std::nullopt;
}

}  // namespace quillmere::service
