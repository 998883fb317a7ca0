// The proof that the process serving a freshly opened pipe is the registered service, running, and
// configured to run as LocalSystem.
#pragma once

#include "platform/named_pipe_api.h"
#include "platform/service_control.h"

namespace quillmere::service {

// Ties three facts together: the process at the other end of this very handle, the process that
// the service control manager reports for the running service, and the account that service is
// configured to run under. Never fails: every error yields false, after releasing what was opened.
bool isRegisteredServicePipe(platform::NamedPipeApi& pipes, platform::ServiceControl& services,
                             platform::PipeHandle handle);

}  // namespace quillmere::service
