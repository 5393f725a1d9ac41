// The query data set against the local server: open, fields, execute, row store, and what the
// end of its transaction or of the attachment does to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "client/IBQuery.h"

using namespace kalto;

namespace {

using test::ClientErrorOf;

// A dialect-1 database like the ones the wizard works on; each test attaches afresh.
class QueryTest : public ::testing::Test {
protected:
    // This runs once per suite: the file and its schema are made one time, while SetUp attaches
    // afresh and empties T before each test. Dialect 1 is used both to create the database and to
    // link to it.
    static void SetUpTestSuite() {
        EnsureClientLoaded();
        path_ = test::MakeTestDir("query") + "/q.fdb";
        test::CreateDatabase(path_, 1);
        // The generators are set to known values (70 and 9) for the version query. COMP is ID * 2
        // and DEF defaults to 5; the field tests read these back.
        test::RunIsql(
            "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C10 CHAR(10), V VARCHAR(20),\n"
            "  COMP COMPUTED BY (ID * 2), DEF INTEGER DEFAULT 5, B BLOB SUB_TYPE TEXT);\n"
            "CREATE GENERATOR BAZA_MAJOR;\nSET GENERATOR BAZA_MAJOR TO 70;\n"
            "CREATE GENERATOR BAZA_MINOR;\nSET GENERATOR BAZA_MINOR TO 9;\nCOMMIT;\n",
            path_);
    }

    void SetUp() override {
        test::SetUpLink(db, tr, path_, 1);
        q.SetDatabase(&db);
        q.SetTransaction(&tr);
        // The chunk size is set before any Open. RowsAreStoredInChunks changes it inside its own
        // test.
        q.SetBufferChunks(1000);
        q.SetSQL("delete from T");
        // The commit that follows leaves every test with an empty T and no active transaction, so
        // each test's first call starts one.
        q.ExecSQL();  // attaches and starts the transaction itself
        tr.Commit();
    }

    // This is inline static, so the path that SetUpTestSuite stores is seen by every test's SetUp.
    static inline std::string path_;
    TIBDatabase db;
    TIBTransaction tr;
    TIBQuery q;
};

}  // namespace

TEST_F(QueryTest, VersionQueryYieldsOneRowWithNamedFields) {
    // With checking off the text is sent as written, without being scanned for :names.
    q.SetParamCheck(false);
    q.SetSQL("select gen_id(baza_major, 0) as major, gen_id(baza_minor, 0) as minor from rdb$database");
    q.Open();
    EXPECT_TRUE(tr.Active());
    EXPECT_TRUE(q.Active());
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldCount(), 2);
    // Field names come back upper-cased from the aliases. FieldNamed and FieldByName still find
    // them whatever case is asked for.
    EXPECT_EQ(q.Fields(0).FieldName(), "MAJOR");
    EXPECT_EQ(q.FieldNamed("major").AsInteger(), 70);
    EXPECT_EQ(q.FieldByName("Minor").AsString(), "9");
    EXPECT_EQ(q.Fields(1).AsInteger(), 9);
    // For an absent name, FindField returns nullptr while FieldByName throws, so a caller picks
    // one by whether absence is expected.
    EXPECT_EQ(q.FindField("nothing"), nullptr);
    EXPECT_THROW(q.FieldByName("nothing"), EDatabaseError);
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldNamed("MAJOR").AsInteger(), 70);  // still on the last row
    q.Close();
    EXPECT_FALSE(q.Active());
    // Close ends only the cursor: the statement handle and the transaction are both kept.
    EXPECT_TRUE(q.Prepared());  // the statement stays prepared
    EXPECT_TRUE(tr.Active());   // nothing stops the transaction
}

