// A test tool for the Windows probes under Wine, where PowerShell is a stub and tracert does not
// exist: one program, placed in the test prefix's system folder as powershell.exe and
// tracert.exe, that prints what the real program prints for the client's command lines. The
// formats follow the programs' documentation: the adapter script's "<received> <sent>" line, and
// tracert's heading, numbered hop lines (with "<1 ms" and "*" for a probe without reply) and
// "Trace complete.".
//
//   probe_standin.exe --install   copies itself into the system folder as powershell.exe and
//                                 tracert.exe and has Wine run them instead of its own programs
//
// Otherwise it acts as the program it is named as. QM_STANDIN_VARIANT picks an output:
//   powershell: (none) growing totals · "none" no adapter ("0 0") · "comma" a locale's decimal
//               comma · "hang" never ends
//   tracert:    (none) seven hops, one timed out · "localized" a translated heading ·
//               "unreachable" every probe timed out · "hang" never ends
// QM_STANDIN_LOG names a file to which each start appends "<name> <pid> <command line>".
// This program is a test tool: it is never part of what a user receives.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::wstring ownPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::wstring(buffer, length);
}

// The program's own name in lower case, without folder and ".exe".
std::wstring ownName() {
  std::wstring name = ownPath();
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
    name.resize(name.size() - 4);
  }
  for (auto& c : name)
    c = static_cast<wchar_t>(towlower(c));
  return name;
}

void say(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

void hang() {
  for (;;)
    ::Sleep(INFINITE);
}

int install() {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  const std::wstring self = ownPath();
  HKEY overrides = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  int code = 0;
  for (const wchar_t* name : {L"powershell.exe", L"tracert.exe"}) {
    const std::wstring target = std::wstring(system, length) + L"\\" + name;
    if (!::CopyFileW(self.c_str(), target.c_str(), FALSE)) code = 1;
    static const wchar_t kNative[] = L"native";
    if (::RegSetValueExW(overrides, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNative),
                         sizeof kNative) != ERROR_SUCCESS) {
      code = 1;
    }
  }
  ::RegCloseKey(overrides);
  return code;
}

int powershell(const std::wstring& variant) {
  if (variant == L"hang") hang();
  if (variant == L"none") {
    say("0 0\r\n");
  } else if (variant == L"comma") {
    say("1843200,5 524288,25\r\n");
  } else {
    // Totals that grow as a tunnel's do: about 180 kB/s down and 40 kB/s up.
    const unsigned long long ms = ::GetTickCount64();
    say(std::to_string(1843200ULL + ms * 180) + " " + std::to_string(524288ULL + ms * 40) + "\r\n");
  }
  return 0;
}

int tracert(const std::wstring& variant, const std::string& host) {
  if (variant == L"hang") hang();
  std::string out;
  if (variant == L"localized") {
    out = "\r\nRoutenverfolgung zu " + host +
          " \xc3\xbc"
          "ber maximal 15 Hops\r\n\r\n";
    out += "  1    <1 ms    <1 ms    <1 ms  " + host + "\r\n";
    out += "  2     4 ms     3 ms     3 ms  " + host + "\r\n";
    out += "\r\nAblaufverfolgung beendet.\r\n";
    say(out);
    return 0;
  }
  out = "\r\nTracing route to " + host + " over a maximum of 15 hops\r\n\r\n";
  if (variant == L"unreachable") {
    for (int hop = 1; hop <= 15; ++hop) {
      char line[96];
      std::snprintf(line, sizeof line, " %2d     *        *        *     Request timed out.\r\n",
                    hop);
      out += line;
    }
    out += "\r\nTrace complete.\r\n";
    say(out);
    return 0;
  }
  const char* const times[] = {"<1 ms    <1 ms    <1 ms", " 8 ms     7 ms     9 ms",
                               "  *        *        * ",  "12 ms    11 ms    12 ms",
                               "15 ms    14 ms    16 ms", "21 ms    19 ms    20 ms",
                               "24 ms    23 ms    24 ms"};
  for (int hop = 1; hop <= 7; ++hop) {
    char line[128];
    const bool lost = hop == 3;
    std::snprintf(line, sizeof line, " %2d   %s  %s\r\n", hop, times[hop - 1],
                  lost ? "  Request timed out." : host.c_str());
    out += line;
  }
  out += "\r\nTrace complete.\r\n";
  say(out);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--install") == 0) return install();
  const std::wstring name = ownName();
  const std::wstring log = environment(L"QM_STANDIN_LOG");
  if (!log.empty()) {
    HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string line = utf8(name) + " " + std::to_string(::GetCurrentProcessId()) + " " +
                               utf8(::GetCommandLineW()) + "\n";
      DWORD written = 0;
      ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      ::CloseHandle(file);
    }
  }
  const std::wstring variant = environment(L"QM_STANDIN_VARIANT");
  if (name == L"powershell") return powershell(variant);
  if (name == L"tracert") return tracert(variant, argc > 1 ? utf8(argv[argc - 1]) : std::string());
  std::fprintf(stderr, "probe_standin: run as powershell.exe or tracert.exe, or with --install\n");
  return 2;
}
