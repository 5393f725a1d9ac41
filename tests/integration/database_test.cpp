// Attachment, transactions and database information against the local server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBDatabaseInfo.h"
#include "client/IBIntf.h"

using namespace kalto;

namespace {

std::vector<std::string> SysdbaParams(const std::string& password = test::SysdbaPassword()) {
    return {"user_name=sysdba", "password=" + password, "lc_ctype=WIN1250"};
}

// One dialect-3 and one dialect-1 database for the whole suite.
class DatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureClientLoaded();
        dir_ = test::MakeTestDir("clientdb");
        path3_ = dir_ + "/d3.fdb";
        path1_ = dir_ + "/d1.fdb";
        test::CreateDatabase(path3_, 3, "WIN1250", 8192);
        test::CreateDatabase(path1_, 1);
        test::RunIsql("CREATE TABLE T (N INTEGER);\n", path3_);
        test::RunIsql("CREATE TABLE T (N INTEGER);\n", path1_);
    }

    static void Attach(TIBDatabase& db, const std::string& path) {
        db.SetDatabaseName(test::Host() + ":" + path);
        db.SetParams(SysdbaParams());
        db.SetLoginPrompt(false);
        db.Open();
    }

    static void Exec(TIBDatabase& db, TIBTransaction& t, const std::string& sql) {
        ISC_STATUS r = Api().isc_dsql_execute_immediate(ThreadStatusVector(), db.HandlePtr(),
                                                        t.HandlePtr(), 0, sql.c_str(), 3, nullptr);
        if (r > 0) RaiseServerError();
    }

    static std::string Count(const std::string& path) {
        std::string out = test::RunIsql("SET HEADING OFF;\nSELECT COUNT(*) FROM T;\n", path);
        return out.substr(out.find_first_not_of(" \r\n\t"), out.find_last_not_of(" \r\n\t") -
                                                                  out.find_first_not_of(" \r\n\t") + 1);
    }

    static inline std::string dir_, path3_, path1_;
};

TEST_F(DatabaseTest, AttachReadsDialectAndDetachClearsTheHandle) {
    TIBDatabase db;
    Attach(db, path3_);
    EXPECT_TRUE(db.Connected());
    EXPECT_NE(db.Handle(), 0u);
    EXPECT_EQ(db.DBSQLDialect(), 3);
    EXPECT_EQ(db.SQLDialect(), 3);
    db.Close();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Handle(), 0u);
    EXPECT_EQ(db.DBSQLDialect(), 1);
}

TEST_F(DatabaseTest, CommitKeepsAndRollbackDropsWork) {
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    t.SetParams({"read_committed", "rec_version", "nowait"});
    Attach(db, path3_);
    EXPECT_EQ(t.DefaultDatabase(), nullptr);
    ASSERT_EQ(t.FindDatabase(&db), 0);

    t.StartTransaction();
    EXPECT_TRUE(t.InTransaction());
    Exec(db, t, "DELETE FROM T");
    Exec(db, t, "INSERT INTO T VALUES (1)");
    t.Commit();
    EXPECT_FALSE(t.InTransaction());
    EXPECT_EQ(Count(path3_), "1");

    t.StartTransaction();
    Exec(db, t, "INSERT INTO T VALUES (2)");
    t.Rollback();
    EXPECT_EQ(Count(path3_), "1");
}

}  // namespace
