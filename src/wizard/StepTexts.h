// Small text helpers shared by the upgrade steps.
#pragma once

#include <cstdint>
#include <string>

#include "Paths.h"  // BackupFileNameOf, which callers used to find here

namespace kalto {

// The decimal separator of the user's locale (LC_ALL / LC_NUMERIC / LANG), "." when the
// locale is unknown.
std::string LocaleDecimalSeparator();

// A byte count as the steps show it: "0 b", "512 B", "7,81 MB", "1,50 GB" (two decimals
// with the given separator).
std::string FormatSize(int64_t bytes, const std::string& decimalSeparator);
std::string FormatSize(int64_t bytes);

// One left-to-right pass that turns every pair of blanks into one blank, then the blanks
// at both ends removed, as the status bar shows a service output line.
std::string StatusLineText(const std::string& line);

// ASCII lower case; other bytes stay.
std::string LowerAscii(std::string s);

}  // namespace kalto
