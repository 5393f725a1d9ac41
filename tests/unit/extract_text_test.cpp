// Script text of the extractor built from plain rows: names, parameter types, procedure and
// trigger items.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "ExtractText.h"

namespace kalto {
namespace {

// Database facts with canned answers that records what was asked.
class FakeFacts : public TTypeFacts {
public:
    // Canned answers: Ods and Dialect are returned as set, and each call is counted in the
    // matching Asked field.
    int Ods = 11;
    int Dialect = 3;
    int OdsAsked = 0;
    int DialectAsked = 0;
    // Every character set and collation pair the clause was asked for, in call order.
    std::vector<std::pair<int, int>> ClauseAsked;
    int OdsMajor() override { ++OdsAsked; return Ods; }
    int DatabaseDialect() override { ++DialectAsked; return Dialect; }
    // Parameters never ask for the domain form of the clause. Pairs other than the two WIN1250
    // ones and 0/0 get a made-up CS<set>_<collation> text, so a case shows which ids reached the
    // call; set 4 with collation 0 gives CHARACTER SET CS4_0.
    std::string CharacterSetClause(int16_t cs, int16_t coll, bool forDomain) override {
        EXPECT_FALSE(forDomain);
        ClauseAsked.emplace_back(cs, coll);
        if (cs == 51 && coll == 0) return " CHARACTER SET WIN1250";
        if (cs == 51 && coll == 3) return " CHARACTER SET WIN1250 COLLATE PXW_PLK";
        if (cs == 0 && coll == 0) return "";
        return " CHARACTER SET CS" + std::to_string(cs) + "_" + std::to_string(coll);
    }
    // Names only the two WIN1250 collations; any other pair gives empty text.
    std::string CollationName(int16_t cs, int16_t coll) override {
        if (cs == 51 && coll == 0) return "WIN1250";
        if (cs == 51 && coll == 3) return "PXW_PLK";
        return "";
    }
};

// A \r\n, a lone \n and a lone \r each end one item, so \n\r makes two breaks with an empty item
// between. One final break adds nothing, but a second adds an empty item. A NUL ends the text, so
// text starting with NUL gives no items.
TEST(ExtractText, SplitIntoItemsFollowsLineBreakRules) {
    struct Case {
        std::string text;
        TScriptItems items;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\nx", {"", "x"}},
        {std::string("ab\0cd", 5), {"ab"}},
        {std::string("\0cd", 3), {}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so items from earlier cases cannot be counted.
        TScriptItems items;
        SplitIntoItems(c.text, items);
        EXPECT_EQ(items, c.items) << testing::PrintToString(c.text);
    }
}

TEST(ExtractText, ScriptTextEndsEveryItemWithCrLf) {
    // Every item gets \r\n after it, an empty item too, and breaks inside an item are left as they
    // are.
    EXPECT_EQ(ScriptText({}), "");
    EXPECT_EQ(ScriptText({""}), "\r\n");
    EXPECT_EQ(ScriptText({"a\r\nb", "c"}), "a\r\nb\r\nc\r\n");
}

TEST(ExtractText, TrimRemovesControlCharactersAndBlanks) {
    // Characters up to 32 go from either end, control characters and blanks alike, while those
    // inside stay. TrimRightText keeps the leading tab and blank.
    EXPECT_EQ(TrimText(" \t\r\n ab c\x01\x1f "), "ab c");
    EXPECT_EQ(TrimRightText(" \tab \n"), " \tab");
    EXPECT_EQ(TrimText("\xA0x\xA0"), "\xA0x\xA0");  // no-break space is above 32
}

// Dialect 1 trims the name and upper-cases it in Windows-1250, leaving digits, '_' and '$'
// unchanged. Dialects 2 and 3 keep blanks and case, wrap the name in double quotes and double any
// quote inside, so a lone quote becomes four.
TEST(ExtractText, QuoteNameByDialect) {
    struct Case {
        int dialect;
        std::string name;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {1, " ab ", "AB"},
        {1, "Proc_1$", "PROC_1$"},
        // zażółć gęślą jaźń -> ZAŻÓŁĆ GĘŚLĄ JAŹŃ in Windows-1250
        {1, "za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1",
         "ZA\xAF\xD3\xA3\xC6 G\xCA\x8CL\xA5 JA\x8F\xD1"},
        {1, "\x9A\x9D\x9E\xBA\xBE\xE0\xFE", "\x8A\x8D\x8E\xAA\xBC\xC0\xDE"},
        // ß, µ, ÷ and the upper-case letters have no other form
        {1, "\xDF\xB5\xF7\xC0\xA3", "\xDF\xB5\xF7\xC0\xA3"},
        {3, "My Proc", "\"My Proc\""},
        {3, " ab ", "\" ab \""},
        {3, "a\"b", "\"a\"\"b\""},
        {3, "\"", "\"\"\"\""},
        {3, "", "\"\""},
        {2, "x", "\"x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteName(c.dialect, c.name), c.quoted) << c.dialect << " " << c.name;
}

TEST(ExtractText, UpperWin1250MapsAllLettersOfTheCodePage) {
    // Across all 256 byte values upper-casing is idempotent, and the ASCII letters move down by
    // 32: 'a' (97) becomes 'A' (65).
    for (int c = 0; c < 256; ++c) {
        const char up = UpperWin1250(static_cast<char>(c));
        // Upper-casing twice changes nothing more.
        EXPECT_EQ(UpperWin1250(up), up) << c;
    }
    for (int c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(UpperWin1250(static_cast<char>(c)), static_cast<char>(c - 32));
}

// Sets only the name and the type code; every other column keeps what TParameterRow starts with.
TParameterRow Row(std::string name, int32_t type) {
    TParameterRow r;
    r.Name = std::move(name);
    r.FieldType = type;
    return r;
}

TEST(ExtractText, ParameterDeclarationRendersEveryKindOfType) {
    struct Case {
        TParameterRow row;
        int dbDialect;
        int ods;
        std::string text;
    };
    // Copies the row, lets the lambda change the copy and returns it, so a case can set its
    // columns inline.
    auto with = [](TParameterRow r, auto f) {
        f(r);
        return r;
    };
    // With a usable precision, sub-type 1 gives NUMERIC and 2 gives DECIMAL, scale -4 written as
    // 4. Otherwise a negative scale gives NUMERIC with a precision from storage: 4 for type 7, 9
    // for 8, 15 for 27 and 18 for 16. Blob sub-type 1 is TEXT, 8 is EXTERNAL_FILE_DESCRIPTION, and
    // others keep their number. An unknown type code leaves the type empty, hence the double blank
    // before CHARACTER SET.
    const std::vector<Case> cases = {
        {Row("A", 8), 3, 11, "  A INTEGER"},
        {with(Row("R", 37), [](auto& r) { r.FieldLength = 10; r.CharacterSetId = 51; r.CollationId = 0; }),
         3, 11, "  R VARCHAR(10) CHARACTER SET WIN1250"},
        {with(Row("R", 37), [](auto& r) { r.FieldLength = 10; r.CharacterSetId = 51; r.CollationId = 3; }),
         3, 11, "  R VARCHAR(10) CHARACTER SET WIN1250 COLLATE PXW_PLK"},
        {with(Row("N", 16), [](auto& r) { r.SubType = 1; r.Precision = 18; r.Scale = -4; }), 3, 11,
         "  N NUMERIC(18, 4)"},
        {with(Row("N", 8), [](auto& r) { r.SubType = 2; r.Precision = 9; r.Scale = -2; }), 3, 11,
         "  N DECIMAL(9, 2)"},
        {with(Row("N", 7), [](auto& r) { r.SubType = 1; r.Precision = 4; r.Scale = 0; }), 3, 11,
         "  N NUMERIC(4, 0)"},
        {with(Row("N", 27), [](auto& r) { r.Scale = -2; }), 1, 11, "  N NUMERIC(15, 2)"},
        {with(Row("N", 8), [](auto& r) { r.Scale = -2; }), 1, 11, "  N NUMERIC(9, 2)"},
        {with(Row("N", 7), [](auto& r) { r.Scale = -1; }), 1, 11, "  N NUMERIC(4, 1)"},
        // A dialect 1 database keeps the precision, yet the type is guessed from storage.
        {with(Row("N", 8), [](auto& r) { r.SubType = 2; r.Precision = 5; r.Scale = -2; }), 1, 11,
         "  N NUMERIC(9, 2)"},
        // An old on-disk structure does not carry a trustworthy precision.
        {with(Row("N", 8), [](auto& r) { r.SubType = 1; r.Precision = 5; r.Scale = -2; }), 3, 9,
         "  N NUMERIC(9, 2)"},
        // Without a stored precision the sub-type alone is not enough.
        // A 64-bit integer is declared BIGINT; INT64 is no type name the server accepts, and
        // a scale must not get lost.
        {with(Row("N", 16), [](auto& r) { r.SubType = 0; r.Scale = 0; }), 3, 11, "  N BIGINT"},
        {with(Row("N", 16), [](auto& r) { r.SubType = 1; r.Scale = -2; }), 3, 11,
         "  N NUMERIC(18, 2)"},
        {with(Row("N", 16), [](auto& r) { r.SubType = 0; r.Scale = -2; }), 3, 11,
         "  N NUMERIC(18, 2)"},
        // The server's boolean; an unknown code still gives no type text.
        {Row("X", 23), 3, 11, "  X BOOLEAN"},
        {Row("X", 99), 3, 11, "  X "},
        {with(Row("B", 261), [](auto& r) { r.SubType = 1; r.SegmentLength = 80; r.CharacterSetId = 51; }),
         3, 11, "  B BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET WIN1250"},
        {with(Row("B", 261), [](auto& r) { r.SubType = 0; r.SegmentLength = 80; }), 3, 11,
         "  B BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
        {with(Row("B", 261), [](auto& r) { r.SubType = -1; r.SegmentLength = 80; }), 3, 11,
         "  B BLOB SUB_TYPE -1 SEGMENT SIZE 80"},
        {with(Row("B", 261), [](auto& r) { r.SubType = 8; r.SegmentLength = 1; }), 3, 11,
         "  B BLOB SUB_TYPE EXTERNAL_FILE_DESCRIPTION SEGMENT SIZE 1"},
        {with(Row("B", 261), [](auto& r) { r.SubType = 9; r.SegmentLength = 1; }), 3, 11,
         "  B BLOB SUB_TYPE 9 SEGMENT SIZE 1"},
        // Multi-byte character set: the length in characters, not bytes.
        {with(Row("C", 14), [](auto& r) { r.FieldLength = 40; r.CharacterLength = 10; r.CharacterSetId = 4; }),
         3, 11, "  C CHAR(10) CHARACTER SET CS4_0"},
        // Character set NONE (a NULL id is NONE too) is written out: left out, the parameter
        // would take the database's default character set. A numeric with NULL ids: no clause.
        {with(Row("C", 14), [](auto& r) { r.FieldLength = 40; }), 3, 11,
         "  C CHAR(40) CHARACTER SET NONE"},
        {with(Row("C", 37), [](auto& r) { r.FieldLength = 5; r.CharacterSetId = 0; r.CollationId = 0; }),
         3, 11, "  C VARCHAR(5) CHARACTER SET NONE"},
        {with(Row("B", 261), [](auto& r) { r.SubType = 1; r.SegmentLength = 80; r.CharacterSetId = 0; }),
         3, 11, "  B BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET NONE"},
        // An unknown type code still gets its length and character set.
        {with(Row("Z", 99), [](auto& r) { r.CharacterSetId = 51; }), 3, 11,
         "  Z  CHARACTER SET WIN1250"},
        {Row("D", 12), 3, 11, "  D DATE"},
        {Row("T", 13), 3, 11, "  T TIME"},
        {Row("S", 35), 3, 11, "  S TIMESTAMP"},
        {Row("F", 10), 3, 11, "  F FLOAT"},
        {Row("F", 27), 3, 11, "  F DOUBLE PRECISION"},
        {Row("S", 7), 3, 11, "  S SMALLINT"},
        {Row("Q", 9), 3, 11, "  Q QUAD"},
        {Row("C", 40), 3, 11, "  C CSTRING"},
        {Row("B", 45), 3, 11, "  B BLOB_ID"},
        {Row("B", 17), 3, 11, "  B BOOLEAN"},
        {Row("  lower ", 8), 3, 11, "  LOWER INTEGER"},
    };
    // Fresh facts for each case, so the counters start at zero. The database's dialect and ODS
    // come from the case. Names are always rendered for connection dialect 1, which trims and
    // upper-cases them, as the '  lower ' case shows.
    for (const auto& c : cases) {
        FakeFacts facts;
        facts.Dialect = c.dbDialect;
        facts.Ods = c.ods;
        EXPECT_EQ(ParameterDeclaration(c.row, 1, facts), c.text) << c.text;
    }
}

// The connection dialect passed in, not the facts' database dialect, decides quoting: 3 keeps
// Mixed in quotes, 1 upper-cases it.
TEST(ExtractText, ParameterNamesFollowTheConnectionDialect) {
    FakeFacts facts;
    EXPECT_EQ(ParameterDeclaration(Row("Mixed", 8), 3, facts), "  \"Mixed\" INTEGER");
    EXPECT_EQ(ParameterDeclaration(Row("Mixed", 8), 1, facts), "  MIXED INTEGER");
}

// Rows as a 3.0 server stores these declarations in a WIN1250 database (the same in both
// dialects): the parameter's own columns say how it was declared.
TEST(ExtractText, ParameterDeclarationKeepsHowTheParameterWasDeclared) {
    // The base row is a VARCHAR(10) in WIN1250 whose field source is a server domain, so its type
    // is written out. change edits that row before it is rendered with fresh facts.
    auto text = [](int dialect, auto change) {
        TParameterRow r = Row("P", 37);
        r.FieldLength = 10;
        r.CharacterLength = 10;
        r.CharacterSetId = 51;
        r.CollationId = 0;
        r.FieldSource = "RDB$4";
        change(r);
        FakeFacts facts;
        return ParameterDeclaration(r, dialect, facts);
    };
    // A NOT NULL INTEGER, and defaults as the server keeps their source ("=" or DEFAULT).
    EXPECT_EQ(text(1, [](auto& r) { r = Row("A", 8); r.FieldSource = "RDB$3"; r.NotNull = true; }),
              "  A INTEGER NOT NULL");
    // The stored default text is appended as it is, after the type and character set.
    EXPECT_EQ(text(1, [](auto& r) { r.DefaultSource = "= 'xyz'"; }),
              "  P VARCHAR(10) CHARACTER SET WIN1250 = 'xyz'");
    EXPECT_EQ(text(1, [](auto& r) { r = Row("C", 8); r.DefaultSource = "DEFAULT 7"; }),
              "  C INTEGER DEFAULT 7");
    // NOT NULL stands between the type and its collation; the default comes last.
    EXPECT_EQ(text(1, [](auto& r) { r.CollationId = 3; r.NotNull = true; r.DefaultSource = "= '\xB9'"; }),
              "  P VARCHAR(10) CHARACTER SET WIN1250 NOT NULL COLLATE PXW_PLK = '\xB9'");
    // With character set NONE no collation is written, so NOT NULL is followed directly by the
    // default.
    EXPECT_EQ(text(1, [](auto& r) { r.CharacterSetId = 0; r.NotNull = true; r.DefaultSource = "DEFAULT 'v'"; }),
              "  P VARCHAR(10) CHARACTER SET NONE NOT NULL DEFAULT 'v'");
    // A domain: by name, or TYPE OF where only its type counts; the domain's own type, NOT
    // NULL and default are not repeated.
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_KOD"; }), "  P D_KOD");
    // Mechanism 1 turns the domain name into TYPE OF.
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_KOD"; r.Mechanism = 1; }), "  P TYPE OF D_KOD");
    // NOT NULL on the parameter itself is still written after a domain.
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_KOD"; r.NotNull = true; }), "  P D_KOD NOT NULL");
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_PL"; r.Mechanism = 1; r.DefaultSource = "DEFAULT 'a'"; }),
              "  P TYPE OF D_PL DEFAULT 'a'");
    // A collation of the parameter's own over its domain's, even the character set's default.
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_PL"; r.OwnCollationId = 0; }),
              "  P D_PL COLLATE WIN1250");
    // With a domain the order is TYPE OF name, NOT NULL, then the parameter's own collation, here
    // id 3, which CollationName calls PXW_PLK.
    EXPECT_EQ(text(1, [](auto& r) { r.FieldSource = "D_KOD"; r.Mechanism = 1; r.OwnCollationId = 3; r.NotNull = true; }),
              "  P TYPE OF D_KOD NOT NULL COLLATE PXW_PLK");
    // TYPE OF COLUMN, whatever the column's domain is.
    EXPECT_EQ(text(1, [](auto& r) { r.Mechanism = 1; r.RelationName = "t1"; r.ColumnName = "nazwa"; r.FieldSource = "RDB$2"; }),
              "  P TYPE OF COLUMN T1.NAZWA");
    // With a relation and a column name, Mechanism 1 gives TYPE OF COLUMN even where the field
    // source is a user domain. In dialect 1 both names are upper-cased, so t1.nazwa becomes
    // T1.NAZWA.
    EXPECT_EQ(text(1, [](auto& r) { r.Mechanism = 1; r.RelationName = "T1"; r.ColumnName = "KOD"; r.FieldSource = "D_KOD"; r.OwnCollationId = 0; }),
              "  P TYPE OF COLUMN T1.KOD COLLATE WIN1250");
    // Dialect 3 names.
    EXPECT_EQ(text(3, [](auto& r) { r.FieldSource = "d Kod"; r.Mechanism = 1; }), "  \"P\" TYPE OF \"d Kod\"");
    // Dialect 3 quotes the relation and the column separately.
    EXPECT_EQ(text(3, [](auto& r) { r.Mechanism = 1; r.RelationName = "T1"; r.ColumnName = "Nazwa"; }),
              "  \"P\" TYPE OF COLUMN \"T1\".\"Nazwa\"");
    // The server's own domains (RDB$ and a number) are no user's: the type is written.
    EXPECT_FALSE(IsUserDomain("RDB$12"));
    EXPECT_FALSE(IsUserDomain(""));
    EXPECT_TRUE(IsUserDomain("D_KOD"));
}

TEST(ExtractText, ParameterDeclarationAsksTheServerOnlyWhenNeeded) {
    FakeFacts facts;
    // A VARCHAR without character set ids and a plain INTEGER need neither the ODS, nor the
    // dialect, nor a clause.
    ParameterDeclaration(Row("A", 37), 1, facts);
    ParameterDeclaration(Row("A", 8), 1, facts);
    EXPECT_EQ(facts.OdsAsked + facts.DialectAsked, 0);
    EXPECT_TRUE(facts.ClauseAsked.empty());

    // A NUMERIC with a stored precision needs the ODS and the database dialect, once each, to
    // decide whether that precision can be used.
    auto r = Row("N", 8);
    r.SubType = 1;
    r.Precision = 9;
    r.Scale = -2;
    r.CollationId = 0;  // a collation id alone still asks for the clause
    ParameterDeclaration(r, 1, facts);
    EXPECT_EQ(facts.OdsAsked, 1);
    EXPECT_EQ(facts.DialectAsked, 1);
    ASSERT_EQ(facts.ClauseAsked.size(), 1u);
    // The unset character set id reaches the call as 0, beside collation id 0.
    EXPECT_EQ(facts.ClauseAsked[0], std::make_pair(0, 0));
}

TEST(ExtractText, CollationClauseByDefaultAndDomain) {
    // The first argument is the character set. When the second equals the third, only the
    // character set is written, and in the domain form nothing at all.
    EXPECT_EQ(CollationClauseText("WIN1250", "WIN1250", "WIN1250", false), " CHARACTER SET WIN1250");
    EXPECT_EQ(CollationClauseText("WIN1250", "WIN1250", "WIN1250", true), "");
    // A different second argument adds COLLATE with it; the domain form keeps only that part.
    EXPECT_EQ(CollationClauseText("WIN1250", "PXW_PLK", "WIN1250", false),
              " CHARACTER SET WIN1250 COLLATE PXW_PLK");
    EXPECT_EQ(CollationClauseText("WIN1250", "PXW_PLK", "WIN1250", true), " COLLATE PXW_PLK");
    // The comparison is exact.
    EXPECT_EQ(CollationClauseText("X", "abc", "ABC", false), " CHARACTER SET X COLLATE abc");
    EXPECT_EQ(CharacterSetOnlyClauseText("UTF8"), " CHARACTER SET UTF8");
}

TEST(ExtractText, TriggerTypeTexts) {
    // The expectations fit reading type + 1 as bits: bit 0 picks BEFORE (0) or AFTER (1), and each
    // two-bit slot above it names an event, 1 INSERT, 2 UPDATE, 3 DELETE. For 113, 114 is 1110010
    // in binary, giving BEFORE, then slots holding 1, 2 and 3: INSERT OR UPDATE OR DELETE.
    // Negative types give empty text.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, ""},
        {1, "BEFORE INSERT"},
        {2, "AFTER INSERT"},
        {3, "BEFORE UPDATE"},
        {4, "AFTER UPDATE"},
        {5, "BEFORE DELETE"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {18, "AFTER INSERT OR UPDATE"},
        {25, "BEFORE INSERT OR DELETE"},
        {27, "BEFORE UPDATE OR DELETE"},
        {113, "BEFORE INSERT OR UPDATE OR DELETE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        {-1, ""},
        {8192, ""},   // database triggers have no relation and no event text here
        {16385, ""},  // nor have DDL triggers
        {7, ""},      // type + 1 = 8 leaves the first event slot empty
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(TriggerTypeText(type), text) << type;
}

TEST(ExtractText, ProcedureItems) {
    // Dialect 1 upper-cases the name and dialect 3 quotes it as given. The stub and alter items
    // end with a blank for the text that follows.
    EXPECT_EQ(ProcedureStubItem(1, "p"), "CREATE PROCEDURE P ");
    EXPECT_EQ(ProcedureStubItem(3, "p"), "CREATE PROCEDURE \"p\" ");
    EXPECT_EQ(ProcedureAlterItem(3, "P"), "\r\nALTER PROCEDURE \"P\" ");
    EXPECT_EQ(ProcedureStubEndItem(), "BEGIN EXIT; END ^\r\n");
    EXPECT_EQ(ProcedureBodyEndItem(), " ^\r\n");
    TScriptItems items;
    // Opening then closing with nothing between: the COMMIT WORK and AUTODDL lines frame the
    // switch of the terminator to ^ and back.
    AppendProcedureScriptOpening(items);
    AppendProcedureScriptClosing(items);
    EXPECT_EQ(ScriptText(items),
              "COMMIT WORK;\r\nSET AUTODDL OFF;\r\nSET TERM ^ ;\r\n\r\n/* Stored procedures */\r\n"
              "\r\nSET TERM ; ^\r\nCOMMIT WORK;\r\nSET AUTODDL ON;\r\n");
}

// Lines holding only blanks and tabs are dropped until the first line with other text. From there
// every line stays as it is, blank ones and leading tabs included. Empty or all-blank source gives
// no items.
TEST(ExtractText, ProcedureSourceDropsOnlyLeadingBlankLines) {
    struct Case {
        std::string source;
        TScriptItems items;
    };
    const std::vector<Case> cases = {
        {"\r\nBEGIN\r\n  R = 'x';\r\nEND", {"BEGIN", "  R = 'x';", "END"}},
        {"\nBEGIN\n  R = 'x';\nEND", {"BEGIN", "  R = 'x';", "END"}},
        {" \t\n  \r\n\tBEGIN\n\n \nEND", {"\tBEGIN", "", " ", "END"}},
        {"", {}},
        {" \n\t", {}},
    };
    for (const auto& c : cases) {
        TScriptItems items;
        AppendProcedureSource(items, c.source);
        EXPECT_EQ(items, c.items) << testing::PrintToString(c.source);
    }
}

TEST(ExtractText, TriggerItems) {
    // A SQL trigger (Flags 1) that is active, before insert (type 1), at position 0, with its
    // source.
    TTriggerRow t;
    t.Name = "T";
    t.RelationName = "TAB";
    t.Inactive = 0;
    t.Flags = 1;
    t.Type = 1;
    t.Sequence = 0;
    t.Source = "AS\r\nBEGIN\r\n  NEW.ID = 1;\r\nEND";
    TScriptItems items;
    AppendTriggerScriptOpening(items);
    AppendTriggerItems(items, t, 1);
    AppendTriggerScriptClosing(items);
    // The end item already carries \r\n and ScriptText adds another, which makes the blank line
    // before COMMIT WORK.
    EXPECT_EQ(ScriptText(items),
              "SET TERM ^ ;\r\n\r\n\r\n/* Triggers only will work for SQL triggers */\r\n\r\n"
              "CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0\r\nAS\r\nBEGIN\r\n"
              "  NEW.ID = 1;\r\nEND\r\n ^\r\n\r\nCOMMIT WORK ^\r\nSET TERM ;^\r\n");

    struct Case {
        const char* what;
        // A plain function pointer; the captureless lambdas below convert to it.
        void (*change)(TTriggerRow&);
        int dialect;
        TScriptItems items;
    };
    const std::vector<Case> cases = {
        {"source split with the header", [](TTriggerRow&) {}, 1,
         {"CREATE TRIGGER T FOR TAB ", "ACTIVE BEFORE INSERT POSITION 0", "AS", "BEGIN",
          "  NEW.ID = 1;", "END", " ^\r\n"}},
        {"NULL source keeps the header whole", [](TTriggerRow& r) { r.Source.reset(); }, 1,
         {"CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0", " ^\r\n"}},
        {"leading break gives an empty line", [](TTriggerRow& r) { r.Source = "\nAS\nBEGIN END"; }, 1,
         {"CREATE TRIGGER T FOR TAB ", "ACTIVE BEFORE INSERT POSITION 0", "", "AS", "BEGIN END",
          " ^\r\n"}},
        {"not an SQL trigger", [](TTriggerRow& r) { r.Flags = 0; r.Source.reset(); }, 1,
         {"/* ", "CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0", " ^\r\n", " */"}},
        {"not an SQL trigger with source", [](TTriggerRow& r) { r.Flags = 2; r.Source = "AS"; }, 1,
         {"/* ", "CREATE TRIGGER T FOR TAB ", "ACTIVE BEFORE INSERT POSITION 0", "AS", " ^\r\n", " */"}},
        // The server runs a trigger whose flag is NULL: it stays active.
        {"NULL inactive flag", [](TTriggerRow& r) { r.Inactive.reset(); r.Source.reset(); }, 1,
         {"CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0", " ^\r\n"}},
        {"inactive", [](TTriggerRow& r) { r.Inactive = 1; r.Source.reset(); }, 1,
         {"CREATE TRIGGER T FOR TAB \r\nINACTIVE BEFORE INSERT POSITION 0", " ^\r\n"}},
        {"other inactive value", [](TTriggerRow& r) { r.Inactive = 2; r.Source.reset(); }, 1,
         {"CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0", " ^\r\n"}},
        {"dialect 3 names", [](TTriggerRow& r) { r.Name = "t \"q\""; r.RelationName = "Tab"; r.Source.reset(); r.Type = 6; r.Sequence = 32767; }, 3,
         {"CREATE TRIGGER \"t \"\"q\"\"\" FOR \"Tab\" \r\nACTIVE AFTER DELETE POSITION 32767", " ^\r\n"}},
        {"empty non-NULL source", [](TTriggerRow& r) { r.Source = ""; r.Sequence = -5; }, 1,
         {"CREATE TRIGGER T FOR TAB ", "ACTIVE BEFORE INSERT POSITION -5", " ^\r\n"}},
    };
    for (const auto& c : cases) {
        // Every case starts from a copy of the trigger above, so no change carries over to the
        // next case.
        TTriggerRow row = t;
        c.change(row);
        TScriptItems got;
        AppendTriggerItems(got, row, c.dialect);
        EXPECT_EQ(got, c.items) << c.what;
    }
}

}  // namespace
}  // namespace kalto
