// The two rule sets that say what a location is made of, and every name the steps derive
// from a location: the parts, the joined database path, the backup file, the volume.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "client/WindowsApi.h"
#endif

#include <string>

#include "wizard/Paths.h"

namespace kalto {
namespace {

TEST(PathRules, TheHostAndThePathDecideTheRules) {
    struct Case {
        const char* path;
        PathRules onLinux;
    } cases[] = {
        {"/var/db/baza.fdb", PathRules::Linux},
        {"/dane/KAL\\TO.FDB", PathRules::Linux},   // a backslash inside a Linux name
        {"/var/db:1/ba:za.fdb", PathRules::Linux},  // colons inside Linux names
        {"ba:za.fdb", PathRules::Linux},
        {"KALTO", PathRules::Linux},  // an alias
        {"serwer:/dane/baza.fdb", PathRules::Linux},
        {"C:\\DANE\\BAZA.FDB", PathRules::Windows},
        {"c:/dane/baza.fdb", PathRules::Windows},
        {"C:BAZA.FDB", PathRules::Windows},
        {"\\\\serwer\\udzial\\BAZA.FDB", PathRules::Windows},
        {"serwer:C:\\DANE\\BAZA.FDB", PathRules::Windows},
        {"127.0.0.1:D:\\KALTO\\", PathRules::Windows},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RulesOf(c.path, false), c.onLinux) << c.path;
        // A program built for Windows reads every path by Windows rules.
        EXPECT_EQ(RulesOf(c.path, true), PathRules::Windows) << c.path;
    }
}

// A backslash inside a Linux name is a character only where the program runs on Linux; on
// Windows it separates, as the Windows cases show.
bool LinuxNameWithBackslash(std::string_view path) {
    return kWindowsHost && RulesOf(path, false) == PathRules::Linux && path.find('\\') != std::string_view::npos;
}

struct PartsCase {
    const char* path;
    const char* server;
    const char* drive;
    const char* directory;
    const char* file;
};

void ExpectParts(const PartsCase& c, PathRules rules) {
    SCOPED_TRACE(c.path);
    const TPathParts p = SplitPath(c.path, rules);
    EXPECT_EQ(p.Server, c.server);
    EXPECT_EQ(p.Drive, c.drive);
    EXPECT_EQ(p.Directory, c.directory);
    EXPECT_EQ(p.FileName, c.file);
    // The host's own rules decide the rest: on Windows every path follows Windows rules.
    if (RulesOf(c.path) != rules) return;
    // Step 3 fills the edits with these two, and the next run joins them again.
    EXPECT_EQ(FileNamePart(c.path), c.file);
    const std::string directory = DirectoryPart(c.path);
    EXPECT_EQ(directory + FileNamePart(c.path), c.path);
    // A bare drive ("C:") is joined with "/", as the connection settings always did.
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\') {
        EXPECT_EQ(ComposeDatabasePath(directory, FileNamePart(c.path)), c.path);
    }
}

TEST(PathRules, PartsOfLinuxPaths) {
    const PartsCase cases[] = {
        {"/var/db/baza.fdb", "", "", "/var/db/", "baza.fdb"},
        {"/baza.fdb", "", "", "/", "baza.fdb"},
        {"baza.fdb", "", "", "", "baza.fdb"},
        // "\" and ":" are characters of a Linux name, never separators or drives.
        {"/dane/KAL\\TO.FDB", "", "", "/dane/", "KAL\\TO.FDB"},
        {"/dane\\x/KALTO.FDB", "", "", "/dane\\x/", "KALTO.FDB"},
        {"/var/db/ba:za.fdb", "", "", "/var/db/", "ba:za.fdb"},
        {"/var/db:1/baza.fdb", "", "", "/var/db:1/", "baza.fdb"},
        {"ba:za.fdb", "", "", "", "ba:za.fdb"},
        {"/dane/księgowość/Baza Zażółć.FDB", "", "", "/dane/księgowość/", "Baza Zażółć.FDB"},
        {"/dane/", "", "", "/dane/", ""},
        // A server prefix stands only before an absolute path.
        {"serwer:/dane/baza.fdb", "serwer", "", "/dane/", "baza.fdb"},
        {"127.0.0.1:/dane/baza.fdb", "127.0.0.1", "", "/dane/", "baza.fdb"},
    };
    for (const auto& c : cases) ExpectParts(c, PathRules::Linux);
}

TEST(PathRules, PartsOfWindowsPaths) {
    const PartsCase cases[] = {
        {"C:\\DANE\\BAZA.FDB", "", "C:", "C:\\DANE\\", "BAZA.FDB"},
        {"c:/dane/baza.fdb", "", "c:", "c:/dane/", "baza.fdb"},
        {"C:BAZA.FDB", "", "C:", "C:", "BAZA.FDB"},
        {"C:\\BAZA.FDB", "", "C:", "C:\\", "BAZA.FDB"},
        {"BAZA.FDB", "", "", "", "BAZA.FDB"},
        {"\\\\serwer\\udzial\\KALTO\\BAZA.FDB", "", "\\\\serwer\\udzial", "\\\\serwer\\udzial\\KALTO\\", "BAZA.FDB"},
        {"\\\\serwer\\udzial", "", "\\\\serwer\\udzial", "\\\\serwer\\udzial", ""},
        {"serwer:C:\\DANE\\BAZA.FDB", "serwer", "C:", "C:\\DANE\\", "BAZA.FDB"},
        {"serwer/3051:C:\\DANE\\BAZA.FDB", "serwer/3051", "C:", "C:\\DANE\\", "BAZA.FDB"},
        {"127.0.0.1:D:\\KALTO\\", "127.0.0.1", "D:", "D:\\KALTO\\", ""},
        {"C:\\Księgowość\\Baza Zażółć.FDB", "", "C:", "C:\\Księgowość\\", "Baza Zażółć.FDB"},
    };
    for (const auto& c : cases) ExpectParts(c, PathRules::Windows);
}

