// quillmere_vpn_demo_cli: the command-line client wired to the simulators, for the demo.
//
//   quillmere_vpn_demo_cli --service-dir DIR --api-url URL --ca-file FILE --state-dir DIR
//                          [--debug] COMMAND [ARGS]
//
// The same commands as quillmere_vpn_cli, over the same connection controller, catalog and service
// link. Only the places differ, and they are passed in code: the service simulator's runtime folder
// (its socket and pid file, served by this user), the API simulator's base URL and the certificate
// it serves (trusted in addition to the system's), and a preferences file in the state folder.
// Nothing here changes how the service or the API is checked.
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalog/catalog_providers.h"
#include "cli/cli.h"
#include "cli/explanations.h"
#include "cli/qt_run.h"
#include "core/async/future.h"
#include "core/log/debug_log.h"
#include "core/providers/provider_container.h"
#include "platform/file_preferences_store.h"
#include "platform/platform_providers.h"
#include "platform/posix/posix_service_location.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"

namespace {

constexpr char kInterruptedWithTunnel[] =
    "\nInterrupted. A tunnel may still be up; to end it, run the demo's disconnect step\n";

extern "C" void onInterrupt(int) {
  if (quillmere::cli::tunnelMayBeUp()) {
    (void)!::write(STDERR_FILENO, kInterruptedWithTunnel, sizeof kInterruptedWithTunnel - 1);
  }
  std::_Exit(130);
}

struct DemoOptions {
  std::filesystem::path serviceDir;
  std::string apiUrl;
  std::filesystem::path caFile;
  std::filesystem::path stateDir;
  bool debug = false;
  std::vector<std::string> command;  // the client's own command words
};

constexpr char kUsage[] =
    "usage: quillmere_vpn_demo_cli --service-dir DIR --api-url URL --ca-file FILE --state-dir DIR "
    "[--debug] COMMAND [ARGS]\n";

// The demo's own options come first; the first other word starts the client's command.
std::optional<DemoOptions> parse(const std::vector<std::string>& args) {
  DemoOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--debug") {
      options.debug = true;
      continue;
    }
    if (arg != "--service-dir" && arg != "--api-url" && arg != "--ca-file" && arg != "--state-dir")
      break;
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[++i];
    if (arg == "--service-dir") options.serviceDir = value;
    if (arg == "--api-url") options.apiUrl = value;
    if (arg == "--ca-file") options.caFile = value;
    if (arg == "--state-dir") options.stateDir = value;
  }
  if (options.serviceDir.empty() || options.apiUrl.empty() || options.caFile.empty() ||
      options.stateDir.empty()) {
    return std::nullopt;
  }
  options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

// The PEM text of the certificate file; empty when it holds no certificate. It is parsed only
// when the transport is made: parsing a certificate loads the TLS backend, which the commands that
// never go to the API do without.
QByteArray readPem(const std::filesystem::path& file) {
  QFile pem(QString::fromStdString(file.string()));
  if (!pem.open(QIODevice::ReadOnly)) return {};
  QByteArray text = pem.readAll();
  return text.contains("-----BEGIN CERTIFICATE-----") ? text : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  std::vector<std::string> args;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i)
    args.push_back(given[i].toStdString());
  const auto options = parse(args);
  if (!options) {
    std::cerr << kUsage;
    return quillmere::cli::kExitUsage;
  }
  const QByteArray trusted = readPem(options->caFile);
  if (trusted.isEmpty()) {
    std::cerr << "quillmere_vpn_demo_cli: no certificate in " << options->caFile.string() << "\n";
    return quillmere::cli::kExitUsage;
  }
  std::shared_ptr<quillmere::platform::PreferencesStore> preferences;
  try {
    preferences =
        quillmere::platform::FilePreferencesStore::open(options->stateDir / "preferences.json");
  } catch (const std::exception& e) {
    std::cerr << "quillmere_vpn_demo_cli: cannot open the preferences: " << e.what() << "\n";
    return quillmere::cli::kExitFailed;
  }
  // The simulator serves as this user; the client checks the socket and pid file against it.
  const quillmere::platform::PosixServiceLocation service{options->serviceDir, ::geteuid()};

  return quillmere::cli::runOnQt(
      {
          quillmere::service::desktopVpnServiceProvider.overrideWithValue(
              quillmere::service::createDesktopVpnService(
                  quillmere::platform::createPosixServiceLinkPlatform(service))),
          quillmere::catalog::apiBaseUrlProvider.overrideWithValue(options->apiUrl),
          quillmere::cli::servicePlacesProvider.overrideWithValue(
              quillmere::cli::servicePlacesAt(service)),
          // Made only by the commands that go to the API, as in the product's client.
          quillmere::platform::httpTransportProvider.overrideWith(
              [trusted](quillmere::providers::Ref&)
                  -> std::shared_ptr<quillmere::platform::HttpTransport> {
                return std::make_shared<quillmere::platform::QtHttpTransport>(
                    QSslCertificate::fromData(trusted, QSsl::Pem));
              }),
          quillmere::platform::preferencesProvider.overrideWithValue(
              quillmere::platform::openerOf(preferences)),
      },
      options->command, options->debug);
}
