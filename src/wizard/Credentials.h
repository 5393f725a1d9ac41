// How the wizard logs in as the server's administrator: the credential lines of the
// connection components' parameter lists.
#pragma once

#include <string>
#include <vector>

#include "Paths.h"  // ComposeDatabasePath, which callers used to find here

namespace kalto {

// A copy of a parameter list without any line naming a user or a password (in any letter
// case, anywhere in the line), followed by "user_name=" + user and "password=" + password.
std::vector<std::string> WithCredentials(const std::vector<std::string>& params,
                                         const std::string& user, const std::string& password);

}  // namespace kalto
