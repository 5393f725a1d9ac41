// Statement text scanning, descriptor areas, value conversions and setters, without a server:
// the areas are described by hand as the server would, the values laid out as it sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ClientLibrary.h"
#include "client/IB.h"
#include "client/IBIntf.h"
#include "client/IBSQL.h"

using namespace kalto;

namespace {

using test::ClientErrorOf;

// One column as the server would describe it. The low bit of type is the nullable bit, which the
// conversion test sets to turn a shape into its nullable twin.
struct ColumnShape {
    short type;  // with the nullable bit when nullable
    short len;
    short scale;
    std::string alias;
    std::string relation;
};

// Sizes the area, writes type, length, scale and names into each XSQLVAR, then binds the buffers.
// BindBuffers has to come after the types are set, since it is the step that rejects an unknown
// type with client error 35. Names are copied without a terminator, with their lengths carried in
// the _length fields.
void Describe(TIBXSQLDA& area, const std::vector<ColumnShape>& shapes) {
    area.Resize(static_cast<int>(shapes.size()));
    XSQLDA* block = area.AsXSQLDA();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        XSQLVAR& v = block->sqlvar[i];
        v.sqltype = shapes[i].type;
        v.sqllen = shapes[i].len;
        v.sqlscale = shapes[i].scale;
        v.aliasname_length = static_cast<short>(shapes[i].alias.size());
        std::memcpy(v.aliasname, shapes[i].alias.data(), shapes[i].alias.size());
        v.relname_length = static_cast<short>(shapes[i].relation.size());
        std::memcpy(v.relname, shapes[i].relation.data(), shapes[i].relation.size());
    }
    area.BindBuffers();
}

// Copies the raw bytes of value into the data buffer. T must match the described length, for
// example int16_t for a 2-byte SMALLINT, or the bytes land wrongly.
template <class T>
void Put(TIBXSQLVAR& v, T value) {
    std::memcpy(v.Var().sqldata, &value, sizeof value);
}

class SqlAreaTest : public ::testing::Test {
protected:
    // The client library is loaded before each area test, because the date fills call its encoding
    // functions through Api().
    void SetUp() override { EnsureClientLoaded(); }
    TIBSQL sql;
};

}  // namespace

