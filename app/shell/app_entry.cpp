/*
 * Forwards the host's plain C calls to the shell, adding the desktop overrides to the main entry.
 */
#include "shell/app_entry.h"

#include <string>
#include <vector>

#include "shell/qt/desktop_app.h"

QM_APP_API int quillmere_app_main(int argc, const char* const* argv) {
  // Copies exactly argc entries, so no terminating null is needed.
  std::vector<std::string> args(argv, argv + argc);
  return quillmere::shell::runDesktopApp(args, quillmere::shell::desktopOverrides());
}

QM_APP_API void quillmere_app_activate(void) {
  quillmere::shell::activateRunningWindow();
}

QM_APP_API void quillmere_app_window_hook(void (*hook)(void* nativeWindow)) {
  quillmere::shell::setNativeWindowHook(hook);
}
