// The file operations and the free-space measure the upgrade steps rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "wizard/Platform.h"

namespace kalto {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// RenameFile refuses an existing target and leaves both files as they were, but moves a file to a
// free name. A missing source or an empty name makes it return false.
TEST(Platform, RenameNeverOverwrites) {
    char tmpl[] = "/tmp/kalto-platform-XXXXXX";
    // mkdtemp writes the unique name into tmpl itself, so tmpl must be a writable array rather
    // than a string literal.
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

// The backup and the restored file must be as private as the database they copy.
TEST(Platform, FilesTakeTheOwnerAndModeOfTheDatabase) {
    char tmpl[] = "/tmp/kalto-platform-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    const TPlatform& p = SystemPlatform();
    const std::string model = dir + "/KALTO.FDB";
    std::ofstream(model) << "database";
    // The 0660 mode is what every file made or fixed from this model must end up with.
    ASSERT_EQ(::chmod(model.c_str(), 0660), 0);
    // As root the owner can be given away; as anybody else the file keeps the caller's.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give the model another owner. The owner check in the lambda below is
        // therefore made only in that case.
        ASSERT_EQ(::chown(model.c_str(), 65534, 65534), 0);
    }
    auto expectLikeModel = [&](const std::string& f) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    };

    const std::string backup = dir + "/KALTO.fbk";
    // CreateFileLike makes a new, empty file carrying the model's mode, and its owner too when the
    // test runs as root.
    EXPECT_TRUE(p.CreateFileLike(backup, model));
    expectLikeModel(backup);
    EXPECT_EQ(Slurp(backup), "");
    // A file that is already there is never taken over.
    std::ofstream(dir + "/found.fbk") << "somebody's";
    EXPECT_FALSE(p.CreateFileLike(dir + "/found.fbk", model));
    EXPECT_EQ(Slurp(dir + "/found.fbk"), "somebody's");
    // Without a model, the call fails before any file is made.
    EXPECT_FALSE(p.CreateFileLike(dir + "/x.fbk", dir + "/no-model"));
    EXPECT_FALSE(p.FileExists(dir + "/x.fbk"));

    const std::string restored = dir + "/KALTO.FDB_new";
    std::ofstream(restored) << "restored";
    // Setting 0644, unlike the model's 0660, means the check after TakeOwnerAndMode can only pass
    // if the mode was really changed.
    ASSERT_EQ(::chmod(restored.c_str(), 0644), 0);
    EXPECT_TRUE(p.TakeOwnerAndMode(restored, model));
    expectLikeModel(restored);

    // Removal takes files only.
    EXPECT_TRUE(p.RemoveFile(backup));
    EXPECT_FALSE(p.FileExists(backup));
    // A second removal of the same file fails, since it is already gone.
    EXPECT_FALSE(p.RemoveFile(backup));
    EXPECT_FALSE(p.RemoveFile(dir));
    EXPECT_TRUE(p.FileExists(dir));
    for (const char* f : {"/KALTO.FDB", "/found.fbk", "/KALTO.FDB_new"}) ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());
}

TEST(Platform, FreeSpaceOfTheFileSystemHoldingTheDirectory) {
    EXPECT_GT(SystemPlatform().FreeBytes("/tmp"), 0);
    EXPECT_GT(SystemPlatform().FreeBytes("/tmp/"), 0);
    // A directory that does not exist is reported as -1, not as zero free bytes.
    EXPECT_EQ(SystemPlatform().FreeBytes("/no/such/directory"), -1);
}

}  // namespace
}  // namespace kalto
