/*
 * Reads the database's system tables through prepared statements and writes the DDL of stored
 * procedures and triggers into ScriptLines. ExtractScript checks that a database and transaction
 * are set, marks a call as running, starts the transaction if it is inactive, and hands off to
 * EmitProcedures or EmitTriggers. It then runs EndCall and commits. Procedures are written in two
 * passes over the same statement, and each pass writes a parameter header per procedure. Character
 * set and collation names are fetched on demand through TFacts. While inCall_ is set, their
 * statements and answers are cached in members; EndCall drops them all.
 */
#include "IBExtract.h"

#include "IB.h"
#include "IBSQL.h"

#include <string_view>

namespace kalto {

namespace {

const char* const kProceduresAll =
    "SELECT * FROM RDB$PROCEDURES ORDER BY RDB$PROCEDURE_NAME";
// Used only for a non-empty name; the :ProcedureName parameter is bound on every execution,
// because both passes run the statement again.
const char* const kProceduresNamed =
    "SELECT * FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :ProcedureName ORDER BY "
    "RDB$PROCEDURE_NAME";
// One execution returns one direction: :Input is bound to 0 for the list written after "(" and to
// 1 for the RETURNS list. Rows come in parameter-number order, so the declarations keep their
// declared order.
const char* const kProcedureParameters =
    "SELECT *  FROM RDB$PROCEDURE_PARAMETERS PRM JOIN RDB$FIELDS FLD ON  PRM.RDB$FIELD_SOURCE = "
    "FLD.RDB$FIELD_NAME WHERE     PRM.RDB$PROCEDURE_NAME = :PROCNAME AND     "
    "PRM.RDB$PARAMETER_TYPE = :Input ORDER BY PRM.RDB$PARAMETER_NUMBER";
// The ordering makes the rows appended under each (procedure, type) key in LoadAllParameters
// arrive in parameter-number order, the same order the per-procedure query gives.
const char* const kAllProcedureParameters =
    "SELECT *  FROM RDB$PROCEDURE_PARAMETERS PRM JOIN RDB$FIELDS FLD ON  PRM.RDB$FIELD_SOURCE = "
    "FLD.RDB$FIELD_NAME ORDER BY PRM.RDB$PROCEDURE_NAME, PRM.RDB$PARAMETER_TYPE, "
    "PRM.RDB$PARAMETER_NUMBER";

// The head ends in WHERE, so each variant must supply conditions. A name filter goes between head
// and tail with its own trailing AND. The tail drops triggers of relations whose system flag is 1
// and triggers that belong to check constraints.
#define KALTO_TRIGGERS_HEAD                                                                    \
    "SELECT * FROM RDB$TRIGGERS TRG JOIN RDB$RELATIONS REL ON   TRG.RDB$RELATION_NAME = "     \
    "REL.RDB$RELATION_NAME WHERE  "
#define KALTO_TRIGGERS_TAIL                                                                    \
    "(REL.RDB$SYSTEM_FLAG <> 1 OR REL.RDB$SYSTEM_FLAG IS NULL) AND   NOT EXISTS (SELECT * FROM " \
    "RDB$CHECK_CONSTRAINTS CHK WHERE      TRG.RDB$TRIGGER_NAME = CHK.RDB$TRIGGER_NAME) ORDER BY " \
    "TRG.RDB$RELATION_NAME, TRG.RDB$TRIGGER_TYPE,     TRG.RDB$TRIGGER_SEQUENCE, "              \
    "TRG.RDB$TRIGGER_NAME"

// Adjacent string literals join at compile time, so all three queries share the same join, filters
// and ordering.
const char* const kTriggersAll = KALTO_TRIGGERS_HEAD KALTO_TRIGGERS_TAIL;
const char* const kTriggersOfTable =
    KALTO_TRIGGERS_HEAD "REL.RDB$RELATION_NAME = :TableName AND  " KALTO_TRIGGERS_TAIL;
const char* const kTriggerNamed =
    KALTO_TRIGGERS_HEAD "TRG.RDB$TRIGGER_NAME = :TriggerName AND  " KALTO_TRIGGERS_TAIL;

#undef KALTO_TRIGGERS_HEAD
#undef KALTO_TRIGGERS_TAIL

// Both ids are bound, so an id pair the server does not know returns no row rather than a wrong
// name.
const char* const kCollationNames =
    "SELECT CST.RDB$CHARACTER_SET_NAME, COL.RDB$COLLATION_NAME, CST.RDB$DEFAULT_COLLATE_NAME "
    "FROM RDB$COLLATIONS COL JOIN RDB$CHARACTER_SETS CST ON   COL.RDB$CHARACTER_SET_ID = "
    "CST.RDB$CHARACTER_SET_ID WHERE   COL.RDB$COLLATION_ID = :COLLATION AND   "
    "CST.RDB$CHARACTER_SET_ID = :CHAR_SET_ID ORDER BY COL.RDB$COLLATION_NAME, "
    "CST.RDB$CHARACTER_SET_NAME";
const char* const kCharacterSetName =
    "SELECT CST.RDB$CHARACTER_SET_NAME FROM RDB$CHARACTER_SETS CST WHERE "
    "CST.RDB$CHARACTER_SET_ID = :CHARSETID ORDER BY CST.RDB$CHARACTER_SET_NAME";

// Maps SQL NULL to an empty optional instead of the zero AsInt32 would give.
std::optional<int32_t> NullableInt(TIBXSQLVAR& column) {
    if (column.IsNull()) return std::nullopt;
    return column.AsInt32();
}

// The column `name` of the parameter table in a parameter query, or null where that table
// has no such column (an older on-disk structure). Its domain row in RDB$FIELDS carries
// several columns of the same names (RDB$FIELD_NAME, RDB$NULL_FLAG, RDB$DEFAULT_SOURCE),
// which must never stand in for the parameter's own.
TIBXSQLVAR* ColumnOf(TIBSQL& query, std::string_view table, std::string_view name) {
    // A match needs both the column name and its relation name. For example, RDB$COLLATION_ID
    // occurs in both joined tables, and only the relation tells them apart. The first match wins.
    TIBXSQLDA& columns = query.Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const XSQLVAR& v = columns[i].Var();
        if (std::string_view(v.sqlname, static_cast<std::size_t>(v.sqlname_length)) == name &&
            std::string_view(v.relname, static_cast<std::size_t>(v.relname_length)) == table)
            return &columns[i];
    }
    return nullptr;
}

TIBXSQLVAR* ParameterColumn(TIBSQL& query, std::string_view name) {
    return ColumnOf(query, "RDB$PROCEDURE_PARAMETERS", name);
}

// An absent column (null pointer) and an SQL NULL both give an empty optional.
std::optional<std::string> NullableTrimmedText(TIBXSQLVAR* column) {
    if (column == nullptr || column->IsNull()) return std::nullopt;
    return TrimText(column->AsTrimmedText());
}

// The current row of a parameter query (a parameter joined with its domain).
TParameterRow ReadParameterRow(TIBSQL& query) {
    TParameterRow row;
    row.Name = query.ColumnByName("RDB$PARAMETER_NAME").AsTrimmedText();
    row.FieldType = query.ColumnByName("RDB$FIELD_TYPE").AsInt32();
    TIBXSQLVAR& subType = query.ColumnByName("RDB$FIELD_SUB_TYPE");
    // The blob sub-type is a 16-bit value; numerics only compare it with 1 and 2.
    row.SubType = row.FieldType == 261 ? subType.AsInt16() : subType.AsInt32();
    row.Scale = query.ColumnByName("RDB$FIELD_SCALE").AsInt32();
    row.Precision = NullableInt(query.ColumnByName("RDB$FIELD_PRECISION"));
    row.FieldLength = query.ColumnByName("RDB$FIELD_LENGTH").AsInt32();
    row.CharacterLength = NullableInt(query.ColumnByName("RDB$CHARACTER_LENGTH"));
    row.CharacterSetId = NullableInt(query.ColumnByName("RDB$CHARACTER_SET_ID"));
    // The parameter's own collation overrides its domain's. A parameter declared with an
    // explicit type has none of its own: the server keeps the collation on the generated
    // domain.
    if (TIBXSQLVAR* own = ParameterColumn(query, "RDB$COLLATION_ID"))
        row.OwnCollationId = NullableInt(*own);
    // The domain's collation is used only when the parameter's own is absent or NULL. Example: own
    // NULL and domain 5 give CollationId 5, while OwnCollationId stays empty.
    row.CollationId = row.OwnCollationId;
    if (!row.CollationId) {
        if (TIBXSQLVAR* domain = ColumnOf(query, "RDB$FIELDS", "RDB$COLLATION_ID"))
            row.CollationId = NullableInt(*domain);
    }
    row.SegmentLength = query.ColumnByName("RDB$SEGMENT_LENGTH").AsInt32();

    // An absent column and a NULL value both become an empty string here; the same holds for
    // RelationName and ColumnName below.
    row.FieldSource = NullableTrimmedText(ParameterColumn(query, "RDB$FIELD_SOURCE")).value_or("");
    // Where the column is absent, Mechanism keeps the value TParameterRow starts with.
    if (TIBXSQLVAR* mechanism = ParameterColumn(query, "RDB$PARAMETER_MECHANISM"))
        row.Mechanism = mechanism->AsInt32();
    row.RelationName = NullableTrimmedText(ParameterColumn(query, "RDB$RELATION_NAME")).value_or("");
    row.ColumnName = NullableTrimmedText(ParameterColumn(query, "RDB$FIELD_NAME")).value_or("");
    // Only a flag of exactly 1 sets NotNull; an absent column leaves its initial value.
    if (TIBXSQLVAR* nullFlag = ParameterColumn(query, "RDB$NULL_FLAG"))
        row.NotNull = nullFlag->AsInt32() == 1;
    row.DefaultSource = NullableTrimmedText(ParameterColumn(query, "RDB$DEFAULT_SOURCE"));
    return row;
}

// Starts a transaction that is not active and commits it when the work ends normally; after
// a failure the transaction stays as the failure left it.
class TTransactionScope {
public:
    // A transaction that is already active belongs to someone else: started_ stays null, so Finish
    // neither commits nor ends it.
    explicit TTransactionScope(TIBTransaction* transaction) {
        if (transaction != nullptr && !transaction->Active()) {
            transaction->StartTransaction();
            started_ = transaction;
        }
    }
    // Clearing started_ makes a second Finish do nothing. The class has no destructor, so a scope
    // left without Finish leaves the transaction active.
    void Finish() {
        if (started_ != nullptr) started_->Commit();
        started_ = nullptr;
    }

private:
    TIBTransaction* started_ = nullptr;
};

}  // namespace

