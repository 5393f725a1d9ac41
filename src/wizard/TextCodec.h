// Text at the wizard's edge: bytes from the server are WIN1250, everything a person sees
// is UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalto {

// Decodes WIN1250 bytes into UTF-8.
std::string Win1250ToUtf8(std::string_view bytes);
// Encodes UTF-8 into WIN1250; characters WIN1250 lacks become '?'.
std::string Utf8ToWin1250(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Text for display from bytes of unknown origin (server messages, file names): kept when it
// already is valid UTF-8 (plain ASCII, or a Linux file name), otherwise decoded from WIN1250.
std::string DisplayText(std::string_view bytes);

// The first `count` characters (not bytes) of UTF-8 text; never cuts inside a character.
std::string CutChars(std::string_view utf8, std::size_t count);

// A file name as std::filesystem takes it, from the program's text, and back. On Windows the
// narrow-string forms of std::filesystem read the ANSI code page, so UTF-8 is converted here
// (bytes that are not UTF-8 are taken in that code page, as the local server reports names);
// on Linux the bytes pass unchanged.
std::filesystem::path PathFromText(std::string_view name);
std::string TextFromPath(const std::filesystem::path& path);

// A file name as the client library takes it. On Windows the library reads names in the
// ANSI code page, where the local server also reports them: UTF-8 text (what the operator
// typed, kalto.ini) is converted when every character has a place there; a name already in
// that code page, or one it cannot hold, stays as it is. Elsewhere unchanged.
std::string ClientFileName(std::string_view name);

// Removes leading and trailing characters of code 32 and below.
std::string Trim(std::string_view text);

// The text with every CR LF (messages break their lines so) made a single LF, as a terminal
// and a Linux text file want it.
std::string WithLineFeeds(std::string_view text);

}  // namespace kalto
