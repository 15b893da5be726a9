#pragma once

// The Win32 API as the platform's Windows side includes it: lean, without the min/max macros,
// and without the macros that share names with the program's own functions.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef DeleteFile
#undef Yield
