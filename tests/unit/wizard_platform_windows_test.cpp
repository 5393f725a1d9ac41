// The Windows side of the file operations and the free-space measure, on the drives Windows
// (or Wine) has: names with Polish letters, a rename refused while the file is open, access
// lists taken from the database file.
#include <gtest/gtest.h>

#include "client/WindowsApi.h"
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "wizard/Platform.h"

namespace kalto {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the user's temporary folder, removed with everything in it.
class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = fs::temp_directory_path();
        for (int i = 0;; ++i) {
            dir_ = base / (L"kalto-platform-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                           std::to_wstring(i));
            if (fs::create_directory(dir_)) break;
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The UTF-8 name of an entry of the directory, as the program would hold it.
    std::string Name(const std::wstring& entry) const { return Utf8FromWide((dir_ / entry).native()); }
    void Write(const std::wstring& entry, const std::string& content) const {
        std::ofstream(dir_ / entry, std::ios::binary) << content;
    }
    std::string Read(const std::wstring& entry) const {
        std::ifstream in(dir_ / entry, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::wstring& entry) const { return fs::exists(dir_ / entry); }

    fs::path dir_;
};

fs::path PathFromShare(const std::string& name) { return fs::path(WidePath(name)); }

// The access list of a file in the system's text form; empty when it cannot be read.
std::wstring AccessList(const std::string& file) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoW(WidePath(file).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS)
        return {};
    const std::unique_ptr<void, decltype(&::LocalFree)> sd(raw, &::LocalFree);
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.get(), SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    const std::unique_ptr<void, decltype(&::LocalFree)> owned(text, &::LocalFree);
    return text;
}

// Gives a file an access list of its own, taken from nothing in the directory: full control
// for the system and the file's owner, nobody else. (Wine keeps what its file modes can say,
// and this list it can.)
bool MakePrivate(const std::string& file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoW(WidePath(file).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                &owner, nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> ownerSd(raw, &::LocalFree);
    wchar_t* ownerText = nullptr;
    if (!::ConvertSidToStringSidW(owner, &ownerText)) return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> ownedText(ownerText, &::LocalFree);
    const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;" + std::wstring(ownerText) + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> sd(raw, &::LocalFree);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted)) return false;
    return ::SetNamedSecurityInfoW(WidePath(file).data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

TEST_F(WindowsFiles, RenameNeverReplacesAndNamesKeepTheirPolishLetters) {
    const TPlatform& p = SystemPlatform();
    const std::wstring database = L"Księgowość.FDB";
    Write(database, "database");
    Write(database + L"_old", "older run");
    const std::string d = Name(database);

    EXPECT_TRUE(p.FileExists(d));
    errno = 0;
    EXPECT_FALSE(p.RenameFile(d, d + "_old"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(database), "database");
    EXPECT_EQ(Read(database + L"_old"), "older run");

    ASSERT_TRUE(p.RemoveFile(d + "_old"));
    EXPECT_TRUE(p.RenameFile(d, d + "_old"));
    EXPECT_FALSE(Exists(database));
    EXPECT_EQ(Read(database + L"_old"), "database");
    EXPECT_TRUE(p.RenameFile(d + "_old", d));

    errno = 0;
    EXPECT_FALSE(p.RenameFile(Name(L"brak.fdb"), Name(L"brak.fdb_old")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(p.RenameFile("", d + "_x"));
    EXPECT_FALSE(p.FileExists(""));
}

// Windows refuses to rename a file another program holds open without allowing it.
TEST_F(WindowsFiles, RenameIsRefusedWhileTheFileIsOpen) {
    const TPlatform& p = SystemPlatform();
    Write(L"BAZA.FDB", "database");
    const std::string d = Name(L"BAZA.FDB");
    HANDLE open = ::CreateFileW(WidePath(d).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    errno = 0;
    const bool renamed = p.RenameFile(d, d + "_old");
    const int error = errno;
    ::CloseHandle(open);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(error, EBUSY);
    EXPECT_TRUE(Exists(L"BAZA.FDB"));
    EXPECT_FALSE(Exists(L"BAZA.FDB_old"));
}

// Names that are not UTF-8 come from the local server in the ANSI code page.
TEST_F(WindowsFiles, NamesInTheAnsiCodePageAreFound) {
    Write(L"Caf\u00E9.fdb", "x");
    std::string ansi = Utf8FromWide(dir_.native());
    ansi += "\\Caf\xE9.fdb";  // é has this byte in both Windows-1250 and Windows-1252
    EXPECT_TRUE(SystemPlatform().FileExists(ansi));
}

// "*" and "?" are no wildcards here: no file has such a name.
TEST_F(WindowsFiles, ExistenceTakesNoWildcards) {
    Write(L"BAZA.FDB", "x");
    EXPECT_TRUE(SystemPlatform().FileExists(Name(L"BAZA.FDB")));
    EXPECT_TRUE(SystemPlatform().FileExists(Utf8FromWide(dir_.native())));
    EXPECT_FALSE(SystemPlatform().FileExists(Name(L"*")));
    EXPECT_FALSE(SystemPlatform().FileExists(Name(L"BAZA.FD?")));
}

TEST_F(WindowsFiles, NewFilesTakeTheAccessListOfTheDatabase) {
    const TPlatform& p = SystemPlatform();
    Write(L"KALTO.FDB", "database");
    Write(L"other", "");
    const std::string model = Name(L"KALTO.FDB");
    ASSERT_TRUE(MakePrivate(model));
    const std::wstring expected = AccessList(model);
    ASSERT_FALSE(expected.empty());
    // Wine accepts an access list and keeps none: there only the rest can be seen.
    const bool keepsAccessLists = expected != AccessList(Name(L"other"));
    if (!keepsAccessLists) std::cout << "[   NOTE   ] access lists are not kept here; not compared\n";

    const std::string backup = Name(L"KALTO.fbk");
    EXPECT_TRUE(p.CreateFileLike(backup, model));
    EXPECT_EQ(Read(L"KALTO.fbk"), "");
    if (keepsAccessLists) {
        EXPECT_EQ(AccessList(backup), expected);
    }

    // A file that is already there is never taken over.
    Write(L"found.fbk", "somebody's");
    errno = 0;
    EXPECT_FALSE(p.CreateFileLike(Name(L"found.fbk"), model));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(L"found.fbk"), "somebody's");
    EXPECT_FALSE(p.CreateFileLike(Name(L"x.fbk"), Name(L"no-model")));
    EXPECT_FALSE(Exists(L"x.fbk"));

    Write(L"KALTO.FDB_new", "restored");
    EXPECT_TRUE(p.TakeOwnerAndMode(Name(L"KALTO.FDB_new"), model));
    if (keepsAccessLists) {
        EXPECT_EQ(AccessList(Name(L"KALTO.FDB_new")), expected);
    }
    EXPECT_FALSE(p.TakeOwnerAndMode(Name(L"KALTO.FDB_new"), Name(L"no-model")));
}

TEST_F(WindowsFiles, RemovalTakesFilesOnly) {
    const TPlatform& p = SystemPlatform();
    Write(L"zażółć.fbk", "x");
    EXPECT_TRUE(p.RemoveFile(Name(L"zażółć.fbk")));
    EXPECT_FALSE(Exists(L"zażółć.fbk"));
    EXPECT_FALSE(p.RemoveFile(Name(L"zażółć.fbk")));
    fs::create_directory(dir_ / L"katalog");
    EXPECT_FALSE(p.RemoveFile(Name(L"katalog")));
    EXPECT_TRUE(Exists(L"katalog"));
    EXPECT_FALSE(p.RemoveFile(""));
}

// The volume is named by any directory on it, with or without the final backslash.
// The root of a drive letter no volume has.
std::string UnusedDrive() {
    const DWORD used = ::GetLogicalDrives();
    for (char letter = 'Y'; letter > 'C'; --letter)
        if ((used & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":\\";
    return "1:\\";
}

TEST_F(WindowsFiles, FreeSpaceOfTheVolumeHoldingTheDirectory) {
    const TPlatform& p = SystemPlatform();
    fs::create_directory(dir_ / L"Dane księgowe");
    const std::string polish = Name(L"Dane księgowe");
    const struct {
        std::string directory;
        bool measured;
    } cases[] = {
        {"C:\\", true},
        {"C:", true},
        {"c:\\windows", true},
        {"C:/windows/", true},
        {Utf8FromWide(dir_.native()), true},
        {Utf8FromWide(dir_.native()) + "\\", true},
        {polish, true},
        {polish + "\\", true},
        {"", true},  // the current directory
        {Utf8FromWide(dir_.native()) + "\\brak\\", false},
        {UnusedDrive(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        if (c.measured) {
            EXPECT_GT(p.FreeBytes(c.directory), 0);
        } else {
            EXPECT_EQ(p.FreeBytes(c.directory), -1);
        }
    }
}

// A database on a network share: its free space, and a rename on it that never replaces.
// scripts/test-windows names a share Wine serves from a folder (KALTO_TEST_UNC_SHARE).
TEST(WindowsShare, FreeSpaceAndRenameThroughAUncPath) {
    const wchar_t* given = ::_wgetenv(L"KALTO_TEST_UNC_SHARE");
    if (given == nullptr || *given == L'\0') GTEST_SKIP() << "no share named in KALTO_TEST_UNC_SHARE";
    const TPlatform& p = SystemPlatform();
    const std::string share = Utf8FromWide(given);  // \\server\share
    const std::string dir = share + "\\kalto-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(WidePath(dir).c_str(), nullptr));
    for (const std::string& d : {share, share + "\\", dir, dir + "\\"}) {
        SCOPED_TRACE(d);
        EXPECT_GT(p.FreeBytes(d), 0);
    }
    EXPECT_EQ(p.FreeBytes(share + "\\brak\\"), -1);

    const std::string d = dir + "\\BAZA.FDB";
    std::ofstream(PathFromShare(d)) << "database";
    std::ofstream(PathFromShare(d + "_old")) << "older run";
    EXPECT_FALSE(p.RenameFile(d, d + "_old"));
    EXPECT_TRUE(p.RemoveFile(d + "_old"));
    EXPECT_TRUE(p.RenameFile(d, d + "_old"));
    EXPECT_FALSE(p.FileExists(d));
    EXPECT_TRUE(p.FileExists(d + "_old"));
    EXPECT_TRUE(p.RemoveFile(d + "_old"));
    EXPECT_TRUE(::RemoveDirectoryW(WidePath(dir).c_str()));
}

}  // namespace
}  // namespace kalto
