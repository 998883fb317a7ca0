/*
 * Creates a process that belongs to a kill-on-close job from the moment it exists, reads from NUL
 * and writes standard output and error to one pipe. The job and pipe come first, then the
 * attribute list that names what the child inherits, then the process. From the NUL step on, a
 * failure skips the remaining steps and falls through to shared cleanup, so the temporary handles
 * are closed on either outcome.
 */
#include "engine_launcher.h"

namespace quillmere::guard {

Status engineStart(ProcessApi& api, const char16_t* applicationPath, char16_t* commandLine,
                   KernelHandle* job, KernelHandle* outputRead, KernelHandle* process,
                   std::uint32_t* processId) {
  if (applicationPath == nullptr || commandLine == nullptr || job == nullptr ||
      outputRead == nullptr || process == nullptr || processId == nullptr) {
    return status::kInvalidParameter;
  }
  *job = nullptr;
  *outputRead = nullptr;
  *process = nullptr;
  *processId = 0;

  KernelHandle jobHandle = nullptr;
  Status result = api.createJobObject(&jobHandle);
  if (result != status::kSuccess) return result;
  result = api.setJobKillOnClose(jobHandle);
  if (result != status::kSuccess) {
    api.closeHandle(jobHandle);
    return result;
  }

  KernelHandle readEnd = nullptr;
  KernelHandle writeEnd = nullptr;
  result = api.createPipe(&readEnd, &writeEnd, kEnginePipeSize);
  if (result != status::kSuccess) {
    api.closeHandle(jobHandle);
    return result;
  }
  // Should this fail, the read end still cannot reach the child: the handle list below names the
  // only two handles it inherits.
  api.clearInheritable(readEnd);

  KernelHandle nul = nullptr;
  result = api.openNulInput(&nul);
  AttributeList list = nullptr;
  if (result == status::kSuccess) result = api.createAttributeList(2, &list);
  // The attribute list keeps pointers to these arrays until the process is created.
  const KernelHandle inherited[2] = {writeEnd, nul};
  if (result == status::kSuccess) result = api.setHandleList(list, inherited, 2);
  // Naming the job here makes the process a member at creation, so it never runs outside the job.
  if (result == status::kSuccess) result = api.setJobList(list, &jobHandle, 1);
  StartedProcess started;
  if (result == status::kSuccess) {
    result =
        api.createProcess(applicationPath, commandLine, nul, writeEnd, writeEnd, list, &started);
  }

  if (list != nullptr) api.deleteAttributeList(list);
  // The child has its own copy; if this one stayed open, a reader would never see the pipe end
  // when the child exits.
  api.closeHandle(writeEnd);
  if (nul != nullptr) api.closeHandle(nul);

  if (result != status::kSuccess) {
    api.closeHandle(jobHandle);
    api.closeHandle(readEnd);
    return result;
  }
  *processId = started.processId;
  *job = jobHandle;
  *outputRead = readEnd;
  *process = started.process;
  api.closeHandle(started.thread);
  return status::kSuccess;
}

}  // namespace quillmere::guard
