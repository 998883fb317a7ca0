/*
 * Answers Windows-style service queries from a pid file and the process table. Callers open a
 * manager handle, then a service handle, and pass the latter to the two query calls;
 * queryRunning() needs no handle. All three queries rest on serviceProcess(), which checks the
 * folder, then the pid file, then the process under /proc, afresh on each call. Failing handle
 * calls leave their reason in lastError_, which a later success does not clear.
 */
#include "platform/posix/posix_service_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/text/text.h"
#include "platform/win32_codes.h"

namespace quillmere::platform {

namespace {

constexpr char16_t kServiceName[] = u"QuillmereVPN";
constexpr std::uint32_t kErrorServiceNotActive = 1062;

// Mode 0755 passes; 0775 fails on the group's write bit.
bool ownedAndNotWritableByOthers(const struct stat& info, uid_t owner) {
  return info.st_uid == owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The pid in the file's text: digits and an optional line feed.
std::optional<std::uint32_t> parsePid(const std::string& textValue) {
  std::string digits = textValue;
  if (!digits.empty() && digits.back() == '\n') digits.pop_back();
  // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
  // "4127\n" gives 4127, while "4127\n\n" fails on the second line feed.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint32_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Zero is refused because Process uses it for "not running".
  if (pid == 0) return std::nullopt;
  return pid;
}

// The ids stay empty when the Uid line is missing or unreadable, and an empty optional equals no
// account.
struct ProcStatus {
  bool exists = false;
  bool zombie = false;
  std::optional<uid_t> realUid;
  std::optional<uid_t> effectiveUid;
};

ProcStatus readProcStatus(std::uint32_t pid) {
  ProcStatus status;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return status;
  status.exists = true;
  std::string lineText;
  while (std::getline(in, lineText)) {
    if (lineText.rfind("State:", 0) == 0) {
      // A zombie keeps its /proc entry until its parent reaps it, so the entry alone does not
      // prove that the process still runs.
      status.zombie =
          lineText.find('Z') != std::string::npos || lineText.find("(dead)") != std::string::npos;
    } else if (lineText.rfind("Uid:", 0) == 0) {
      unsigned long real = 0;
      unsigned long effective = 0;
      // The line lists the real, effective, saved and filesystem ids in that order; the first two
      // are read. The space in the format also matches tabs.
      if (std::sscanf(lineText.c_str(), "Uid: %lu %lu", &real, &effective) == 2) {
        status.realUid = static_cast<uid_t>(real);
        status.effectiveUid = static_cast<uid_t>(effective);
      }
    }
  }
  return status;
}

}  // namespace

PosixServiceControl::PosixServiceControl(PosixServiceLocation location)
    : location_(std::move(location)) {}

bool PosixServiceControl::folderIsTrusted() {
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link in place of the folder fails the directory
  // test even if its target would pass.
  if (::lstat(location_.runtimeDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      !ownedAndNotWritableByOthers(info, location_.serviceUid)) {
    lastError_ = win32::kErrorAccessDenied;
    return false;
  }
  return true;
}

// Has three outcomes: none with lastError_ set when the facts are in doubt, pid 0 when the service
// is stopped, and a live pid otherwise. Callers must tell the first two apart.
std::optional<PosixServiceControl::Process> PosixServiceControl::serviceProcess() {
  if (!folderIsTrusted()) return std::nullopt;
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from waiting for a writer if the path is a FIFO.
  const int fd =
      ::open(location_.pidFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Process{};  // installed, not running
    lastError_ = win32::kErrorAccessDenied;
    return std::nullopt;
  }
  struct stat info {};
  std::string content;
  // fstat examines the opened descriptor, so the checks and the read concern the same file even if
  // the path is replaced meanwhile. A size under 64 bytes fits the buffer below whole.
  bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 ownedAndNotWritableByOthers(info, location_.serviceUid) && info.st_size < 64;
  if (trusted) {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // An empty file reads 0 bytes and is refused, not taken as a stopped service.
    trusted = n > 0;
    if (trusted) content.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::optional<std::uint32_t> pid = trusted ? parsePid(content) : std::nullopt;
  if (!pid) {
    lastError_ = win32::kErrorAccessDenied;
    return std::nullopt;
  }
  const ProcStatus proc = readProcStatus(*pid);
  if (!proc.exists || proc.zombie) return Process{};  // a stale pid: the service has ended
  Process process;
  process.pid = *pid;
  // Both ids must match, so a process that has only switched its effective id to the service's
  // account does not count.
  process.runsAsService =
      proc.realUid == location_.serviceUid && proc.effectiveUid == location_.serviceUid;
  return process;
}

// A doubtful state reads as false here, the same as a stopped service; queryServiceStatusEx()
// keeps the two apart.
async::Future<bool> PosixServiceControl::queryRunning(const std::u16string& serviceName) {
  if (serviceName != kServiceName) return async::Future<bool>::value(false);
  const std::optional<Process> process = serviceProcess();
  return async::Future<bool>::value(process && process->pid != 0);
}

ScHandle PosixServiceControl::openSCManager(std::uint32_t desiredAccess) {
  // A request with any right beyond connecting is refused whole, not trimmed to the permitted
  // part.
  if ((desiredAccess & ~win32::kScManagerConnect) != 0) {
    lastError_ = win32::kErrorAccessDenied;
    return 0;
  }
  if (!folderIsTrusted()) return 0;
  // Managers and services draw from one counter, so a handle is never in both sets. It starts at 1
  // because 0 reports failure: a first manager gets 1 and its service 2.
  const ScHandle handle = next_++;
  managers_.insert(handle);
  return handle;
}

ScHandle PosixServiceControl::openService(ScHandle manager, const std::u16string& serviceName,
                                          std::uint32_t desiredAccess) {
  // The handle is checked first, then the rights, then the name, which decides the error reported
  // when several are wrong.
  if (managers_.count(manager) == 0) {
    lastError_ = win32::kErrorInvalidHandle;
    return 0;
  }
  if ((desiredAccess & ~(win32::kServiceQueryConfig | win32::kServiceQueryStatus)) != 0) {
    lastError_ = win32::kErrorAccessDenied;
    return 0;
  }
  if (serviceName != kServiceName) {
    lastError_ = win32::kErrorServiceDoesNotExist;
    return 0;
  }
  const ScHandle handle = next_++;
  services_.insert(handle);
  return handle;
}

bool PosixServiceControl::isService(ScHandle handle) {
  if (services_.count(handle) != 0) return true;
  lastError_ = win32::kErrorInvalidHandle;
  return false;
}

// The needed size is written before the level and the buffer are checked, so a caller may pass a
// null buffer to learn it and then call again. bytesNeeded itself must not be null.
bool PosixServiceControl::queryServiceStatusEx(ScHandle service, std::uint32_t infoLevel,
                                               std::uint8_t* buffer, std::uint32_t bufferSize,
                                               std::uint32_t* bytesNeeded) {
  if (!isService(service)) return false;
  *bytesNeeded = sizeof(ServiceStatusProcess);
  if (infoLevel != win32::kScStatusProcessInfo) {
    lastError_ = win32::kErrorInvalidParameter;
    return false;
  }
  if (buffer == nullptr || bufferSize < sizeof(ServiceStatusProcess)) {
    lastError_ = win32::kErrorInsufficientBuffer;
    return false;
  }
  const std::optional<Process> process = serviceProcess();
  if (!process) return false;
  ServiceStatusProcess status{};
  status.serviceType = win32::kServiceWin32OwnProcess;
  status.currentState = process->pid != 0 ? win32::kServiceRunning : win32::kServiceStopped;
  status.processId = process->pid;
  // Copied bytewise, as a plain byte buffer need not be aligned for the struct.
  std::memcpy(buffer, &status, sizeof(status));
  return true;
}

// Fills one caller buffer with the record followed by its strings. The process is looked up on
// each call, so the size needed can change between a sizing call and the next.
bool PosixServiceControl::queryServiceConfig(ScHandle service, QueryServiceConfigRecord* buffer,
                                             std::uint32_t bufferSize, std::uint32_t* bytesNeeded) {
  if (!isService(service)) return false;
  const std::optional<Process> process = serviceProcess();
  if (!process) return false;
  if (process->pid == 0) {
    lastError_ = kErrorServiceNotActive;  // the account is known only from the running process
    return false;
  }
  const std::u16string account =
      process->runsAsService ? std::u16string(u"LocalSystem") : std::u16string(u"NotLocalSystem");
  const std::u16string display(kServiceName);
  // Sizes include the terminator. "LocalSystem" takes 24 bytes, the display name 26 and the empty
  // string 2, so 52 follow the record; "NotLocalSystem" takes 30 and makes it 58.
  const std::size_t accountBytes = (account.size() + 1) * sizeof(char16_t);
  const std::size_t displayBytes = (display.size() + 1) * sizeof(char16_t);
  const std::size_t emptyBytes = sizeof(char16_t);
  const std::size_t needed =
      sizeof(QueryServiceConfigRecord) + accountBytes + displayBytes + emptyBytes;
  *bytesNeeded = static_cast<std::uint32_t>(needed);
  if (buffer == nullptr || bufferSize < needed) {
    lastError_ = win32::kErrorInsufficientBuffer;
    return false;
  }
  // The record's pointers lead into this same buffer, so they hold only while the caller keeps it
  // in place.
  auto* base = reinterpret_cast<unsigned char*>(buffer);
  auto* accountText = reinterpret_cast<char16_t*>(base + sizeof(QueryServiceConfigRecord));
  auto* displayText =
      reinterpret_cast<char16_t*>(base + sizeof(QueryServiceConfigRecord) + accountBytes);
  auto* emptyText = reinterpret_cast<char16_t*>(base + sizeof(QueryServiceConfigRecord) +
                                                accountBytes + displayBytes);
  std::memcpy(accountText, account.c_str(), accountBytes);
  std::memcpy(displayText, display.c_str(), displayBytes);
  // A single terminator serves the three fields that have no value to report.
  std::memset(emptyText, 0, emptyBytes);
  QueryServiceConfigRecord record{};
  record.serviceType = win32::kServiceWin32OwnProcess;
  record.binaryPathName = emptyText;
  record.loadOrderGroup = emptyText;
  record.dependencies = emptyText;
  record.serviceStartName = accountText;
  record.displayName = displayText;
  std::memcpy(static_cast<void*>(buffer), &record, sizeof(record));
  return true;
}

bool PosixServiceControl::closeServiceHandle(ScHandle handle) {
  // The services are tried only when no manager was erased. Closing a manager leaves the services
  // opened through it usable, and closing a handle twice fails.
  if (managers_.erase(handle) == 0 && services_.erase(handle) == 0) {
    lastError_ = win32::kErrorInvalidHandle;
    return false;
  }
  return true;
}

}  // namespace quillmere::platform
