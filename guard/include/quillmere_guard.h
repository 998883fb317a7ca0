// The protection library's exported C interface.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#if defined(QM_GUARD_BUILDING)
#define QM_GUARD_API __declspec(dllexport)
#else
#define QM_GUARD_API __declspec(dllimport)
#endif
#else
#define QM_GUARD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
