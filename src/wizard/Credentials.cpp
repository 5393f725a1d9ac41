/*
 * Rebuilds a connection parameter list so that it ends with exactly one user line and one password
 * line.
 */
#include "Credentials.h"

#include <algorithm>
#include <cctype>

namespace kalto {

std::vector<std::string> WithCredentials(const std::vector<std::string>& params,
                                         const std::string& user, const std::string& password) {
    std::vector<std::string> out;
    for (const std::string& line : params) {
        std::string upper = line;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The test is a substring match on the upper-cased line, so any line containing either
        // word is dropped, even as part of a longer name.
        if (upper.find("USER_NAME") != std::string::npos ||
            upper.find("PASSWORD") != std::string::npos) {
            continue;
        }
        out.push_back(line);
    }
    out.push_back("user_name=" + user);
    out.push_back("password=" + password);
    return out;
}

}  // namespace kalto