TEST_F(QueryTest, TextFieldsNullsParametersAndColumnInformation) {
    q.SetSQL("insert into T (ID, C10, V) values (:ID, :C, :V)");
    // Each :name is one parameter, so the three names give a size of 3.
    ASSERT_EQ(q.Params().size(), 3u);
    q.ParamByName("id").SetInt32(1);
    q.ParamByName("C").SetText("AB");
    q.ParamByName("V").SetText("xy  ");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    q.ParamByName("ID").SetInt32(2);
    // Clear makes the value NULL. Row 2 therefore has NULL C10 and V, while DEF receives the
    // server default of 5.
    q.ParamByName("C").Clear();
    q.ParamByName("V").Clear();
    q.ExecSQL();

    q.SetSQL("select ID, C10, V, COMP, DEF from T where ID >= :LOW order by ID");
    q.ParamByName("LOW").SetInt32(1);
    q.Open();
    // CHAR(10) pads "AB" with eight spaces to its declared width, and AsTrimmedString removes
    // them. VARCHAR keeps the trailing spaces of "xy  " exactly as they were sent.
    EXPECT_EQ(q.FieldByName("C10").AsString(), "AB        ");
    EXPECT_EQ(q.FieldByName("C10").AsTrimmedString(), "AB");
    EXPECT_EQ(q.FieldByName("C10").Size(), 10);
    EXPECT_EQ(q.FieldByName("V").AsString(), "xy  ");
    EXPECT_EQ(q.FieldByName("COMP").AsInteger(), 2);
    q.Next();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(q.FieldByName("C10").IsNull());
    // A NULL field reads as an empty string or 0 instead of throwing.
    EXPECT_EQ(q.FieldByName("C10").AsString(), "");
    EXPECT_EQ(q.FieldByName("V").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("DEF").AsInteger(), 5);

    // ID is NOT NULL, so it is Required. COMP is computed, so it is ReadOnly. DEF is nullable, so
    // it is not Required.
    EXPECT_TRUE(q.FieldByName("ID").Required());
    EXPECT_FALSE(q.FieldByName("ID").ReadOnly());
    EXPECT_TRUE(q.FieldByName("COMP").ReadOnly());
    EXPECT_FALSE(q.FieldByName("DEF").Required());
    // The column information is read inside the database's internal transaction, which must be
    // inactive again once the lookup returns.
    EXPECT_FALSE(db.InternalTransaction()->Active());  // the lookup ended what it started
    const TFieldNode* def = db.ColumnInfo().Find("T", "DEF");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->HasDefault);
    // Find gives nullptr for V, a nullable column with no default and no computed source, while
    // DEF, which has a default, is found.
    EXPECT_EQ(db.ColumnInfo().Find("T", "V"), nullptr);
}

TEST_F(QueryTest, RowsAreStoredInChunks) {
    q.SetSQL("insert into T (ID, V, B) values (:ID, :V, :B)");
    for (int i = 1; i <= 10; ++i) {
        q.ParamByName("ID").SetInt32(i);
        q.ParamByName("V").SetText("v" + std::to_string(i));
        // Row i carries a blob of i * 1000 bytes, so row 10 holds 10000 bytes and each row has a
        // different size.
        q.ParamByName("B").SetText(std::string(static_cast<std::size_t>(i) * 1000, 'b'));
        q.ExecSQL();
    }
    // With a chunk size of 1, the row store has to grow for every row that is fetched.
    q.SetBufferChunks(1);
    q.SetSQL("select ID, V, B from T order by ID");
    q.Open();
    // A new chunk size while open applies from the next Open: the rows already stored keep
    // the blocks they were stored in.
    q.SetBufferChunks(3);
    EXPECT_EQ(q.BufferChunks(), 3);
    int seen = 0;
    while (!q.Eof()) {
        ++seen;
        EXPECT_EQ(q.FieldByName("ID").AsInteger(), seen);
        EXPECT_EQ(q.FieldByName("V").AsString(), "v" + std::to_string(seen));
        EXPECT_EQ(q.FieldByName("B").AsString().size(), static_cast<std::size_t>(seen) * 1000);
        q.Next();
    }
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(q.RecordCount(), 10);
    // First is served from the rows already stored.
    q.First();  // back to the first row without a new fetch
    EXPECT_EQ(q.FieldByName("V").AsString(), "v1");
    q.Close();
    q.Open();
    // FetchAll reads every remaining row into the store, so RecordCount is the full 10 right after
    // Open.
    q.FetchAll();
    EXPECT_EQ(q.RecordCount(), 10);
    q.Close();

    q.SetSQL("select ID from T where ID < 0");
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Eof());
    // On an empty result the fields exist but read as NULL.
    EXPECT_TRUE(q.FieldByName("ID").IsNull());
}

