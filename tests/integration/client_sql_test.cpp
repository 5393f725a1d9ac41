// Statements against the local server: prepare, execute, fetch, values, blobs, and what the
// end of a transaction or of the attachment does to them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "client/IBSQL.h"

using namespace kalto;

namespace {

using test::ClientErrorOf;

// SET TERM lets isql run procedure bodies that contain semicolons. FLAKY increments TRIES and
// raises FIRST_TRY only when the result is 1, so its first run fails and the second returns. TOUCH
// increments TOUCHES before its update. Generator increments are not undone by a rollback, so
// these counters show how many times each procedure ran.
const char* kSchema =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C10 CHAR(10), V VARCHAR(20), N92 NUMERIC(9,2),\n"
    "  BIG BIGINT, D DATE, TS TIMESTAMP, B BLOB SUB_TYPE TEXT, COMP COMPUTED BY (ID * 2), DEF INTEGER DEFAULT 5);\n"
    "CREATE GENERATOR BAZA_MAJOR;\nSET GENERATOR BAZA_MAJOR TO 70;\n"
    "CREATE EXCEPTION FIRST_TRY 'first try';\nCREATE GENERATOR TRIES;\nCREATE GENERATOR TOUCHES;\n"
    "SET TERM ^;\nCREATE PROCEDURE TWICE (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = X * 2; END^\n"
    "CREATE PROCEDURE FLAKY RETURNS (N INTEGER) AS BEGIN N = GEN_ID(TRIES, 1); IF (N = 1) THEN EXCEPTION "
    "FIRST_TRY; END^\n"
    "CREATE PROCEDURE TOUCH (X INTEGER) RETURNS (N INTEGER) AS BEGIN N = GEN_ID(TOUCHES, 1); "
    "UPDATE T SET V = 'touched' WHERE ID = :X; END^\nSET TERM ;^\n"
    "COMMIT;\n";

// A dialect-3 and a dialect-1 database for the whole suite; each test attaches afresh.
class SqlTest : public ::testing::Test {
protected:
    // The dialect-1 database gets only an ID and D table and BAZA_MAJOR at 70, which is enough for
    // the alias and date test.
    static void SetUpTestSuite() {
        EnsureClientLoaded();
        const std::string dir = test::MakeTestDir("sql");
        path3_ = dir + "/s3.fdb";
        path1_ = dir + "/s1.fdb";
        test::CreateDatabase(path3_, 3);
        test::CreateDatabase(path1_, 1);
        test::RunIsql(kSchema, path3_);
        test::RunIsql("CREATE TABLE T (ID INTEGER NOT NULL, D DATE);\nCREATE GENERATOR BAZA_MAJOR;\n"
                      "SET GENERATOR BAZA_MAJOR TO 70;\nCOMMIT;\n",
                      path1_);
    }

    void Attach(const std::string& path, int dialect = 3) {
        test::AttachAndStart(db, tr, path, dialect);
    }

    // Each statement holds pointers to db and tr. The unique_ptr in a test body is released when
    // the body ends, before the fixture members are destroyed.
    std::unique_ptr<TIBSQL> Statement(const std::string& text) {
        auto s = std::make_unique<TIBSQL>();
        s->SetDatabase(&db);
        s->SetTransaction(&tr);
        s->SetSQL(text);
        return s;
    }

    // The statement is built, run and destroyed in one expression.
    void Exec(const std::string& text) { Statement(text)->ExecQuery(); }

    // T is emptied and committed, then a fresh transaction is started, so every test runs in its
    // own transaction on an empty table.
    void SetUp() override {
        Attach(path3_);
        Exec("delete from T");
        tr.Commit();
        tr.StartTransaction();
    }

    static inline std::string path3_, path1_;
    TIBDatabase db;
    TIBTransaction tr;
};

}  // namespace

