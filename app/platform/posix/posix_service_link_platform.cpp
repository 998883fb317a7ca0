/*
 * Assembles the Linux implementations behind the service link, giving the pipe and the service
 * control the same location.
 */
#include "platform/posix/posix_named_pipe_api.h"
#include "platform/posix/posix_process_runner.h"
#include "platform/posix/posix_service_control.h"
#include "platform/program_probe_inputs.h"
#include "platform/service_link_platform.h"

namespace quillmere::platform {

ServiceLinkPlatform createPosixServiceLinkPlatform(PosixServiceLocation location) {
  // One runner is shared with the probe inputs, so their children are polled by a single timer.
  auto processes = std::make_shared<PosixProcessRunner>();
  return {std::make_shared<PosixNamedPipeApi>(location),
          std::make_shared<PosixServiceControl>(location), processes,
          std::make_shared<PosixProbeInputs>(processes)};
}

ServiceLinkPlatform createServiceLinkPlatform() {
  return createPosixServiceLinkPlatform({});
}

}  // namespace quillmere::platform