// The database facts ParameterDeclaration asks for, answered through the component.
class TIBExtract::TFacts : public TTypeFacts {
public:
    // Holds a reference to its owner, so it must not outlive it; EmitParameterList builds one per
    // list.
    explicit TFacts(TIBExtract& owner) : owner_(owner) {}
    int OdsMajor() override { return owner_.info_.OdsMajor(); }
    int DatabaseDialect() override { return owner_.info_.DatabaseDialect(); }
    std::string CharacterSetClause(int16_t charSetId, int16_t collationId,
                                   bool forDomain) override {
        return owner_.CharacterSetClause(charSetId, collationId, forDomain);
    }
    std::string CollationName(int16_t charSetId, int16_t collationId) override {
        // Returns only the collation name, which is empty for an id pair the server does not know.
        return owner_.LookUpCollation(charSetId, collationId).Collation;
    }

private:
    TIBExtract& owner_;
};

TIBExtract::TIBExtract() = default;

TIBExtract::TIBExtract(TIBDatabase* owner) { SetDatabase(owner); }

TIBExtract::TIBExtract(TIBTransaction* owner) { SetTransaction(owner); }

TIBExtract::~TIBExtract() = default;

// The database's default transaction is taken only when no transaction is set, so an explicit one
// is never replaced.
void TIBExtract::SetDatabase(TIBDatabase* value) {
    link_.SetDatabase(value);
    if (Transaction() == nullptr && value != nullptr && value->DefaultTransaction() != nullptr)
        link_.SetTransaction(value->DefaultTransaction());
    info_.SetDatabase(value);
}

