// A stand-in for the VPN engine, started by the launcher's tests: it writes to both output
// streams, says what reading its input gives, whether it runs in a job and whether a handle named
// on its command line reached it (by resetting it), then ends with exit code 3 or, with "wait",
// waits to be ended.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  say(STD_OUTPUT_HANDLE, "out:hello\n");
  say(STD_ERROR_HANDLE, "err:hello\n");

  char one = 0;
  DWORD read = 0;
  const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &one, 1, &read, nullptr);
  say(STD_OUTPUT_HANDLE, ok && read == 0 ? "in:eof\n" : read > 0 ? "in:data\n" : "in:error\n");

  BOOL inJob = FALSE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
  say(STD_OUTPUT_HANDLE, inJob ? "job:yes\n" : "job:no\n");

  if (argc > 2) {
    // The value of a signalled event the parent made inheritable: had it come along, resetting
    // it here would reset the parent's event. (A handle of the child's own with the same value
    // is harmless to reset or not an event at all.)
    auto* probe =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 16)));
    ResetEvent(probe);
    say(STD_OUTPUT_HANDLE, "probe:done\n");
  }

  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
    say(STD_OUTPUT_HANDLE, "ready\n");
    Sleep(INFINITE);
  }
  return 3;
}
