// Step 8 captures the source of every procedure and trigger; step 14 replays it against the
// restored database.
#include "StepSession.h"
#include "ScriptReplay.h"
#include "extract/IBExtract.h"
#include "client/IBQuery.h"

namespace kalto::steps {

// The source of every object of one kind, as the replay will run it; `failure` opens the
// message when the server refuses.
static std::string CapturedScript(TIBExtract& extract, int kind, std::string (*rewrite)(const std::string&),
                           const char* failure) {
    try {
        extract.ExtractScript(kind, "", 0);
        std::vector<std::string> items = extract.ScriptLines;
        FilterScriptItems(items);
        return rewrite(ScriptTextOf(items));
    } catch (const std::exception& e) {
        Fail(failure + ("\r\n" + Shown(e.what())));
    }
}

StepOutcome Step8(StepContext& ctx, TStepSession&) {
    Components& c = Comp(ctx);
    // The extraction works on the window's connection and transaction.
    ctx.State.ProcedureScript = CapturedScript(c.IBExtract1, skProcedure, RewriteProcedureScript,
                                               "Nie udało się pobrać treści procedur składowanych.");
    ctx.SetResult(Colour::Green, "OK");
    ctx.State.TriggerScript = CapturedScript(c.IBExtract1, skTrigger, RewriteTriggerScript,
                                             "Nie udało się pobrać treści wyzwalaczy.");
    ctx.SetResult(Colour::Green, "OK");
    return StepOutcome::Passed;
}

// The rewrite of the captured scripts replaces its texts wherever they stand, so a body that
// holds one of them (in a string literal, say) would come back changed. Such a database keeps
// the routines its restore brought instead of a replay that alters them.
static std::string BodyTheRewriteWouldChange(Components& c, TIBTransaction& tr) {
    struct Source {
        const char* sql;
        const char* kind;
        const char* createText;
    };
    const Source sources[] = {
        {"select rdb$procedure_name, rdb$procedure_source from rdb$procedures", "procedury",
         "CREATE PROCEDURE"},
        // The parameters' defaults stand in the procedure script too.
        {"select rdb$procedure_name, rdb$default_source from rdb$procedure_parameters "
         "where rdb$default_source is not null",
         "procedury", "CREATE PROCEDURE"},
        {"select rdb$trigger_name, rdb$trigger_source from rdb$triggers "
         "where coalesce(rdb$system_flag, 0) = 0",
         "wyzwalacza", "CREATE TRIGGER"},
    };
    for (const Source& source : sources) {
        TIBSQL q;
        Select(q, c.IBDB, tr, source.sql);
        for (; !q.Eof(); q.Next()) {
            const std::string body = q.Column(1).AsText();
            if (body.find(source.createText) == std::string::npos &&
                body.find("CHARACTER SET WIN1250") == std::string::npos)
                continue;
            const std::string name = Trim(q.Column(0).AsText());
            q.Close();
            return std::string("treść ") + source.kind + " " + Shown(name) +
                   " zawiera tekst, który przepisanie skryptu by zmieniło";
        }
        q.Close();
    }
    return {};
}

// Why the captured scripts cannot be replayed exactly here; empty when they can.
static std::string ReplaySkipReason(Components& c) {
    const int dialect = c.IBDBI.DatabaseDialect();
    if (dialect != 1)
        return "dialekt bazy " + std::to_string(dialect) + ", skrypty odtwarzane są w dialekcie 1";
    return InReadTransaction(c.IBDB, [&c](TIBTransaction& tr) -> std::string {
        TIBSQL q;
        Select(q, c.IBDB, tr, "select rdb$character_set_name from rdb$database");
        const std::string charset = Trim(q.ColumnByName("rdb$character_set_name").AsText());
        q.Close();
        if (LowerAscii(charset) != "win1250")
            return "domyślny zestaw znaków bazy " +
                   (charset.empty() ? std::string("NONE") : Shown(charset)) +
                   ", skrypty zakładają WIN1250";
        return BodyTheRewriteWouldChange(c, tr);
    });
}

// ---- what a caller of each routine depends on ------------------------------------------

namespace {

// A number column as text; NULL reads as 0 wherever the server treats the two alike.
std::string Number(TIBSQL& q, int column) { return std::to_string(q.Column(column).AsInt64()); }

std::string TextOf(TIBSQL& q, int column) { return Trim(q.Column(column).AsText()); }

void ReadProcedures(TIBDatabase& db, TIBTransaction& tr, TRoutineSnapshot& out) {
    TIBSQL q;
    Select(q, db, tr,
           "select rdb$procedure_name, rdb$procedure_source from rdb$procedures");
    for (; !q.Eof(); q.Next()) {
        const std::string name = TextOf(q, 0);
        TRoutineFacts& facts = out["procedure " + name];
        facts.Label = "procedura " + Shown(name);
        facts.Facts["treść"] = ComparableSource(q.Column(1).AsText());
    }
    q.Close();

    // A parameter declared with a type of its own gets a domain the server names anew on
    // every declaration (RDB$ and a number): only a user's domain is a fact. The type columns
    // come from the domain row, which describes the parameter's type in either case; NULL
    // and 0 of these columns mean the same to the server (an older server left NULL where a
    // newer one writes 0).
    Select(q, db, tr,
           "select pp.rdb$procedure_name, pp.rdb$parameter_name, pp.rdb$parameter_type, "
           "pp.rdb$parameter_number, f.rdb$field_type, f.rdb$field_length, "
           "coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$field_sub_type, 0), "
           "coalesce(f.rdb$character_set_id, 0), "
           "coalesce(pp.rdb$collation_id, f.rdb$collation_id, 0), "
           "coalesce(pp.rdb$null_flag, 0), pp.rdb$default_source, "
           "iif(pp.rdb$field_source starting with 'RDB$', '', pp.rdb$field_source), "
           "coalesce(pp.rdb$parameter_mechanism, 0), "
           "coalesce(trim(pp.rdb$relation_name) || '.' || trim(pp.rdb$field_name), '') "
           "from rdb$procedure_parameters pp "
           "join rdb$fields f on f.rdb$field_name = pp.rdb$field_source");
    // The facts of a parameter, from the fourth column on.
    struct Fact {
        const char* name;
        bool text;
    };
    static const Fact kFacts[] = {
        {"pozycja", false},       {"typ", false},           {"długość", false},
        {"skala", false},         {"podtyp", false},        {"zestaw znaków", false},
        {"porządek sortowania", false}, {"NOT NULL", false}, {"wartość domyślna", true},
        {"domena", true},         {"TYPE OF", false},       {"TYPE OF COLUMN", true}};
    for (; !q.Eof(); q.Next()) {
        TRoutineFacts& facts = out["procedure " + TextOf(q, 0)];
        const std::string parameter = std::string(q.Column(2).AsInt32() == 0 ? "parametr wejściowy "
                                                                              : "parametr wyjściowy ") +
                                      Shown(TextOf(q, 1)) + ": ";
        int column = 3;
        for (const Fact& fact : kFacts) {
            facts.Facts[parameter + fact.name] = fact.text ? TextOf(q, column) : Number(q, column);
            ++column;
        }
    }
    q.Close();
}

void ReadTriggers(TIBDatabase& db, TIBTransaction& tr, TRoutineSnapshot& out) {
    // The server runs a trigger whose flag is NULL as an active one.
    TIBSQL q;
    Select(q, db, tr,
           "select rdb$trigger_name, coalesce(rdb$relation_name, ''), rdb$trigger_type, "
           "coalesce(rdb$trigger_sequence, 0), coalesce(rdb$trigger_inactive, 0), "
           "rdb$trigger_source from rdb$triggers where coalesce(rdb$system_flag, 0) = 0");
    for (; !q.Eof(); q.Next()) {
        const std::string name = TextOf(q, 0);
        TRoutineFacts& facts = out["trigger " + name];
        facts.Label = "wyzwalacz " + Shown(name);
        facts.Facts["tabela"] = TextOf(q, 1);
        facts.Facts["rodzaj"] = Number(q, 2);
        facts.Facts["pozycja"] = Number(q, 3);
        facts.Facts["nieaktywny"] = Number(q, 4);
        facts.Facts["treść"] = ComparableSource(q.Column(5).AsText());
    }
    q.Close();
}

// Every procedure and trigger as a caller sees it, read in `tr`.
TRoutineSnapshot ReadRoutines(Components& c, TIBTransaction& tr) {
    TRoutineSnapshot snapshot;
    ReadProcedures(c.IBDB, tr, snapshot);
    ReadTriggers(c.IBDB, tr, snapshot);
    return snapshot;
}

void RunScript(Components& c, std::string& script) {
    std::string statement;
    while (NextStatement(script, statement)) {
        // IBQuery1 parses no parameters: colon-prefixed variables inside bodies go to the
        // server unchanged.
        c.IBQuery1.Close();
        c.IBQuery1.SetSQL(statement);
        c.IBQuery1.ExecSQL();
    }
}

}  // namespace

// The whole replay runs in one transaction, which is committed only when every procedure
// and trigger reads afterwards as it read before: the replay may change nothing but the
// compiled form. Otherwise it is rolled back and the database stays as the restore made it.
StepOutcome Step14(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    if (std::string reason = ReplaySkipReason(c); !reason.empty()) {
        ctx.SetResult(Colour::Orange, "Pominięto (" + reason + ")");
        return StepOutcome::Passed;
    }
    if (s.Options.Hooks.BeforeReplay) s.Options.Hooks.BeforeReplay(ctx.State);
    TxStart(c.t, TxMode::KeepRunning);
    std::vector<TRoutineChange> changes;
    try {
        const TRoutineSnapshot before = ReadRoutines(c, c.t);
        ctx.SetStatus("Odtwarzanie procedur składowanych i wyzwalaczy ...");
        RunScript(c, ctx.State.ProcedureScript);
        ctx.SetStatus("Odtwarzanie wyzwalaczy ...");
        RunScript(c, ctx.State.TriggerScript);
        ctx.SetStatus("Sprawdzanie odtworzonych procedur i wyzwalaczy ...");
        changes = CompareRoutines(before, ReadRoutines(c, c.t));
        if (changes.empty())
            TxCommit(c.t);
        else
            TxRollback(c.t);
    } catch (...) {
        try {
            TxRollback(c.t);
        } catch (...) {
        }
        throw;
    }
    if (!changes.empty()) {
        const std::string report = ReplayChangeReport(changes);
        ctx.SetResult(Colour::Red, ReplayChangeCaption(changes));
        ctx.View.SetRowHint(ctx.N, RowLabel::Info, report);
        ctx.Driver.AddLogLine(report);
        return StepOutcome::Failed;
    }
    ctx.SetResult(Colour::Green, "OK");
    return StepOutcome::Passed;
}

}  // namespace kalto::steps
