// Hostile and unusual database locations, each given to the program in the terminal as an
// operator would give it (command line or kalto.ini beside the program) under the locale a
// server's shell might have. Each either upgrades (demonstration mode) or stops with the
// real reason in the log, and a location that fails has no file renamed or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "UpgradeSupport.h"
#include "wizard/PassDMUnit.h"
#include "wizard/Paths.h"
#include "wizard/TextCodec.h"

namespace kalto::test {
namespace {

namespace fs = std::filesystem;

// The locales of the run.
const char* const kUtf8Locale = "env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8";
const char* const kCLocale = "env -u LC_ALL -u LC_CTYPE LANG=C";
const char* const kNoLocale = "env -u LC_ALL -u LC_CTYPE -u LANG -u LANGUAGE";

enum class Ends {
    Upgraded,        // the whole run, demonstration mode
    LookupFails,     // the log says why the database cannot be opened; step 1 stops the run
    Step3Fails,      // the database opens, but its location cannot be worked with
    SettingsRefused  // kalto.ini cannot be read: said so, and no run starts
};

// Where the case put the database, and how the operator names it.
struct Location {
    std::string Dir;   // the directory whose files the run may change
    std::string Path;  // --path or SQLPath
    std::string File;  // --file or SQLDatabase
    std::string Ini;   // the bytes of kalto.ini; empty: the location goes on the command line
};

struct LocationCase {
    const char* Name;
    std::function<Location(const std::string& dir)> Make;
    const char* Environment;
    Ends Expect;
    const char* Reason;  // a text the log (or the console) must hold
};

void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.Name; }

// A directory `length` bytes long below `dir`, which the server may write into.
std::string LongDirectory(const std::string& dir, std::size_t length) {
    std::string d = dir;
    while (d.size() < length) d += "/" + std::string(std::min<std::size_t>(200, length - d.size() - 1), 'k');
    fs::create_directories(d);
    for (fs::path p = d; p.string().size() > dir.size(); p = p.parent_path()) fs::permissions(p, fs::perms::all);
    return d;
}

// The business database under any name: made under a plain one, then moved there, so that
// the name needs nothing of isql's own locale or rules.
std::string BusinessDatabaseAs(const std::string& dir, const std::string& file) {
    const std::string plainDir = MakeTestDir("locations-db");
    const std::string db = dir + "/" + file;
    fs::rename(MakeBusinessDatabase(plainDir), db);
    fs::remove(plainDir);
    return db;
}

std::string Ini(const std::string& path, const std::string& file, const std::string& before = "") {
    return "[Baza danych]\r\n" + before + "SQLPath=" + path + "\r\nSQLDatabase=" + file + "\r\n";
}

Location PolishOnCommandLine(const std::string& dir) {
    const std::string d = dir + "/księgowość";
    fs::create_directory(d);
    fs::permissions(d, fs::perms::all);
    BusinessDatabaseAs(d, "Baza Zażółć Gęślą.FDB");
    return {d, d, "Baza Zażółć Gęślą.FDB", ""};
}

const LocationCase kCases[] = {
    {"PolishLettersUtf8Locale", PolishOnCommandLine, kUtf8Locale, Ends::Upgraded, ""},
    {"PolishLettersCLocale", PolishOnCommandLine, kCLocale, Ends::Upgraded, ""},
    {"PolishLettersNoLocaleFromWin1250Ini",
     [](const std::string& dir) {
         Location l = PolishOnCommandLine(dir);
         // The file as a Windows editor writes it: WIN1250.
         l.Ini = Utf8ToWin1250(Ini(l.Path + "/", l.File));
         return l;
     },
     kNoLocale, Ends::Upgraded, ""},
    // kalto.ini is read whole, but the backup cannot carry a name that long.
    {"Path600BytesInIni",
     [](const std::string& dir) {
         const std::string d = LongDirectory(dir, 592);
         BusinessDatabaseAs(d, "baza.fdb");
         Location l{d, d + "/", "baza.fdb", ""};
         l.Ini = Ini(l.Path, l.File);
         EXPECT_GE(l.Path.size() + l.File.size(), 600u);
         return l;
     },
     kCLocale, Ends::Step3Fails, "jest za długa: może mieć najwyżej 251 bajtów"},
    // A line longer than any buffer, and a long line that ends in what looks like the key (a
    // reader that cut lines would take the other database); the longest path the backup
    // carries.
    {"LinesLongerThanAnyBufferInIni",
     [](const std::string& dir) {
         const std::string d = LongDirectory(dir, 242);
         BusinessDatabaseAs(d, "baza.fdb");
         std::ofstream(dir + "/inna.fdb") << "another database that must stay as it is";
         const std::string before = "Opis=" + std::string(1 << 20, 'o') + "\r\nX=" +
                                    std::string(197, 'x') + "SQLPath=" + dir + "/inna.fdb\r\n";
         Location l{dir, d, "baza.fdb", ""};
         l.Ini = Ini(l.Path, l.File, before);
         EXPECT_EQ(ComposeDatabasePath(l.Path, l.File).size(), 251u);
         return l;
     },
     kUtf8Locale, Ends::Upgraded, ""},
    {"BackslashInLinuxFileName",
     [](const std::string& dir) {
         BusinessDatabaseAs(dir, "KAL\\TO.FDB");
         return Location{dir, dir + "/", "KAL\\TO.FDB", ""};
     },
     kUtf8Locale, Ends::Upgraded, ""},
    {"BackslashInLinuxDirectoryName",
     [](const std::string& dir) {
         const std::string d = dir + "/dane\\kalto";
         fs::create_directory(d);
         fs::permissions(d, fs::perms::all);
         BusinessDatabaseAs(d, "baza.fdb");
         return Location{d, d, "baza.fdb", ""};
     },
     kUtf8Locale, Ends::Upgraded, ""},
    // The server takes the text before a colon for a host name.
    {"ColonInLinuxFileName",
     [](const std::string& dir) {
         BusinessDatabaseAs(dir, "KAL:TO.FDB");
         return Location{dir, dir + "/", "KAL:TO.FDB", ""};
     },
     kUtf8Locale, Ends::LookupFails, "unavailable database"},
    {"Directory",
     [](const std::string& dir) {
         fs::create_directory(dir + "/baza.fdb");
         return Location{dir, dir + "/", "baza.fdb", ""};
     },
     kUtf8Locale, Ends::LookupFails, "Is a directory"},
    {"NotADatabase",
     [](const std::string& dir) {
         std::ofstream out(dir + "/baza.fdb");
         for (int i = 0; i < 2000; ++i) out << "Kontrahent;" << i << ";Zażółć gęślą jaźń\n";
         return Location{dir, dir + "/", "baza.fdb", ""};
     },
     kUtf8Locale, Ends::LookupFails, "is not a valid database"},
    {"UnreadableFile",
     [](const std::string& dir) {
         fs::permissions(BusinessDatabaseAs(dir, "baza.fdb"), fs::perms::none);
         return Location{dir, dir + "/", "baza.fdb", ""};
     },
     kUtf8Locale, Ends::LookupFails, "Permission denied"},
    {"MissingFile",
     [](const std::string& dir) { return Location{dir, dir + "/", "brak.fdb", ""}; },
     kUtf8Locale, Ends::LookupFails, "No such file or directory"},
    {"UnknownAlias",
     [](const std::string& dir) { return Location{dir, "KALTO_NIEZNANY_ALIAS", "", ""}; },
     kUtf8Locale, Ends::LookupFails, "KALTO_NIEZNANY_ALIAS"},
    {"AliasWithoutRemoteAccess",
     [](const std::string& dir) { return Location{dir, "security.db", "", ""}; },
     kUtf8Locale, Ends::LookupFails, "no permission for remote access to database security.db"},
    {"PathLongerThanTheSystemAllows",
     [](const std::string& dir) {
         return Location{dir, dir + "/" + std::string(5000, 'd') + "/", "baza.fdb", ""};
     },
     kUtf8Locale, Ends::LookupFails, "File name too long"},
    {"IniLineThatCannotBeRead",
     [](const std::string& dir) {
         BusinessDatabaseAs(dir, "baza.fdb");
         Location l{dir, dir, "baza.fdb", ""};
         l.Ini = Ini(dir + "/\x98", "baza.fdb");
         return l;
     },
     kUtf8Locale, Ends::SettingsRefused, "wiersz 2: wartość klucza SQLPath"},
};

// Every entry under `dir` with a checksum of a file's bytes (0 for a directory). The run's
// own log ("<database>.upgrade-<time>.log") is left out: it is the one file any run may add.
std::map<std::string, uint64_t> Snapshot(const std::string& dir) {
    std::map<std::string, uint64_t> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".upgrade-") != std::string::npos && name.ends_with(".log")) continue;
        files[e.path().string()] = e.is_directory() ? 0 : Checksum(e.path());
    }
    return files;
}

