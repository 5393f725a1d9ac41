// The file operations of a run: the database is moved aside and back by plain renames.
#pragma once

#include <string>

namespace kalto {

// Whether a file (or anything else) of that name exists.
bool FileExists(const std::string& path);

// Renames a file within its directory. Fails (returns false) when the target name already
// exists or the source cannot be renamed; never replaces an existing file.
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace kalto
