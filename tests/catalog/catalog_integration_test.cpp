/*
 * Loads the catalog through the providers and the Qt HTTPS transport from a simulator process,
 * then checks the resulting state and the requests the simulator counted. Command-line options
 * choose the number of locations and the fault to play. Loading is asynchronous, so a test reads
 * the notifier, waits with runUntil until it is no longer loading, and disposes of the container
 * last.
 */
#include <gtest/gtest.h>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "platform/memory_preferences_store.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"
#include "simulator_process.h"

namespace quillmere::catalog {
namespace {

using quillmere::testing::runUntil;
using quillmere::testing::SimulatorProcess;

struct CatalogOverTls : ::testing::Test {
  // Runs once before the first test, so the Qt application exists before a fixture builds its
  // event loop.
  static void SetUpTestSuite() { quillmere::testing::ensureQtApplication(); }
  platform::QtEventLoop loop;

  // Loads the catalog through the real stack against `simulator`, by default trusting its
  // certificate on top of the system's.
  ServersState load(SimulatorProcess& simulator,
                    std::shared_ptr<platform::QtHttpTransport> transport = nullptr) {
    // These checks are EXPECT because gtest's ASSERT macros return without a value, which a
    // function giving a ServersState cannot do.
    EXPECT_TRUE(simulator.ready());
    if (!transport)
      transport = std::make_shared<platform::QtHttpTransport>(simulator.certificates());
    // The container and its in-memory preferences are new for each load, so nothing stored by an
    // earlier one carries over.
    providers::ProviderContainer container({
        platform::httpTransportProvider.overrideWithValue(transport),
        apiBaseUrlProvider.overrideWithValue(simulator.baseUrl()),
        platform::preferencesProvider.overrideWithValue(
            platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())),
    });
    auto servers = container.read(serversProvider.notifier());
    EXPECT_TRUE(runUntil([&] { return !servers->state().isLoading; }));
    // Taken before the container is disposed, so the caller holds a state of its own.
    ServersState state = servers->state();
    container.dispose();
    return state;
  }
};

TEST_F(CatalogOverTls, LoadsEndToEnd) {
  SimulatorProcess simulator({"--locations", "40", "--seed", "7"});
  const ServersState state = load(simulator);
  ASSERT_TRUE(state.snapshotValid) << simulator.log();
  EXPECT_EQ(state.error, std::nullopt);
  // 40 entries, 4 of them broken: two dropped for a member's type, two held back.
  EXPECT_EQ(state.totalServers, 38);
  // The 38 kept entries less the two held back: those count as servers but are not eligible.
  EXPECT_EQ(state.eligible().size(), 36u);
  EXPECT_TRUE(state.currentEligible("1", "de") || state.currentEligible("1", "DE"));
  EXPECT_EQ(simulator.count("POST /api/v1/guest/session"), 1);
}

TEST_F(CatalogOverTls, ARejectedTokenIsReplacedOnce) {
  SimulatorProcess simulator({"--locations", "5", "--fault", "unauthorized-once"});
  const ServersState state = load(simulator);
  EXPECT_TRUE(state.snapshotValid) << simulator.log();
  // One session and list request for the refused token, one of each for its replacement. A count
  // of 1 would mean no retry, 3 a repeated one.
  EXPECT_EQ(simulator.count("POST /api/v1/guest/session"), 2);
  EXPECT_EQ(simulator.count("GET /api/v1/guest/list"), 2);
}

TEST_F(CatalogOverTls, AnUntrustedCertificateFailsTheLoad) {
  SimulatorProcess simulator({"--locations", "5"});
  ASSERT_TRUE(simulator.ready());
  providers::ProviderContainer container({
      platform::httpTransportProvider.overrideWithValue(
          std::make_shared<platform::QtHttpTransport>()),
      apiBaseUrlProvider.overrideWithValue(simulator.baseUrl()),
      platform::preferencesProvider.overrideWithValue(
          platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())),
  });
  auto servers = container.read(serversProvider.notifier());
  ASSERT_TRUE(runUntil([&] { return !servers->state().isLoading; }));
  EXPECT_EQ(servers->state().error, kAvailabilityIssue);
  // The TLS handshake fails before any HTTP request is sent, so not even the guest session is
  // counted.
  EXPECT_EQ(simulator.count("POST /api/v1/guest/session"), 0);
  container.dispose();
}

// Trusting only given certificates reaches the server they belong to and no other.
TEST_F(CatalogOverTls, TrustingOnlyGivenCertificatesReachesTheirServerAlone) {
  SimulatorProcess simulator({"--locations", "5"});
  SimulatorProcess other({"--locations", "5"});
  // Checked here because this simulator never passes through load(), which checks the other one.
  ASSERT_TRUE(other.ready());
  const auto trusting = [](const SimulatorProcess& owner) {
    return std::make_shared<platform::QtHttpTransport>(owner.certificates(),
                                                       platform::QtHttpTransport::Trust::givenOnly);
  };
  EXPECT_TRUE(load(simulator, trusting(simulator)).snapshotValid) << simulator.log();
  // The server is the same one that has just answered, so only the choice of trusted certificates
  // can explain the failure.
  EXPECT_EQ(load(simulator, trusting(other)).error, kAvailabilityIssue);
}

}  // namespace
}  // namespace quillmere::catalog
