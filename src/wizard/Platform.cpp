#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>

namespace kalto {

bool TPlatform::FileExists(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool TPlatform::RenameFile(const std::string& from, const std::string& to) const {
    if (from.empty() || to.empty()) return false;
    // A plain rename() would silently replace an existing target: the database could be
    // overwritten by an older file.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: check first, then rename.
    if (FileExists(to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

int64_t TPlatform::FreeBytes(const std::string& directory) const {
    struct statvfs fs {};
    std::string dir = directory.empty() ? std::string(".") : directory;
    if (::statvfs(dir.c_str(), &fs) != 0) return -1;
    unsigned long long bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (bytes > static_cast<unsigned long long>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(bytes);
}

const TPlatform& SystemPlatform() {
    static const TPlatform platform;
    return platform;
}

namespace {
// Where the directory part of a path ends: its last slash or backslash, or else the colon of
// a drive ("C:BAZA.FDB"). Any other colon belongs to the name: on Linux "ba:za.fdb" is one
// file, and cutting it there would measure the free space of a directory that does not exist.
std::size_t LastSeparator(const std::string& path) {
    auto pos = path.find_last_of("/\\");
    if (pos != std::string::npos) return pos;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 1 : std::string::npos;
}
}  // namespace

std::string DirectoryPart(const std::string& path) {
    auto pos = LastSeparator(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNamePart(const std::string& path) {
    auto pos = LastSeparator(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace kalto
