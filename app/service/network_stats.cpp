#include "service/network_stats.h"

#include <chrono>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/probe_output_parsers.h"

namespace quillmere::service {

namespace {

using std::chrono::seconds;

constexpr auto kAdapterTimeout = seconds(3);
constexpr auto kPingTimeout = seconds(5);
constexpr auto kTraceTimeout = seconds(15);

bool isIpv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (digits > 1 && text[i - digits] == '0') return false;  // no leading zeros
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isIpv6(std::string_view text) {
  if (text.size() < 2 || text.size() > 45) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == text.size()) return true;
  } else if (text[0] == ':') {
    return false;
  }
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && isHexDigit(text[i]) && i - start < 5)
      ++i;
    const std::size_t length = i - start;
    if (i < text.size() && text[i] == '.') {
      // An IPv4 tail takes the place of the last two groups.
      if (!isIpv4(text.substr(start))) return false;
      groups += 2;
      i = text.size();
      break;
    }
    if (length == 0 || length > 4) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a single trailing colon
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

}  // namespace

bool isIpAddressLiteral(std::string_view host) {
  return host.find(':') == std::string_view::npos ? isIpv4(host) : isIpv6(host);
}

WindowsNetworkStats::WindowsNetworkStats(std::shared_ptr<platform::NetworkProbeInputs> inputs)
    : inputs_(std::move(inputs)) {}

async::Future<platform::AdapterTotals> WindowsNetworkStats::getAdapterBytes() {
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
  if (host.empty() || !isIpAddressLiteral(host)) co_return -1;
  try {
    const std::string output = co_await async::withTimeout(inputs->pingOutput(host), kPingTimeout);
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
