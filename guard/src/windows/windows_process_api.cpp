// The ProcessApi seam on kernel32.
#include <windows.h>

#include <cstdlib>

#include "system_api.h"

namespace quillmere::guard {
namespace {

// The sizes hold only with 8-byte pointers, so a 32-bit build stops here. SECURITY_ATTRIBUTES, for
// example, is a 4-byte length, 4 of padding, an 8-byte pointer, a 4-byte BOOL and 4 of tail
// padding: 24.
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);
static_assert(sizeof(STARTUPINFOEXW) == 112);

// The null descriptor means default security. CreatePipe applies the inherit flag to both ends, so
// the end the parent keeps must go through clearInheritable, or a child that inherits it can keep
// the pipe from ever signalling its end.
SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// Methods returning Status read GetLastError straight after the failing call and write their
// outputs only on success. Handles passed out belong to the caller, who returns them through
// closeHandle.
class WindowsProcessApi final : public ProcessApi {
 public:
  Status createJobObject(KernelHandle* job) override {
    HANDLE handle = CreateJobObjectW(nullptr, nullptr);
    if (handle == nullptr) return GetLastError();
    *job = handle;
    return ERROR_SUCCESS;
  }

  Status setJobKillOnClose(KernelHandle job) override {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system ends the job's processes when the last job handle closes, which also happens if
    // the owning process dies. The handle must therefore stay open as long as the child should
    // run.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }

  Status createPipe(KernelHandle* readEnd, KernelHandle* writeEnd, std::uint32_t size) override {
    SECURITY_ATTRIBUTES attributes = inheritable();
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &attributes, size)) return GetLastError();
    *readEnd = read;
    *writeEnd = write;
    return ERROR_SUCCESS;
  }

  Status clearInheritable(KernelHandle handle) override {
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0)) return GetLastError();
    return ERROR_SUCCESS;
  }

  Status openNulInput(KernelHandle* nul) override {
    SECURITY_ATTRIBUTES attributes = inheritable();
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &attributes, OPEN_EXISTING, 0, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null as CreateJobObjectW
    // does.
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    *nul = handle;
    return ERROR_SUCCESS;
  }

  Status createAttributeList(std::uint32_t count, AttributeList* list) override {
    SIZE_T size = 0;
    // This sizing call is expected to fail; only the size it stores matters, so its result is
    // ignored.
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    if (size == 0) return GetLastError();
    void* buffer = std::calloc(1, size);
    if (buffer == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    auto* attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer);
    if (!InitializeProcThreadAttributeList(attributes, count, 0, &size)) {
      // Saved before free, which may overwrite the thread's last error.
      const DWORD error = GetLastError();
      std::free(buffer);
      return error;
    }
    *list = buffer;
    return ERROR_SUCCESS;
  }

  // Takes only lists from createAttributeList, since the memory came from calloc. The list is torn
  // down before its buffer is freed.
  void deleteAttributeList(AttributeList list) override {
    DeleteProcThreadAttributeList(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list));
    std::free(list);
  }

  // Limits inheritance to the listed handles, each of which must already be inheritable.
  Status setHandleList(AttributeList list, const KernelHandle* handles,
                       std::size_t count) override {
    return update(list, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count);
  }

  // The child joins the jobs as it is created, so it never runs outside them.
  Status setJobList(AttributeList list, const KernelHandle* jobs, std::size_t count) override {
    return update(list, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs, count);
  }

  // The command line is mutable because CreateProcessW may write to it. Inheritance must be TRUE
  // for the standard handles and the handle list to work, and cb must cover the extended structure
  // for the attribute list to be read.
  Status createProcess(const char16_t* applicationPath, char16_t* commandLine,
                       KernelHandle standardInput, KernelHandle standardOutput,
                       KernelHandle standardError, AttributeList list,
                       StartedProcess* started) override {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standardInput;
    startup.StartupInfo.hStdOutput = standardOutput;
    startup.StartupInfo.hStdError = standardError;
    startup.lpAttributeList = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list);
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(reinterpret_cast<const wchar_t*>(applicationPath),
                        reinterpret_cast<wchar_t*>(commandLine), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &information)) {
      return GetLastError();
    }
    started->process = information.hProcess;
    started->thread = information.hThread;
    started->processId = information.dwProcessId;
    return ERROR_SUCCESS;
  }

  void closeHandle(KernelHandle handle) override { CloseHandle(handle); }

 private:
  // The list keeps the pointer, not a copy, so the array must outlive the list. The size is in
  // bytes: three handles give 24.
  static Status update(AttributeList list, DWORD_PTR attribute, const KernelHandle* values,
                       std::size_t count) {
    if (!UpdateProcThreadAttribute(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list), 0, attribute,
                                   const_cast<KernelHandle*>(values), count * sizeof(HANDLE),
                                   nullptr, nullptr)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }
};

}  // namespace

ProcessApi* systemProcesses() {
  // Stateless: every call goes straight to the system.
  static WindowsProcessApi api;
  return &api;
}

}  // namespace quillmere::guard
