// Starts the VPN engine as a hidden child bound to a job object, its console output on a pipe.
#pragma once

#include <cstdint>

#include "process_api.h"

namespace quillmere::guard {

inline constexpr std::uint32_t kEnginePipeSize = 65536;

// On success the caller owns the job, the pipe's read end and the process handle; on failure every
// output is null or 0 and nothing created is left open.
Status engineStart(ProcessApi& api, const char16_t* applicationPath, char16_t* commandLine,
                   KernelHandle* job, KernelHandle* outputRead, KernelHandle* process,
                   std::uint32_t* processId);

}  // namespace quillmere::guard
