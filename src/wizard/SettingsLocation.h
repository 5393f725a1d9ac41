// Where kalto.ini is looked for, in this order: beside the program (where the business
// application's own installation keeps it), the user's configuration directory
// ($XDG_CONFIG_HOME/kalto, by default ~/.config/kalto; on Windows %APPDATA%\kalto), the
// system's (/etc/kalto; on Windows %PROGRAMDATA%\kalto). The first directory that holds the
// file wins; in each the name's letter case does not matter, as the file often comes from a
// Windows installation as Kalto.ini.
#pragma once

#include <string>
#include <vector>

namespace kalto {

struct SettingsLocation {
    std::string Dir;                    // the directory that holds the file used; empty: none
    std::string File;                   // the file used; empty when none was found
    std::vector<std::string> Searched;  // the directories looked in, in order
};

// What decides the places besides the program's own directory.
struct SettingsEnvironment {
    std::string ConfigHome;  // $XDG_CONFIG_HOME; ignored unless absolute
    std::string Home;        // $HOME, for ~/.config when ConfigHome does not count
    std::string SystemRoot = "/";
    // On Windows these two take the places of the three above; each is ignored unless absolute.
    std::string AppData;      // %APPDATA%, the user's
    std::string ProgramData;  // %PROGRAMDATA%, the machine's
};

// One of the user's XDG base directories: `xdgValue` (say $XDG_CONFIG_HOME) when it is an
// absolute path, otherwise `belowHome` (say ".config") in `home`; empty when neither names one.
std::string XdgUserDirectory(const std::string& xdgValue, const std::string& home,
                             const std::string& belowHome);

// XDG_CONFIG_HOME and HOME of this process (APPDATA and PROGRAMDATA on Windows).
SettingsEnvironment ProcessSettingsEnvironment();

// The directories to look in, in order; the user's directory is left out when neither
// ConfigHome nor Home names one.
std::vector<std::string> KaltoSettingsDirs(const std::string& programDir,
                                           const SettingsEnvironment& env = ProcessSettingsEnvironment());

// The first of `dirs` that holds kalto.ini.
SettingsLocation LocateKaltoSettings(const std::vector<std::string>& dirs);

// The log line that names the file used, or, when there was none, where it was looked for.
std::string SettingsLogText(const SettingsLocation& location);

}  // namespace kalto
