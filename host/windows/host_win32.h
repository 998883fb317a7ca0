// The desktop host's Win32 pieces, free of Qt: the single-instance mutex, the search for the first
// copy's window, the console, COM, the UTF-8 arguments and the title bar preference.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quillmere::host {

inline constexpr const wchar_t* kInstanceMutexName = L"Local\\QuillmereVPN.Desktop.Instance";
// The identity of the host's top-level window: a window property set on it, and looked for by a
// later start. The registration and the search share this one name.
inline constexpr const wchar_t* kHostWindowIdentity = L"QuillmereVPN.Desktop.Window";
inline constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kLightThemeValue = L"AppsUseLightTheme";
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
// The same attribute as Windows 10 builds before 20H1 number it; they refuse 20.
inline constexpr DWORD kImmersiveDarkModeAttributeBefore20H1 = 19;
inline constexpr DWORD kPathCapacity = 260;

// The named mutex, held for the whole life of the first copy.
class InstanceMutex {
 public:
  enum class Role { first, second, failed };
  explicit InstanceMutex(const wchar_t* name = kInstanceMutexName);
  ~InstanceMutex();
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;
  Role role() const { return role_; }

 private:
  HANDLE handle_ = nullptr;
  Role role_ = Role::failed;
};

// UTF-8 from UTF-16; absent, empty or invalid input (an unpaired surrogate) gives an empty text.
std::string Utf8FromUtf16(const wchar_t* utf16);
// The arguments after the program path of `commandLine`, split by the Windows rules and each
// converted with Utf8FromUtf16; empty when the split fails.
std::vector<std::string> CommandLineArguments(const wchar_t* commandLine);
// The same for this process's command line.
std::vector<std::string> CommandLineArguments();

// Gives `window` the host's identity, so a later start finds it.
bool MarkHostWindow(HWND window);
// The top-level window with the host's identity whose process runs the executable at `ownPath`
// (compared ordinally, ignoring case), or null.
HWND FindFirstInstanceWindow(const std::wstring& ownPath);
// Brings the first copy's window forward (restored when minimised); nothing when there is none, or
// when this executable's own path cannot be read whole.
void ActivateFirstInstance();

// Attaches to the parent's console; when that fails under a debugger, makes a console of its own.
void AttachConsoleForOutput();
// A new console with standard output and error reopened on it; nothing when none can be made.
void AttachOrCreateConsole();

// COM for this thread as a single-threaded apartment, for the object's life.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_ = false;
};

// How a window attribute reaches the desktop window manager: DwmSetWindowAttribute, or what a
// test puts in its place.
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// The title bar follows AppsUseLightTheme: dark when it is 0, light otherwise; a missing value
// changes nothing. A system that refuses the attribute's number is asked by its older number.
// Gives the value read, or -1.
int ApplyTitleBarTheme(HWND window, SetWindowAttribute set = nullptr);

// Whether `message` says that the system's colours or app mode may have changed, so that the
// title bar preference of its window is to be applied again.
bool AnnouncesColourChange(const MSG& message);

}  // namespace quillmere::host
