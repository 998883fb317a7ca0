// quillmere_vpn_cli: the command-line client, beside the window program. It uses the same
// providers and real adapters: the service link, the catalog over HTTPS, the preferences store.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/async/future.h"
#include "core/log/debug_log.h"
#include "core/providers/provider_container.h"
#include "platform/platform_providers.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr char kInterruptedWithTunnel[] =
    "\nInterrupted. A tunnel may still be up; to end it, run: quillmere_vpn_cli disconnect\n";

void writeError(const char* text, std::size_t size) {
#ifdef _WIN32
  (void)::_write(2, text, static_cast<unsigned>(size));
#else
  (void)!::write(STDERR_FILENO, text, size);
#endif
}

// An interrupted run still says how to end a tunnel it may have started.
extern "C" void onInterrupt(int) {
  if (quillmere::cli::tunnelMayBeUp()) {
    writeError(kInterruptedWithTunnel, sizeof kInterruptedWithTunnel - 1);
  }
  std::_Exit(130);
}

// Diagnostics are for developers: written only when asked for with --debug.
class QuietSink final : public quillmere::log::Sink {
 public:
  void line(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  std::vector<std::string> args;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i)
    args.push_back(given[i].toStdString());
  QuietSink quiet;
  if (!args.empty() && args.front() == "--debug") {
    args.erase(args.begin());
  } else {
    quillmere::log::setSink(&quiet);
  }

  quillmere::platform::QtEventLoop loop;
  int code = quillmere::cli::kExitFailed;
  {
    quillmere::providers::ProviderContainer container({
        quillmere::platform::httpTransportProvider.overrideWithValue(
            std::make_shared<quillmere::platform::QtHttpTransport>()),
    });
    auto done = quillmere::cli::runCli(container, args,
                                       {std::cout, std::cerr, quillmere::cli::standardInput()});
    done.then([&code](const quillmere::async::Future<int>& finished) {
      code = finished.hasError() ? quillmere::cli::kExitFailed : finished.get();
      // A moment for what the run left to finish (the last location is stored after a connect).
      QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    container.dispose();
  }
  quillmere::log::setSink(nullptr);
  std::cout.flush();
  return code;
}