TEST_F(SqlTest, SelectWalksRowsToEof) {
    auto ins = Statement("insert into T (ID, V) values (:ID, :V)");
    for (int i = 1; i <= 3; ++i) {
        // "id" finds :ID, so parameter lookup ignores case.
        ins->ParamByName("id").SetInt32(i);
        ins->ParamByName("V").SetText("row " + std::to_string(i));
        ins->ExecQuery();
        EXPECT_EQ(ins->RowsAffectedCount(), 1);
    }
    EXPECT_EQ(ins->StatementType(), SQLInsert);

    auto sel = Statement("select ID, V from T\nwhere ID >= :LOW order by ID");
    sel->ParamByName("LOW").SetInt32(2);
    sel->ExecQuery();
    EXPECT_EQ(sel->StatementType(), SQLSelect);
    // ExecQuery on a select opens the cursor and, by default, fetches the first row, so the
    // columns already hold row 2.
    EXPECT_FALSE(sel->Eof());  // the first row is fetched already
    EXPECT_EQ(sel->ColumnByName("ID").AsInt32(), 2);
    EXPECT_EQ(sel->ColumnByName("V").AsText(), "row 2");
    ASSERT_NE(sel->Next(), nullptr);
    EXPECT_EQ(sel->Column(0).AsInt32(), 3);
    EXPECT_EQ(sel->Next(), nullptr);
    EXPECT_TRUE(sel->Eof());
    // Once Eof is set, Next returns nullptr without asking the server again, so FetchedCount stays
    // at 2.
    EXPECT_EQ(sel->Next(), nullptr);  // no further fetch
    EXPECT_EQ(sel->FetchedCount(), 2);
    // All the columns come from T, so a single relation name is reported.
    EXPECT_EQ(sel->Columns().SingleRelationName(), "T");

    // While the cursor is open, both ExecQuery (client error 31) and Prepare refuse. After Close,
    // Eof stays true and Next refuses with "IBSQL Closed".
    EXPECT_EQ(ClientErrorOf([&] { sel->ExecQuery(); }).first, 31);
    EXPECT_EQ(ClientErrorOf([&] { sel->Prepare(); }).second, "IBSQL Open");
    sel->Close();
    EXPECT_TRUE(sel->Eof());
    EXPECT_EQ(ClientErrorOf([&] { sel->Next(); }).second, "IBSQL Closed");

    // A new text while a cursor is open drops statement and cursor together.
    sel->ParamByName("LOW").SetInt32(1);
    sel->ExecQuery();
    ASSERT_TRUE(sel->Open());
    sel->SetSQL("select count(*) from T");
    EXPECT_FALSE(sel->Open());
    EXPECT_FALSE(sel->Prepared());
    sel->ExecQuery();
    EXPECT_EQ(sel->Column(0).AsInt32(), 3);

    // Three rows exist. ID > 1 matches 2 of them, and the delete that follows removes all 3.
    auto upd = Statement("update T set V = 'x' where ID > 1");
    upd->ExecQuery();
    EXPECT_EQ(upd->RowsAffectedCount(), 2);
    auto del = Statement("delete from T");
    del->ExecQuery();
    EXPECT_EQ(del->RowsAffectedCount(), 3);
}

TEST_F(SqlTest, ValuesFromTheServer) {
    // BIG is set above the 32-bit range, and V holds digits so that it can be read as a number.
    Exec("insert into T (ID, C10, N92, BIG, D, TS, V) values (1, 'AB', 12.99, 21474836487, "
         "'2024-02-29', '2024-02-29 13:05:09', '42')");
    Exec("insert into T (ID) values (2)");
    auto sel = Statement("select C10, N92, BIG, D, TS, V, DEF, COMP, ID from T order by ID");
    sel->ExecQuery();
    struct Expect {
        const char* column;
        std::string text;
        int32_t int32;
    };
    // An int32 of 0 means the AsInt32 check is skipped. N92 12.99 reads as 12, so the fraction is
    // dropped. BIG 21474836487 is 5 * 4294967296 + 7, and its AsInt32 of 7 shows that only the low
    // 32 bits are kept. COMP for ID 1 is 2.
    const std::vector<Expect> first = {
        {"C10", "AB        ", 0},  {"N92", "12.99", 12},    {"BIG", "21474836487", 7},
        {"D", "2024-02-29", 0},    {"TS", "2024-02-29 13:05:09", 0}, {"V", "42", 42},
        {"COMP", "2", 2},
    };
    for (const auto& e : first) {
        SCOPED_TRACE(e.column);
        TIBXSQLVAR& v = sel->ColumnByName(e.column);
        EXPECT_EQ(v.AsText(), e.text);
        if (e.int32 != 0) {
            EXPECT_EQ(v.AsInt32(), e.int32);
        }
    }
    EXPECT_EQ(sel->ColumnByName("C10").AsTrimmedText(), "AB");
    EXPECT_EQ(sel->ColumnByName("BIG").AsInt64(), 21474836487LL);
    // MaxLen is the declared width of CHAR(10), not the length of the value.
    EXPECT_EQ(sel->ColumnByName("C10").MaxLen(), 10);

    ASSERT_NE(sel->Next(), nullptr);
    // Row 2 sets only ID. DEF is left out of the list because it holds its default, and COMP
    // because it is computed from ID.
    for (const char* name : {"C10", "N92", "BIG", "D", "TS", "V"}) {
        SCOPED_TRACE(name);
        TIBXSQLVAR& v = sel->ColumnByName(name);
        EXPECT_TRUE(v.IsNull());
        EXPECT_EQ(v.AsText(), "");
        EXPECT_EQ(v.AsInt32(), 0);
    }
    EXPECT_FALSE(sel->ColumnByName("ID").IsNull());
}

