#include "SettingsLocation.h"

#include <cstdlib>
#include <filesystem>

#include "Settings.h"
#include "TextCodec.h"

namespace kalto {

namespace {

constexpr const char* kSettingsName = "kalto.ini";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// "/usr/bin/" and "/usr/bin" are one place; the log shows it one way.
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

SettingsEnvironment ProcessSettingsEnvironment() {
    SettingsEnvironment env;
    env.ConfigHome = Env("XDG_CONFIG_HOME");
    env.Home = Env("HOME");
    return env;
}

std::vector<std::string> KaltoSettingsDirs(const std::string& programDir,
                                           const SettingsEnvironment& env) {
    namespace fs = std::filesystem;
    std::vector<std::string> dirs{WithoutTrailingSlash(programDir)};
    // A relative XDG_CONFIG_HOME is invalid and must be ignored, so the file does not depend
    // on the directory the program was started in.
    std::string configHome = env.ConfigHome;
    if (!fs::path(configHome).is_absolute()) {
        configHome = env.Home.empty() ? std::string() : (fs::path(env.Home) / ".config").string();
    }
    if (!configHome.empty()) dirs.push_back((fs::path(configHome) / "kalto").string());
    dirs.push_back((fs::path(env.SystemRoot) / "etc" / "kalto").string());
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
