#include "Settings.h"

#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "TextCodec.h"

namespace kalto {

std::string ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string FindFileIgnoringCase(const std::string& dir, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
    if (fs::is_regular_file(base / name, ec)) return (base / name).string();
    std::string found;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (::strcasecmp(entry.c_str(), name.c_str()) == 0 && it->is_regular_file(ec)) {
            // Several spellings in one directory: take the first in name order, so the
            // choice does not depend on the directory's listing order.
            if (found.empty() || it->path().string() < found) found = it->path().string();
        }
    }
    return found;
}

namespace {

struct IniTarget {
    KaltoSettings Values;
    bool HavePath = false;
    bool HaveDatabase = false;
};

// Windows drops one pair of enclosing quotes around a value.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

int OnIniValue(void* user, const char* section, const char* name, const char* value) {
    auto* t = static_cast<IniTarget*>(user);
    if (::strcasecmp(section, "Baza danych") != 0) return 1;
    // The first occurrence of a key counts, as with Windows.
    if (::strcasecmp(name, "SQLPath") == 0 && !t->HavePath) {
        t->Values.Path = DisplayText(Unquote(value));
        t->HavePath = true;
    } else if (::strcasecmp(name, "SQLDatabase") == 0 && !t->HaveDatabase) {
        t->Values.Database = DisplayText(Unquote(value));
        t->HaveDatabase = true;
    }
    return 1;
}

}  // namespace

KaltoSettings ReadKaltoSettings(const std::string& dir) {
    const std::string file = FindFileIgnoringCase(dir, "kalto.ini");
    if (file.empty()) return {};
    IniTarget target;
    // A malformed line is skipped; the keys that could be read still count.
    ::ini_parse(file.c_str(), &OnIniValue, &target);
    return target.Values;
}

}  // namespace kalto
