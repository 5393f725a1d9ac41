// Where the database is and how the wizard logs in as the server's administrator.
#pragma once

#include <string>
#include <vector>

namespace kalto {

// The database path from the (trimmed) path or alias P and file name F: joined with a
// backslash when P holds one, otherwise with "/", unless P already ends with it; when
// either is empty, simply P followed by F.
std::string ComposeDatabasePath(const std::string& path, const std::string& file);

// A copy of a parameter list without any line naming a user or a password (in any letter
// case, anywhere in the line), followed by "user_name=" + user and "password=" + password.
std::vector<std::string> WithCredentials(const std::vector<std::string>& params,
                                         const std::string& user, const std::string& password);

}  // namespace kalto