TEST_F(SqlTest, RepeatedAndQuotedParameterNames) {
    Exec("insert into T (ID, V) values (5, 'five')");
    // :A appears twice and fills two slots. ':A' inside quotes and :B inside a comment are
    // skipped. :"v" is a quoted name and is listed as V.
    auto sel = Statement("select count(*) from T where ID = :A and ID + 0 = :A and V <> ':A' /* :B */ "
                         "and V = :\"v\"");
    EXPECT_EQ(sel->Parameters().Count(), 3);
    // Each parameter becomes ? and a CRLF is appended to the processed text.
    EXPECT_EQ(sel->ProcessedSQL(),
              "select count(*) from T where ID = ? and ID + 0 = ? and V <> ':A' /* :B */ and V = ?\r\n");
    EXPECT_EQ(sel->Parameters().Names(), (std::vector<std::string>{"A", "A", "V"}));
    // Setting A by name fills both A slots: the count of 1 needs ID to be 5 in both conditions,
    // and a NULL in the second slot would give 0.
    sel->ParamByName("A").SetInt32(5);
    sel->ParamByName("v").SetText("five");
    sel->ExecQuery();
    EXPECT_EQ(sel->Column(0).AsInt32(), 1);
    // The count(*) column is named COUNT.
    EXPECT_EQ(sel->Column(0).Name(), "COUNT");
    sel->Close();
    // Only the bound value changes, so ExecQuery runs without preparing again.
    sel->ParamByName("A").SetInt32(6);  // still prepared: a new value, the same handle
    sel->ExecQuery();
    EXPECT_EQ(sel->Column(0).AsInt32(), 0);

    auto tooLong = Statement("select 1 from T where V = :V");
    // A 21-character value for a VARCHAR(20) parameter is refused with client error 119 as soon as
    // it is set, before anything is executed.
    EXPECT_EQ(ClientErrorOf([&] { tooLong->ParamByName("V").SetText(std::string(21, 'x')); }).first, 119);
    EXPECT_EQ(ClientErrorOf([&] { tooLong->ParamByName("W"); }).second, "Field \"W\" not found");
}

TEST_F(SqlTest, WithoutParamCheckTheTextGoesUnchanged) {
    // The body uses CRLF line ends and contains :X and :T, which must reach the server untouched.
    const std::string body =
        "CREATE PROCEDURE ADD_ONE (X INTEGER) RETURNS (Y INTEGER) AS\r\n"
        "DECLARE VARIABLE T INTEGER;\r\nBEGIN\r\n  T = :X + 1;\r\n  Y = :T;\r\nEND";
    auto ddl = Statement(body);
    ddl->SetParamCheck(false);
    ddl->ExecQuery();
    // The only change to the text is the appended CRLF.
    EXPECT_EQ(ddl->ProcessedSQL(), body + "\r\n");
    EXPECT_EQ(ddl->StatementType(), SQLDDL);
    EXPECT_EQ(ddl->ParameterArea().Count(), 0);
    // The DDL is committed so that the next statement can run the procedure.
    tr.Commit();
    tr.StartTransaction();

    auto proc = Statement("execute procedure ADD_ONE(:X)");
    proc->ParamByName("X").SetInt32(41);
    proc->ExecQuery();
    EXPECT_EQ(proc->StatementType(), SQLExecProcedure);
    // Execute procedure returns its single output row without opening a cursor: Open is false, yet
    // Y holds 41 + 1.
    EXPECT_FALSE(proc->Open());
    EXPECT_EQ(proc->ColumnByName("Y").AsInt32(), 42);
}

