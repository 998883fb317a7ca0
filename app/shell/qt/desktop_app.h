// The window program's run: the start-up switches, the sign-in recovery check, the main window on
// the primary display's work area, then the App at the root of the state container.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "shell/composition_root.h"

namespace quillmere::shell {

// The product's overrides plus the window program's own (the Qt platform appearance, and the start
// gate that holds the HTTPS transport until the first frame). `transport` makes the HTTPS
// transport; by default Qt's with the system's trust store.
std::vector<providers::Override> desktopOverrides(HttpTransportFactory transport = {});

// Called once the App has started (after the window's first frame), for programs that drive a run
// of their own: a demo, a benchmark. The product passes none.
using DesktopStarted = std::function<void(providers::ProviderContainer&)>;

// Runs the window program with `overrides` (normally desktopOverrides(), to which a demo appends
// its own) and gives the process exit code. Needs the QApplication the host has created.
int runDesktopApp(const std::vector<std::string>& args, std::vector<providers::Override> overrides,
                  DesktopStarted started = {});

// Called with the top-level window's native handle once it exists, before it is shown (the
// Windows host marks it as the first copy's window and applies the title bar preference).
void setNativeWindowHook(void (*hook)(void* nativeWindow));

// Shows, restores and focuses the running program's window; nothing when none runs. The host calls
// it when a second copy asks the first to come forward.
void activateRunningWindow();

}  // namespace quillmere::shell
