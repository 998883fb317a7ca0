// The HTTPS transport of the command-line client, from the transport module in the data/ folder
// beside the program, loaded when a command first goes to the API.
#pragma once

#include <memory>

#include "platform/http_transport.h"

namespace quillmere::cli {

// Loads the module (once) and makes a transport; StateError when the module cannot be loaded.
std::shared_ptr<platform::HttpTransport> loadHttpTransport();

}  // namespace quillmere::cli
