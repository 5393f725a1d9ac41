// Connection preparation against the local server: the connection string, the credential
// lines of the four components, and the password lookup through the application's user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Components.h"
#include "MainUnit.h"
#include "PassDMUnit.h"
#include "TestServer.h"
#include "UpgradeSupport.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

using Lines = std::vector<std::string>;

// A sample business database in a fresh directory; returns its directory.
std::string SampleDatabaseDir(const std::string& tag) {
    const std::string dir = test::MakeTestDir(tag);
    test::MakeSampleDatabase(dir);
    return dir;
}

class PrepareConnection : public ::testing::Test {
protected:
    void SetUp() override { DestroyPassDMInstance(); }
    void TearDown() override {
        DestroyPassDMInstance();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    test::TRecordingView view_;
};

TEST_F(PrepareConnection, ComposesTheConnectionStringAndCredentialsOfAllFourComponents) {
    dir_ = SampleDatabaseDir("wizard-prepare");
    TUpgradeWizard wizard(view_);
    view_.Path = "  " + dir_ + "  ";
    view_.File = " KALTO.FDB ";
    view_.Progress = 7;
    ASSERT_TRUE(wizard.PrepareConnection());

    Components& c = wizard.C();
    const std::string pw = "password=" + test::SysdbaPassword();
    EXPECT_EQ(c.IBDB.DatabaseName(), "127.0.0.1:" + dir_ + "/KALTO.FDB");
    EXPECT_EQ(c.IBDB.Params(), (Lines{"lc_ctype=WIN1250", "user_name=sysdba", pw}));
    EXPECT_EQ(c.IBSP.Params(), (Lines{"user_name=sysdba", pw}));
    EXPECT_EQ(c.IBBS.Params(), (Lines{"user_name=sysdba", pw}));
    EXPECT_EQ(c.IBRS.Params(), (Lines{"user_name=sysdba", pw}));
    EXPECT_EQ(c.IBSP.ServerName(), "127.0.0.1");
    EXPECT_EQ(view_.Progress, 0);
    EXPECT_FALSE(PassDMInstance().IBDB.Connected());

    // The looked-up password really opens the database and the service manager.
    c.IBDB.Open();
    EXPECT_TRUE(c.IBDB.Connected());
    c.IBSP.SetActive(true);
    EXPECT_TRUE(c.IBSP.Active());

    // A second preparation detaches and rebuilds without piling up lines.
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_FALSE(c.IBDB.Connected());
    EXPECT_FALSE(c.IBSP.Active());
    EXPECT_EQ(c.IBDB.Params(), (Lines{"lc_ctype=WIN1250", "user_name=sysdba", pw}));
}

TEST_F(PrepareConnection, PasswordIsLookedUpOncePerProgramRun) {
    dir_ = SampleDatabaseDir("wizard-once");
    const std::string db = dir_ + "/KALTO.FDB";
    TUpgradeWizard wizard(view_);
    view_.Path = dir_ + "/";
    view_.File = "KALTO.FDB";
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_EQ(PassDMInstance().SysdbaPassword, test::SysdbaPassword());

    // Once read, the value is not read again, whatever the table now holds.
    test::RunIsql("UPDATE PARAMETRY SET WARTSTRING = 'zmienione' WHERE IDREPKOPIE = 1;\nCOMMIT;\n", db);
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_EQ(wizard.C().IBSP.Params().back(), "password=" + test::SysdbaPassword());

    // A new program run reads it afresh.
    DestroyPassDMInstance();
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_EQ(wizard.C().IBSP.Params().back(), "password=zmienione");
}

TEST_F(PrepareConnection, LookupOutcomes) {
    dir_ = SampleDatabaseDir("wizard-lookup");
    const std::string db = dir_ + "/KALTO.FDB";
    struct Case {
        const char* name;
        std::string sql;  // run before the lookup
        bool found;
        std::string password;
    };
    const Case cases[] = {
        {"no row for this replica: the default", "SET GENERATOR BAZA_NR TO 5;\n", true, "wrotkarze"},
        {"an empty stored value stays empty",
         "SET GENERATOR BAZA_NR TO 1;\nUPDATE PARAMETRY SET WARTSTRING = '' WHERE IDREPKOPIE = 1;\nCOMMIT;\n",
         true, ""},
        {"the fixed user may not read the table",
         "REVOKE SELECT ON PARAMETRY FROM DUVIDI;\nCOMMIT;\n", false, ""},
        {"the table is missing", "DROP TABLE PARAMETRY;\nCOMMIT;\n", false, ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::RunIsql(tc.sql, db);
        DestroyPassDMInstance();
        TPassDM& dm = PassDMInstance();
        EXPECT_EQ(dm.ReadSysdbaPassword("127.0.0.1", db), tc.found);
        EXPECT_EQ(dm.SysdbaPassword, tc.password);
        EXPECT_EQ(dm.LastError.empty(), tc.found) << dm.LastError;
        // Whatever happened, the module's own attachment is gone.
        EXPECT_FALSE(dm.IBDB.Connected());
    }
}

TEST_F(PrepareConnection, FailedLookupIsSilentAndRetriedByTheNextRun) {
    dir_ = test::MakeTestDir("wizard-retry");
    const std::string db = dir_ + "/KALTO.FDB";
    test::CreateDatabase(db, 1);
    test::EnsureApplicationUser(db);
    TUpgradeWizard wizard(view_);
    view_.Path = db;  // a full path in the path edit alone
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_EQ(wizard.C().IBDB.Params(), (Lines{"lc_ctype=WIN1250", "user_name=sysdba", "password="}));
    EXPECT_TRUE(view_.Warnings.empty());
    EXPECT_FALSE(PassDMInstance().LastError.empty());
    // For the run's log: the server's message in one line.
    const std::string line = PassDMInstance().LastErrorLine();
    EXPECT_NE(line.find("Table unknown; PARAMETRY"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    test::RunIsql(test::SampleSchema(), db, "SYSDBA", "", "UTF8");
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_EQ(wizard.C().IBDB.Params().back(), "password=" + test::SysdbaPassword());
}

// A failed backup or restore leaves its service attached; the next run must still start.
TEST_F(PrepareConnection, AttachedBackupServiceDoesNotBlockTheNextRun) {
    dir_ = SampleDatabaseDir("wizard-attached");
    TUpgradeWizard wizard(view_);
    view_.Path = dir_;
    view_.File = "KALTO.FDB";
    ASSERT_TRUE(wizard.PrepareConnection());
    Components& c = wizard.C();
    c.IBBS.SetServerName("127.0.0.1");
    c.IBBS.SetActive(true);
    c.IBRS.SetServerName("127.0.0.1");
    c.IBRS.SetActive(true);
    ASSERT_TRUE(wizard.PrepareConnection());
    EXPECT_FALSE(c.IBBS.Active());
    EXPECT_FALSE(c.IBRS.Active());
}

}  // namespace
}  // namespace kalto
