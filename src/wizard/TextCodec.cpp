/*
 * Converts text between WIN1250 and UTF-8 through the Windows API on _WIN32 and through iconv
 * elsewhere, and hands plain ASCII back unchanged. Neither direction stops at bad input: what
 * cannot be converted is replaced and conversion goes on, and a converter that cannot run throws.
 * IsValidUtf8 supports both the Windows per-character encoder and DisplayText, which keeps valid
 * UTF-8 and decodes anything else as WIN1250. The other helpers cut UTF-8 by characters, turn
 * names into paths or the client library's code page, trim control bytes and turn CR LF into LF.
 */
#include "TextCodec.h"

#ifdef _WIN32
#include "client/WindowsApi.h"
#else
#include <iconv.h>

#include <cerrno>
#endif

#include <cstdint>
#include <stdexcept>

namespace kalto {

namespace {

// Plain ASCII reads the same in both code pages.
bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

#ifdef _WIN32
constexpr UINT kWin1250 = 1250;

// The length of the UTF-8 sequence at `i` when it is one well-formed character, else 0.
std::size_t Utf8CharLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three, 11110xxx four; a
    // continuation byte or 0xF8 and above gives 0. For 0xC5, 0xC5 & 0xE0 is 0xC0, so the length is
    // 2.
    const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                            : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    // Validating only this slice rejects overlong forms, surrogates and bad continuation bytes, so
    // one fault costs one character and not the rest of the text.
    return IsValidUtf8(text.substr(i, len)) ? len : 0;
}

std::string Win1250ToUtf8Windows(std::string_view bytes) {
    std::wstring wide(bytes.size(), L'\0');
    // Each WIN1250 byte must give exactly one UTF-16 unit, so any count other than bytes.size()
    // throws. That one-to-one fill is also what lets the loop below pair bytes[i] with wide[i].
    if (!bytes.empty() &&
        ::MultiByteToWideChar(kWin1250, 0, bytes.data(), static_cast<int>(bytes.size()),
                              wide.data(), static_cast<int>(wide.size())) !=
            static_cast<int>(bytes.size())) {
        throw std::runtime_error("Windows cannot decode WIN1250");
    }
    // Windows passes the five bytes WIN1250 leaves undefined through as C1 controls; they
    // are no text and show as the replacement character.
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80 && wide[i] >= 0x80 && wide[i] <= 0x9F)
            wide[i] = 0xFFFD;
    }
    return Utf8FromWide(wide);
}

std::string Utf8ToWin1250Windows(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t len = Utf8CharLength(utf8, i);
        if (len == 0) {
            // A malformed sequence: one '?' for its lead byte and the continuation bytes after it.
            out += '?';
            // Example: 0xC5 followed by 'a' has lead length 2 but fails validation, so one '?' is
            // written and 'a' is read next as itself.
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        // One character at a time, so that any character WIN1250 lacks is one '?'.
        const std::wstring wide = WideFromUtf8(utf8.substr(i, len));
        char byte = '?';
        BOOL lacking = FALSE;
        // WC_NO_BEST_FIT_CHARS stops look-alike substitutes, and any result other than one byte,
        // or a reported default character, leaves '?'.
        if (::WideCharToMultiByte(kWin1250, WC_NO_BEST_FIT_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), &byte, 1, nullptr, &lacking) != 1 ||
            lacking) {
            byte = '?';
        }
        out += byte;
        i += len;
    }
    return out;
}
#else

// One conversion with iconv; a byte the source code page does not define becomes `bad`.
std::string Convert(const char* to, const char* from, std::string_view in, const char* bad,
                    bool skipWholeUtf8Char) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        // iconv moves src and dst and lowers both counts even when it stops early, so the
        // converted part is appended before the error is looked at; E2BIG only means buf is full.
        size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: replace the offending input and go on.
        out += bad;
        size_t skip = 1;
        // For UTF-8 input the lead byte and its continuation bytes are skipped together, so a
        // four-byte character WIN1250 lacks yields one '?', not four.
        if (skipWholeUtf8Char) {
            while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
        }
        src += skip;
        srcLeft -= skip;
    }
    ::iconv_close(cd);
    return out;
}
#endif

}  // namespace

std::string Win1250ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
#ifdef _WIN32
    return Win1250ToUtf8Windows(bytes);
#else
    return Convert("UTF-8", "WINDOWS-1250", bytes, "\xEF\xBF\xBD", false);
#endif
}

std::string Utf8ToWin1250(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
#ifdef _WIN32
    return Utf8ToWin1250Windows(utf8);
#else
    return Convert("WINDOWS-1250", "UTF-8", utf8, "?", true);
#endif
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Example: C3 A9 starts with cp 0x03, then (0x03 << 6) | 0x29 gives 0xE9, which is
            // valid; C0 80 gives cp 0, below 0x80, so it is rejected as overlong.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string DisplayText(std::string_view bytes) {
    // Valid UTF-8 wins, so WIN1250 bytes that happen to form valid UTF-8 are kept as they are.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Win1250ToUtf8(bytes);
}

std::string CutChars(std::string_view utf8, std::size_t count) {
    size_t i = 0;
    size_t chars = 0;
    while (i < utf8.size()) {
        // Each pass takes one lead byte and its continuation bytes. A count of 0 gives an empty
        // string, and a count past the end gives the whole text.
        if (chars == count) break;
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(utf8.substr(0, i));
}

std::filesystem::path PathFromText(std::string_view name) {
#ifdef _WIN32
    return std::filesystem::path(WidePath(name));
#else
    return std::filesystem::path(std::string(name));
#endif
}

std::string TextFromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return Utf8FromWide(path.native());
#else
    return path.native();
#endif
}

std::string ClientFileName(std::string_view name) {
#ifdef _WIN32
    if (IsAscii(name) || !IsValidUtf8(name)) return std::string(name);
    const std::wstring wide = WideFromUtf8(name);
    BOOL lacking = FALSE;
    // This first call has no buffer, so it only measures the output and reports whether a default
    // character was needed; the second call fills the buffer.
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                        static_cast<int>(wide.size()), nullptr, 0, nullptr, &lacking);
    if (n <= 0 || lacking) return std::string(name);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, nullptr);
    return out;
#else
    return std::string(name);
#endif
}

std::string Trim(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::string WithLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: a, CR, CR, LF, b becomes a, CR, LF, b, and
        // the first CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace kalto
