#include "Paths.h"

#include "TextCodec.h"

namespace kalto {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:" at the start.
bool StartsWithDrive(std::string_view s) { return s.size() >= 2 && IsAsciiLetter(s[0]) && s[1] == ':'; }

// Where the path proper begins after a server prefix that the rules allow ("serwer:"), or 0.
// A one-letter name before the colon is a drive, never a server. Under Linux rules a prefix
// must be followed by an absolute path, so that "ba:za.fdb" stays one file name.
std::size_t ServerPrefixLength(std::string_view path, PathRules rules) {
    const std::size_t colon = path.find(':');
    if (colon == std::string_view::npos || colon < 2) return 0;
    const std::string_view name = path.substr(0, colon);
    if (rules == PathRules::Windows) {
        if (name.find('\\') != std::string_view::npos || name.front() == '/') return 0;
        return colon + 1;
    }
    if (name.find('/') != std::string_view::npos) return 0;
    return colon + 1 < path.size() && path[colon + 1] == '/' ? colon + 1 : 0;
}

// The drive of a path under Windows rules: "C:", or "\\serwer\udzial" of a UNC path.
std::string_view WindowsDrive(std::string_view path) {
    if (StartsWithDrive(path)) return path.substr(0, 2);
    if (path.size() < 2 || !IsWindowsSeparator(path[0]) || !IsWindowsSeparator(path[1])) return {};
    const std::size_t serverEnd = path.find_first_of("\\/", 2);
    if (serverEnd == std::string_view::npos) return path;
    const std::size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
    return shareEnd == std::string_view::npos ? path : path.substr(0, shareEnd);
}

}  // namespace

PathRules RulesOf(std::string_view path, bool windowsHost) {
    if (windowsHost) return PathRules::Windows;
    // On Linux only a drive or a UNC share at the start makes a path a Windows path.
    const std::string_view rest = path.substr(ServerPrefixLength(path, PathRules::Windows));
    const bool unc = rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\';
    return StartsWithDrive(rest) || unc ? PathRules::Windows : PathRules::Linux;
}

TPathParts SplitPath(std::string_view path, PathRules rules) {
    TPathParts parts;
    const std::size_t prefix = ServerPrefixLength(path, rules);
    if (prefix > 0) parts.Server = std::string(path.substr(0, prefix - 1));
    const std::string_view rest = path.substr(prefix);
    std::size_t directoryEnd = 0;  // length of the directory part of `rest`
    if (rules == PathRules::Windows) {
        const std::string_view drive = WindowsDrive(rest);
        parts.Drive = std::string(drive);
        const std::size_t last = rest.find_last_of("\\/");
        directoryEnd = last == std::string_view::npos ? 0 : last + 1;
        // The separators inside "\\serwer\udzial" belong to the drive.
        if (directoryEnd < drive.size()) directoryEnd = drive.size();
    } else {
        const std::size_t last = rest.rfind('/');
        directoryEnd = last == std::string_view::npos ? 0 : last + 1;
    }
    parts.Directory = std::string(rest.substr(0, directoryEnd));
    parts.FileName = std::string(rest.substr(directoryEnd));
    return parts;
}

TPathParts SplitPath(std::string_view path) { return SplitPath(path, RulesOf(path)); }

std::string DirectoryPart(std::string_view path) {
    return std::string(path.substr(0, path.size() - SplitPath(path).FileName.size()));
}

std::string FileNamePart(std::string_view path) { return SplitPath(path).FileName; }

std::string VolumeName(std::string_view path) {
    const TPathParts parts = SplitPath(path);
    if (parts.Drive.empty()) return DirectoryPart(path);
    std::string drive = parts.Drive;
    if (StartsWithDrive(drive) && drive[0] >= 'a') drive[0] = static_cast<char>(drive[0] - 'a' + 'A');
    return drive;
}

std::string ComposeDatabasePath(std::string_view path, std::string_view file) {
    std::string out(path);
    if (path.empty() || file.empty()) return out.append(file);
    char separator = '/';
    bool endsWithSeparator = path.back() == '/';
    if (RulesOf(path) == PathRules::Windows) {
        endsWithSeparator = IsWindowsSeparator(path.back());
        if (path.find('\\') != std::string_view::npos) separator = '\\';
    }
    if (!endsWithSeparator) out += separator;
    return out.append(file);
}

std::string BackupFileNameOf(std::string_view databaseFile) {
    const std::string name = FileNamePart(databaseFile);
    const std::size_t dot = name.rfind('.');
    std::string out(databaseFile);
    if (dot != std::string::npos) out.erase(out.size() - name.size() + dot);
    return out + ".fbk";
}

std::string ConnectionString(std::string_view server, std::string_view path) {
    std::string out(server);
    if (out.empty() || out.back() != ':') out += ':';
    return out.append(ClientFileName(path));
}

}  // namespace kalto