// Calling SetDatabase here does not replace the transaction just set, because Transaction() is no
// longer null when value is non-null.
void TIBExtract::SetTransaction(TIBTransaction* value) {
    link_.SetTransaction(value);
    if (Database() == nullptr && value != nullptr && value->DefaultDatabase() != nullptr)
        SetDatabase(value->DefaultDatabase());
    // The link may have picked the database whose default transaction this is.
    info_.SetDatabase(Database());
}

// Each call prepares a new statement that the caller owns.
std::unique_ptr<TIBSQL> TIBExtract::NewStatement() {
    auto statement = std::make_unique<TIBSQL>();
    statement->SetDatabase(Database());
    // Given explicitly even when it is the database's default: the statement must run in it.
    statement->SetTransaction(Transaction());
    return statement;
}

// Dereferences Database() without a check; ExtractScript raises before reaching here when it is
// null.
int TIBExtract::ConnectionDialect() const { return Database()->SQLDialect(); }

// Runs twice on a normal return, once directly and once from TCallEnd; every step only clears
// state, so the repeat does nothing.
void TIBExtract::EndCall() {
    headerQuery_.reset();
    allParameters_.clear();
    allParametersLoaded_ = false;
    readAllParameters_ = false;
    collationQuery_.reset();
    charSetQuery_.reset();
    clauses_.clear();
    collations_.clear();
    inCall_ = false;
}

