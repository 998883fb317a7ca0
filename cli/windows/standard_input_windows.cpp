#include <windows.h>

#include "cli/line_buffer.h"

namespace quillmere::cli {

namespace {

// Pipes are peeked so that a read never blocks; files are read as they are; a console is read
// once it has input, which waits for the line to be finished. A pipe that cannot be peeked (Wine
// gives a Unix pipe or FIFO as such a pipe) is read as a file is: each read waits for input, but
// no line is lost.
class WindowsStandardInput final : public PolledLineInput {
 protected:
  bool poll(LineBuffer& buffer) override {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(input);
    if (type == FILE_TYPE_PIPE && peekable_) {
      DWORD available = 0;
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        // The writer's end is closed: the end of the input.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return false;
        peekable_ = false;
      } else if (available == 0) {
        return true;
      }
    } else if (type == FILE_TYPE_CHAR) {
      if (::WaitForSingleObject(input, 0) != WAIT_OBJECT_0) return true;
      DWORD events = 0;
      if (!::GetNumberOfConsoleInputEvents(input, &events) || events == 0) return true;
    }
    char bytes[4096];
    DWORD read = 0;
    if (!::ReadFile(input, bytes, sizeof bytes, &read, nullptr)) return false;
    if (read == 0) return false;
    buffer.add(bytes, read);
    return true;
  }

 private:
  bool peekable_ = true;
};

}  // namespace

std::shared_ptr<LineInput> standardInput() {
  return std::make_shared<WindowsStandardInput>();
}

}  // namespace quillmere::cli
