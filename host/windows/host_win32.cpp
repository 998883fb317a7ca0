/*
 * Wraps the Win32 calls behind a desktop start. The named mutex tells a first copy from a later
 * one; ActivateFirstInstance then walks the top-level windows for one that carries the marker
 * property and whose process runs the same executable, so the first copy must have called
 * MarkHostWindow to be found. The rest converts the command line, opens consoles, holds COM for a
 * thread and passes the app mode to the title bar.
 */
#include "host/windows/host_win32.h"

#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <iostream>

namespace quillmere::host {

InstanceMutex::InstanceMutex(const wchar_t* name) {
  handle_ = ::CreateMutexW(nullptr, FALSE, name);
  // Read before another call can overwrite it. CreateMutexW also succeeds when the name exists, so
  // only this code tells a later start from the first.
  const DWORD error = ::GetLastError();
  if (handle_ == nullptr) return;
  role_ = error == ERROR_ALREADY_EXISTS ? Role::second : Role::first;
}

InstanceMutex::~InstanceMutex() {
  // The system removes the name when its last handle closes; a start after that is first again.
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

std::string Utf8FromUtf16(const wchar_t* utf16) {
  if (utf16 == nullptr) return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};  // failed, or only the terminating zero
  std::string text(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, text.data(), length, nullptr,
                            nullptr) != length) {
    return {};
  }
  // The count included the terminating zero, because the input length was given as -1: "é" needs
  // 3, and 2 remain here.
  text.resize(static_cast<std::size_t>(length) - 1);
  return text;
}

std::vector<std::string> CommandLineArguments(const wchar_t* commandLine) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return args;
  // Index 0 is the program path. An argument that cannot be converted stays as an empty string, so
  // the later ones keep their positions.
  for (int i = 1; i < count; ++i)
    args.push_back(Utf8FromUtf16(split[i]));
  ::LocalFree(split);
  return args;
}

std::vector<std::string> CommandLineArguments() {
  return CommandLineArguments(::GetCommandLineW());
}

bool MarkHostWindow(HWND window) {
  // The value only has to differ from null, which is what GetPropW gives for a missing property.
  return ::SetPropW(window, kHostWindowIdentity, reinterpret_cast<HANDLE>(1)) != FALSE;
}

namespace {

struct Search {
  const std::wstring* ownPath;
  HWND found;
};

// TRUE moves on to the next window, FALSE ends the search. A window whose process cannot be opened
// or read is therefore passed over, and processes are opened only for marked windows.
BOOL CALLBACK considerWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  if (::GetPropW(window, kHostWindowIdentity) == nullptr) return TRUE;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return TRUE;
  wchar_t path[kPathCapacity];
  DWORD size = kPathCapacity;
  const bool read = ::QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  ::CloseHandle(process);
  if (read &&
      ::CompareStringOrdinal(path, static_cast<int>(size), search.ownPath->c_str(),
                             static_cast<int>(search.ownPath->size()), TRUE) == CSTR_EQUAL) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindFirstInstanceWindow(const std::wstring& ownPath) {
  Search search{&ownPath, nullptr};
  ::EnumWindows(considerWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void ActivateFirstInstance() {
  wchar_t path[kPathCapacity];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, kPathCapacity);
  // A length equal to the capacity means the path was cut off, and a cut path would match no
  // process.
  if (length == 0 || length >= kPathCapacity) return;
  HWND window = FindFirstInstanceWindow(std::wstring(path, length));
  if (window == nullptr) return;
  ::ShowWindowAsync(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window);
  // The foreground window is not always raised with it (Wine without a window manager keeps the
  // stacking order): put it at the top of the z-order as well.
  ::BringWindowToTop(window);
}

void AttachConsoleForOutput() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) AttachOrCreateConsole();
}

void AttachOrCreateConsole() {
  if (!::AllocConsole()) return;
  FILE* unused = nullptr;
  if (::freopen_s(&unused, "CONOUT$", "w", stdout) != 0) ::_dup2(::_fileno(stdout), 1);
  if (::freopen_s(&unused, "CONOUT$", "w", stderr) != 0) ::_dup2(::_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

ComApartment::ComApartment() {
  // S_FALSE, for a thread already initialised in this mode, counts as success and needs its own
  // CoUninitialize too; a failed call must not be balanced by one.
  initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
  if (initialised_) ::CoUninitialize();
}

int ApplyTitleBarTheme(HWND window, SetWindowAttribute set) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS) {
    return -1;
  }
  const BOOL dark = value == 0 ? TRUE : FALSE;
  const SetWindowAttribute apply = set != nullptr ? set : ::DwmSetWindowAttribute;
  if (FAILED(apply(window, kImmersiveDarkModeAttribute, &dark, sizeof dark)))
    apply(window, kImmersiveDarkModeAttributeBefore20H1, &dark, sizeof dark);
  return static_cast<int>(value);
}

bool AnnouncesColourChange(const MSG& message) {
  // The app mode's change comes as WM_SETTINGCHANGE ("ImmersiveColorSet"), the accent colour's as
  // WM_DWMCOLORIZATIONCOLORCHANGED; another setting's change reads the value again, harmlessly.
  return message.message == WM_DWMCOLORIZATIONCOLORCHANGED || message.message == WM_SETTINGCHANGE;
}

}  // namespace quillmere::host
