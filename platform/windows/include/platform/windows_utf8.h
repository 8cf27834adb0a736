#pragma once

// Windows alone: the encoding of paths, of the system's texts and of what goes to
// a console. Paths and texts are in the ANSI code page, as the window keeps them
// with its settings file. A program that calls UseUtf8Paths() first, before any
// other service and any thread, has them in UTF-8 instead, and its files are
// opened through the system's wide services, so that any name works on any code
// page (the command line, whose arguments come as UTF-16).

#include <cstdio>
#include <string>

namespace mardiko {

void UseUtf8Paths();
bool Utf8Paths();

// An argument of wmain in that UTF-8; a name's unpaired surrogates, which Windows
// allows, are kept (as WTF-8) so that the name still opens.
std::string Utf8Argument(const wchar_t* argument);

// fopen(path, "rb") in the program's path encoding; nullptr on failure.
std::FILE* OpenFileForReading(const std::string& path);

// Whether path names an existing folder.
bool IsFolder(const std::string& path);

// Standard output and standard error on a console show the program's UTF-8 as
// the characters it means (written as UTF-16), whatever the console's code page,
// which stays as it was; through a pipe or into a file the bytes go as they are.
// Call it once, at start, before any thread and any output.
void UseUtf8Console();

}  // namespace mardiko
