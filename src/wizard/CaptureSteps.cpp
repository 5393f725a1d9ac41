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

static void ReplayScript(StepContext& ctx, Components& c, std::string& script, const std::string& status) {
    ctx.SetStatus(status);
    TxStart(c.t, TxMode::KeepRunning);
    try {
        std::string statement;
        while (NextStatement(script, statement)) {
            // IBQuery1 parses no parameters: colon-prefixed variables inside bodies go to
            // the server unchanged.
            c.IBQuery1.Close();
            c.IBQuery1.SetSQL(statement);
            c.IBQuery1.ExecSQL();
        }
        TxCommit(c.t);
        ctx.SetResult(Colour::Green, "OK");
    } catch (...) {
        try {
            TxRollback(c.t);
        } catch (...) {
        }
        throw;
    }
}

StepOutcome Step14(StepContext& ctx, TStepSession&) {
    Components& c = Comp(ctx);
    if (std::string reason = ReplaySkipReason(c); !reason.empty()) {
        ctx.SetResult(Colour::Orange, "Pominięto (" + reason + ")");
        return StepOutcome::Passed;
    }
    ReplayScript(ctx, c, ctx.State.ProcedureScript, "Odtwarzanie procedur składowanych i wyzwalaczy ...");
    ReplayScript(ctx, c, ctx.State.TriggerScript, "Odtwarzanie wyzwalaczy ...");
    return StepOutcome::Passed;
}

}  // namespace kalto::steps
