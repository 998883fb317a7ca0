/*
 * Builds the set of Windows adapters behind the service link; one process runner is shared by the
 * service control adapter, the probe inputs and the returned set itself.
 */
#include "platform/program_probe_inputs.h"
#include "platform/service_link_platform.h"
#include "platform/windows/win32_named_pipe_api.h"
#include "platform/windows/win32_process_runner.h"
#include "platform/windows/win32_service_control.h"

namespace quillmere::platform {

ServiceLinkPlatform createServiceLinkPlatform() {
  auto processes = std::make_shared<Win32ProcessRunner>();
  return {std::make_shared<Win32NamedPipeApi>(), std::make_shared<Win32ServiceControl>(processes),
          processes, std::make_shared<WindowsProbeInputs>(processes)};
}

}  // namespace quillmere::platform
