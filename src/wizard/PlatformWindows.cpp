// The Windows side of TPlatform. Names are UTF-8 inside the program (or, when the local
// server reported them, its ANSI code page) and reach the wide functions as UTF-16.
#include "Platform.h"

#ifdef _WIN32

#include "client/WindowsApi.h"
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace kalto {

namespace {

// Callers read errno, as on POSIX; these are the errors the file steps can meet.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;  // the file is open in another program
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

// A failure for the caller: errno set, false returned.
bool Refused(int error) {
    errno = error;
    return false;
}
bool Failed() { return Refused(ErrnoOf(::GetLastError())); }

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};

// An open handle (file, token), closed when it goes out of scope.
class TOwnedHandle {
public:
    explicit TOwnedHandle(HANDLE handle) : handle_(handle) {}
    ~TOwnedHandle() {
        if (Valid()) ::CloseHandle(handle_);
    }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Who may do what with a file: its owner and its access list, and whether the list takes
// entries from the directory. Windows decides access by the list; the owner may change it.
class TFileSecurity {
public:
    bool Read(const std::wstring& path) {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        const DWORD rc = ::GetNamedSecurityInfoW(
            path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &owner, nullptr, &dacl, nullptr, &sd);
        if (rc != ERROR_SUCCESS) {
            ::SetLastError(rc);
            return false;
        }
        descriptor_.reset(sd);
        owner_ = owner;
        dacl_ = dacl;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        protected_ = ::GetSecurityDescriptorControl(sd, &control, &revision) &&
                     (control & SE_DACL_PROTECTED) != 0;
        return true;
    }

    // The access list of the model for a file about to be created; points into this object.
    bool Describe(SECURITY_DESCRIPTOR& sd) const {
        return ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&sd, TRUE, dacl_, FALSE) &&
               (!protected_ || ::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    }

    // The model's access list onto `path`, with the model's inheritance from the directory.
    bool ApplyAccess(const std::wstring& path) const {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            (protected_ ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        const DWORD rc = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                                 what, nullptr, nullptr, dacl_, nullptr);
        ::SetLastError(rc);
        return rc == ERROR_SUCCESS;
    }

    // Giving a file to another account needs a privilege an administrator's program does not
    // hold by default; the access list alone decides who may read it, so a file whose owner
    // cannot be changed keeps its creator as owner.
    void TryApplyOwner(const std::wstring& path) const {
        if (owner_ == nullptr) return;
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION, owner_, nullptr, nullptr, nullptr);
    }

private:
    std::unique_ptr<void, LocalFreeDeleter> descriptor_;
    PSID owner_ = nullptr;  // both point into descriptor_
    PACL dacl_ = nullptr;
    bool protected_ = false;
};

// Creates `path` exclusively with the security descriptor `sd` (or the directory's default).
bool CreateNewFile(const std::wstring& path, SECURITY_DESCRIPTOR* sd) {
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const TOwnedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, sd != nullptr ? &sa : nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return Failed();
    }
    return true;
}

// The account this program runs as, in the system's text form ("S-1-5-21-...").
std::wstring CurrentUserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const TOwnedHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !::GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
    return text;
}

}  // namespace

bool TPlatform::FileExists(const std::string& path) const {
    if (path.empty()) return false;
    // Not FindFirstFile: it would take "*" and "?" in a name as wildcards.
    if (::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // A file held open without sharing (a page file, a running database) still stands there.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool TPlatform::RenameFile(const std::string& from, const std::string& to) const {
    if (from.empty() || to.empty()) return Refused(ENOENT);
    // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced, and without
    // MOVEFILE_COPY_ALLOWED the file never moves to another volume as a copy. Write-through
    // returns only when the new name is on the disk. Windows refuses while the file is open.
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    return Failed();
}

bool TPlatform::CreateFileLike(const std::string& path, const std::string& model) const {
    if (path.empty()) return Refused(ENOENT);
    const std::wstring target = WidePath(path);
    TFileSecurity security;
    SECURITY_DESCRIPTOR sd{};
    if (!security.Read(WidePath(model)) || !security.Describe(sd)) {
        return Failed();
    }
    // The file is born with the model's access list, so nobody else can open it in between;
    // CREATE_NEW never takes over a file that appeared under this name.
    if (!CreateNewFile(target, &sd)) return false;
    security.TryApplyOwner(target);
    return true;
}

bool TPlatform::CreatePrivateFile(const std::string& path) const {
    if (path.empty()) return Refused(ENOENT);
    // Full control for this account alone, nothing taken from the directory.
    const std::wstring user = CurrentUserSid();
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (user.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            (L"D:P(A;;FA;;;" + user + L")").c_str(), SDDL_REVISION_1, &raw, nullptr)) {
        return Failed();
    }
    const std::unique_ptr<void, LocalFreeDeleter> sd(raw);
    return CreateNewFile(WidePath(path), static_cast<SECURITY_DESCRIPTOR*>(sd.get()));
}

bool TPlatform::TakeOwnerAndMode(const std::string& path, const std::string& model) const {
    if (path.empty()) return Refused(ENOENT);
    TFileSecurity security;
    const std::wstring target = WidePath(path);
    if (!security.Read(WidePath(model)) || !security.ApplyAccess(target)) {
        return Failed();
    }
    security.TryApplyOwner(target);
    return true;
}

bool TPlatform::RemoveFile(const std::string& path) const {
    if (path.empty()) return Refused(ENOENT);
    // DeleteFileW removes files only; a directory is refused.
    if (::DeleteFileW(WidePath(path).c_str())) return true;
    return Failed();
}

int64_t TPlatform::FreeBytes(const std::string& directory) const {
    // Any directory of a volume names it: a drive ("C:\DANE\"), a folder mounted as a volume,
    // or a share ("\\serwer\dane\"), which needs the final backslash.
    std::wstring dir = directory.empty() ? std::wstring(L".\\") : WidePath(directory);
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) return -1;
    if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(available.QuadPart);
}

}  // namespace kalto

#endif
