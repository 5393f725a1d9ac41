// Time texts, text decoding and cutting, credential lines and the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Clock.h"
#include "Credentials.h"
#include "Platform.h"
#include "Settings.h"
#include "TestServer.h"
#include "TextCodec.h"

namespace kalto {
namespace {

TEST(WizardText, TimeTexts) {
    struct Case {
        int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00:00.000"},        {3120, "00:00:03.120"},       {59999, "00:00:59.999"},
        {3600000, "01:00:00.000"},  {86399999, "23:59:59.999"},   {90000000, "25:00:00.000"},
        {-5, "00:00:00.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;

    LocalTime t;
    t.Year = 2026, t.Month = 12, t.Day = 7, t.Hour = 4, t.Minute = 3, t.Second = 7, t.Millisecond = 5;
    EXPECT_EQ(FormatLogStamp(t), "07.12.2026 04:03:07.005");
    EXPECT_EQ(FormatClockTime(t), "04:03:07.005");
}

TEST(WizardText, Win1250DecodingAndCutting) {
    // Every Polish letter, upper and lower case.
    EXPECT_EQ(Win1250ToUtf8("\xA5\xB9\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3\x8C\x9C\x8F\x9F\xAF\xBF"),
              "ĄąĆćĘęŁłŃńÓóŚśŹźŻż");
    EXPECT_EQ(Utf8ToWin1250("Łódź €"), "\xA3\xF3\x64\x9F \x80");
    EXPECT_EQ(Utf8ToWin1250("日本"), "??");
    // A byte WIN1250 leaves undefined does not stop the rest.
    EXPECT_EQ(Win1250ToUtf8("a\x98" "b"), "a\xEF\xBF\xBD" "b");

    EXPECT_EQ(DisplayText("plain"), "plain");
    EXPECT_EQ(DisplayText("zażółć"), "zażółć");       // already UTF-8: kept
    EXPECT_EQ(DisplayText("za\xBF\xF3\xB3\xE6"), "zażółć");  // WIN1250: decoded

    EXPECT_EQ(CutChars("zażółć gęślą", 4), "zażó");
    EXPECT_EQ(CutChars("ab", 5), "ab");
    EXPECT_EQ(CutChars("ąę", 0), "");
    EXPECT_EQ(Trim(" \t\r\nOK\r\n "), "OK");
    EXPECT_EQ(Trim("   "), "");
}

TEST(ConnectionSettings, CredentialLinesReplaceEveryUserAndPasswordLine) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines in;
        Lines out;
    };
    const Case cases[] = {
        {{"user_name=sysdba", "password=wrotkarze", "lc_ctype=WIN1250"},
         {"lc_ctype=WIN1250", "user_name=sysdba", "password=sekret"}},
        {{"user_name=sysdba", "password=wrotkarze"}, {"user_name=sysdba", "password=sekret"}},
        {{"sql_role_name=z", "Password=x", "USER_NAME=y", "isc_dpb_password=q", "lc_ctype=WIN1250"},
         {"sql_role_name=z", "lc_ctype=WIN1250", "user_name=sysdba", "password=sekret"}},
        {{}, {"user_name=sysdba", "password=sekret"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WithCredentials(c.in, "sysdba", "sekret"), c.out);
    // Run after run the lists do not grow.
    Lines l = cases[0].in;
    for (int i = 0; i < 3; ++i) l = WithCredentials(l, "sysdba", "p" + std::to_string(i));
    EXPECT_EQ(l, (Lines{"lc_ctype=WIN1250", "user_name=sysdba", "password=p2"}));
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::MakeTestDir("wizard-ini"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) { Write(dir_, name, text); }
    static void Write(const std::string& dir, const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string dir_;
};

TEST_F(SettingsFile, ReadsBothKeysAsWindowsDoes) {
    struct Case {
        const char* fileName;
        std::string text;
        std::string path;
        std::string database;
    };
    const std::string path600 = "/dane/" + std::string(590, 'k') + "/x";
    const Case cases[] = {
        {"kalto.ini", "[Baza danych]\r\nSQLPath=C:\\DANE\\\r\nSQLDatabase=BAZA.FDB\r\n", "C:\\DANE\\", "BAZA.FDB"},
        {"Kalto.ini", "[BAZA DANYCH]\nsqlpath = /data \nSQLDATABASE=baza.fdb\n", "/data", "baza.fdb"},
        {"KALTO.INI", "[Inne]\nSQLPath=x\n[baza Danych]\nSqlPath=\"/srv/kalto\"\n", "/srv/kalto", ""},
        {"kalto.ini", "[Baza danych]\nSQLPath=/pierwsza\nSQLPath=/druga\n", "/pierwsza", ""},
        {"kalto.ini", "[Baza danych]\nSQLPath=/pierwsza\n[Inne]\n[Baza danych]\nSQLPath=/druga\nSQLDatabase=b\n", "/pierwsza", "b"},
        // A file written on Windows in its code page, and one written in UTF-8 (with a mark).
        {"Kalto.ini", "[Baza danych]\r\nSQLPath=C:\\Ksi\xEA\x67owo\x9C\xE6\r\n", "C:\\Księgowość", ""},
        {"kalto.ini", "\xEF\xBB\xBF[Baza danych]\nSQLPath=/dane/księgowość/\nSQLDatabase=Zażółć.FDB", "/dane/księgowość/", "Zażółć.FDB"},
        {"kalto.ini", "; no section\nSQLPath=/data\n", "", ""},
        // Windows trims every line: an indented key is a key, not more of the value above.
        {"kalto.ini", "[Baza danych]\r\n  SQLPath=/data\r\n\tSQLDatabase=baza.fdb\r\n", "/data", "baza.fdb"},
        // Windows knows no comment after a value.
        {"kalto.ini", "[Baza danych]\nSQLPath=/srv/kalto ;dane\nSQLDatabase= ;baza.fdb\n", "/srv/kalto ;dane", ";baza.fdb"},
        {"kalto.ini", "[Baza danych] ; główna\nSQLPath=/dane\n", "/dane", ""},
        // Only "=" separates a key from its value; a line without one is no key.
        {"kalto.ini", "[Baza danych]\nSQLPath: /zle\nSQLPath=/dobre\nSQLDatabase:x=baza.fdb\n", "/dobre", ""},
        {"kalto.ini", "[Baza danych]\nSQLPath\nSQLPath=/dane\n", "/dane", ""},
        // Lines of any length are read whole.
        {"kalto.ini", "[Baza danych]\nSQLPath=" + path600 + "\nSQLDatabase=baza.fdb\n", path600, "baza.fdb"},
        {"kalto.ini", "[Baza danych]\nX=" + std::string(197, 'x') + "SQLPath=/inna\nSQLPath=/dane\n", "/dane", ""},
        {"kalto.ini", "[Inne]\nOpis=" + std::string(1 << 20, 'o') + "\n[Baza danych]\nSQLPath=/dane\n", "/dane", ""},
        // A byte no code page defines does not matter in a value the wizard does not read.
        {"kalto.ini", "[Inne]\nX=\x98\n[Baza danych]\nOpis=\x81\nSQLPath=/dane\n", "/dane", ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const std::string dir = dir_ + "/" + std::to_string(i++);
        std::filesystem::create_directory(dir);
        Write(dir, c.fileName, c.text);
        const KaltoSettings s = ReadKaltoSettings(dir);
        EXPECT_EQ(s.Path, c.path);
        EXPECT_EQ(s.Database, c.database);
    }
}

// A line that cannot be read is an error naming the file and the line, never another value.
TEST_F(SettingsFile, UnreadableLineNamesTheFileAndTheLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"a byte WIN1250 does not define in SQLPath", "[Baza danych]\nSQLPath=/da\x98ne\n", 2},
        {"the same in SQLDatabase", "[Baza danych]\r\nSQLPath=/dane\r\nSQLDatabase=ba\x81za.fdb\r\n", 3},
        {"a section name without its bracket", "[Inne\nSQLPath=/x\n[Baza danych]\nSQLPath=/dane\n", 1},
        {"a file saved as UTF-16", std::string("\xFF\xFE[\0B\0]\0\n\0", 10), 1},
        {"a zero byte further down", std::string("[Baza danych]\nSQLPath=/dane\nX=a\0b\n", 33), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("kalto.ini", c.text);
        const std::string file = (std::filesystem::path(dir_) / "kalto.ini").string();
        try {
            ReadKaltoSettings(dir_);
            ADD_FAILURE() << "read without an error";
        } catch (const ESettingsError& e) {
            EXPECT_EQ(e.File, file);
            EXPECT_EQ(e.Line, c.line);
            const std::string expected =
                "Nie można odczytać pliku ustawień \"" + file + "\", wiersz " + std::to_string(c.line) + ": ";
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
    // A name that is no file at all.
    EXPECT_THROW(ReadSettingsFile(dir_), ESettingsError);
}

TEST_F(SettingsFile, MissingFileLeavesBothEmpty) {
    Write("kalto.ini.bak", "[Baza danych]\nSQLPath=/data\n");
    const KaltoSettings s = ReadKaltoSettings(dir_);
    EXPECT_EQ(s.Path, "");
    EXPECT_EQ(s.Database, "");
    EXPECT_EQ(ReadKaltoSettings(dir_ + "/no-such-dir").Path, "");
}

// A rename onto an existing name must fail, as on Windows: the database must never be
// overwritten by an older file.
TEST_F(SettingsFile, RenameNeverReplacesAFile) {
    const TPlatform& files = SystemPlatform();
    Write("BAZA.FDB", "database");
    Write("BAZA.FDB_old", "older");
    EXPECT_FALSE(files.RenameFile(dir_ + "/BAZA.FDB", dir_ + "/BAZA.FDB_old"));
    std::ifstream old(dir_ + "/BAZA.FDB_old");
    std::string content;
    old >> content;
    EXPECT_EQ(content, "older");
    EXPECT_TRUE(files.FileExists(dir_ + "/BAZA.FDB"));
    EXPECT_TRUE(files.RenameFile(dir_ + "/BAZA.FDB", dir_ + "/BAZA.FDB_new"));
    EXPECT_FALSE(files.FileExists(dir_ + "/BAZA.FDB"));
    EXPECT_FALSE(files.RenameFile(dir_ + "/BAZA.FDB", dir_ + "/x"));
}

}  // namespace
}  // namespace kalto
