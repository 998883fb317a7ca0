/*
 * Starts child programs and gathers their output without blocking the event loop. run() has
 * start() resolve the program, build the command line and create the process on pipes, then puts a
 * Run in runs_ and makes sure the poll timer is going. On each tick pump() empties the pipes and
 * looks for exited processes, which finish() turns into results. A deadline timer may end a Run
 * first; the finished flag and removal from runs_ keep its future from being completed twice.
 * startDetached() uses the same start() but keeps nothing.
 */
#include "platform/windows/win32_process_runner.h"

#include <algorithm>
#include <chrono>

#include "core/errors.h"
#include "core/text/text.h"
#include "platform/windows/win32_handles.h"

namespace quillmere::platform {

namespace {

using windows::UniqueHandle;

// An exit is noticed at the next tick, so a result may arrive about 10 ms late.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::wstring wide(const std::string& utf8) {
  const std::u16string units = text::toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Backslashes are literal to CommandLineToArgvW unless a double quote follows them, so only those
// runs are changed. An empty argument must become a pair of quotes, or it would vanish from the
// line.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubles the run and adds one backslash to escape the quote itself: one backslash before a
      // quote becomes three.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  // On success the length excludes the terminator; a buffer that is too small gives the size
  // needed instead, so MAX_PATH or more means that nothing usable was written.
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// A bare program name is looked up in the system folder, then in the absolute folders of PATH;
// never in the current folder.
std::wstring resolve(const std::wstring& program) {
  // A name with a separator or colon is taken as a path and used as it stands, without adding
  // .exe. An empty result means not found.
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return isFile(program) ? program : L"";
  std::wstring name = program;
  if (name.size() < 4 || _wcsicmp(name.c_str() + name.size() - 4, L".exe") != 0) name += L".exe";
  std::vector<std::wstring> folders;
  const std::wstring system = systemDirectory();
  if (!system.empty()) {
    folders.push_back(system);
    folders.push_back(system + L"\\WindowsPowerShell\\v1.0");
  }
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    std::wstring path(size, L'\0');
    // The first call's size counts the terminator and this one's result does not, so the resize
    // drops the trailing null.
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
      // Without a further semicolon the entry ends at path.size(), and start then becomes size +
      // 1, which ends the loop.
      const std::size_t end = std::min(path.find(L';', start), path.size());
      std::wstring folder = path.substr(start, end - start);
      // Only entries with a drive letter, colon and slash pass; ".", "bin" and network paths such
      // as \\host\share are skipped.
      const bool absolute =
          folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
      if (absolute) folders.push_back(folder);
      start = end + 1;
    }
  }
  for (const auto& folder : folders) {
    const std::wstring candidate = folder + L"\\" + name;
    if (isFile(candidate)) return candidate;
  }
  return L"";
}

// Reads what is waiting in a pipe without blocking; false once the pipe has ended.
bool drain(UniqueHandle& pipe, std::string& into) {
  while (pipe) {
    DWORD available = 0;
    // Once the writers are gone and the pipe is empty, peeking fails. The reset makes later calls
    // return false at once.
    if (!::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
      pipe.reset();
      return false;
    }
    if (available == 0) return true;
    char buffer[4096];
    DWORD read = 0;
    // Asking for no more than is waiting keeps ReadFile from blocking. With 10000 bytes waiting,
    // the reads take 4096, 4096 and 1808.
    const DWORD want = std::min<DWORD>(available, sizeof(buffer));
    if (!::ReadFile(pipe.get(), buffer, want, &read, nullptr) || read == 0) {
      pipe.reset();
      return false;
    }
    into.append(buffer, read);
  }
  return false;
}

// Filled by start(). The pipe ends stay empty when output is discarded.
struct Started {
  UniqueHandle process;
  UniqueHandle out;
  UniqueHandle err;
};

