// The Kalto configuration file beside the program: section "Baza danych", keys "SQLPath"
// and "SQLDatabase". Read only, with the reading rules of Windows' INI functions (see
// ReadSettingsFile).
#pragma once

#include <string>

#include "client/IB.h"

namespace kalto {

struct KaltoSettings {
    std::string Path;      // "SQLPath": database directory or alias
    std::string Database;  // "SQLDatabase": database file name
};

// A settings file that exists but cannot be read, or one of its lines. The message names
// the file and the line and is meant for the operator.
class ESettingsError : public Exception {
public:
    ESettingsError(std::string file, int line, const std::string& reason);
    std::string File;
    int Line;  // from 1; 0 for the file as a whole
};

// The directory that holds the running executable, with a trailing separator (a slash, on
// Windows a backslash).
std::string ExecutableDir();

// The full name of the entry of `dir` whose name equals `name` ignoring letter case
// (an exact match wins); empty when there is none.
std::string FindFileIgnoringCase(const std::string& dir, const std::string& name);

// Reads the two keys from one settings file, whole and with lines of any length, as Windows
// reads an INI file: every line is trimmed; ";" starts a comment only at the start of a line;
// only "=" separates a key from its value; one pair of enclosing quotes is dropped; section
// and key names ignore letter case; the first occurrence of a key counts; a line without "="
// is ignored. Values come back as UTF-8: a value that is not UTF-8 is taken as WIN1250.
// A missing file, section or key leaves the value empty. Raises ESettingsError for a file
// that cannot be read, a line holding a zero byte (no text file), a section name without its
// "]", and a value of either key that is neither UTF-8 nor WIN1250 -- never a different value.
KaltoSettings ReadSettingsFile(const std::string& file);

// Reads "kalto.ini" (any letter case) from `dir`; nothing there leaves both values empty.
KaltoSettings ReadKaltoSettings(const std::string& dir);

}  // namespace kalto
