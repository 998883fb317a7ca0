// service_simulator: serves the service pipe protocol with a scripted behaviour.
//   service_simulator [--scenario FILE] [--dir DIR | --pipe NAME] [--record FILE] [options]
// See simulator.h for the options.
#include <cstdio>
#include <string>
#include <vector>

#include "simulator.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = quillmere::simulator::Options::parse(args, &error);
  if (!options) {
    std::fprintf(stderr, "service_simulator: %s\n", error.c_str());
    return 64;
  }
#ifdef _WIN32
  if (options->control != "none") {
    std::fprintf(stderr, "service_simulator: --control is served by the Linux transport only\n");
    return 64;
  }
  if (options->service) return quillmere::simulator::serviceMain(*options);
#endif
  return quillmere::simulator::serve(*options);
}