TEST_F(SqlTest, DuplicateAliasesAndDialect1LookupIgnoringCase) {
    db.Close();
    // The dialect-1 database is attached with a matching dialect.
    Attach(path1_, 1);
    auto sel = Statement("select gen_id(baza_major, 0) as major, 1 as major, 2, 3 from rdb$database");
    sel->ExecQuery();
    // Repeated names get a numeric suffix, so the second MAJOR becomes MAJOR1. Unnamed expressions
    // are named CONSTANT, then CONSTANT1.
    EXPECT_EQ(sel->Columns().Names(), (std::vector<std::string>{"MAJOR", "MAJOR1", "CONSTANT", "CONSTANT1"}));
    EXPECT_EQ(sel->ColumnByName("major").AsInt32(), 70);
    EXPECT_EQ(sel->ColumnByName("MAJOR").AsInt32(), 70);
    EXPECT_EQ(sel->ColumnByName("Major1").AsInt32(), 1);
    // Dialect 1: DATE is a timestamp and quoted names fold like any other.
    Exec("delete from T");
    Exec("insert into T (ID, D) values (1, '2024-02-29')");
    auto d = Statement("select D as dd from T");
    d->ExecQuery();
    // A dialect-1 DATE carries a time part, so the text ends in 00:00:00.
    EXPECT_EQ(d->ColumnByName("Dd").AsText(), "2024-02-29 00:00:00");
}

TEST_F(SqlTest, CommitClosesCursorsAndALaterExecQueryNeedsNoPrepare) {
    Exec("insert into T (ID) values (1)");
    Exec("insert into T (ID) values (2)");
    auto a = Statement("select ID from T order by ID");
    auto b = Statement("select count(*) from T");
    a->ExecQuery();
    b->ExecQuery();
    const isc_stmt_handle handle = a->StatementHandle();
    ASSERT_TRUE(a->Open());
    // A commit closes every open cursor of the transaction but keeps each statement prepared under
    // the same handle.
    tr.Commit();
    EXPECT_FALSE(a->Open());
    EXPECT_FALSE(b->Open());
    EXPECT_TRUE(a->Eof());
    EXPECT_TRUE(a->Prepared());
    EXPECT_EQ(a->StatementHandle(), handle);

    // ExecQuery does not start the transaction itself. It refuses until StartTransaction is
    // called, and then runs without preparing again.
    EXPECT_EQ(ClientErrorOf([&] { a->ExecQuery(); }).second, "Transaction is not active");
    tr.StartTransaction();
    a->ExecQuery();
    EXPECT_EQ(a->StatementHandle(), handle);
    EXPECT_EQ(a->Column(0).AsInt32(), 1);
    ASSERT_NE(a->Next(), nullptr);
    EXPECT_EQ(a->Column(0).AsInt32(), 2);

    // Rollback does the same.
    tr.Rollback();
    EXPECT_FALSE(a->Open());
    EXPECT_TRUE(a->Prepared());
}

TEST_F(SqlTest, DisconnectUnpreparesAndForcedDisconnectForgetsTheHandle) {
    auto a = Statement("select ID from T");
    a->ExecQuery();
    // Closing the database unprepares its statements and sets their handles to zero.
    db.Close();
    EXPECT_FALSE(a->Prepared());
    EXPECT_FALSE(a->Open());
    EXPECT_EQ(a->StatementHandle(), 0u);

    Attach(path3_);
    a->ExecQuery();
    ASSERT_TRUE(a->Prepared());
    // A forced close does the same. After it, Prepare refuses at once instead of attaching again.
    db.CloseForced();
    EXPECT_FALSE(a->Prepared());
    EXPECT_EQ(a->StatementHandle(), 0u);
    EXPECT_EQ(ClientErrorOf([&] { a->Prepare(); }).second, "Cannot perform operation -- DB is not open");
}

TEST_F(SqlTest, TextBlobLargerThanOneSegment) {
    std::string text;
    // Numbered lines with CRLF ends grow the text just past 40000 bytes. It must read back byte
    // for byte, which also shows that line ends are not converted.
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\r\n";
    auto ins = Statement("insert into T (ID, B) values (1, :B)");
    ins->ParamByName("B").SetText(text);
    ins->ExecQuery();
    auto sel = Statement("select B from T");
    sel->ExecQuery();
    EXPECT_EQ(sel->Column(0).SqlType(), SQL_BLOB);
    const std::string read = sel->Column(0).AsText();
    EXPECT_EQ(read.size(), text.size());
    EXPECT_EQ(read, text);

    // A blob written in many small segments reads back whole.
    auto rdb = Statement("select RDB$PROCEDURE_SOURCE from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'TWICE'");
    rdb->ExecQuery();
    // The source is compared after trimming, so only the body of TWICE has to match.
    EXPECT_EQ(rdb->Column(0).AsTrimmedText(), "BEGIN Y = X * 2; END");
}

