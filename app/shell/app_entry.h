// The app library's exported entry points. The host has created the Qt application; the entry
// runs its loop and returns the process exit code. The arguments are the UTF-8 texts that follow
// the program path.
#pragma once

#if defined(_WIN32)
#define QM_APP_API extern "C" __declspec(dllexport)
#else
#define QM_APP_API extern "C" __attribute__((visibility("default")))
#endif

QM_APP_API int quillmere_app_main(int argc, const char* const* argv);

// Shows, restores and focuses the window of the running program (a second start asked for it).
QM_APP_API void quillmere_app_activate(void);

// Registers the host's callback for the top-level window's native handle.
QM_APP_API void quillmere_app_window_hook(void (*hook)(void* nativeWindow));
