// Text at the wizard's edge: bytes from the server are WIN1250, everything a person sees
// is UTF-8.
#pragma once

#include <cstddef>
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

// Removes leading and trailing characters of code 32 and below.
std::string Trim(std::string_view text);

// The text with every CR LF (messages break their lines so) made a single LF, as a terminal
// and a Linux text file want it.
std::string WithLineFeeds(std::string_view text);

}  // namespace kalto
