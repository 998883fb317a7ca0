// The host's Win32 pieces under Windows (or Wine): the single-instance mutex as a second process
// sees it, the UTF-8 arguments, the search for the first copy's window, and the resources the
// executable carries.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <string>
#include <vector>

#include "host/windows/host_win32.h"

namespace {

using quillmere::host::InstanceMutex;

// runProbe puts this switch right after the program path, and main looks for it only there, so the
// child becomes a probe instead of running the tests again.
constexpr const wchar_t* kProbeSwitch = L"--mutex-probe";

std::wstring ownPath() {
  wchar_t path[MAX_PATH];
  // The returned length leaves out the closing null, so the string built from it ends exactly at
  // the last character of the path.
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

// Runs this program again as the probe and gives its exit code: what a second start sees.
DWORD runProbe() {
  // The quotes keep a path with spaces in one piece. The string must stay non-const, because
  // CreateProcessW may write into the command line buffer it is given.
  std::wstring commandLine = L"\"" + ownPath() + L"\" " + kProbeSwitch;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    // 1000 here and 1001 below lie outside the codes 10 to 40 of probeMain, so a start that failed
    // cannot pass for a role.
    return 1000;
  }
  ::WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 1001;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

// The child's side of runProbe: it asks for the mutex as any later start would and turns the role
// it got into an exit code, the only thing the parent reads back.
int probeMain() {
  InstanceMutex mutex;
  switch (mutex.role()) {
    case InstanceMutex::Role::first:
      return 10;
    case InstanceMutex::Role::second:
      return 20;
    case InstanceMutex::Role::failed:
      return 30;
  }
  return 40;
}

TEST(HostWin32, MutexMakesALaterProcessTheSecondCopyUntilTheFirstEnds) {
  {
    // The inner braces carry the test: the mutex object lives until the closing one, so the probe
    // inside sees a holder and gives 20, while the probe after it finds none and gives 10.
    InstanceMutex first;
    ASSERT_EQ(first.role(), InstanceMutex::Role::first);
    EXPECT_EQ(runProbe(), 20u);
  }
  EXPECT_EQ(runProbe(), 10u);
}

TEST(HostWin32, ArgumentsAfterTheProgramPathArriveAsUtf8AndInvalidOnesEmpty) {
  // Traced in order: the quoted program path is dropped, the quotes around the two words go, and
  // U+00E9 becomes the bytes C3 A9. The lone surrogate D800 has no UTF-8 form, so its whole
  // argument turns empty but keeps its place in the list. The pair D83D DE00 is one character,
  // U+1F600, and gives four bytes.
  const std::wstring line =
      L"\"C:\\Program Files\\q\\quillmere_vpn.exe\" --recovery-check "
      L"\"two words\" caf\u00e9 \xD800x \xD83D\xDE00";
  const std::vector<std::string> expected = {"--recovery-check", "two words", "caf\xC3\xA9", "",
                                             "\xF0\x9F\x98\x80"};
  EXPECT_EQ(quillmere::host::CommandLineArguments(line.c_str()), expected);
  EXPECT_EQ(quillmere::host::Utf8FromUtf16(nullptr), "");
  EXPECT_EQ(quillmere::host::Utf8FromUtf16(L""), "");
  EXPECT_EQ(quillmere::host::Utf8FromUtf16(L"\xDC00"), "");
}

HWND makeWindow() {
  static const wchar_t* kClass = L"QuillmereHostTestWindow";
  // The class is registered once per process, since a second registration under the same name
  // would fail. The windows start hidden because the style lacks WS_VISIBLE.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    registered = ::RegisterClassW(&windowClass) != 0;
  }
  return ::CreateWindowExW(0, kClass, L"quillmere_vpn", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200,
                           nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

void pumpMessages() {
  MSG message;
  // Twenty rounds with a 10 ms pause take at least 200 ms, so messages that arrive late are still
  // dispatched before the caller checks the window's state.
  for (int i = 0; i < 20; ++i) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  }
}

std::wstring upper(std::wstring text) {
  for (auto& c : text)
    c = static_cast<wchar_t>(::towupper(c));
  return text;
}

TEST(HostWin32Window, FirstCopyIsFoundByItsIdentityAndPathAndComesForwardRestored) {
  // Both windows share class, title and process, so only the mark set below can tell them apart.
  HWND plain = makeWindow();
  HWND host = makeWindow();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(quillmere::host::FindFirstInstanceWindow(ownPath()), nullptr) << "nothing marked yet";

  ASSERT_TRUE(quillmere::host::MarkHostWindow(host));
  EXPECT_EQ(quillmere::host::FindFirstInstanceWindow(ownPath()), host);
  EXPECT_EQ(quillmere::host::FindFirstInstanceWindow(upper(ownPath())), host)
      << "paths compare without regard to case";
  EXPECT_EQ(quillmere::host::FindFirstInstanceWindow(L"C:\\elsewhere\\quillmere_vpn.exe"), nullptr);

  ::ShowWindow(host, SW_SHOWMINIMIZED);
  pumpMessages();
  ASSERT_TRUE(::IsIconic(host));
  // The call gets neither handle nor path and has to find the marked window itself.
  quillmere::host::ActivateFirstInstance();
  pumpMessages();
  EXPECT_FALSE(::IsIconic(host));
  EXPECT_TRUE(::IsWindowVisible(host));
  EXPECT_FALSE(::IsWindowVisible(plain));

  ::DestroyWindow(host);
  ::DestroyWindow(plain);
}

std::wstring versionText(const std::vector<BYTE>& info, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT size = 0;
  // No expected text equals the question mark, so a missing entry shows up as a failed comparison.
  if (!::VerQueryValueW(info.data(), query.c_str(), &value, &size) || size == 0) return L"?";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(HostWin32, ExecutableCarriesTheVersionIconAndManifest) {
  const std::wstring path = ownPath();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  // MAKELONG takes the low word first: (2, 1) is 0x00010002, read as 1.2, and (54, 48) is
  // 0x00300036, read as 48.54. Together they match the text 1.2.48+54 below.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(54, 48));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(54, 48));

  EXPECT_EQ(versionText(info, L"FileVersion"), L"1.2.48+54");
  EXPECT_EQ(versionText(info, L"ProductVersion"), L"1.2.48+54");
  EXPECT_EQ(versionText(info, L"ProductName"), L"QuillmereVPN");
  EXPECT_EQ(versionText(info, L"FileDescription"), L"QuillmereVPN - Secure VPN Client");
  EXPECT_EQ(versionText(info, L"InternalName"), L"quillmere_vpn");
  EXPECT_EQ(versionText(info, L"OriginalFilename"), L"quillmere_vpn.exe");

  HMODULE self = ::GetModuleHandleW(nullptr);
  EXPECT_NE(::FindResourceW(self, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
  HRSRC manifest = ::FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(::LockResource(::LoadResource(self, manifest)));
  // Resource data need not end with a null, so the length comes from SizeofResource.
  const std::string xml(text, ::SizeofResource(self, manifest));
  EXPECT_NE(xml.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(xml.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(xml.find("True/PM"), std::string::npos);
  EXPECT_NE(xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const bool probe = split != nullptr && count > 1 && std::wstring(split[1]) == kProbeSwitch;
  ::LocalFree(split);
  // The probe must leave before GoogleTest starts, or its exit code would be a test result and not
  // a role.
  if (probe) return probeMain();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