TEST_F(QueryTest, ExecuteRefusals) {
    q.SetSQL("select ID from T");
    // ExecSQL refuses a select with client error 66 before anything reaches the server.
    EXPECT_EQ(ClientErrorOf([&] { q.ExecSQL(); }),
              std::make_pair(66, std::string("use Open for a Select Statement")));
    q.Open();
    try {
        q.Execute();
        FAIL() << "executed on an open data set";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Cannot perform this operation on an open dataset");
    }
    // Setting an empty list of lines as the text closes the data set. Execute then fails with
    // client error 65, and so does Open.
    q.SetSQL(std::vector<std::string>{});
    EXPECT_FALSE(q.Active());  // a new text closes
    EXPECT_EQ(ClientErrorOf([&] { q.Execute(); }), std::make_pair(65, std::string("Empty SQL Statement")));
    EXPECT_EQ(ClientErrorOf([&] { q.Open(); }).first, 65);

    TIBQuery lone;
    lone.SetSQL("select 1 from rdb$database");
    // A query with no database refuses before it tries to attach.
    EXPECT_EQ(ClientErrorOf([&] { lone.Open(); }).second, "Database not assigned");
}

// The server refuses the first row only when it is fetched: the data set must not stay open,
// so that a second Open tries again instead of showing an empty set.
TEST_F(QueryTest, AFirstRowTheServerRefusesLeavesTheDataSetClosed) {
    q.SetSQL("insert into T (ID, V) values (1, 'x')");
    q.ExecSQL();
    // Casting 'x' to integer is only refused when the row is fetched, which happens inside Open,
    // after the statement was prepared and executed.
    q.SetSQL("select cast(V as integer) as N from T");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(q.Open(), EIBInterBaseError);
        EXPECT_FALSE(q.Active());
        // The underlying statement's cursor must be closed as well, or the next Open would find it
        // still open.
        EXPECT_FALSE(q.QuerySelect().Open());
    }
    q.SetSQL("select ID from T");
    q.Open();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 1);
}

TEST_F(QueryTest, ReplayedProcedureTextWithoutParamCheck) {
    q.SetParamCheck(false);
    // The lines are joined into one text. With checking off, :X and :T in the body are left for
    // the server, so Params() stays empty.
    q.SetSQL(std::vector<std::string>{"CREATE PROCEDURE NEXT_ONE (X INTEGER) RETURNS (Y INTEGER) AS",
                                      "DECLARE VARIABLE T INTEGER;", "BEGIN", "  T = :X + 1;", "  Y = :T;", "  SUSPEND;",
                                      "END"});
    EXPECT_TRUE(q.Params().empty());
    q.Execute();
    // The procedure is committed before it is selected from.
    tr.Commit();
    q.SetSQL("select Y from NEXT_ONE(41)");
    q.Open();
    EXPECT_EQ(q.FieldByName("y").AsInteger(), 42);
    q.Close();
    q.SetSQL("DROP PROCEDURE NEXT_ONE");
    q.Execute();
    tr.Commit();
}

TEST_F(QueryTest, EndOfTransactionAndDisconnectCloseTheDataSet) {
    int ended = 0, disconnected = 0;
    q.BeforeTransactionEnd = [&] { ++ended; };
    q.BeforeDatabaseDisconnect = [&] { ++disconnected; };
    q.SetSQL("select ID from T");
    q.Open();
    // In contrast to a bare TIBSQL, the end of the transaction also unprepares the query and sets
    // its handle to zero.
    tr.Commit();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.QuerySelect().StatementHandle(), 0u);
    // Open restarts the transaction and prepares the statement again.
    q.Open();  // starts the transaction again and prepares anew
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(tr.Active());
    db.Close();
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    q.Open();  // attaches again
    EXPECT_TRUE(db.Connected());
    // The set is empty because SetUp deleted every row of T.
    EXPECT_TRUE(q.IsEmpty());
}