TEST(ParameterScan, ProcessedTextAndNames) {
    struct Case {
        std::string text;
        bool autoNames;
        std::string processed;
        std::vector<std::string> names;
    };
    // Named and ? markers all become ?, and names are collected in order. A repeated name is
    // listed twice, a quoted name keeps its case and spaces, and ?y is a named marker too. Colons
    // inside quotes or block comments are left alone. With autoNames, bare ? markers are named
    // AutoParam0, AutoParam1 and so on.
    const std::vector<Case> cases = {
        {"select * from t where a = :A or b = :A\r\n", false, "select * from t where a = ? or b = ?\r\n", {"A", "A"}},
        {"insert into t values (:x, :\"Mixed Name\", ?y)\r\n", false, "insert into t values (?, ?, ?)\r\n",
         {"x", "Mixed Name", "y"}},
        {"select ':no', 'it''s :no', \":no\" from t where c = :yes\r\n", false,
         "select ':no', 'it''s :no', \":no\" from t where c = ?\r\n", {"yes"}},
        {"select /* :no */ 1 from t where a=:p1/*:no*/\r\n", false, "select /* :no */ 1 from t where a=?/*:no*/\r\n",
         {"p1"}},
        {"select :a$_9,:b from t\r\n", false, "select ?,? from t\r\n", {"a$_9", "b"}},
        {"update t set a = ? where b = ?\r\n", true, "update t set a = ? where b = ?\r\n",
         {"AutoParam0", "AutoParam1"}},
        {"select 1 from t where a = :A", false, "select 1 from t where a = ?", {"A"}},
        {"select 'ends in a string'", false, "select 'ends in a string'", {}},
        // Line comments are not recognised: the colon inside one starts a parameter.
        {"select 1 from t -- :c\r\n", false, "select 1 from t -- ?\r\n", {"c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PreprocessedSQL r = PreprocessSQL(c.text, c.autoNames);
        EXPECT_EQ(r.Text, c.processed);
        EXPECT_EQ(r.Names, c.names);
    }
}

TEST(ParameterScan, MalformedTextsRaiseClientError55) {
    // Each text raises client error 55 with its reason appended to the fixed "SQL Parse Error"
    // heading. Without autoNames, a bare ? or a colon followed by a space counts as a missing
    // name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select 'open string\r\n", "EOF in string detected"},
        {"select \"open name\r\n", "EOF in string detected"},
        {"select 1 /* open comment\r\n", "EOF in comment detected"},
        {"select * from t where a = ?\r\n", "Parameter name expected"},
        {"select * from t where a = : b\r\n", "Parameter name expected"},
        {"select * from t where a = :\"open\r\n", "EOF in string detected"},
    };
    for (const auto& [text, what] : cases) {
        SCOPED_TRACE(text);
        // ClientErrorOf runs the call and returns the code and message of the client error it
        // raises.
        auto [code, message] = ClientErrorOf([&] { PreprocessSQL(text, false); });
        EXPECT_EQ(code, 55);
        EXPECT_EQ(message, "SQL Parse Error:\r\n\r\n" + what);
    }
}

TEST(StatementText, LinesAreJoinedWithCrLfAndAChangeUnprepares) {
    EnsureClientLoaded();
    TIBSQL sql;
    // LF and CR LF both end a line. SQL() gives the lines without endings, and SQLText() joins
    // them with CR LF, including one after the last line.
    sql.SetSQL("select 1\nfrom rdb$database\r\n");
    EXPECT_EQ(sql.SQL(), (std::vector<std::string>{"select 1", "from rdb$database"}));
    EXPECT_EQ(sql.SQLText(), "select 1\r\nfrom rdb$database\r\n");
    int changes = 0;
    sql.OnSQLChanging = [&] { ++changes; };
    // These lines equal the current text, so OnSQLChanging does not fire. A different text fires
    // it exactly once.
    sql.SetSQL(std::vector<std::string>{"select 1", "from rdb$database"});
    EXPECT_EQ(changes, 0);
    sql.SetSQL("select 2 from rdb$database");
    EXPECT_EQ(changes, 1);
    // The cursor name is made of eight digits.
    EXPECT_EQ(sql.CursorName().size(), 8u);
    EXPECT_EQ(sql.CursorName().find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(SqlAreaTest, ColumnNamesFromAliasesWithNumbering) {
    const std::string long31(31, 'L');
    // Empty aliases become F_1, F_2, F_3 in order of appearance, and a repeated alias gets the
    // suffix 1. A 31-character alias is first cut to 30 characters so that the suffixed name stays
    // 31 long.
    Describe(sql.Columns(), {{SQL_LONG, 4, 0, "", "T"},
                             {SQL_LONG, 4, 0, "MAJOR", "T"},
                             {SQL_LONG, 4, 0, "", "T"},
                             {SQL_LONG, 4, 0, "MAJOR", "T"},
                             {SQL_LONG, 4, 0, long31, "U"},
                             {SQL_LONG, 4, 0, long31, ""},
                             {SQL_LONG, 4, 0, "", ""}});
    EXPECT_EQ(sql.Columns().Names(),
              (std::vector<std::string>{"F_1", "MAJOR", "F_2", "MAJOR1", long31, long31.substr(0, 30) + "1", "F_3"}));
    // The name is written back for whoever reads the descriptor.
    const XSQLVAR& v = sql.Columns()[3].Var();
    EXPECT_EQ(std::string(v.aliasname, static_cast<std::size_t>(v.aliasname_length)), "MAJOR1");
    // The columns come from T, U and no relation, so there is no single relation name.
    EXPECT_EQ(sql.Columns().SingleRelationName(), "");
    EXPECT_EQ(sql.ColumnByName("major1").Index(), 3);  // dialect 3 folds unquoted names
    EXPECT_EQ(sql.Columns().ByName("\"major1\""), nullptr);  // ... and keeps quoted ones
    EXPECT_EQ(sql.Columns().ByName(" \"MAJOR1\" "), &sql.Columns()[3]);
    EXPECT_EQ(sql.Column(6).Name(), "F_3");

    // ColumnByName raises client error 46 for an unknown name. Column(7) reports the index as the
    // name, while the area's own index operator raises 26 both past the end and below zero.
    auto [code, message] = ClientErrorOf([&] { sql.ColumnByName("nothing"); });
    EXPECT_EQ(code, 46);
    EXPECT_EQ(message, "Field \"nothing\" not found");
    EXPECT_EQ(ClientErrorOf([&] { sql.Column(7); }).second, "Field \"7\" not found");
    EXPECT_EQ(ClientErrorOf([&] { sql.Columns()[7]; }), std::make_pair(26, std::string("XSQLDA index out of range")));
    EXPECT_EQ(ClientErrorOf([&] { sql.Columns()[-1]; }).first, 26);

    // Redescribed with both columns from T, the single relation name is found.
    Describe(sql.Columns(), {{SQL_LONG, 4, 0, "A", "T"}, {SQL_LONG, 4, 0, "B", "T"}});
    EXPECT_EQ(sql.Columns().SingleRelationName(), "T");
}

TEST_F(SqlAreaTest, AreaOnlyGrowsAndKeepsEntriesBound) {
    TIBXSQLDA& area = sql.Columns();
    Describe(area, {{SQL_LONG, 4, 0, "A", ""}});
    TIBXSQLVAR* first = &area[0];
    // Growing to three entries keeps the entry objects and repoints each one's Var at the new
    // block.
    Describe(area, {{SQL_LONG, 4, 0, "A", ""}, {SQL_SHORT, 2, 0, "B", ""}, {SQL_VARYING, 20, 0, "C", ""}});
    EXPECT_EQ(area.Capacity(), 3);
    EXPECT_EQ(&area[0], first);  // the same entry object, pointed at the grown block
    EXPECT_EQ(&area[0].Var(), &area.AsXSQLDA()->sqlvar[0]);
    Put<int32_t>(area[0], 7);
    EXPECT_EQ(area[0].AsInt32(), 7);
    // Shrinking only lowers sqln and keeps the capacity. At zero entries the block pointer is
    // null.
    area.Resize(1);
    EXPECT_EQ(area.Capacity(), 3);
    EXPECT_EQ(area.AsXSQLDA()->sqln, 1);
    area.Resize(0);
    EXPECT_EQ(area.AsXSQLDA(), nullptr);  // no stale entries reach the server

    // Description fails at BindBuffers with client error 35, which quotes the type number.
    ColumnShape unknown{32764, 1, 0, "B", ""};
    EXPECT_EQ(ClientErrorOf([&] { Describe(area, {unknown}); }),
              std::make_pair(35, std::string("Unknown SQL Data type (32764)")));
}

TEST_F(SqlAreaTest, ConversionsOfEveryType) {
    struct Case {
        const char* what;
        ColumnShape shape;
        std::function<void(TIBXSQLVAR&)> fill;
        std::string text;        // AsText
        std::string trimmed;     // AsTrimmedText
        int64_t int64;           // AsInt64
        int32_t int32;           // AsInt32
        int16_t int16;           // AsInt16
        bool convertsToInteger;  // false: the integer conversions raise client error 38
    };
    // Writes the bytes as given, so a CHAR value must already be padded to its length by the
    // caller.
    auto text = [](const std::string& s) {
        return [s](TIBXSQLVAR& v) { std::memcpy(v.Var().sqldata, s.data(), s.size()); };
    };
    // Lays out a VARCHAR as the server sends it: a 2-byte length, then the bytes.
    auto varying = [](const std::string& s) {
        return [s](TIBXSQLVAR& v) {
            const auto len = static_cast<short>(s.size());
            std::memcpy(v.Var().sqldata, &len, 2);
            std::memcpy(v.Var().sqldata + 2, s.data(), s.size());
        };
    };
    auto timestamp = [](int y, int mo, int d, int h, int mi, int s, unsigned frac) {
        return [=](TIBXSQLVAR& v) {
            std::tm t{};
            t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
            ISC_TIMESTAMP ts;
            Api().isc_encode_timestamp(&t, &ts);
            // frac is added to the time part in ten-thousandths of a second, which is why 1234
            // prints as ".1234".
            ts.timestamp_time += frac;
            Put(v, ts);
        };
    };
    // big is 5·2^32+7 = 21474836487. Its low 32 bits are 7, so AsInt32 and AsInt16 truncate to 7
    // rather than raising. In the same way, 70000 truncates to 4464 as an int16, since 70000−65536
    // = 4464.
    const int64_t big = (int64_t{5} << 32) + 7;
    // Scaled values divide by ten to the negative scale, so 1299 at scale −2 is 12.99 and 1500000
    // at −6 is 1.5. Their text drops trailing zeros ("-12.5", "3"), and integer conversions cut
    // toward zero (−2.75 gives −2). Text that parses as an integer converts, while "4x" and padded
    // letters raise 38.
    const std::vector<Case> cases = {
        {"CHAR(10) AB", {SQL_TEXT, 10, 0, "C", ""}, text("AB        "), "AB        ", "AB", 0, 0, 0, false},
        {"CHAR(4) 42", {SQL_TEXT, 4, 0, "C", ""}, text("42  "), "42  ", "42", 42, 42, 42, true},
        {"VARCHAR 42", {SQL_VARYING, 10, 0, "C", ""}, varying("42"), "42", "42", 42, 42, 42, true},
        {"VARCHAR 4x", {SQL_VARYING, 10, 0, "C", ""}, varying("4x"), "4x", "4x", 0, 0, 0, false},
        {"VARCHAR tab", {SQL_VARYING, 10, 0, "C", ""}, varying("ab \t\r\n"), "ab \t\r\n", "ab", 0, 0, 0, false},
        {"SMALLINT", {SQL_SHORT, 2, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<int16_t>(v, -12); }, "-12", "-12", -12, -12,
         -12, true},
        {"INTEGER", {SQL_LONG, 4, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<int32_t>(v, 70000); }, "70000", "70000",
         70000, 70000, 4464, true},
        {"NUMERIC(9,2) 12.99", {SQL_LONG, 4, -2, "C", ""}, [](TIBXSQLVAR& v) { Put<int32_t>(v, 1299); }, "12.99",
         "12.99", 12, 12, 12, true},
        {"NUMERIC(9,2) -12.50", {SQL_LONG, 4, -2, "C", ""}, [](TIBXSQLVAR& v) { Put<int32_t>(v, -1250); }, "-12.5",
         "-12.5", -12, -12, -12, true},
        {"NUMERIC(4,1) 3.0", {SQL_SHORT, 2, -1, "C", ""}, [](TIBXSQLVAR& v) { Put<int16_t>(v, 30); }, "3", "3", 3, 3,
         3, true},
        {"BIGINT beyond 32 bits", {SQL_INT64, 8, 0, "C", ""}, [&](TIBXSQLVAR& v) { Put<int64_t>(v, big); },
         std::to_string(big), std::to_string(big), big, 7, 7, true},
        {"NUMERIC(18,6)", {SQL_INT64, 8, -6, "C", ""}, [](TIBXSQLVAR& v) { Put<int64_t>(v, 1500000); }, "1.5",
         "1.5", 1, 1, 1, true},
        {"DOUBLE", {SQL_DOUBLE, 8, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<double>(v, -2.75); }, "-2.75", "-2.75", -2,
         -2, -2, true},
        {"FLOAT", {SQL_FLOAT, 4, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<float>(v, 0.5f); }, "0.5", "0.5", 0, 0, 0, true},
        {"TIMESTAMP", {SQL_TIMESTAMP, 8, 0, "C", ""}, timestamp(2024, 2, 29, 13, 5, 9, 0), "2024-02-29 13:05:09",
         "2024-02-29 13:05:09", 0, 0, 0, false},
        {"TIMESTAMP fraction", {SQL_TIMESTAMP, 8, 0, "C", ""}, timestamp(1999, 12, 31, 23, 59, 59, 1234),
         "1999-12-31 23:59:59.1234", "1999-12-31 23:59:59.1234", 0, 0, 0, false},
        {"DATE (dialect 3)", {SQL_TYPE_DATE, 4, 0, "C", ""},
         [](TIBXSQLVAR& v) {
             std::tm t{};
             t.tm_year = 100, t.tm_mon = 0, t.tm_mday = 2;
             ISC_DATE d;
             Api().isc_encode_sql_date(&t, &d);
             Put(v, d);
         },
         "2000-01-02", "2000-01-02", 0, 0, 0, false},
        {"TIME", {SQL_TYPE_TIME, 4, 0, "C", ""},
         [](TIBXSQLVAR& v) {
             std::tm t{};
             t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
             ISC_TIME tv;
             Api().isc_encode_sql_time(&t, &tv);
             Put(v, tv);
         },
         "07:08:09", "07:08:09", 0, 0, 0, false},
        {"ARRAY", {SQL_ARRAY, 8, 0, "C", ""}, [](TIBXSQLVAR&) {}, "(Array)", "(Array)", 0, 0, 0, false},
        {"boolean 590 true", {590, 2, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<int16_t>(v, 1); }, "True", "True", 1, 1, 1,
         true},
        {"boolean 590 other", {590, 2, 0, "C", ""}, [](TIBXSQLVAR& v) { Put<int16_t>(v, 2); }, "False", "False", 0,
         0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dates are laid out by the client library's own encoding.
        const bool dated = c.shape.type == SQL_TIMESTAMP || c.shape.type == SQL_TYPE_DATE ||
                           c.shape.type == SQL_TYPE_TIME;
        if (dated && test::StandInClientLibrary()) continue;
        Describe(sql.Columns(), {c.shape});
        TIBXSQLVAR& v = sql.Columns()[0];
        c.fill(v);
        EXPECT_FALSE(v.IsNull());
        EXPECT_EQ(v.AsText(), c.text);
        EXPECT_EQ(v.AsTrimmedText(), c.trimmed);
        if (c.convertsToInteger) {
            EXPECT_EQ(v.AsInt64(), c.int64);
            EXPECT_EQ(v.AsInt32(), c.int32);
            EXPECT_EQ(v.AsInt16(), c.int16);
        } else {
            EXPECT_EQ(ClientErrorOf([&] { v.AsInt32(); }), std::make_pair(38, std::string("Invalid data conversion")));
            EXPECT_EQ(ClientErrorOf([&] { v.AsInt64(); }).first, 38);
            EXPECT_EQ(ClientErrorOf([&] { v.AsInt16(); }).first, 38);
        }

        // The same column as a nullable one holding NULL.
        ColumnShape nullable = c.shape;
        nullable.type = static_cast<short>(nullable.type | 1);
        Describe(sql.Columns(), {nullable});
        TIBXSQLVAR& n = sql.Columns()[0];
        // With the indicator at −1, text is empty and integers are 0 even for types that raise 38
        // when not NULL, such as ARRAY and TIMESTAMP.
        c.fill(n);
        *n.Var().sqlind = -1;
        EXPECT_TRUE(n.IsNull());
        EXPECT_EQ(n.AsText(), "");
        EXPECT_EQ(n.AsInt32(), 0);
        EXPECT_EQ(n.AsInt64(), 0);
        *n.Var().sqlind = 0;
        EXPECT_FALSE(n.IsNull());
    }

    // A quad value cannot be converted at all, not even to text.
    Describe(sql.Columns(), {{SQL_QUAD, 8, 0, "Q", ""}});
    EXPECT_EQ(ClientErrorOf([&] { sql.Columns()[0].AsText(); }).first, 38);
    EXPECT_EQ(ClientErrorOf([&] { sql.Columns()[0].AsInt32(); }).first, 38);
}

TEST_F(SqlAreaTest, TextToIntegerLimits) {
    struct Case {
        std::string text;
        bool int32Ok;
        int64_t value;
    };
    // 2147483648 overflows int32 but fits int64. Empty text and 2^63 fail both conversions, and
    // surrounding spaces and a plus sign are accepted. A value of 0 marks a case where AsInt64
    // must raise as well.
    const std::vector<Case> cases = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 2147483648LL},
        {" +17 ", true, 17},
        {"", false, 0},
        {"9223372036854775808", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Describe(sql.Columns(), {{SQL_VARYING, 30, 0, "C", ""}});
        TIBXSQLVAR& v = sql.Columns()[0];
        const auto len = static_cast<short>(c.text.size());
        std::memcpy(v.Var().sqldata, &len, 2);
        std::memcpy(v.Var().sqldata + 2, c.text.data(), c.text.size());
        if (c.int32Ok) {
            EXPECT_EQ(v.AsInt32(), c.value);
        } else {
            EXPECT_EQ(ClientErrorOf([&] { v.AsInt32(); }).first, 38);
        }
        if (c.value != 0) {
            EXPECT_EQ(v.AsInt64(), c.value);
        } else {
            EXPECT_EQ(ClientErrorOf([&] { v.AsInt64(); }).first, 38);
        }
    }
}

TEST_F(SqlAreaTest, SettersReachEveryEntryOfTheName) {
    TIBXSQLDA& params = sql.ParameterArea();
    params.Resize(3);
    // Names are folded to upper case, so entries 0 and 2 share the name "A".
    params.SetNames({"a", "B", "A"});
    XSQLDA* block = params.AsXSQLDA();
    block->sqlvar[0] = XSQLVAR{};
    block->sqlvar[0].sqltype = SQL_VARYING | 1;
    block->sqlvar[0].sqllen = 5;
    block->sqlvar[1].sqltype = SQL_LONG | 1;
    block->sqlvar[1].sqllen = 4;
    block->sqlvar[2].sqltype = SQL_LONG;
    block->sqlvar[2].sqllen = 4;
    params.BindBuffers();
    EXPECT_EQ(params.Names(), (std::vector<std::string>{"A", "B", "A"}));
    // Only the VARYING entry reports its described length as MaxLen, while the LONG reports 0.
    EXPECT_EQ(params[0].MaxLen(), 5);
    EXPECT_EQ(params[1].MaxLen(), 0);

    // Setting by name reaches every entry of that name. Entries 0 and 2 become SQL_LONG of size 4
    // holding 12 and are marked modified, each keeps its own nullable bit, and entry 1 is
    // untouched.
    params.ByName("a")->SetInt32(12);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(params[i].SqlType(), SQL_LONG);
        EXPECT_EQ(params[i].Size(), 4);
        EXPECT_EQ(params[i].AsInt32(), 12);
        EXPECT_TRUE(params[i].Modified());
    }
    EXPECT_TRUE(params[0].IsNullable());  // the nullable bit is kept
    EXPECT_FALSE(params[2].IsNullable());
    EXPECT_FALSE(params[1].Modified());

    // NULL set through entry 2 reaches entry 0 too. Setting a value through entry 0 then clears
    // NULL on both and retypes them to SQL_SHORT.
    params[2].SetIsNull(true);  // makes both nullable and NULL
    EXPECT_TRUE(params[0].IsNull());
    EXPECT_TRUE(params[2].IsNull());
    params[0].SetInt16(-3);
    EXPECT_FALSE(params[2].IsNull());
    EXPECT_EQ(params[2].SqlType(), SQL_SHORT);
    EXPECT_EQ(params[2].AsInt32(), -3);

    // Empty text: NULL for a number, empty text (not NULL) for a text entry.
    params.ByName("b")->SetText("");
    EXPECT_TRUE(params[1].IsNull());
    params.ByName("b")->SetText("77");
    EXPECT_FALSE(params[1].IsNull());
    EXPECT_EQ(params[1].SqlType(), SQL_TEXT);  // the server converts the text
    EXPECT_EQ(params[1].AsText(), "77");
    EXPECT_EQ(params[1].AsInt32(), 77);
    // Beyond what the 16-bit length can say, even without a described maximum.
    EXPECT_EQ(ClientErrorOf([&] { params.ByName("B")->SetText(std::string(40000, '7')); }),
              std::make_pair(119, std::string("Trying to store a string of length 40000 into a field that can "
                                              "only contain 32767")));
    // An unknown name gives nullptr here, whereas ColumnByName raises client error 46.
    EXPECT_EQ(params.ByName("zz"), nullptr);
}

TEST_F(SqlAreaTest, TextSetterChecksTheDescribedLength) {
    TIBXSQLDA& params = sql.ParameterArea();
    params.Resize(2);
    params.SetNames({"T", "K"});
    XSQLDA* block = params.AsXSQLDA();
    block->sqlvar[0].sqltype = SQL_VARYING | 1;
    block->sqlvar[0].sqllen = 5;
    block->sqlvar[1].sqltype = SQL_TEXT;
    block->sqlvar[1].sqllen = 8;
    // The sqlname DB_KEY makes entry 1 a key, which the text setter fills with raw bytes instead
    // of text.
    std::memcpy(block->sqlvar[1].sqlname, "DB_KEY", 6);
    block->sqlvar[1].sqlname_length = 6;
    params.BindBuffers();

    TIBXSQLVAR& t = params[0];
    // Empty text on a text entry is stored as SQL_TEXT of length 0, not as NULL.
    t.SetText("");
    EXPECT_FALSE(t.IsNull());
    EXPECT_EQ(t.SqlType(), SQL_TEXT);
    EXPECT_EQ(t.AsText(), "");
    t.SetText("abcde");
    EXPECT_EQ(t.AsText(), "abcde");
    // Six characters exceed the described length of 5 and raise 119.
    EXPECT_EQ(ClientErrorOf([&] { t.SetText("abcdef"); }),
              std::make_pair(119, std::string("Trying to store a string of length 6 into a field that can only "
                                              "contain 5")));
    // Trailing spaces are removed before storing. MaxLen still reports the described 5, not the
    // length just stored.
    t.SetTrimmedText("ab   ");
    EXPECT_EQ(t.AsText(), "ab");
    EXPECT_EQ(t.MaxLen(), 5);  // the limit stays that of the description

    // A key takes the raw bytes in its described length.
    params[1].SetText(std::string("\x01\x02\x03", 3));
    EXPECT_EQ(params[1].SqlType(), SQL_TEXT);
    EXPECT_EQ(params[1].AsText(), std::string("\x01\x02\x03\0\0\0\0\0", 8));
}

TEST_F(SqlAreaTest, DateTextSetterEncodes) {
    KALTO_SKIP_WITH_STAND_IN_CLIENT();
    TIBXSQLDA& params = sql.ParameterArea();
    params.Resize(3);
    params.SetNames({"TS", "D", "T"});
    XSQLDA* block = params.AsXSQLDA();
    // All three entries are nullable, and lengths are 8 for the timestamp and 4 for the date and
    // time.
    const short types[] = {SQL_TIMESTAMP | 1, SQL_TYPE_DATE | 1, SQL_TYPE_TIME | 1};
    for (int i = 0; i < 3; ++i) {
        block->sqlvar[i].sqltype = types[i];
        block->sqlvar[i].sqllen = i == 0 ? 8 : 4;
    }
    params.BindBuffers();
    struct Case {
        int index;
        std::string in;
        std::string out;
        int type;
    };
    // The setter reads ISO and dd.mm.yyyy forms, and a fraction of .5 is shown in ten-thousandths
    // as .5000. A date alone in a timestamp gets midnight. Text it cannot read, or an impossible
    // date such as 30 February, is stored as SQL_TEXT for the server to convert.
    const std::vector<Case> cases = {
        {0, "2024-02-29 13:05:09", "2024-02-29 13:05:09", SQL_TIMESTAMP},
        {0, "31.12.1999 23:59:59.5", "1999-12-31 23:59:59.5000", SQL_TIMESTAMP},
        {0, "2001-05-06", "2001-05-06 00:00:00", SQL_TIMESTAMP},
        {1, "2001-05-06", "2001-05-06", SQL_TYPE_DATE},
        {2, "10:11:12", "10:11:12", SQL_TYPE_TIME},
        // What this side does not read goes to the server as text.
        {0, "today", "today", SQL_TEXT},
        {1, "2001-02-30", "2001-02-30", SQL_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        params[c.index].SetText(c.in);
        EXPECT_EQ(params[c.index].SqlType(), c.type);
        EXPECT_EQ(params[c.index].AsText(), c.out);
    }
    // Empty text makes a time entry NULL, as it does for a number.
    params[2].SetText("");
    EXPECT_TRUE(params[2].IsNull());
}