TEST_F(SqlTest, SelectForUpdateReturnsRows) {
    Exec("insert into T (ID) values (1)");
    auto sel = Statement("select ID from T for update");
    sel->ExecQuery();
    // FOR UPDATE changes the reported type, but the statement still opens a cursor and returns
    // rows.
    EXPECT_EQ(sel->StatementType(), SQLSelectForUpdate);
    EXPECT_TRUE(sel->Open());
    EXPECT_EQ(sel->Column(0).AsInt32(), 1);
    EXPECT_EQ(sel->Next(), nullptr);
    sel->Close();
    sel->ExecQuery();  // the cursor was closed on the server too
    EXPECT_EQ(sel->Column(0).AsInt32(), 1);
}

TEST_F(SqlTest, RefusalsAndErrors) {
    TIBSQL lone;
    lone.SetSQL("select 1 from rdb$database");
    EXPECT_EQ(ClientErrorOf([&] { lone.Prepare(); }).second, "Database not assigned");
    lone.SetDatabase(&db);
    // Setting only the database adopts the database's default transaction, which is tr here.
    EXPECT_EQ(lone.Transaction(), &tr);  // the database's default transaction

    auto empty = Statement(" \r\n");
    // Text made only of whitespace counts as empty: client error 42.
    EXPECT_EQ(ClientErrorOf([&] { empty->Prepare(); }), std::make_pair(42, std::string("Empty query")));

    auto setTr = Statement("set transaction");
    // "set transaction" is refused with client error 5 before any handle is allocated.
    EXPECT_EQ(ClientErrorOf([&] { setTr->Prepare(); }), std::make_pair(5, std::string("Not permitted")));
    EXPECT_FALSE(setTr->Prepared());
    EXPECT_EQ(setTr->StatementHandle(), 0u);

    // The server rejects an unknown table at prepare time. Its message names the table
    // upper-cased, and no handle is kept afterwards.
    auto bad = Statement("select nothing from nowhere");
    try {
        bad->Prepare();
        FAIL() << "no error";
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(e.Message.find("NOWHERE"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(bad->StatementHandle(), 0u);

    auto parse = Statement("select * from T where V = 'open");
    // The unterminated string literal is refused with client error 55.
    EXPECT_EQ(ClientErrorOf([&] { parse->Prepare(); }).first, 55);

    // A failing fetch closes the cursor before the error passes on.
    auto div = Statement("select 1 / (ID - 1) from T order by ID desc");
    Exec("insert into T (ID) values (2)");
    Exec("insert into T (ID) values (1)");
    div->ExecQuery();
    EXPECT_THROW(div->Next(), EIBInterBaseError);
    EXPECT_FALSE(div->Open());

    // With no active transaction, Prepare refuses with client error 18.
    tr.Commit();
    auto noTr = Statement("select 1 from rdb$database");
    EXPECT_EQ(ClientErrorOf([&] { noTr->Prepare(); }).first, 18);
}

TEST_F(SqlTest, ProcedureIsTriedTwiceExceptOnALockConflict) {
    auto flaky = Statement("execute procedure FLAKY");
    // The first run raises FIRST_TRY, and because TRIES is already 1, the repeat returns N = 2.
    flaky->ExecQuery();  // the first run fails, the second one answers
    EXPECT_EQ(flaky->ColumnByName("N").AsInt32(), 2);

    // Another transaction reserves the table for writing; touching it cannot wait.
    TIBTransaction other;
    other.SetDefaultDatabase(&db);
    // The other transaction reserves T for a protected write, and nowait makes tr's update fail at
    // once instead of waiting.
    other.SetParams({"concurrency", "nowait", "lock_write=T", "protected"});
    // Row 9 is committed before the other transaction starts, so TOUCH has a row to update.
    Exec("insert into T (ID) values (9)");
    tr.Commit();
    other.StartTransaction();
    tr.StartTransaction();

    auto touch = Statement("execute procedure TOUCH(9)");
    try {
        touch->ExecQuery();
        FAIL() << "no lock conflict";
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.GdsCode, kLockConflict) << e.Message;
    }
    other.Rollback();
    auto count = Statement("select gen_id(TOUCHES, 0) from rdb$database");
    count->ExecQuery();
    // TOUCHES keeps its increment through the failure, so a value of 1 means TOUCH ran exactly
    // once.
    EXPECT_EQ(count->Column(0).AsInt32(), 1);  // run once, not retried
}
