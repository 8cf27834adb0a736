#pragma once

// Linux implementation of the few Win32 services the program uses. Only the
// fields and flags the program touches exist; values match the Win32 ones so
// the device code reads the same on both systems.
#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using HANDLE = void*;
using HMODULE = void*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using FARPROC = void (*)();
using ULONG_PTR = std::uintptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// NOLINTNEXTLINE(performance-no-int-to-ptr): the Win32 value is all bits set
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

struct OVERLAPPED;  // never used: all I/O is synchronous
struct SECURITY_ATTRIBUTES;

// Line settings. The program only reads DCBlength and writes BaudRate; the rest of
// the driver's settings travel untouched inside the layer.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
};
// DCBlength: the size of the platform's full record, 28 bytes on 32 and 64-bit Windows.
inline constexpr DWORD kDcbSize = 28;

// Milliseconds; the Win32 rules for reads (interval armed after the first byte,
// total = multiplier * n + constant, 0 = not used; interval MAXDWORD with both
// totals 0 returns at once with what is there; all three 0 waits for every byte)
// and writes (multiplier * n + constant). A write here is never unbounded: with
// both write values 0, or before SetCommTimeouts, kDefaultWriteTimeout* apply.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

inline constexpr DWORD kDefaultWriteTimeoutMultiplier = 10;  // ms per byte
inline constexpr DWORD kDefaultWriteTimeoutConstant = 1000;  // ms

// Opens an existing file or tty, always non-blocking underneath. Share mode 0
// holds the port exclusively (flock LOCK_EX and TIOCEXCL); any other share mode
// takes a shared flock, so it fails without blocking while someone holds the
// port exclusively. A tty is put into raw mode. Fails with
// ERROR_SHARING_VIOLATION when the port is held.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reads until bytesToRead bytes are in or a read time-out expires; on expiry it
// succeeds with fewer bytes (possibly none). Fails only on an I/O error, such as
// the device gone, with *bytesRead holding what arrived before.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped);
// Writes all bytes within the write deadline or fails (ERROR_TIMEOUT on expiry);
// a success is never short.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE object);
// The line settings travel through the kernel's termios2, so any BaudRate (even
// 0xFFFFFFFF) reaches the driver unchanged. GetCommState keeps the settings it
// read with the handle; SetCommState writes them back with only the rate changed.
BOOL GetCommState(HANDLE file, DCB* dcb);
BOOL SetCommState(HANDLE file, DCB* dcb);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);

// "Setupapi.dll" (any case) names the project's own device-setup module, found
// through the executable's run path; other names go to dlopen as they are.
HMODULE LoadLibraryA(LPCSTR libFileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

void Sleep(DWORD milliseconds);
DWORD GetLastError();
void SetLastError(DWORD error);
