// The tunnel route check on rows of the IPv4 forwarding table.
#include <gtest/gtest.h>

#include "guard_fixture.h"

namespace quillmere::guard::testing {
namespace {

RouteRow route(std::uint64_t luid, std::array<std::uint8_t, 4> prefix, std::uint8_t length) {
  RouteRow row;
  row.interfaceLuid = luid;
  row.family = kAfInet;
  std::copy(prefix.begin(), prefix.end(), row.prefixAddress.begin());
  row.prefixLength = length;
  return row;
}

TEST(TunnelRoutesTest, BothHalvesMustBeRoutedToTheTunnel) {
  constexpr std::uint64_t other = 0x0006000001000001ull;
  const RouteRow lower = route(kTunnelLuid, {0, 0, 0, 0}, 1);
  const RouteRow upper = route(kTunnelLuid, {128, 0, 0, 0}, 1);
  struct Case {
    const char* what;
    std::vector<RouteRow> rows;
    bool expected;
  };
  // A /0 route does not count for the two halves. {0, 0, 0, 128} has its 128 in the last byte, so
  // it is not the upper half.
  const Case cases[] = {
      {"both halves", {route(other, {0, 0, 0, 0}, 0), lower, upper}, true},
      {"only the lower half", {lower}, false},
      {"only the upper half", {upper}, false},
      {"on another interface",
       {route(other, {0, 0, 0, 0}, 1), route(other, {128, 0, 0, 0}, 1)},
       false},
      {"only a default route", {route(kTunnelLuid, {0, 0, 0, 0}, 0)}, false},
      {"other /1 prefixes", {lower, route(kTunnelLuid, {0, 0, 0, 128}, 1)}, false},
      {"nothing", {}, false},
  };
  SimulatedEngine engine;
  SimulatedWfp api(engine);
  for (const Case& c : cases) {
    engine.setRoutes(c.rows);
    EXPECT_EQ(hasTunnelRoutes(api, kTunnelLuid), c.expected) << c.what;
  }
  engine.setRoutes({lower, upper});
  engine.failNthCallOf("GetIpForwardTable2", 1, status::kNotEnoughMemory);
  EXPECT_FALSE(hasTunnelRoutes(api, kTunnelLuid));  // an unreadable table counts as no routes
  // The injected failure is used up, so the same rows count again.
  EXPECT_TRUE(hasTunnelRoutes(api, kTunnelLuid));
}

}  // namespace
}  // namespace quillmere::guard::testing
