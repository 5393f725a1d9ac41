// The Windows API as the program takes it: <windows.h> without its rarely used parts, and
// text at its edge (the program keeps UTF-8, the wide functions take UTF-16). Only Windows
// builds have it.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace kalto {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

// A file name for the wide file functions. Names the program composed are UTF-8; names the
// local Firebird server reported are in the ANSI code page it uses for files, so bytes that
// are not UTF-8 are read in that code page.
std::wstring WidePath(std::string_view name);

// The system's text for an error code of GetLastError, without the final line break; empty
// when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace kalto

#endif
