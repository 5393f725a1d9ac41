#include "Platform.h"

#include <sys/statvfs.h>

#include "FileOps.h"

namespace kalto {

bool TPlatform::FileExists(const std::string& path) const { return kalto::FileExists(path); }

bool TPlatform::RenameFile(const std::string& from, const std::string& to) const {
    return kalto::RenameFile(from, to);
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

std::string DirectoryPart(const std::string& path) {
    auto pos = path.find_last_of("/\\:");
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNamePart(const std::string& path) {
    auto pos = path.find_last_of("/\\:");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace kalto
