// The seams the exported functions use: on Windows the real system functions, elsewhere the
// library's stand-ins.
#pragma once

#include "process_api.h"
#include "wfp_api.h"

namespace quillmere::guard {

WfpApi& systemWfp();
// Null where processes cannot be started in a job (the stand-in build).
ProcessApi* systemProcesses();

}  // namespace quillmere::guard
