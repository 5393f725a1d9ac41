/*
 * Converts text between the program's UTF-8 and the UTF-16 that Windows' wide functions take, and
 * fetches the system's text for an error code. ToWide is the shared helper behind both
 * MultiByteToWideChar callers: it first asks for the needed length, then converts into a buffer of
 * exactly that size. WidePath tries strict UTF-8 first and falls back to the ANSI code page.
 * Everything here compiles only on Windows builds.
 */
#include "WindowsApi.h"

#ifdef _WIN32

#include <climits>
#include <memory>

namespace kalto {

namespace {

// One MultiByteToWideChar conversion; false when `flags` makes it refuse the input.
bool ToWide(UINT codePage, DWORD flags, std::string_view in, std::wstring& out) {
    out.clear();
    // Empty input succeeds with an empty result; the API would answer 0 for it, and the length
    // check below would take 0 as failure.
    if (in.empty()) return true;
    // The API takes int lengths, so longer input is refused rather than cut short by the cast.
    if (in.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int n = ::MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()),
                                        nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(),
                                 n) == n;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
    std::wstring wide;
    ToWide(CP_UTF8, 0, utf8, wide);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::wstring WidePath(std::string_view name) {
    std::wstring wide;
    // With MB_ERR_INVALID_CHARS, any byte sequence that is not valid UTF-8 fails this pass, so
    // such a name is read in CP_ACP instead; pure ASCII converts the same either way.
    if (ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, name, wide)) return wide;
    ToWide(CP_ACP, 0, name, wide);
    return wide;
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* raw = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    // The buffer that FormatMessageW allocated is released through LocalFree on every path,
    // including when nothing was allocated.
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> buffer(raw, &::LocalFree);
    std::wstring text = n > 0 && buffer ? std::wstring(buffer.get(), n) : std::wstring();
    // Trailing CR, LF and blanks are stripped, so "Access is denied.\r\n" becomes "Access is
    // denied.".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return Utf8FromWide(text);
}

}  // namespace kalto

#endif
