#include "SettingsLocation.h"

#include <cstdlib>
#include <filesystem>

#include "Settings.h"
#include "TextCodec.h"

namespace kalto {

namespace {

constexpr const char* kSettingsName = "kalto.ini";

#ifdef _WIN32
std::string Env(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? std::string() : TextFromPath(value);
}

// "C:\Kalto\" and "C:\Kalto" are one place; a drive's root keeps its backslash.
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') && dir[dir.size() - 2] != ':')
        dir.pop_back();
    return dir;
}
#else
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// "/usr/bin/" and "/usr/bin" are one place; the log shows it one way.
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
#endif

}  // namespace

std::string XdgUserDirectory(const std::string& xdgValue, const std::string& home,
                             const std::string& belowHome) {
    namespace fs = std::filesystem;
    // A relative value is invalid and must be ignored, so the place does not depend on the
    // directory the program was started in.
    if (fs::path(xdgValue).is_absolute()) return xdgValue;
    return home.empty() ? std::string() : (fs::path(home) / belowHome).string();
}

SettingsEnvironment ProcessSettingsEnvironment() {
    SettingsEnvironment env;
#ifdef _WIN32
    env.AppData = Env(L"APPDATA");
    env.ProgramData = Env(L"PROGRAMDATA");
#else
    env.ConfigHome = Env("XDG_CONFIG_HOME");
    env.Home = Env("HOME");
#endif
    return env;
}

std::vector<std::string> KaltoSettingsDirs(const std::string& programDir,
                                           const SettingsEnvironment& env) {
    namespace fs = std::filesystem;
    std::vector<std::string> dirs{WithoutTrailingSlash(programDir)};
#ifdef _WIN32
    // A relative value would make the place depend on the directory the program started in.
    for (const std::string& base : {env.AppData, env.ProgramData}) {
        const fs::path path = PathFromText(base);
        if (path.is_absolute()) dirs.push_back(TextFromPath(path / "kalto"));
    }
#else
    const std::string configHome = XdgUserDirectory(env.ConfigHome, env.Home, ".config");
    if (!configHome.empty()) dirs.push_back((fs::path(configHome) / "kalto").string());
    dirs.push_back((fs::path(env.SystemRoot) / "etc" / "kalto").string());
#endif
    return dirs;
}

SettingsLocation LocateKaltoSettings(const std::vector<std::string>& dirs) {
    SettingsLocation where;
    for (const std::string& dir : dirs) {
        where.Searched.push_back(dir);
        std::string file = FindFileIgnoringCase(dir, kSettingsName);
        if (!file.empty()) {
            where.Dir = dir;
            where.File = std::move(file);
            break;
        }
    }
    return where;
}

std::string SettingsLogText(const SettingsLocation& location) {
    if (!location.File.empty()) return "Plik ustawień: \"" + DisplayText(location.File) + "\"";
    std::string text = "Nie znaleziono pliku ustawień ";
    text += kSettingsName;
    text += "; szukano w:";
    const char* separator = " ";
    for (const std::string& dir : location.Searched) {
        text.append(separator).append("\"").append(DisplayText(dir)).append("\"");
        separator = ", ";
    }
    return text;
}

}  // namespace kalto
