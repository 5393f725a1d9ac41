// The file operations and the free-space measure the upgrade steps rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "wizard/Platform.h"

namespace kalto {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Platform, RenameNeverOverwrites) {
    char tmpl[] = "/tmp/kalto-platform-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    const TPlatform& p = SystemPlatform();
    std::ofstream(dir + "/a") << "database";
    std::ofstream(dir + "/b") << "other";
    EXPECT_FALSE(p.RenameFile(dir + "/a", dir + "/b"));
    EXPECT_EQ(Slurp(dir + "/a"), "database");
    EXPECT_EQ(Slurp(dir + "/b"), "other");
    EXPECT_TRUE(p.RenameFile(dir + "/a", dir + "/c"));
    EXPECT_FALSE(p.FileExists(dir + "/a"));
    EXPECT_TRUE(p.FileExists(dir + "/c"));
    EXPECT_FALSE(p.RenameFile(dir + "/missing", dir + "/d"));
    EXPECT_FALSE(p.RenameFile("", dir + "/d"));
    EXPECT_FALSE(p.FileExists(""));
    ::unlink((dir + "/b").c_str());
    ::unlink((dir + "/c").c_str());
    ::rmdir(dir.c_str());
}

TEST(Platform, FreeSpaceOfTheFileSystemHoldingTheDirectory) {
    EXPECT_GT(SystemPlatform().FreeBytes("/tmp"), 0);
    EXPECT_GT(SystemPlatform().FreeBytes("/tmp/"), 0);
    EXPECT_EQ(SystemPlatform().FreeBytes("/no/such/directory"), -1);
}

TEST(Platform, PathParts) {
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"/var/db/baza.fdb", "/var/db/", "baza.fdb"},
        {"C:\\DANE\\BAZA.FDB", "C:\\DANE\\", "BAZA.FDB"},
        {"C:BAZA.FDB", "C:", "BAZA.FDB"},
        {"baza.fdb", "", "baza.fdb"},
        // A colon that is no drive is part of the name.
        {"/var/db/ba:za.fdb", "/var/db/", "ba:za.fdb"},
        {"/var/db:1/baza.fdb", "/var/db:1/", "baza.fdb"},
        {"ba:za.fdb", "", "ba:za.fdb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(FileNamePart(c.path), c.file) << c.path;
    }
}

}  // namespace
}  // namespace kalto
