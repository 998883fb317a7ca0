// QmEngineStart through the library itself, with a real child process (under Wine on the build
// machine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quillmere_guard.h"

namespace {

// Each start test launches a real child through QmEngineStart and judges the result by what the
// child writes to the pipe, by its process handle and by the output parameters. Started builds the
// command line, makes the call and owns the three handles it gets back. A child that ends by
// itself is read with readUntilEnd, one that stays alive with readLine. The child program has to
// lie in the folder of the running test program, because only the file name of that path is
// replaced.
std::wstring stubPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"guard_engine_stub.exe";
}

// The engine's output until every write end is closed.
std::string readUntilEnd(HANDLE pipe) {
  std::string output;
  char buffer[256];
  DWORD read = 0;
  // ReadFile fails once the last write end is closed, which is the normal way out. A write end
  // still open in this process would keep the loop blocked after the child has gone.
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    output.append(buffer, read);
  }
  return output;
}

// Takes one byte at a time, so it can return while the child still holds its write end and leaves
// whatever follows the line in the pipe. If the pipe ends first, the text so far comes back, so
// the caller has to look for the line itself.
std::string readLine(HANDLE pipe, const std::string& line) {
  std::string output;
  char one = 0;
  DWORD read = 0;
  while (output.find(line) == std::string::npos && ReadFile(pipe, &one, 1, &read, nullptr) &&
         read == 1) {
    output.push_back(one);
  }
  return output;
}

struct Started {
  QmHandle job = nullptr;
  QmHandle output = nullptr;
  QmHandle process = nullptr;
  uint32_t processId = 0;
  uint32_t status = 0;

  explicit Started(const std::wstring& application, const std::wstring& arguments) {
    // The quotes keep a path with spaces in one piece: for C:\my tests\guard_engine_stub.exe and
    // "report", the child still finds "report" in argv[1].
    std::wstring line = L"\"" + application + L"\" " + arguments;
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    // The range copied from the string leaves out its terminator.
    commandLine.push_back(L'\0');
    status =
        QmEngineStart(application.c_str(), commandLine.data(), &job, &output, &process, &processId);
  }
  ~Started() {
    // Null marks a handle that was never given or that the test has closed itself. Closing the job
    // also ends a waiting child when an assertion leaves the test early.
    for (QmHandle handle : {job, output, process}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
};

TEST(EngineStartTest, BothOutputsArriveOnThePipeAndTheInputIsAtItsEnd) {
  Started engine(stubPath(), L"report");
  ASSERT_EQ(engine.status, 0u);
  EXPECT_NE(engine.processId, 0u);
  EXPECT_EQ(GetProcessId(engine.process), engine.processId);

  const std::string output = readUntilEnd(engine.output);
  // Both streams share one pipe, so each piece is searched for by itself and no order between them
  // is assumed.
  EXPECT_NE(output.find("out:hello\n"), std::string::npos) << output;
  EXPECT_NE(output.find("err:hello\n"), std::string::npos) << output;
  EXPECT_NE(output.find("in:eof\n"), std::string::npos) << output;
  EXPECT_NE(output.find("job:yes\n"), std::string::npos) << output;

  ASSERT_EQ(WaitForSingleObject(engine.process, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(engine.process, &exitCode));
  // The child returns 3 only at the end of its main, so this also shows that it was not cut short.
  EXPECT_EQ(exitCode, 3u);

  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(engine.output, &flags));
  // An inheritable read end could pass into processes started later.
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(EngineStartTest, ClosingTheJobEndsTheEngine) {
  Started engine(stubPath(), L"wait");
  ASSERT_EQ(engine.status, 0u);
  const std::string output = readLine(engine.output, "ready\n");
  ASSERT_NE(output.find("ready\n"), std::string::npos) << output;
  // A zero timeout only asks for the state. Without this check, a child that had ended by itself
  // would also satisfy the wait after the job is closed.
  EXPECT_EQ(WaitForSingleObject(engine.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  CloseHandle(engine.job);
  // Keeps the destructor from closing the same handle a second time.
  engine.job = nullptr;
  EXPECT_EQ(WaitForSingleObject(engine.process, 30000), WAIT_OBJECT_0);
}

TEST(EngineStartTest, AMissingProgramGivesFileNotFoundAndNoOutputs) {
  // An existing folder without the file (a missing folder gives ERROR_PATH_NOT_FOUND).
  Started engine(L"C:\\windows\\no-such-engine.exe", L"report");
  EXPECT_EQ(engine.status, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // Started sets its fields to null before the call, so these checks show that a failed start
  // leaves nothing to close.
  EXPECT_EQ(engine.job, nullptr);
  EXPECT_EQ(engine.output, nullptr);
  EXPECT_EQ(engine.process, nullptr);
  EXPECT_EQ(engine.processId, 0u);
}

TEST(EngineStartTest, AnyNullPointerGivesInvalidParameterAndTouchesNoOutput) {
  const std::wstring application = stubPath();
  std::vector<wchar_t> commandLine(application.begin(), application.end());
  commandLine.push_back(L'\0');
  for (int missing = 0; missing < 6; ++missing) {
    // Each variable holds its own address, a non-null value that is easy to recognise if
    // overwritten. With missing == 3, for example, job, process and id could be written but must
    // keep their values, so a null has to be noticed before the first output is stored.
    QmHandle job = &job, output = &output, process = &process;
    uint32_t id = 7;
    const uint32_t status = QmEngineStart(
        missing == 0 ? nullptr : application.c_str(), missing == 1 ? nullptr : commandLine.data(),
        missing == 2 ? nullptr : &job, missing == 3 ? nullptr : &output,
        missing == 4 ? nullptr : &process, missing == 5 ? nullptr : &id);
    EXPECT_EQ(status, static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << missing;
    EXPECT_EQ(job, &job);
    EXPECT_EQ(output, &output);
    EXPECT_EQ(process, &process);
    EXPECT_EQ(id, 7u);
  }
}

TEST(EngineStartTest, TheEngineInheritsNoOtherHandle) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, TRUE, nullptr);  // manual reset, signalled
  ASSERT_NE(event, nullptr);
  wchar_t value[32];
  // Hexadecimal without a prefix, as the child parses it in base 16: a handle of 0x1a4 gives the
  // arguments "report 1a4".
  std::swprintf(value, 32, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  Started engine(stubPath(), std::wstring(L"report ") + value);
  ASSERT_EQ(engine.status, 0u);
  const std::string output = readUntilEnd(engine.output);
  // The child writes this after its reset attempt, so the event is looked at only once the attempt
  // is over.
  ASSERT_NE(output.find("probe:done\n"), std::string::npos) << output;
  // Waiting does not clear a manual-reset event, so a timeout here can only come from a reset.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the engine reset the parent's event";
  CloseHandle(event);
}

TEST(TunnelRoutesExportTest, ReadsTheSystemTableWithoutFailing) {
  // The build machine's table has no tunnel; only the call through the real table is shown here.
  EXPECT_EQ(QmHasTunnelRoutes(0), 0);
  EXPECT_EQ(QmHasTunnelRoutes(0x0123456789ABCDEFull), 0);
}

}  // namespace
