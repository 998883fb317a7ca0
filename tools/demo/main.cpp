// quillmere_vpn_demo_cli: the command-line client wired to the simulators, for the demo.
//
//   quillmere_vpn_demo_cli --service-dir DIR --api-url URL --ca-file FILE --state-dir DIR
//                          [--program TEXT] [--debug] COMMAND [ARGS]
//
// On Windows there is no --service-dir: the service is the simulator registered as the service.
//
// The same commands as quillmere_vpn_cli, over the product's wiring with only the places overridden
// (see demo_places.h). The hints name `--program` (by default this program with its places) as the
// client to run, so that every hint works in the demo.
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/explanations.h"
#include "cli/qt_run.h"
#include "demo_places.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>

#include "platform/posix/posix_service_location.h"
#endif

namespace {

// Written by the signal handler: made before the handler is installed, never changed after.
std::string g_interruptedWithTunnel;

extern "C" void onInterrupt(int) {
  if (quillmere::cli::tunnelMayBeUp()) {
#ifdef _WIN32
    (void)::_write(2, g_interruptedWithTunnel.data(),
                   static_cast<unsigned>(g_interruptedWithTunnel.size()));
#else
    (void)!::write(STDERR_FILENO, g_interruptedWithTunnel.data(), g_interruptedWithTunnel.size());
#endif
  }
  std::_Exit(130);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);

  std::vector<std::string> args;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i)
    args.push_back(given[i].toStdString());
  std::string error;
  const auto places = quillmere::demo::takePlaces(args, &error);
  std::string program;
  bool debug = false;
  while (places && !args.empty() && (args.front() == "--program" || args.front() == "--debug")) {
    if (args.front() == "--debug") {
      debug = true;
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2) break;
    program = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!places) {
    std::cerr << "quillmere_vpn_demo_cli: " << error << "\nusage: quillmere_vpn_demo_cli "
              << quillmere::demo::kPlacesUsage << " [--program TEXT] [--debug] COMMAND [ARGS]\n";
    return quillmere::cli::kExitUsage;
  }
  if (program.empty()) {
    program = "quillmere_vpn_demo_cli";
#ifndef _WIN32
    program += " --service-dir " + places->serviceDir.string();
#endif
    program += " --api-url " + places->apiUrl + " --ca-file " + places->caFile.string() +
               " --state-dir " + places->stateDir.string();
  }
  auto overrides = quillmere::demo::placeOverrides(*places, &error);
  if (!overrides) {
    std::cerr << "quillmere_vpn_demo_cli: " << error << "\n";
    return quillmere::cli::kExitUsage;
  }
  g_interruptedWithTunnel =
      "\nInterrupted. A tunnel may still be up; to end it, run: " + program + " disconnect\n";
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

#ifndef _WIN32
  // The explanations of a failed link name the simulator's socket and pid file. (On Windows the
  // service is the registered one, as for the product.)
  overrides->push_back(quillmere::cli::servicePlacesProvider.overrideWithValue(
      quillmere::cli::servicePlacesAt({places->serviceDir, ::geteuid()})));
#endif
  return quillmere::cli::runOnQt(std::move(*overrides), args, debug, program);
}
