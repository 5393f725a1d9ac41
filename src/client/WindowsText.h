// Text at the edge of the Windows API: the program keeps UTF-8, Windows' wide functions take
// UTF-16. Only Windows builds have these.
#pragma once

#ifdef _WIN32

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
