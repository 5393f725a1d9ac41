#include "Settings.h"

#ifdef _WIN32
#include "client/WindowsApi.h"
#endif
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "Paths.h"
#include "TextCodec.h"

namespace kalto {

#ifdef _WIN32
std::string ExecutableDir() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return ".\\";
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);  // a long path: the name was cut
    }
    std::string dir = TextFromPath(std::filesystem::path(exe).parent_path());
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}
#else
std::string ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}
#endif

std::string FindFileIgnoringCase(const std::string& dir, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = dir.empty() ? fs::path(".") : PathFromText(dir);
    // Windows finds any spelling under the exact name; the listing gives the file's own.
    if (!kWindowsHost && fs::is_regular_file(base / PathFromText(name), ec))
        return TextFromPath(base / PathFromText(name));
    std::string found;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = TextFromPath(it->path().filename());
        if (::strcasecmp(entry.c_str(), name.c_str()) == 0 && it->is_regular_file(ec)) {
            // Several spellings in one directory: take the first in name order, so the
            // choice does not depend on the directory's listing order.
            const std::string path = TextFromPath(it->path());
            if (found.empty() || path < found) found = path;
        }
    }
    return found;
}

ESettingsError::ESettingsError(std::string file, int line, const std::string& reason)
    : Exception("Nie można odczytać pliku ustawień \"" + DisplayText(file) + "\"" +
                (line > 0 ? ", wiersz " + std::to_string(line) : std::string()) + ": " + reason +
                "."),
      File(std::move(file)),
      Line(line) {}

namespace {

// Windows trims blanks and tabs around lines, names and values; "\r" ends a line there.
std::string_view TrimBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\v\f") - first + 1);
}

bool SameName(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

// Windows drops one pair of enclosing quotes around a value.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A value as the file holds it, with the line it stands on.
struct RawValue {
    std::string Bytes;
    int Line = 0;
};

// The value as UTF-8; a value that is no text in either code page is refused rather than
// read with stand-ins for the bytes it cannot show.
std::string DecodedValue(const std::string& file, const char* key, const std::optional<RawValue>& v) {
    if (!v) return {};
    if (IsValidUtf8(v->Bytes)) return v->Bytes;
    // The five byte values WIN1250 leaves undefined.
    if (v->Bytes.find_first_of("\x81\x83\x88\x90\x98") != std::string::npos)
        throw ESettingsError(file, v->Line,
                             std::string("wartość klucza ") + key +
                                 " nie jest tekstem ani w kodowaniu UTF-8, ani Windows-1250");
    return Win1250ToUtf8(v->Bytes);
}

}  // namespace

KaltoSettings ReadSettingsFile(const std::string& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(PathFromText(file), ec);
    if (!std::filesystem::exists(status)) return {};
    if (!std::filesystem::is_regular_file(status)) throw ESettingsError(file, 0, "to nie jest plik");
    std::string text;
    {
        std::ifstream in(PathFromText(file), std::ios::binary);
        if (!in) throw ESettingsError(file, 0, std::strerror(errno));
        std::ostringstream whole;
        whole << in.rdbuf();
        if (in.bad() || whole.bad()) throw ESettingsError(file, 0, "błąd odczytu");
        text = std::move(whole).str();
    }
    // A byte order mark written by a UTF-8 editor is no part of the first line.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

    std::optional<RawValue> path;
    std::optional<RawValue> database;
    bool inSection = false;
    int lineNo = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + start, end - start);
        start = end + 1;
        ++lineNo;
        if (raw.find('\0') != std::string_view::npos)
            throw ESettingsError(file, lineNo,
                                 "wiersz zawiera bajt zerowy (to nie jest zwykły plik tekstowy)");
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Which section the following keys belong to would be a guess.
            if (close == std::string_view::npos)
                throw ESettingsError(file, lineNo, "nazwa sekcji nie kończy się znakiem \"]\"");
            inSection = SameName(line.substr(1, close - 1), "Baza danych");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) continue;
        const std::string_view key = TrimBlanks(line.substr(0, eq));
        std::optional<RawValue>* target = SameName(key, "SQLPath")       ? &path
                                          : SameName(key, "SQLDatabase") ? &database
                                                                         : nullptr;
        if (target != nullptr && !*target)
            *target = RawValue{std::string(Unquote(TrimBlanks(line.substr(eq + 1)))), lineNo};
    }
    return {DecodedValue(file, "SQLPath", path), DecodedValue(file, "SQLDatabase", database)};
}

KaltoSettings ReadKaltoSettings(const std::string& dir) {
    const std::string file = FindFileIgnoringCase(dir, "kalto.ini");
    if (file.empty()) return {};
    return ReadSettingsFile(file);
}

}  // namespace kalto
