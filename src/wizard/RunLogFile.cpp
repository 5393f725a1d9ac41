#include "RunLogFile.h"

#ifdef _WIN32
#include "client/WindowsApi.h"
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "SettingsLocation.h"
#include "TextCodec.h"

namespace kalto {

namespace {

// The name part of a file or alias, fit to stand before the log's own suffix.
std::string BaseName(const std::string& fileOrAlias) {
    const std::string name = FileNamePart(Trim(fileOrAlias));
    return name.empty() || name == "." || name == ".." ? std::string("kalto") : name;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A log entry as a file line, in UTF-8 with the file's line ends.
std::string FileLine(const std::string& line) { return WithLineFeeds(DisplayText(line)) + '\n'; }

#ifdef _WIN32
// The file as a descriptor of the C run-time. Never through a link someone put in the file's
// place since it was created: the link itself is opened, and refused.
int OpenForAppending(const std::string& path) {
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    const int fd = ::GetFileInformationByHandle(file, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                       ? ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY)
                       : -1;
    if (fd < 0) ::CloseHandle(file);  // a descriptor, once made, owns the handle
    return fd;
}

int SyncData(int fd) { return ::_commit(fd); }
#else
int OpenForAppending(const std::string& path) {
    // Never through a link someone put in the file's place since it was created.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

int SyncData(int fd) { return ::fdatasync(fd); }
#endif

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // Synced at once: after a crash the file holds every line the screen showed.
    return SyncData(fd) == 0;
}

}  // namespace

std::string RunLogFileName(const std::string& file, const LocalTime& start) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", start.Year, start.Month,
                  start.Day, start.Hour, start.Minute, start.Second);
    return file + ".upgrade-" + stamp + ".log";
}

std::string KaltoStateDirectory(const std::string& stateHome, const std::string& home) {
    const std::string dir = XdgUserDirectory(stateHome, home, ".local/state");
    return dir.empty() ? dir : dir + "/kalto";
}

std::string UserStateDirectory() {
#ifdef _WIN32
    // The user's local (not roaming) application data.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    const std::filesystem::path base = local == nullptr ? std::filesystem::path() : std::filesystem::path(local);
    return base.is_absolute() ? TextFromPath(base / "kalto") : std::string();
#else
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr ? std::string() : std::string(value);
    };
    return KaltoStateDirectory(env("XDG_STATE_HOME"), env("HOME"));
#endif
}

void TRunLogFile::TDescriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

TRunLogFile::TRunLogFile(std::string stateDirectory, const TPlatform& platform)
    : stateDirectory_(std::move(stateDirectory)), platform_(platform) {}

TRunLogFile::~TRunLogFile() = default;

void TRunLogFile::Begin(const LocalTime& start, const std::string& nameHint) {
    Close();
    state_ = TState::Holding;
    start_ = start;
    nameHint_ = nameHint;
    path_.clear();
    lost_ = false;
}

void TRunLogFile::Add(const std::string& line) {
    if (state_ == TState::Holding) held_.push_back(line);
    else if (state_ == TState::Writing) Write(line);
}

void TRunLogFile::Locate(const std::string& databaseFile) {
    if (state_ != TState::Holding || databaseFile.empty()) return;
    if (!OpenBeside(databaseFile) && !OpenInStateDirectory(BaseName(databaseFile))) {
        state_ = TState::Failed;
        held_.clear();
        return;
    }
    state_ = TState::Writing;
    for (const std::string& line : held_) Write(line);
    held_.clear();
}

std::string TRunLogFile::Settle() {
    if (state_ == TState::Holding) {
        if (OpenInStateDirectory(BaseName(nameHint_))) {
            state_ = TState::Writing;
            for (const std::string& line : held_) Write(line);
        } else {
            state_ = TState::Failed;
        }
        held_.clear();
    }
    if (state_ != TState::Writing)
        return "Nie można zapisać dziennika aktualizacji do pliku (katalog: \"" +
               DisplayText(stateDirectory_) + "\").";
    if (lost_)
        return "Dziennik aktualizacji w pliku \"" + DisplayText(path_) +
               "\" jest niepełny: nie wszystkie wiersze udało się zapisać.";
    return "Dziennik aktualizacji zapisano w pliku \"" + DisplayText(path_) + "\".";
}

void TRunLogFile::Close() {
    file_.Reset();
    held_.clear();
    state_ = TState::Idle;
}

bool TRunLogFile::OpenBeside(const std::string& databaseFile) {
    // A name that is no absolute path here, or a directory that is not on this machine (no
    // file to take the owner from), is no place for the file.
    if (!PathFromText(databaseFile).is_absolute()) return false;
    const std::string path = RunLogFileName(databaseFile, start_);
    return platform_.CreateFileLike(path, databaseFile) && OpenCreated(path);
}

bool TRunLogFile::OpenInStateDirectory(const std::string& name) {
    if (stateDirectory_.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(PathFromText(stateDirectory_), ignored);
    const std::string path = stateDirectory_ + kSeparator + RunLogFileName(name, start_);
    return platform_.CreatePrivateFile(path) && OpenCreated(path);
}

bool TRunLogFile::OpenCreated(const std::string& path) {
    const int fd = OpenForAppending(path);
    if (fd < 0) {
        platform_.RemoveFile(path);
        return false;
    }
    file_.Reset(fd);
    path_ = path;
    return true;
}

void TRunLogFile::Write(const std::string& line) {
    if (!WriteAll(file_.Get(), FileLine(line))) lost_ = true;
}

}  // namespace kalto
