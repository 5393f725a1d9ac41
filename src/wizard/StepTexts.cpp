/*
 * Formats byte sizes for display with the user's decimal separator, and normalises status-bar
 * text. Status lines are blank-squeezed and trimmed, and lowercasing touches ASCII letters only.
 */
#include "StepTexts.h"

#ifdef _WIN32
#include "client/WindowsApi.h"
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace kalto {

#ifdef _WIN32
// The user's regional settings, as the original program's number formatting read them.
std::string LocaleDecimalSeparator() {
    wchar_t sep[8] = {};
    // n counts the terminating null, so n > 1 means a non-empty separator. A failed call (0) falls
    // back to ".".
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    return n > 1 ? Utf8FromWide(std::wstring_view(sep, static_cast<std::size_t>(n - 1))) : ".";
}
#else
std::string LocaleDecimalSeparator() {
    std::string sep = ".";
    // The empty name takes the numeric locale from the environment. radix is copied into sep
    // before freelocale, because the pointer belongs to loc.
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
        if (radix != nullptr && *radix != '\0') sep = radix;
        ::freelocale(loc);
    }
    return sep;
}
#endif

namespace {
// Hundredths rounded half away from zero, in integers: a size like 1152 bytes (1.125 kB
// exactly) shows as 1,13 kB, not the 1,12 that binary round-half-even printing gives.
std::string TwoDecimals(int64_t bytes, int64_t unit, const std::string& sep, const char* unit_text) {
    // Quotient and remainder are scaled apart, so bytes * 100 is never formed. Each partial
    // product stays below unit * 100.
    const int64_t hundredths = bytes / unit * 100 + (bytes % unit * 100 + unit / 2) / unit;
    const int64_t cents = hundredths % 100;
    // Cents below 10 get a leading zero: 5 shows as "05".
    return std::to_string(hundredths / 100) + sep + (cents < 10 ? "0" : "") + std::to_string(cents) +
           " " + unit_text;
}
}  // namespace

std::string FormatSize(int64_t bytes, const std::string& decimalSeparator) {
    // Zero and negative sizes all show this text.
    if (bytes <= 0) return "0 b";
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) return TwoDecimals(bytes, 1024, decimalSeparator, "kB");
    if (bytes < 1073741824) return TwoDecimals(bytes, 1048576, decimalSeparator, "MB");
    return TwoDecimals(bytes, 1073741824, decimalSeparator, "GB");
}

std::string FormatSize(int64_t bytes) { return FormatSize(bytes, LocaleDecimalSeparator()); }

std::string StatusLineText(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        out += line[i];
        // Each pair of blanks becomes one, so two blanks give one and three give two.
        if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ') ++i;
    }
    // With the ends trimmed, a line of only blanks yields an empty string.
    auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace kalto
