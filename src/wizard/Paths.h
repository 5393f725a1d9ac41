// What a location is made of: server prefix, drive, directory and file name. Every step and
// text asks here, so that one rule set decides for all of them.
//
// Two rule sets exist. Windows rules know drives ("C:"), UNC shares ("\\serwer\udzial"), both
// "\" and "/" as separators, and a server prefix before a drive ("serwer:C:\DANE\"). Linux
// rules know only "/" as a separator: "\" and ":" are ordinary characters of a name there, so
// "/dane/KAL\TO.FDB" is the file "KAL\TO.FDB" in "/dane/". Which set a path follows depends on
// the platform the program runs on and on the path itself: on Windows every path follows
// Windows rules; elsewhere only a path that begins with a drive or a UNC share does (after a
// server prefix, if any), since no Linux location begins so. The rules are plain string rules
// and hold on any platform, so both sets are tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace kalto {

enum class PathRules { Linux, Windows };

// Whether the program is built for Windows.
#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

// The rule set `path` follows on a Windows host (`windowsHost`) or elsewhere.
PathRules RulesOf(std::string_view path, bool windowsHost = kWindowsHost);

struct TPathParts {
    std::string Server;     // "serwer" of "serwer:C:\DANE\BAZA.FDB" or "serwer:/dane/baza.fdb"
    std::string Drive;      // "C:" or "\\serwer\udzial" (Windows rules only)
    std::string Directory;  // after the server prefix: up to and including the last separator,
                            // or the drive alone ("C:" of "C:BAZA.FDB"); empty when none
    std::string FileName;   // the rest; Server + ":" + Directory + FileName is the path again
};

TPathParts SplitPath(std::string_view path, PathRules rules);
TPathParts SplitPath(std::string_view path);  // with the rules RulesOf gives

// The directory part of a file name as the server reports it (no server prefix): up to and
// including its last separator, or its drive; empty when there is none. DirectoryPart(p) +
// FileNamePart(p) is p.
std::string DirectoryPart(std::string_view path);
std::string FileNamePart(std::string_view path);

// How messages name the volume that holds `path`: its drive ("C:" with the letter in upper
// case, or "\\serwer\udzial"); a Linux path has none, and its directory stands for it.
std::string VolumeName(std::string_view path);

// The database location from the directory or alias P and the file name F (both trimmed by
// the caller): P followed by F when either is empty or P already ends with a separator (or
// is a drive alone); otherwise joined with a backslash when P follows Windows rules and holds
// one, with "/" in every other case.
std::string ComposeDatabasePath(std::string_view path, std::string_view file);

// The backup file of a database: the extension of its file name (from the last "." of the
// name) replaced by ".fbk", or ".fbk" appended when the name has none.
std::string BackupFileNameOf(std::string_view databaseFile);

// The connection string of `path` on `server`: server, ":", path; a server text that already
// ends with ":" takes the path directly. The path goes in as the client library reads names
// (ClientFileName).
std::string ConnectionString(std::string_view server, std::string_view path);

}  // namespace kalto