void TIBExtract::ExtractScript(int kind, const std::string& objectName, TScriptOptions options) {
    // Raises before any state changes when the database or transaction is missing, so ScriptLines
    // keeps the previous call's items.
    if (Database() == nullptr) RaiseClientError(24);
    if (Transaction() == nullptr) RaiseClientError(25);
    Database()->CheckActive();

    // If an emitter throws, the destructor still resets inCall_ and the caches. The transaction
    // scope has no destructor, so a transaction the call started stays active, as the header
    // states.
    struct TCallEnd {
        TIBExtract& self;
        ~TCallEnd() { self.EndCall(); }
    } callEnd{*this};
    inCall_ = true;

    TTransactionScope scope(Transaction());
    // Cleared only after the checks pass. Items written before a failure stay here.
    ScriptLines.clear();
    switch (kind) {
    case skProcedure:
        EmitProcedures(objectName, (options & soAlterOnly) != 0);
        break;
    case skTrigger:
        EmitTriggers(objectName, (options & soTableScope) != 0);
        break;
    default:
        // The other kinds write nothing.
        break;
    }
    // Releases the cached statements before their transaction is committed.
    EndCall();
    scope.Finish();
}

void TIBExtract::EmitProcedures(const std::string& name, bool alterOnly) {
    auto query = NewStatement();
    query->SetSQL(std::string(name.empty() ? kProceduresAll : kProceduresNamed));
    const int dialect = ConnectionDialect();
    // The single bulk read pays off only when every procedure is written, and its map lives only
    // inside a call.
    readAllParameters_ = inCall_ && name.empty();
    auto execute = [&] {
        if (!name.empty()) query->ParamByName("ProcedureName").SetText(name);
        query->ExecQuery();
    };

    bool wroteStub = false;
    // The first pass writes, for each procedure, a stub with its parameter header and a stub end.
    // The opening is written only when a first row exists, so an empty result writes neither
    // opening nor closing.
    if (!alterOnly) {
        execute();
        while (!query->Eof()) {
            if (!wroteStub) AppendProcedureScriptOpening(ScriptLines);
            wroteStub = true;
            const std::string n = TrimText(query->ColumnByName("RDB$PROCEDURE_NAME").AsTrimmedText());
            ScriptLines.push_back(ProcedureStubItem(dialect, n));
            EmitProcedureHeader(n);
            ScriptLines.push_back(ProcedureStubEndItem());
            query->Next();
        }
        query->Close();
    }

    // The second pass writes an alter item, the header again and the source when it is not NULL.
    // With alterOnly, only this pass runs, and it writes no body end, opening or closing.
    execute();
    while (!query->Eof()) {
        const std::string n = TrimText(query->ColumnByName("RDB$PROCEDURE_NAME").AsTrimmedText());
        ScriptLines.push_back(ProcedureAlterItem(dialect, n));
        EmitProcedureHeader(n);
        TIBXSQLVAR& source = query->ColumnByName("RDB$PROCEDURE_SOURCE");
        if (!source.IsNull()) AppendProcedureSource(ScriptLines, source.AsTrimmedText());
        if (!alterOnly) ScriptLines.push_back(ProcedureBodyEndItem());
        query->Next();
    }
    query->Close();

    if (wroteStub) AppendProcedureScriptClosing(ScriptLines);
}

