// The catalog over the Windows TLS stack (Qt's Schannel backend), run under Wine against the API
// simulator. The simulator runs on the build machine, started by wine_tls_test.sh, which names its
// address in QM_TEST_API_URL and the certificate it serves in QM_TEST_API_CERT. The certificate is
// trusted by passing it in code, as the demo does; nothing else about TLS changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <cstdlib>
#include <functional>
#include <string>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "platform/memory_preferences_store.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"

namespace quillmere::catalog {
namespace {

// Runs Qt's events until `done` holds; the limit only guards a broken run.
bool runUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return done();
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct CatalogOverSchannel : ::testing::Test {
  platform::QtEventLoop loop;
  const std::string baseUrl = environment("QM_TEST_API_URL");

  QList<QSslCertificate> simulatorCertificate() const {
    QFile pem(QString::fromStdString(environment("QM_TEST_API_CERT")));
    if (!pem.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(pem.readAll());
  }

  ServersState load(std::shared_ptr<platform::QtHttpTransport> transport) {
    providers::ProviderContainer container({
        platform::httpTransportProvider.overrideWithValue(std::move(transport)),
        apiBaseUrlProvider.overrideWithValue(baseUrl),
        platform::preferencesProvider.overrideWithValue(
            platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())),
    });
    auto servers = container.read(serversProvider.notifier());
    EXPECT_TRUE(runUntil([&] { return !servers->state().isLoading; }));
    ServersState state = servers->state();
    container.dispose();
    return state;
  }
};

TEST_F(CatalogOverSchannel, TheTlsBackendIsSchannel) {
  EXPECT_EQ(QSslSocket::activeBackend(), "schannel");
  EXPECT_TRUE(QSslSocket::supportsSsl());
}

TEST_F(CatalogOverSchannel, LoadsWithTheSimulatorsCertificatePassedInCode) {
  ASSERT_FALSE(baseUrl.empty()) << "QM_TEST_API_URL is not set";
  const auto certificates = simulatorCertificate();
  ASSERT_FALSE(certificates.isEmpty()) << "QM_TEST_API_CERT names no certificate";
  const ServersState state = load(std::make_shared<platform::QtHttpTransport>(certificates));
  ASSERT_TRUE(state.snapshotValid) << state.error.value_or("");
  EXPECT_EQ(state.error, std::nullopt);
  // The simulator's 40 entries hold 4 broken ones: two dropped, two held back.
  EXPECT_EQ(state.totalServers, 38);
  EXPECT_EQ(state.eligible().size(), 36u);
}

TEST_F(CatalogOverSchannel, WithoutThatCertificateTheLoadFails) {
  ASSERT_FALSE(baseUrl.empty()) << "QM_TEST_API_URL is not set";
  const ServersState state = load(std::make_shared<platform::QtHttpTransport>());
  EXPECT_FALSE(state.snapshotValid);
  EXPECT_EQ(state.error, kAvailabilityIssue);
}

}  // namespace
}  // namespace quillmere::catalog

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
