// The real adapters the service link runs on, on this system.
#pragma once

#include <memory>

#include "platform/named_pipe_api.h"
#include "platform/network_probe_inputs.h"
#include "platform/process_runner.h"
#include "platform/service_control.h"

#ifndef _WIN32
#include "platform/posix/posix_service_location.h"
#endif

namespace quillmere::platform {

struct ServiceLinkPlatform {
  std::shared_ptr<NamedPipeApi> pipes;
  std::shared_ptr<ServiceControl> services;
  std::shared_ptr<ProcessRunner> processes;
  std::shared_ptr<NetworkProbeInputs> probes;
};

// kernel32, advapi32 and Windows programs on Windows; the runtime folder, its socket and pid file,
// /sys/class/net and the iputils programs elsewhere.
ServiceLinkPlatform createServiceLinkPlatform();

#ifndef _WIN32
// The same with the service in another place (tests and the demo pass it in code).
ServiceLinkPlatform createPosixServiceLinkPlatform(PosixServiceLocation location);
#endif

}  // namespace quillmere::platform
