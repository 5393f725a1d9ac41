#include "Settings.h"

#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Stand-ins for characters the INI library would read differently from Windows.
constexpr char kSemicolon = '\x1F';
constexpr char kColon = '\x1E';

// One line of the file as the INI library should see it to read it as Windows does:
// Windows trims every line, so an indented line is a key of its own (the library would take
// it for the continuation of the previous value); it knows no comment after a value (the
// library ends a value at " ;"); and only "=" separates a key from its value (the library
// also splits at ":").
std::string WindowsLine(std::string line) {
    const auto first = line.find_first_not_of(" \t");
    line.erase(0, first == std::string::npos ? line.size() : first);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') return line;
    const auto eq = line.find('=');
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ';') line[i] = kSemicolon;
        else if (line[i] == ':' && (eq == std::string::npos || i < eq)) line[i] = kColon;
    }
    return line;
}

struct LineSource {
    std::string Text;  // the whole file, lines already as WindowsLine gives them
    std::size_t Pos = 0;
};

// Hands the library one line at a time, like fgets.
char* ReadLine(char* str, int num, void* stream) {
    auto* src = static_cast<LineSource*>(stream);
    if (num < 2 || src->Pos >= src->Text.size()) return nullptr;
    std::size_t end = src->Text.find('\n', src->Pos);
    end = end == std::string::npos ? src->Text.size() : end + 1;
    const std::size_t n = std::min(end - src->Pos, static_cast<std::size_t>(num - 1));
    std::memcpy(str, src->Text.data() + src->Pos, n);
    str[n] = '\0';
    src->Pos += n;
    return str;
}

// Windows drops one pair of enclosing quotes around a value.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// A value as the file holds it, with the stand-ins of WindowsLine turned back.
std::string Restore(const char* value) {
    std::string v = value;
    for (char& c : v)
        if (c == kSemicolon) c = ';';
    return v;
}

int OnIniValue(void* user, const char* section, const char* name, const char* value) {
    auto* t = static_cast<IniTarget*>(user);
    if (::strcasecmp(section, "Baza danych") != 0) return 1;
    // The first occurrence of a key counts, as with Windows.
    if (::strcasecmp(name, "SQLPath") == 0 && !t->HavePath) {
        t->Values.Path = DisplayText(Unquote(Restore(value)));
        t->HavePath = true;
    } else if (::strcasecmp(name, "SQLDatabase") == 0 && !t->HaveDatabase) {
        t->Values.Database = DisplayText(Unquote(Restore(value)));
        t->HaveDatabase = true;
    }
    return 1;
}

}  // namespace

KaltoSettings ReadKaltoSettings(const std::string& dir) {
    const std::string file = FindFileIgnoringCase(dir, "kalto.ini");
    if (file.empty()) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    LineSource source;
    std::string line;
    while (std::getline(in, line)) source.Text += WindowsLine(line) + "\n";
    IniTarget target;
    // A malformed line is skipped; the keys that could be read still count.
    ::ini_parse_stream(&ReadLine, &source, &OnIniValue, &target);
    return target.Values;
}

}  // namespace kalto
