// quillmere_vpn_cli: the command-line client, beside the window program. It uses the same
// composition root and so the same real adapters: the service link, the catalog over HTTPS, the
// preferences store, each created only when a command first needs it. The HTTPS transport comes
// from the module data/http_transport beside the program.
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/qt_run.h"
#include "cli/transport_module.h"
#include "shell/composition_root.h"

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  std::vector<std::string> args;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i)
    args.push_back(given[i].toStdString());
  const bool debug = !args.empty() && args.front() == "--debug";
  if (debug) args.erase(args.begin());
  // The transport is made only by the commands that go to the API: it loads Qt Network and the
  // TLS backend.
  return quillmere::cli::runOnQt(
      quillmere::shell::productOverrides([] { return quillmere::cli::loadHttpTransport(); }), args,
      debug);
}
