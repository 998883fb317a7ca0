// The desktop host: keeps the program to one copy per user session, creates the Qt application,
// loads the app library from the data/ folder beside the executable and hands it the arguments that
// follow the program path, as UTF-8. Exit codes: 1 when the single-instance lock cannot be made or
// the application cannot be loaded, 0 for a second copy, else the application's own.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "host/windows/host_win32.h"
#include "host/windows/title_bar_filter.h"
#else
#include <QSocketNotifier>
#include <QTimer>

#include "host/posix/single_instance.h"
#endif

namespace {

using AppEntry = int (*)(int, const char* const*);
using AppActivate = void (*)();
using WindowHook = void (*)(void*);
using SetWindowHook = void (*)(WindowHook);

constexpr int kFailureExitCode = 1;

#ifdef _WIN32
quillmere::host::TitleBarFilter gTitleBar;

// The app reports its top-level window once it exists: it gets the host's identity, so a later
// start finds it, and the title bar preference, which then follows the system's app mode.
void onAppWindow(void* native) {
  HWND window = static_cast<HWND>(native);
  quillmere::host::MarkHostWindow(window);
  gTitleBar.follow(window);
}
#endif

std::vector<const char*> pointersOf(const std::vector<std::string>& args) {
  std::vector<const char*> pointers;
  pointers.reserve(args.size());
  for (const auto& arg : args)
    pointers.push_back(arg.c_str());
  return pointers;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
  quillmere::host::InstanceMutex instance;
  if (instance.role() == quillmere::host::InstanceMutex::Role::failed) return kFailureExitCode;
  if (instance.role() == quillmere::host::InstanceMutex::Role::second) {
    quillmere::host::ActivateFirstInstance();
    return 0;
  }
  quillmere::host::AttachConsoleForOutput();
  quillmere::host::ComApartment com;
  // Read from the wide command line: an argument that is not valid UTF-16 arrives empty.
  const std::vector<std::string> args = quillmere::host::CommandLineArguments();
#else
  quillmere::host::SingleInstance instance(quillmere::host::defaultInstanceFolder(),
                                           quillmere::host::currentExecutablePath());
  if (instance.role() == quillmere::host::SingleInstance::Role::failed) {
    std::fprintf(stderr,
                 "QuillmereVPN cannot start: %s. Set XDG_RUNTIME_DIR to a private folder of your "
                 "own, or have that one removed.\n",
                 instance.failure().c_str());
    return kFailureExitCode;
  }
  if (instance.role() == quillmere::host::SingleInstance::Role::second) return 0;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif

  QApplication application(argc, argv);
  QApplication::setApplicationName("QuillmereVPN");
  QApplication::setApplicationVersion("1.2.48+54");

  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "[Host] Cannot load the application: %s\n",
                 library.errorString().toLocal8Bit().constData());
    return kFailureExitCode;
  }
  auto activate = reinterpret_cast<AppActivate>(library.resolve("quillmere_app_activate"));

#ifdef _WIN32
  (void)activate;
  if (auto setHook = reinterpret_cast<SetWindowHook>(library.resolve("quillmere_app_window_hook")))
    setHook(onAppWindow);
  application.installNativeEventFilter(&gTitleBar);
#else
  // Later starts are heard without ever waiting for one on this thread: what they send is read
  // as it arrives, and a start that is still sending is looked at again shortly.
  std::unique_ptr<QSocketNotifier> later;
  QTimer pending;
  pending.setInterval(20);
  const auto service = [&instance, &pending, activate] {
    if (instance.serviceActivations() && activate != nullptr) activate();
    if (!instance.activationsPending()) {
      pending.stop();
    } else if (!pending.isActive()) {
      pending.start();
    }
  };
  if (instance.listenDescriptor() >= 0) {
    later = std::make_unique<QSocketNotifier>(instance.listenDescriptor(), QSocketNotifier::Read);
    QObject::connect(later.get(), &QSocketNotifier::activated, service);
    QObject::connect(&pending, &QTimer::timeout, service);
  }
#endif

  const std::vector<const char*> pointers = pointersOf(args);
  return entry(static_cast<int>(pointers.size()), pointers.data());
}