// Called at most once per call, guarded by allParametersLoaded_, which EndCall resets.
void TIBExtract::LoadAllParameters() {
    auto query = NewStatement();
    query->SetSQL(std::string(kAllProcedureParameters));
    query->ExecQuery();
    while (!query->Eof()) {
        // The per-procedure query compares names as the server does, ignoring trailing
        // blanks; the trimmed text is the stored name without them.
        std::pair<std::string, int32_t> key(
            query->ColumnByName("RDB$PROCEDURE_NAME").AsTrimmedText(),
            query->ColumnByName("RDB$PARAMETER_TYPE").AsInt32());
        // Rows append in query order, so each vector stays in parameter-number order.
        allParameters_[key].push_back(ReadParameterRow(*query));
        query->Next();
    }
    query->Close();
    allParametersLoaded_ = true;
}

void TIBExtract::EmitProcedureHeader(const std::string& name) {
    // A key absent from the map means the procedure has no parameters of that direction; the empty
    // list then writes nothing. Example: a procedure with no outputs has no (name, 1) entry.
    if (readAllParameters_) {
        if (!allParametersLoaded_) LoadAllParameters();
        // Static, so the reference handed to EmitParameterList outlives the loop.
        static const std::vector<TParameterRow> kNone;
        for (int32_t direction : {0, 1}) {
            auto found = allParameters_.find({name, direction});
            EmitParameterList(found == allParameters_.end() ? kNone : found->second,
                              direction == 0 ? "(" : "RETURNS\r\n(");
        }
        ScriptLines.emplace_back("AS");
        return;
    }
    std::unique_ptr<TIBSQL> own;
    TIBSQL* query;
    // Inside a call the statement is prepared once and reused for every procedure. Outside a call
    // a new statement is prepared and released on return.
    if (inCall_) {
        if (!headerQuery_) {
            headerQuery_ = NewStatement();
            headerQuery_->SetSQL(std::string(kProcedureParameters));
        }
        query = headerQuery_.get();
    } else {
        own = NewStatement();
        own->SetSQL(std::string(kProcedureParameters));
        query = own.get();
    }
    // The name is bound once; only the direction changes between the two executions.
    query->ParamByName("PROCNAME").SetText(name);
    for (int32_t direction : {0, 1}) {
        query->ParamByName("Input").SetInt32(direction);
        query->ExecQuery();
        std::vector<TParameterRow> rows;
        while (!query->Eof()) {
            rows.push_back(ReadParameterRow(*query));
            query->Next();
        }
        query->Close();
        EmitParameterList(rows, direction == 0 ? "(" : "RETURNS\r\n(");
    }
    ScriptLines.emplace_back("AS");
}

void TIBExtract::EmitParameterList(const std::vector<TParameterRow>& rows, const char* opening) {
    // An empty list writes nothing, not even its opening, so a procedure without inputs gets no
    // "()".
    if (rows.empty()) return;
    ScriptLines.emplace_back(opening);
    const int dialect = ConnectionDialect();
    TFacts facts(*this);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string text = ParameterDeclaration(rows[i], dialect, facts);
        // Every declaration except the last gets a comma. Example: with three rows, rows 0 and 1
        // end in "," and row 2 does not.
        if (i + 1 < rows.size()) text += ",";
        ScriptLines.push_back(std::move(text));
    }
    ScriptLines.emplace_back(")");
}

TIBExtract::TCollationNames TIBExtract::LookUpCollation(int16_t charSetId, int16_t collationId) {
    const auto key = std::make_pair(charSetId, collationId);
    // Cached answers are used only within a call; outside one, each lookup queries the server
    // again.
    if (inCall_) {
        auto found = collations_.find(key);
        if (found != collations_.end()) return found->second;
    }
    // Needed when called outside ExtractScript with an inactive transaction; inside a call the
    // transaction is already active, so this does nothing.
    TTransactionScope scope(Transaction());
    std::unique_ptr<TIBSQL> own;
    TIBSQL* query = inCall_ ? collationQuery_.get() : nullptr;
    if (query == nullptr) {
        std::unique_ptr<TIBSQL>& slot = inCall_ ? collationQuery_ : own;
        slot = NewStatement();
        slot->SetSQL(std::string(kCollationNames));
        query = slot.get();
    }
    query->ParamByName("CHAR_SET_ID").SetInt32(charSetId);
    query->ParamByName("COLLATION").SetInt32(collationId);
    query->ExecQuery();
    TCollationNames names;
    // No row leaves all three names empty, which CharacterSetClause reads as an unknown pair.
    if (!query->Eof()) {
        names.CharacterSet = TrimText(query->ColumnByName("RDB$CHARACTER_SET_NAME").AsTrimmedText());
        names.Collation = TrimText(query->ColumnByName("RDB$COLLATION_NAME").AsTrimmedText());
        names.Default = TrimText(query->ColumnByName("RDB$DEFAULT_COLLATE_NAME").AsTrimmedText());
    }
    query->Close();
    // The statement a lookup outside a call prepared is released before its transaction is
    // committed.
    own.reset();
    scope.Finish();
    // Unknown pairs are cached too, as empty names, so they are queried only once per call.
    if (inCall_) collations_.emplace(key, names);
    return names;
}

