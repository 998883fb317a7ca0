// The seam between the engine launcher and kernel32: one virtual function per step of starting a
// process in a job with its output on a pipe, each returning 0 or the Windows error of the call.
// The Windows binding calls the real functions; tests use a fake that records every handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wfp_types.h"

namespace quillmere::guard {

using KernelHandle = void*;
using AttributeList = void*;

struct StartedProcess {
  KernelHandle process = nullptr;
  KernelHandle thread = nullptr;
  std::uint32_t processId = 0;
};

class ProcessApi {
 public:
  virtual ~ProcessApi() = default;

  // CreateJobObjectW: unnamed, default security.
  virtual Status createJobObject(KernelHandle* job) = 0;
  // SetInformationJobObject with a JOBOBJECT_EXTENDED_LIMIT_INFORMATION whose only limit flag is
  // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE.
  virtual Status setJobKillOnClose(KernelHandle job) = 0;
  // CreatePipe with inheritable handles (no descriptor) and the given buffer size.
  virtual Status createPipe(KernelHandle* readEnd, KernelHandle* writeEnd, std::uint32_t size) = 0;
  // SetHandleInformation clearing HANDLE_FLAG_INHERIT.
  virtual Status clearInheritable(KernelHandle handle) = 0;
  // CreateFileW of "NUL" for reading, shared for reading and writing, inheritable, OPEN_EXISTING.
  virtual Status openNulInput(KernelHandle* nul) = 0;
  // Sizes a process-thread attribute list for `count` attributes, allocates a zeroed buffer and
  // initialises the list; on failure nothing is left allocated.
  virtual Status createAttributeList(std::uint32_t count, AttributeList* list) = 0;
  // DeleteProcThreadAttributeList and frees the buffer.
  virtual void deleteAttributeList(AttributeList list) = 0;
  // UpdateProcThreadAttribute with PROC_THREAD_ATTRIBUTE_HANDLE_LIST. Like the job list below, the
  // array is not copied: it must stay valid until createProcess has returned.
  virtual Status setHandleList(AttributeList list, const KernelHandle* handles,
                               std::size_t count) = 0;
  // UpdateProcThreadAttribute with PROC_THREAD_ATTRIBUTE_JOB_LIST.
  virtual Status setJobList(AttributeList list, const KernelHandle* jobs, std::size_t count) = 0;
  // CreateProcessW with STARTUPINFOEXW (STARTF_USESTDHANDLES and the three handles), handle
  // inheritance on, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, the caller's environment and
  // current directory.
  virtual Status createProcess(const char16_t* applicationPath, char16_t* commandLine,
                               KernelHandle standardInput, KernelHandle standardOutput,
                               KernelHandle standardError, AttributeList list,
                               StartedProcess* started) = 0;
  virtual void closeHandle(KernelHandle handle) = 0;
};

}  // namespace quillmere::guard
