#pragma once

#include "platform/win32.h"

// Private-profile (INI) services with the observable behaviour of the Win32 ones:
// sections and keys compare case-insensitively, every other line of the file is
// kept as it stands, the file and the section are created when missing.

// Copies the value of key in section of fileName into returned (size bytes,
// always zero-terminated when size > 0), without surrounding blanks and without
// one pair of matching quotes (' or ") around it; when the
// file, section or key is missing, or the file can't be read, copies
// defaultValue (null counts as empty). Returns the number of characters copied,
// terminator excluded; a value that doesn't fit is cut to size - 1.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, char* returned, DWORD size,
                               LPCSTR fileName);

// Sets key in section of fileName to value; a null value removes the key, a null
// key removes the whole section. A file this user may not write (or that nobody
// may write, see IsFileWritable) is left as it is. The file is replaced
// atomically (a temporary file in the same folder, then a rename) and keeps its
// permission bits, so a failure leaves the old file whole; in a folder that takes
// no new file, a file that may be written is written in place. Returns FALSE on
// any failure.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