std::string TIBExtract::CharacterSetClause(int16_t charSetId, int16_t collationId,
                                           bool forDomain) {
    // Two zero ids return an empty clause without any query.
    if (charSetId == 0 && collationId == 0) return {};
    const auto key = std::make_tuple(charSetId, collationId, forDomain);
    if (inCall_) {
        auto found = clauses_.find(key);
        if (found != clauses_.end()) return found->second;
    }

    std::string clause;
    // A non-zero collation id takes the collation path, whose text may include COLLATE. A zero
    // collation id gives a clause with the character set only.
    if (collationId != 0) {
        const TCollationNames names = LookUpCollation(charSetId, collationId);
        // A pair the server does not know gives no clause rather than a broken one.
        if (!names.Collation.empty())
            clause = CollationClauseText(names.CharacterSet, names.Collation, names.Default,
                                         forDomain);
    } else {
        TTransactionScope scope(Transaction());
        std::unique_ptr<TIBSQL> own;
        std::unique_ptr<TIBSQL>& slot = inCall_ ? charSetQuery_ : own;
        if (!slot) {
            slot = NewStatement();
            slot->SetSQL(std::string(kCharacterSetName));
        }
        TIBSQL& query = *slot;
        // Bound as a 16-bit value, unlike the Int32 bindings of the collation query.
        query.ParamByName("CHARSETID").SetInt16(charSetId);
        query.ExecQuery();
        if (!query.Eof())
            clause = CharacterSetOnlyClauseText(
                TrimText(query.ColumnByName("RDB$CHARACTER_SET_NAME").AsTrimmedText()));
        query.Close();
        own.reset();
        scope.Finish();
    }
    // forDomain is part of the key because it changes the text for the same pair of ids.
    if (inCall_) clauses_.emplace(key, clause);
    return clause;
}

void TIBExtract::EmitTriggers(const std::string& name, bool byTable) {
    auto query = NewStatement();
    // An empty name lists every trigger. Otherwise byTable decides whether the name is a table or
    // a trigger.
    if (name.empty()) {
        query->SetSQL(std::string(kTriggersAll));
    } else if (byTable) {
        query->SetSQL(std::string(kTriggersOfTable));
        query->ParamByName("TableName").SetText(name);
    } else {
        query->SetSQL(std::string(kTriggerNamed));
        query->ParamByName("TriggerName").SetText(name);
    }
    const int dialect = ConnectionDialect();
    query->ExecQuery();
    bool any = false;
    while (!query->Eof()) {
        // As with procedures, opening and closing are written only when at least one trigger row
        // exists.
        if (!any) AppendTriggerScriptOpening(ScriptLines);
        any = true;
        TTriggerRow row;
        row.Name = query->ColumnByName("RDB$TRIGGER_NAME").AsTrimmedText();
        row.RelationName = query->ColumnByName("RDB$RELATION_NAME").AsTrimmedText();
        row.Inactive = NullableInt(query->ColumnByName("RDB$TRIGGER_INACTIVE"));
        row.Flags = query->ColumnByName("RDB$FLAGS").AsInt32();
        row.Type = query->ColumnByName("RDB$TRIGGER_TYPE").AsInt32();
        row.Sequence = query->ColumnByName("RDB$TRIGGER_SEQUENCE").AsInt32();
        TIBXSQLVAR& source = query->ColumnByName("RDB$TRIGGER_SOURCE");
        // A NULL source leaves row.Source at its initial value.
        if (!source.IsNull()) row.Source = source.AsTrimmedText();
        AppendTriggerItems(ScriptLines, row, dialect);
        query->Next();
    }
    query->Close();
    if (any) AppendTriggerScriptClosing(ScriptLines);
}

}  // namespace kalto
