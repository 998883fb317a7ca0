// The simulators' addresses: every one is loopback, and the API simulator's catalog and the service
// simulator's events give each location the same address.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog_generator.h"
#include "core/json/json.h"
#include "simulated_address.h"
#include "simulator.h"

namespace quillmere::tools {
namespace {

TEST(SimulatedAddress, LoopbackIsOnly127Slash8AndOneIpv6Address) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},
      {"127.255.254.9", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::ffff:127.0.0.42", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"192.0.2.1", false},
      {"1.127.0.0", false},
      {"::", false},
      {"::2", false},
      {"1::1", false},
      {"::ffff:10.0.0.1", false},
      {"2001:db8::7", false},
      {"localhost", false},  // a name is not an address
  };
  for (const auto& [address, loopback] : cases)
    EXPECT_EQ(isLoopbackAddress(address), loopback) << address;
}

TEST(SimulatedAddress, EachLocationGetsItsOwnLoopbackAddress) {
  EXPECT_EQ(simulatedLocationAddress(1), "127.0.0.1");
  EXPECT_EQ(simulatedLocationAddress(42), "::1");
  EXPECT_EQ(simulatedLocationAddress(254), "127.0.0.254");
  EXPECT_EQ(simulatedLocationAddress(255), "127.0.1.1");
  std::set<std::string> seen;
  for (std::int64_t id = 1; id <= 70000; ++id) {
    const std::string address = simulatedLocationAddress(id);
    ASSERT_TRUE(isLoopbackAddress(address)) << id << " " << address;
    // Every seventh id shares the one IPv6 loopback address (42 = 6 * 7 gives ::1), so these ids
    // must stay out of the set that proves the others distinct.
    if (id % 7 == 0) {
      ASSERT_EQ(address, "::1");
    } else {
      ASSERT_TRUE(seen.insert(address).second) << "two locations share " << address;
      ASSERT_FALSE(address.ends_with(".0") || address.ends_with(".255")) << address;
    }
  }
  EXPECT_TRUE(isLoopbackAddress(kSimulatedExitAddress));
}

TEST(SimulatedAddress, FindsEveryAddressThatLeavesTheMachine) {
  // Matches are listed in text order, without the full stop that ends a sentence. A three-part
  // version number and a clock time must not be taken for addresses.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"ping 127.0.0.9 and ::1: fine", {}},
      {"Server: 10.0.0.2\nexit 198.51.100.7.", {"10.0.0.2", "198.51.100.7"}},
      {R"({"ip":"2001:db8::7","server":"::1"})", {"2001:db8::7"}},
      {"version 1.2.48, build 54, at 12:30:45", {}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(nonLoopbackAddresses(text), expected) << text;
}

catalog::DateTime someDate() {
  // The literal has to parse, because the optional is dereferenced unchecked. A fixed date keeps
  // the clock out of the generated catalog.
  return *catalog::parseIso8601("2026-12-21T12:00:00Z");
}

TEST(SimulatedAddress, TheGeneratedCatalogNamesOnlyLoopbackAddresses) {
  for (std::uint32_t seed : {1u, 99u}) {
    const json::Json catalog = generateCatalog({seed, 2000, 60, 10}, someDate());
    // Scanning the dumped text covers addresses in any field. The loop below adds what the scan
    // can't tell: a host name is no address, so it has to be checked by its .localhost ending.
    EXPECT_EQ(nonLoopbackAddresses(catalog.dump()), std::vector<std::string>{}) << seed;
    for (const json::Json& e : catalog["servers"]) {
      const std::string ip = e["ip"].get<std::string>();
      // A host name (the entry rule that wants a literal) resolves only to this machine.
      EXPECT_TRUE(isLoopbackAddress(ip) || ip.ends_with(".localhost")) << ip;
    }
  }
}

// What the service simulator says about a connect to `id` and a switch to `next`, line by line.
std::vector<std::string> serviceSession(std::int64_t id, std::int64_t next) {
  simulator::Recorder recorder("");
  simulator::Simulator service(simulator::Options{}, recorder);
  const int connection = service.accept(0);
  std::int64_t now = 0;
  std::vector<std::string> lines;
  // Sends one command, then moves the clock on by three one-second ticks before collecting, so
  // that delayed events such as CONNECTED fall due within the same call.
  auto say = [&](const std::string& line) {
    service.receive(connection, line + "\n", now);
    for (int step = 0; step < 3; ++step) {
      now += 1000;
      service.tick(now);
    }
    for (const auto& output : service.due(connection, now))
      lines.push_back(output.bytes);
  };
  say(R"({"cmd":"HELLO","protocol_version":2})");
  say(R"({"cmd":"STATUS"})");
  say(R"({"cmd":"CONNECT","server_id":)" + std::to_string(id) +
      R"(,"country":"DE","kill_switch":true,"dns_protection":true})");
  say(R"({"cmd":"STATUS"})");
  say(R"({"cmd":"SWITCH","server_id":)" + std::to_string(next) +
      R"(,"country":"NL","kill_switch":true,"dns_protection":true})");
  say(R"({"cmd":"STATUS"})");
  say(R"({"cmd":"DISCONNECT"})");
  return lines;
}

// Returns the server of the CONNECTED event at the zero-based position `which`, or "none", which
// equals no address.
std::string connectedServer(const std::vector<std::string>& lines, std::size_t which) {
  std::size_t count = 0;
  for (const std::string& line : lines) {
    const json::Json event = json::Json::parse(line);
    // The count rises only on CONNECTED events, since && skips the right side for others. For
    // which = 1 the first one compares 0 with 1 and the second 1 with 1.
    if (event.value("event", "") == "CONNECTED" && count++ == which)
      return event.value("server", "");
  }
  return "none";
}

TEST(SimulatedAddress, BothSimulatorsGiveALocationTheSameAddress) {
  const json::Json catalog = generateCatalog({3, 60, 60, 0}, someDate());
  const json::Json& servers = catalog["servers"];
  for (std::size_t i = 0; i + 1 < servers.size(); ++i) {
    const auto& from = servers[i];
    const auto& to = servers[i + 1];
    // A new session for each pair keeps the positions fixed: CONNECTED event 0 answers the connect
    // and event 1 the switch.
    const auto lines = serviceSession(from["id"].get<std::int64_t>(), to["id"].get<std::int64_t>());
    std::string all;
    for (const auto& line : lines)
      all += line;
    ASSERT_EQ(nonLoopbackAddresses(all), std::vector<std::string>{}) << all;
    EXPECT_EQ(connectedServer(lines, 0), from["ip"].get<std::string>()) << all;
    EXPECT_EQ(connectedServer(lines, 1), to["ip"].get<std::string>()) << all;
  }
}

}  // namespace
}  // namespace quillmere::tools
