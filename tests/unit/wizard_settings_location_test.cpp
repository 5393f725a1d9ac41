// Where kalto.ini is found: beside the program, in the user's configuration directory, in
// /etc/kalto (under a stand-in root here), and what the log says about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MainUnit.h"
#include "Paths.h"
#include "RunDriver.h"
#include "SettingsLocation.h"
#include "Steps.h"
#include "TestServer.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

namespace fs = std::filesystem;

class SettingsLookup : public ::testing::Test {
protected:
    void SetUp() override { root_ = test::MakeTestDir("settings-lookup"); }
    void TearDown() override { fs::remove_all(root_); }

    // A directory under the test's root, created, and a settings file in it when named.
    std::string Dir(const std::string& relative, const char* fileName = nullptr) {
        const fs::path dir = fs::path(root_) / relative;
        fs::create_directories(dir);
        if (fileName != nullptr) std::ofstream(dir / fileName) << "[Baza danych]\nSQLPath=/" << relative << "\n";
        return dir.string();
    }
    std::string root_;
};

#ifndef _WIN32
TEST_F(SettingsLookup, FirstPlaceHoldingTheFileWinsInAnyLetterCase) {
    // Where each place holds a file (its name; null: none), how the user's directory is
    // named, and which place is used ("" for none) after looking in how many.
    struct Case {
        const char* what;
        const char* program;
        const char* xdg;       // in $XDG_CONFIG_HOME/kalto
        const char* home;      // in $HOME/.config/kalto
        const char* system;    // in <root>/etc/kalto
        const char* xdgValue;  // XDG_CONFIG_HOME: "xdg" (absolute, under the root), a relative
                               // name, or null: unset
        bool haveHome;
        const char* used;
        size_t searched;
    };
    const Case cases[] = {
        {"all three: beside the program", "kalto.ini", "kalto.ini", "kalto.ini", "kalto.ini", "xdg", true, "prog", 1},
        {"the Windows spelling beside the program", "Kalto.ini", nullptr, nullptr, "kalto.ini", "xdg", true, "prog", 1},
        {"upper case beside the program", "KALTO.INI", nullptr, nullptr, nullptr, "xdg", true, "prog", 1},
        {"XDG_CONFIG_HOME before /etc", nullptr, "kalto.ini", nullptr, "kalto.ini", "xdg", true, "xdg/kalto", 2},
        {"XDG_CONFIG_HOME in any letter case", nullptr, "Kalto.INI", nullptr, nullptr, "xdg", true, "xdg/kalto", 2},
        {"XDG_CONFIG_HOME set: ~/.config is not looked at", nullptr, nullptr, "kalto.ini", "kalto.ini", "xdg", true, "root/etc/kalto", 3},
        {"XDG_CONFIG_HOME unset: ~/.config", nullptr, nullptr, "kalto.ini", "kalto.ini", nullptr, true, "home/.config/kalto", 2},
        {"a relative XDG_CONFIG_HOME is ignored", nullptr, nullptr, "kalto.ini", nullptr, "xdg-relative", true, "home/.config/kalto", 2},
        {"only /etc", nullptr, nullptr, nullptr, "kalto.ini", "xdg", true, "root/etc/kalto", 3},
        {"/etc in any letter case", nullptr, nullptr, nullptr, "KALTO.ini", nullptr, true, "root/etc/kalto", 3},
        {"no HOME and no XDG_CONFIG_HOME: two places", nullptr, nullptr, nullptr, "kalto.ini", nullptr, false, "root/etc/kalto", 2},
        {"none anywhere", nullptr, nullptr, nullptr, nullptr, "xdg", true, "", 3},
        {"a similar name is not the file", "kalto.ini.bak", "kalto.ini~", nullptr, nullptr, "xdg", true, "", 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "case" + std::to_string(i++) + "/";
        auto dir = [&](const std::string& relative, const char* file) { return Dir(base + relative, file); };
        const std::string program = dir("prog", c.program);
        const std::string xdg = dir("xdg", nullptr);
        dir("xdg/kalto", c.xdg);
        const std::string home = dir("home", nullptr);
        dir("home/.config/kalto", c.home);
        const std::string systemRoot = dir("root", nullptr);
        dir("root/etc/kalto", c.system);
        SettingsEnvironment env;
        if (c.xdgValue != nullptr) env.ConfigHome = std::string(c.xdgValue) == "xdg" ? xdg : c.xdgValue;
        if (c.haveHome) env.Home = home;
        env.SystemRoot = systemRoot;

        const std::vector<std::string> dirs = KaltoSettingsDirs(program + "/", env);
        const SettingsLocation where = LocateKaltoSettings(dirs);

        EXPECT_EQ(dirs.front(), program);  // beside the program always comes first
        EXPECT_EQ(dirs.back(), systemRoot + "/etc/kalto");
        ASSERT_EQ(where.Searched.size(), c.searched);
        EXPECT_EQ(where.Searched, std::vector<std::string>(dirs.begin(), dirs.begin() + c.searched));
        if (*c.used == '\0') {
            EXPECT_EQ(where.File, "");
            EXPECT_EQ(where.Dir, "");
            continue;
        }
        const std::string expectedDir = (fs::path(root_) / base / c.used).string();
        EXPECT_EQ(where.Dir, expectedDir);
        EXPECT_EQ(fs::path(where.File).parent_path().string(), expectedDir);
        EXPECT_TRUE(fs::is_regular_file(where.File)) << where.File;
    }
}

#else
TEST_F(SettingsLookup, FirstPlaceHoldingTheFileWinsOnWindows) {
    // Where each place holds a file (its name; null: none), whether %APPDATA% is absolute,
    // and which place is used ("" for none) after looking in how many.
    struct Case {
        const char* what;
        const char* program;
        const char* appData;      // in %APPDATA%\kalto
        const char* programData;  // in %PROGRAMDATA%\kalto
        bool appDataAbsolute;
        const char* used;
        size_t searched;
    };
    const Case cases[] = {
        {"all three: beside the program", "Kalto.ini", "kalto.ini", "kalto.ini", true, "prog", 1},
        {"the user's before the machine's", nullptr, "KALTO.INI", "kalto.ini", true, "appdata\\kalto", 2},
        {"only the machine's", nullptr, nullptr, "Kalto.INI", true, "programdata\\kalto", 3},
        {"a relative %APPDATA% is ignored", nullptr, "kalto.ini", "kalto.ini", false, "programdata\\kalto", 2},
        {"none anywhere", nullptr, nullptr, nullptr, true, "", 3},
        {"a similar name is not the file", "kalto.ini.bak", "kalto.ini~", nullptr, true, "", 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "case" + std::to_string(i++) + "/";
        auto dir = [&](const std::string& relative, const char* file) { return Dir(base + relative, file); };
        const std::string program = dir("prog", c.program);
        const std::string appData = dir("appdata", nullptr);
        dir("appdata/kalto", c.appData);
        const std::string programData = dir("programdata", nullptr);
        dir("programdata/kalto", c.programData);
        SettingsEnvironment env;
        env.AppData = c.appDataAbsolute ? appData : "appdata";
        env.ProgramData = programData;

        const std::vector<std::string> dirs = KaltoSettingsDirs(program + "\\", env);
        const SettingsLocation where = LocateKaltoSettings(dirs);

        EXPECT_EQ(dirs.front(), program);
        EXPECT_EQ(dirs.back(), (fs::path(programData) / "kalto").string());
        ASSERT_EQ(where.Searched.size(), c.searched);
        if (*c.used == '\0') {
            EXPECT_EQ(where.File, "");
            continue;
        }
        const fs::path expectedDir = fs::path(root_) / base / c.used;
        EXPECT_EQ(fs::path(where.Dir), expectedDir);
        EXPECT_EQ(fs::path(where.File).parent_path(), expectedDir);
        EXPECT_TRUE(fs::is_regular_file(where.File)) << where.File;
    }
}

// The log names the file as it is spelled on the disk, whichever spelling was looked for.
TEST_F(SettingsLookup, TheFileKeepsItsOwnSpellingOnWindows) {
    const std::string program = Dir("prog", "Kalto.ini");
    EXPECT_EQ(LocateKaltoSettings({program}).File, (fs::path(program) / "Kalto.ini").string());
}
#endif

TEST_F(SettingsLookup, ExactNameWinsAndADirectoryOfThatNameIsSkipped) {
    const std::string program = Dir("prog", "Kalto.ini");
    Dir("prog", "kalto.ini");  // on Windows the same file
    EXPECT_EQ(fs::path(LocateKaltoSettings({program}).File),
              fs::path(program) / (kWindowsHost ? "Kalto.ini" : "kalto.ini"));

    const std::string other = Dir("other");
    fs::create_directory(fs::path(other) / "kalto.ini");
    const std::string system = Dir("etc", "kalto.ini");
    const SettingsLocation where = LocateKaltoSettings({other, system});
    EXPECT_EQ(fs::path(where.File), fs::path(system) / "kalto.ini");
}

TEST(SettingsLogText, NamesTheFileOrEveryPlaceLookedIn) {
    SettingsLocation found;
    found.Dir = "/etc/kalto";
    found.File = "/etc/kalto/kalto.ini";
    found.Searched = {"/usr/bin", "/root/.config/kalto", "/etc/kalto"};
    EXPECT_EQ(SettingsLogText(found), "Plik ustawień: \"/etc/kalto/kalto.ini\"");

    SettingsLocation none;
    none.Searched = {"/usr/bin", "/home/jan/.config/kalto", "/etc/kalto"};
    EXPECT_EQ(SettingsLogText(none),
              "Nie znaleziono pliku ustawień kalto.ini; szukano w: \"/usr/bin\", "
              "\"/home/jan/.config/kalto\", \"/etc/kalto\"");

    // A directory name in the Windows code page still reaches the log as UTF-8.
    none.Searched = {"/dane/Ksi\xEA\x67owo\x9C\xE6"};
    EXPECT_EQ(SettingsLogText(none),
              "Nie znaleziono pliku ustawień kalto.ini; szukano w: \"/dane/Księgowość\"");
}

// The wizard's log: without a file the log says at once where it looked, and the start
// button answers as before; with one, every run's log names it right after its first line,
// before the demonstration's own line.
class SettingsInTheLog : public SettingsLookup {
protected:
    test::TRecordingView view_;
    test::TFakeClock clock_;
};

TEST_F(SettingsInTheLog, NoFileListsThePlaceAndTheRunAsksForParameters) {
    const std::string dir = Dir("empty");
    TUpgradeWizard wizard(view_, clock_);
    wizard.FormCreate(dir);
    EXPECT_EQ(view_.LogTexts(),
              std::vector<std::string>{"Nie znaleziono pliku ustawień kalto.ini; szukano w: \"" + dir + "\""});
    const RunOutcome outcome = wizard.StartBtnClick();
    EXPECT_FALSE(outcome.Started);
    EXPECT_EQ(view_.Warnings, std::vector<std::string>{"Uwaga: Podaj parametry dostępu do bazy danych !"});
    EXPECT_EQ(view_.LogTexts().size(), 1u);  // the run wrote nothing
}

TEST_F(SettingsInTheLog, EveryRunNamesTheFileBeforeTheDemonstrationLine) {
    const std::string dir = Dir("prog", "KALTO.INI");
    TUpgradeWizard wizard(view_, clock_);
    wizard.FormCreate(dir);
    EXPECT_EQ(view_.Path, "/prog");
    EXPECT_TRUE(view_.Log.empty());  // nothing to warn about before a run

    // The run itself is not the point here: the connection is taken as prepared and the
    // first step ends it.
    wizard.Driver().SetPrepareConnection([] { return true; });
    wizard.Driver().SetStepBody(1, [](StepContext& c) {
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Finished;
    });
    const std::string named = "Plik ustawień: \"" + (fs::path(dir) / "KALTO.INI").string() + "\"";
    for (bool demonstration : {false, true}) {
        SCOPED_TRACE(demonstration);
        TStepOptions options;
        if (demonstration) options.Requirements = DemonstrationRequirements();
        wizard.UseStepOptions(options);
        wizard.StartBtnClick();
        const std::vector<std::string> log = view_.LogTexts();
        ASSERT_GE(log.size(), 3u + demonstration);
        EXPECT_EQ(log[0].rfind("Rozpoczęcie aktualizacji", 0), 0u);
        EXPECT_EQ(log[1], named);
        if (demonstration) {
            EXPECT_EQ(log[2].rfind("Tryb demonstracyjny", 0), 0u) << log[2];
        }
        EXPECT_EQ(log[2 + demonstration], "1. Łączenie z serwerem Firebird SQL");
    }
}

}  // namespace
}  // namespace kalto
