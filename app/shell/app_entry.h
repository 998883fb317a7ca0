// The app library's one exported entry point, called by the host with the UTF-8 arguments that
// follow the program path. The host has created the Qt application; the entry runs its loop and
// returns the process exit code.
#pragma once

#if defined(_WIN32)
#define QM_APP_API extern "C" __declspec(dllexport)
#else
#define QM_APP_API extern "C" __attribute__((visibility("default")))
#endif

QM_APP_API int quillmere_app_main(int argc, const char* const* argv);