TEST(PathRules, DatabasePathComposition) {
    struct Case {
        const char* path;
        const char* file;
        const char* composed;
    } cases[] = {
        {"C:\\DANE", "BAZA.FDB", "C:\\DANE\\BAZA.FDB"},
        {"C:\\DANE\\", "BAZA.FDB", "C:\\DANE\\BAZA.FDB"},
        {"C:\\DANE/x", "baza.fdb", "C:\\DANE/x\\baza.fdb"},  // any backslash decides
        {"C:/DANE/", "baza.fdb", "C:/DANE/baza.fdb"},
        {"C:", "BAZA.FDB", "C:/BAZA.FDB"},  // no backslash to follow: "/"
        {"/data", "baza.fdb", "/data/baza.fdb"},
        {"/data/", "baza.fdb", "/data/baza.fdb"},
        {"ALIAS", "", "ALIAS"},
        {"", "BAZA.FDB", "BAZA.FDB"},
        {"dane", "baza.fdb", "dane/baza.fdb"},  // relative, no separator: "/"
        {"", "", ""},
        // A backslash in a Linux directory is part of its name: joined with "/".
        {"/dane/KAL\\TO", "baza.fdb", "/dane/KAL\\TO/baza.fdb"},
        {"/dane/KAL\\TO\\", "baza.fdb", "/dane/KAL\\TO\\/baza.fdb"},
        {"/dane/", "KAL\\TO.FDB", "/dane/KAL\\TO.FDB"},
    };
    for (const auto& c : cases) {
        if (LinuxNameWithBackslash(c.path)) continue;
        EXPECT_EQ(ComposeDatabasePath(c.path, c.file), c.composed) << c.path << " + " << c.file;
    }
}

TEST(PathRules, NamesDerivedFromTheDatabaseFile) {
    struct Case {
        const char* database;
        const char* backup;
        const char* volume;
    } cases[] = {
        {"C:\\DANE\\BAZA.FDB", "C:\\DANE\\BAZA.fbk", "C:"},
        {"C:\\DANE\\BAZA", "C:\\DANE\\BAZA.fbk", "C:"},
        {"d:\\kalto.d\\baza", "d:\\kalto.d\\baza.fbk", "D:"},
        {"\\\\serwer\\udzial\\BAZA.FDB", "\\\\serwer\\udzial\\BAZA.fbk", "\\\\serwer\\udzial"},
        {"/var/lib/kalto.d/baza", "/var/lib/kalto.d/baza.fbk", "/var/lib/kalto.d/"},
        {"/var/lib/baza.v2.fdb", "/var/lib/baza.v2.fbk", "/var/lib/"},
        // The extension is the file name's, whatever a Linux name holds.
        {"/dane/KAL\\TO.FDB", "/dane/KAL\\TO.fbk", "/dane/"},
        {"/dane/KAL.X\\TO", "/dane/KAL.fbk", "/dane/"},
        {"/dane/ba.za:1", "/dane/ba.fbk", "/dane/"},
        {"/dane.d/ba:za", "/dane.d/ba:za.fbk", "/dane.d/"},
    };
    for (const auto& c : cases) {
        if (LinuxNameWithBackslash(c.database)) continue;
        EXPECT_EQ(BackupFileNameOf(c.database), c.backup) << c.database;
        EXPECT_EQ(VolumeName(c.database), c.volume) << c.database;
    }
}

TEST(PathRules, ConnectionString) {
    EXPECT_EQ(ConnectionString("127.0.0.1", "/dane/baza.fdb"), "127.0.0.1:/dane/baza.fdb");
    EXPECT_EQ(ConnectionString("127.0.0.1", "C:\\DANE\\BAZA.FDB"), "127.0.0.1:C:\\DANE\\BAZA.FDB");
    EXPECT_EQ(ConnectionString("127.0.0.1:", "KALTO"), "127.0.0.1:KALTO");
}

#ifdef _WIN32
// The Windows client reads names in the ANSI code page, as the local server reports them: a
// name typed in UTF-8 reaches it in that code page (scripts/test-windows runs as a Polish
// Windows, code page 1250).
TEST(PathRules, ConnectionStringInTheClientsCodePage) {
    if (::GetACP() != 1250) GTEST_SKIP() << "needs the Polish code page 1250";
    EXPECT_EQ(ConnectionString("127.0.0.1", "C:\\Księgowość\\BAZA.FDB"),
              "127.0.0.1:C:\\Ksi\xEAgowo\x9C\xE6\\BAZA.FDB");
    // Already in the code page, as the server named it: unchanged.
    EXPECT_EQ(ConnectionString("127.0.0.1", "C:\\Ksi\xEAgowo\x9C\xE6\\B.FDB"),
              "127.0.0.1:C:\\Ksi\xEAgowo\x9C\xE6\\B.FDB");
    // A name the code page cannot hold stays as typed: the server then says it finds no file.
    EXPECT_EQ(ConnectionString("127.0.0.1", "C:\\日本\\B.FDB"), "127.0.0.1:C:\\日本\\B.FDB");
}
#endif

}  // namespace
}  // namespace kalto
