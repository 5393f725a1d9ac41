#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace kalto {

bool TPlatform::FileExists(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool TPlatform::RenameFile(const std::string& from, const std::string& to) const {
    if (from.empty() || to.empty()) {
        errno = ENOENT;
        return false;
    }
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
#endif
    // File systems without the no-replace rename: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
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

TLocalTime TPlatform::Now() const {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm tm {};
    ::localtime_r(&secs, &tm);
    TLocalTime t;
    t.Year = tm.tm_year + 1900;
    t.Month = tm.tm_mon + 1;
    t.Day = tm.tm_mday;
    t.Hour = tm.tm_hour;
    t.Minute = tm.tm_min;
    t.Second = tm.tm_sec;
    t.Millisecond =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

uint32_t TPlatform::TickCount() const {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

void TPlatform::SleepMs(unsigned milliseconds) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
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