// Starts the program with its standard output and error on pipes (or discarded).
bool start(const std::string& program, const std::vector<std::string>& arguments, bool capture,
           Started* started) {
  const std::wstring path = resolve(wide(program));
  if (path.empty()) return false;
  // The first argument is the name as the caller gave it; the resolved path goes to CreateProcessW
  // separately, so Windows makes no search of its own.
  std::vector<std::wstring> all{wide(program)};
  for (const auto& a : arguments)
    all.push_back(wide(a));
  std::wstring line = Win32ProcessRunner::commandLine(all);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
  // These write ends close when start() returns. If this process kept them open, the pipes would
  // never report their end to drain().
  UniqueHandle outWrite;
  UniqueHandle errWrite;
  if (capture) {
    if (!::CreatePipe(started->out.put(), outWrite.put(), &inherit, 0) ||
        !::CreatePipe(started->err.put(), errWrite.put(), &inherit, 0)) {
      return false;
    }
    ::SetHandleInformation(started->out.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(started->err.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    outWrite.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr));
    errWrite.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr));
  }
  if (!input || !outWrite || !errWrite) return false;

  // Only these three handles are inherited.
  HANDLE inherited[] = {input.get(), outWrite.get(), errWrite.get()};
  // The first call is expected to fail; it only reports how much storage the list needs.
  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeStorage(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) return false;
  // The list keeps a pointer to the array and not a copy, so the array must live until the list is
  // deleted.
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof(inherited), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT announces.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line, hence the mutable buffer. Inheritance must be TRUE
  // for the handle list to work.
  const BOOL created = listed && ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                                  nullptr, nullptr, &startup.StartupInfo, &info);
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return false;
  ::CloseHandle(info.hThread);
  started->process.reset(info.hProcess);
  return true;
}

}  // namespace

std::wstring Win32ProcessRunner::commandLine(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    line += quoted(argument);
  }
  return line;
}

// State of one captured program, owned by runs_ while it is pending.
struct Win32ProcessRunner::Run {
  UniqueHandle process;
  UniqueHandle out;
  UniqueHandle err;
  ProcessResult result;
  async::Completer<ProcessResult> done;
  async::Timer deadline;
  bool finished = false;
};

Win32ProcessRunner::Win32ProcessRunner() = default;

// The timer's callback captures this, so it must not fire after destruction. Programs still
// running are not terminated.
Win32ProcessRunner::~Win32ProcessRunner() {
  poll_.cancel();
}

async::Future<ProcessResult> Win32ProcessRunner::run(const std::string& program,
                                                     const std::vector<std::string>& arguments,
                                                     std::optional<async::Duration> timeout) {
  Started started;
  if (!start(program, arguments, true, &started)) {
    // A failed start is reported through the future and not thrown.
    return async::Future<ProcessResult>::failure(StateError("Cannot start " + program));
  }
  auto run = std::make_shared<Run>();
  run->process = std::move(started.process);
  run->out = std::move(started.out);
  run->err = std::move(started.err);
  if (timeout) {
    // The Run owns this timer, so a strong pointer in the callback would make a cycle that keeps
    // the Run alive.
    std::weak_ptr<Run> weak = run;
    run->deadline = async::Timer::once(*timeout, [this, weak] {
      auto late = weak.lock();
      if (!late || late->finished) return;
      ::TerminateProcess(late->process.get(), 1);
      // Marked before the future fails and then removed from runs_, so pump() does not complete it
      // again. Output gathered so far is dropped.
      late->finished = true;
      late->done.completeError(TimeoutError("Process timed out"));
      std::erase(runs_, late);
    });
  }
  runs_.push_back(run);
  if (!poll_.isActive()) poll_ = async::Timer::periodic(kPollInterval, [this] { pump(); });
  return run->done.future();
}

void Win32ProcessRunner::pump() {
  // Works on a copy because finish() erases from runs_, which would break the iteration.
  const std::vector<std::shared_ptr<Run>> current = runs_;
  for (const auto& run : current) {
    // Emptying the pipes on each tick also keeps a talkative program from stalling on a full pipe.
    drain(run->out, run->result.standardOutput);
    drain(run->err, run->result.standardError);
    if (::WaitForSingleObject(run->process.get(), 0) == WAIT_OBJECT_0) finish(run);
  }
  if (runs_.empty()) poll_.cancel();
}

void Win32ProcessRunner::finish(const std::shared_ptr<Run>& run) {
  // The program may have written more between the last drain and its exit, so the pipes are
  // emptied once again.
  drain(run->out, run->result.standardOutput);
  drain(run->err, run->result.standardError);
  DWORD code = 0;
  ::GetExitCodeProcess(run->process.get(), &code);
  run->result.exitCode = static_cast<int>(code);
  run->finished = true;
  run->deadline.cancel();
  // The Run leaves runs_ before the future completes, so code that reacts to the result finds it
  // already gone.
  std::erase(runs_, run);
  run->done.complete(run->result);
}

bool Win32ProcessRunner::startDetached(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  Started started;
  // Closing the process handle on return does not end the program; true means only that it
  // started.
  return start(program, arguments, false, &started);
}

}  // namespace quillmere::platform
