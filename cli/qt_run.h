// Runs the command-line client's commands on Qt's event loop, with a container built from
// `overrides`, and gives the exit code. Diagnostics go to standard error only with `debug`.
#pragma once

#include <string>
#include <vector>

#include "core/providers/provider_container.h"

namespace quillmere::cli {

int runOnQt(std::vector<providers::Override> overrides, const std::vector<std::string>& args,
            bool debug);

}  // namespace quillmere::cli