class Locations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Locations, UpgradeOrStopWithTheRealReason) {
    const LocationCase& c = GetParam();
    const std::string dir = MakeTestDir("locations");
    const Location where = c.Make(dir);

    std::string program = KALTO_APP;
    std::string args = "--demo";
    if (where.Ini.empty()) {
        args += " --path " + ShellQuote(where.Path) + " --file " + ShellQuote(where.File);
    } else {
        // kalto.ini is read beside the program: a link to it in a directory of its own.
        const std::string bin = dir + "/bin";
        fs::create_directory(bin);
        program = bin + "/kalto-ods-upgrade";
        std::error_code ec;
        fs::create_hard_link(KALTO_APP, program, ec);
        if (ec) fs::copy_file(KALTO_APP, program);
        std::ofstream(bin + "/kalto.ini", std::ios::binary) << where.Ini;
    }
    const auto before = Snapshot(where.Dir);
    const ProgramRun r = RunProgram(ShellQuote(program), args, c.Environment);
    const std::vector<std::string> log = LogTexts(r);

    switch (c.Expect) {
    case Ends::Upgraded: {
        EXPECT_EQ(r.ExitCode, 0) << r.Text;
        const std::string db = ComposeDatabasePath(where.Path, where.File);
        // Every step passed, free space measured where the database is.
        EXPECT_NE(r.Text.find("OK (Wymagane: ~"), std::string::npos) << r.Text;
        EXPECT_NE(r.Text.find("OK (Plik odtworzony: \"" + db + "_new\")"), std::string::npos) << r.Text;
        EXPECT_NE(r.Text.find("14. Odtwarzanie procedur składowanych"), std::string::npos) << r.Text;
        // Beside the restored database only the old one and the backup are new; nothing
        // else in the directory moved or changed.
        auto after = Snapshot(where.Dir);
        EXPECT_EQ(after.erase(db + "_old") + after.erase(BackupFileNameOf(db)), 2u) << r.Text;
        ASSERT_EQ(after.count(db), 1u);
        after[db] = before.at(db);
        EXPECT_EQ(after, before);
        break;
    }
    case Ends::LookupFails: {
        EXPECT_EQ(r.ExitCode, 1) << r.Text;
        // The reason in one line among the run's first lines, right before step 1.
        const auto step1 = std::find(log.begin(), log.end(), "1. Łączenie z serwerem Firebird SQL");
        ASSERT_NE(step1, log.end()) << r.Text;
        ASSERT_GE(step1 - log.begin(), 3) << r.Text;
        const std::string& note = step1[-1];
        EXPECT_EQ(note.rfind("Nie można odczytać hasła administratora z bazy danych: ", 0), 0u) << r.Text;
        EXPECT_NE(note.find(c.Reason), std::string::npos) << note;
        EXPECT_EQ(std::count(log.begin(), step1, note), 1) << r.Text;
        for (const std::string& secret : {std::string(kPassUserPassword), SysdbaPassword()})
            EXPECT_EQ(r.Text.find(secret), std::string::npos) << r.Text;
        EXPECT_EQ(Snapshot(where.Dir), before);
        break;
    }
    case Ends::Step3Fails: {
        EXPECT_EQ(r.ExitCode, 1) << r.Text;
        // The whole location reached the run.
        const auto first = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("Rozpoczęcie aktualizacji (", 0) == 0;
        });
        ASSERT_NE(first, log.end()) << r.Text;
        EXPECT_NE(first->find(where.Path), std::string::npos) << *first;
        auto step = std::find(log.begin(), log.end(), "3. Łączenie z bazą danych");
        ASSERT_NE(step, log.end()) << r.Text;
        ASSERT_LT(step + 2, log.end()) << r.Text;
        EXPECT_EQ(step[2].rfind("Wystąpił wyjątek: \"", 0), 0u) << step[2];
        EXPECT_NE(step[2].find(c.Reason), std::string::npos) << step[2];
        // The attachment rewrites the header page: names are what can be compared.
        auto names = [](const std::map<std::string, uint64_t>& m) {
            std::vector<std::string> n;
            for (const auto& e : m) n.push_back(e.first);
            return n;
        };
        EXPECT_EQ(names(Snapshot(where.Dir)), names(before));
        break;
    }
    case Ends::SettingsRefused:
        EXPECT_EQ(r.ExitCode, 1) << r.Text;
        EXPECT_EQ(r.Text.find("Rozpoczęcie aktualizacji"), std::string::npos) << r.Text;
        EXPECT_NE(r.Text.find("Uwaga: Nie można odczytać pliku ustawień \"" + dir + "/bin/kalto.ini\", " +
                              c.Reason),
                  std::string::npos)
            << r.Text;
        EXPECT_EQ(Snapshot(where.Dir), before);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Console, Locations, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// scripts/firebird-server names $KALTO_TEST_DIR/alias/KALTO.FDB by this alias.
TEST(Locations, AliasThatUpgrades) {
    const std::string alias = "kalto_test_alias";
    std::ifstream conf("/etc/firebird/3.0/databases.conf");
    const std::string aliases((std::istreambuf_iterator<char>(conf)), {});
    const std::string dir = TestRoot() + "/alias";
    if (aliases.find(alias + " = " + dir + "/KALTO.FDB") == std::string::npos)
        GTEST_SKIP() << "the server knows no alias " << alias << " (scripts/firebird-server start adds it)";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    const std::string db = MakeSampleDatabase(dir);

    const ProgramRun r = RunProgram(KALTO_APP, "--demo --path " + alias, kUtf8Locale);
    EXPECT_EQ(r.ExitCode, 0) << r.Text;
    // Step 3 puts the real location in place of the alias; the files land beside it.
    EXPECT_NE(r.Text.find("OK (Nowa nazwa pliku bazy: \"" + db + "_old\")"), std::string::npos) << r.Text;
    EXPECT_TRUE(fs::exists(db));
    EXPECT_TRUE(fs::exists(db + "_old"));
    EXPECT_TRUE(fs::exists(BackupFileNameOf(db)));
}

}  // namespace
}  // namespace kalto::test
