// The command-line client: the service's readiness and status, the eligible locations, connect
// and disconnect, and a session mode that takes commands line by line. It drives the same
// connection controller, catalog and service link as the window program.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/provider_container.h"

namespace quillmere::cli {

inline constexpr const char* kProgramName = "quillmere_vpn_cli";

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the operation failed; normal network access stands
inline constexpr int kExitUsage = 2;     // the command line was not understood
inline constexpr int kExitRecovery = 3;  // recovery required: a tunnel or the service's protection
                                         // may still hold traffic; run the disconnect command

// Lines typed or piped to the session mode.
class LineInput {
 public:
  virtual ~LineInput() = default;
  // The next line without its line end, or none at the end of the input.
  virtual async::Future<std::optional<std::string>> nextLine() = 0;
};

// Standard input, read without blocking the event loop.
std::shared_ptr<LineInput> standardInput();

struct CliIo {
  std::ostream& out;
  std::ostream& err;
  std::shared_ptr<LineInput> input;  // only the session mode reads it
  // How the user runs this client, in the commands that the hints tell them to run.
  std::string program = kProgramName;
};

std::string usage();

// Runs one command line (without the program's name) in `container` and completes with the exit
// code. Whatever the outcome, a tunnel that may still be up is reported with the command that
// ends it.
async::Future<int> runCli(providers::ProviderContainer& container, std::vector<std::string> args,
                          CliIo io);

// True once this run has sent a connect or seen recovery required, and no confirmed disconnect has
// followed: an interrupted run must then say how to end the tunnel.
bool tunnelMayBeUp();

}  // namespace quillmere::cli
