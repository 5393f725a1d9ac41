// The Kalto configuration file beside the program: section "Baza danych", keys "SQLPath"
// and "SQLDatabase". Read only; names of section and keys ignore letter case, as Windows
// reads INI files.
#pragma once

#include <string>

namespace kalto {

struct KaltoSettings {
    std::string Path;      // "SQLPath": database directory or alias
    std::string Database;  // "SQLDatabase": database file name
};

// The directory that holds the running executable, with a trailing '/'.
std::string ExecutableDir();

// The full name of the entry of `dir` whose name equals `name` ignoring letter case
// (an exact match wins); empty when there is none.
std::string FindFileIgnoringCase(const std::string& dir, const std::string& name);

// Reads "kalto.ini" (any letter case) from `dir`. A missing file, section or key leaves
// the value empty. Values come back as UTF-8 (a WIN1250 file is decoded).
KaltoSettings ReadKaltoSettings(const std::string& dir);

}  // namespace kalto
