#pragma once

// Windows: the platform's own services; nothing to add but the line-settings
// record's size.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// DCBlength: the platform's size of its DCB, 28 bytes on 32 and 64-bit Windows alike.
inline constexpr DWORD kDcbSize = sizeof(DCB);
