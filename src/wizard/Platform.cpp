#include "Platform.h"

// The POSIX side of TPlatform; PlatformWindows.cpp holds the Windows side.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kalto {

namespace {

// The directory that holds `path` as the file system names it.
std::string ParentDirectory(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the directory entry of `path` to disk; a failure is not reported (the rename
// itself has happened and the caller must go on with it).
void SyncDirectoryOf(const std::string& path) {
    const std::string dir = ParentDirectory(path);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Owner, group and permission bits of `model` onto the open file or the named file.
bool ApplyOwnerAndMode(int fd, const std::string& path, const struct stat& model) {
    const bool owner = fd >= 0 ? ::fchown(fd, model.st_uid, model.st_gid) == 0
                               : ::chown(path.c_str(), model.st_uid, model.st_gid) == 0;
    // Not being allowed to give a file away is fine when it already has that owner.
    struct stat now {};
    const bool sameOwner = (fd >= 0 ? ::fstat(fd, &now) : ::stat(path.c_str(), &now)) == 0 &&
                           now.st_uid == model.st_uid && now.st_gid == model.st_gid;
    const mode_t bits = model.st_mode & 07777;
    const bool mode = fd >= 0 ? ::fchmod(fd, bits) == 0 : ::chmod(path.c_str(), bits) == 0;
    return (owner || sameOwner) && mode;
}

}  // namespace

bool TPlatform::FileExists(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool TPlatform::RenameFile(const std::string& from, const std::string& to) const {
    if (from.empty() || to.empty()) return false;
    // A plain rename() would silently replace an existing target: the database could be
    // overwritten by an older file.
    bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // The file system cannot rename without replacing: check first, then rename.
        if (FileExists(to)) return false;
        renamed = std::rename(from.c_str(), to.c_str()) == 0;
        if (!renamed) return false;
    }
    const int saved = errno;
    SyncDirectoryOf(to);
    if (ParentDirectory(from) != ParentDirectory(to)) SyncDirectoryOf(from);
    errno = saved;
    return true;
}

bool TPlatform::CreateFileLike(const std::string& path, const std::string& model) const {
    struct stat m {};
    if (path.empty() || ::stat(model.c_str(), &m) != 0) return false;
    // O_EXCL: a file that appeared under this name is never taken over or truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool applied = ApplyOwnerAndMode(fd, path, m);
    const int saved = errno;
    ::close(fd);
    if (!applied) {
        ::unlink(path.c_str());
        errno = saved;
        return false;
    }
    SyncDirectoryOf(path);
    return true;
}

bool TPlatform::CreatePrivateFile(const std::string& path) const {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    SyncDirectoryOf(path);
    return true;
}

bool TPlatform::TakeOwnerAndMode(const std::string& path, const std::string& model) const {
    struct stat m {};
    if (path.empty() || ::stat(model.c_str(), &m) != 0) return false;
    return ApplyOwnerAndMode(-1, path, m);
}

bool TPlatform::RemoveFile(const std::string& path) const {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) return false;
    SyncDirectoryOf(path);
    return true;
}

int64_t TPlatform::FreeBytes(const std::string& directory) const {
    struct statvfs fs {};
    std::string dir = directory.empty() ? std::string(".") : directory;
    if (::statvfs(dir.c_str(), &fs) != 0) return -1;
    unsigned long long bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (bytes > static_cast<unsigned long long>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(bytes);
}

}  // namespace kalto

#endif  // _WIN32

namespace kalto {

const TPlatform& SystemPlatform() {
    static const TPlatform platform;
    return platform;
}

}  // namespace kalto
