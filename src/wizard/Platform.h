// The few operating-system services the upgrade steps need: files, free space and clocks.
#pragma once

#include <cstdint>
#include <string>

namespace kalto {

// A local date and time with milliseconds.
struct TLocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The steps reach the operating system only through this interface, so that tests can
// put a small disk or a failing rename under a real run.
class TPlatform {
public:
    virtual ~TPlatform() = default;

    // True when anything (file, directory, link) stands under the name.
    virtual bool FileExists(const std::string& path) const;
    // Renames within the file system; fails when the target name already exists, so an
    // existing file is never overwritten. On failure returns false and leaves errno set.
    virtual bool RenameFile(const std::string& from, const std::string& to) const;
    // Free bytes available to this user on the file system that holds the directory;
    // -1 when the system cannot tell.
    virtual int64_t FreeBytes(const std::string& directory) const;

    virtual TLocalTime Now() const;
    // Milliseconds since an arbitrary start, wrapping like a 32-bit tick counter.
    virtual uint32_t TickCount() const;
    virtual void SleepMs(unsigned milliseconds) const;
};

// The real operating system.
const TPlatform& SystemPlatform();

// The directory part of a path: everything up to and including the last separator
// ("/" or "\\") or drive colon; empty when there is none.
std::string DirectoryPart(const std::string& path);
// What follows the directory part.
std::string FileNamePart(const std::string& path);

}  // namespace kalto
