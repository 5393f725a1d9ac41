// The few operating-system services the upgrade steps need: files, free space and clocks.
#pragma once

#include <cstdint>
#include <string>

#include "Paths.h"  // DirectoryPart and FileNamePart, which callers used to find here

namespace kalto {

// The steps and the driver reach the file system only through this interface, so that
// tests can put a small disk or a failing rename under a real run. Time comes from the
// driver's IClock.
class TPlatform {
public:
    virtual ~TPlatform() = default;

    // True when anything (file, directory, link) stands under the name.
    virtual bool FileExists(const std::string& path) const;
    // Renames within the file system; fails when the target name already exists, so an
    // existing file is never overwritten. On failure returns false and leaves errno set.
    // A rename that succeeded is made durable (the directory is synced), so that after a
    // power loss the names on disk are the ones the log last reported.
    virtual bool RenameFile(const std::string& from, const std::string& to) const;
    // Creates `path` as a new empty file with the owner, group and permission bits of
    // `model`; fails (false, errno set) when anything stands under that name already.
    virtual bool CreateFileLike(const std::string& path, const std::string& model) const;
    // Creates `path` as a new empty file that only this user may read and write; fails
    // (false, errno set) when anything stands under that name already.
    virtual bool CreatePrivateFile(const std::string& path) const;
    // Gives an existing file the owner, group and permission bits of `model`.
    virtual bool TakeOwnerAndMode(const std::string& path, const std::string& model) const;
    // Removes a file (never a directory); false when it could not be removed.
    virtual bool RemoveFile(const std::string& path) const;
    // Free bytes available to this user on the file system that holds the directory;
    // -1 when the system cannot tell.
    virtual int64_t FreeBytes(const std::string& directory) const;
};

// The real operating system.
const TPlatform& SystemPlatform();

}  // namespace kalto
