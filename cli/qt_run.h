// Runs the command-line client's commands on Qt's event loop, with a container built from
// `overrides`, and gives the exit code. Diagnostics go to standard error only with `debug`.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/providers/provider_container.h"

namespace quillmere::cli {

// The hints name `program` as the command the user runs (the demo names its own client).
int runOnQt(std::vector<providers::Override> overrides, const std::vector<std::string>& args,
            bool debug, std::string program = kProgramName);

}  // namespace quillmere::cli
