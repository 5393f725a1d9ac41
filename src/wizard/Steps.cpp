#include "Steps.h"

#include <memory>
#include <utility>
#include <vector>

#include "Components.h"
#include "NameRecovery.h"
#include "Platform.h"
#include "RunDriver.h"
#include "ScriptReplay.h"
#include "ServiceVerdict.h"
#include "StepTexts.h"
#include "TextCodec.h"
#include "client/IB.h"
#include "client/IBQuery.h"
#include "client/IBSQL.h"
#include "extract/IBExtract.h"

namespace kalto {

namespace {

// What the steps of one run share besides the window's run state.
struct TStepSession {
    TStepOptions Options;
    const TPlatform& Platform;
    TRequirements Req;                          // this run's copy; the demonstration adapts it
    std::vector<std::string> DatabasesInUse;    // as the server listed them at step 1
    std::string F;                              // the database file as the server reports it
    std::vector<std::string> OutputLines;       // every line of the current service's output

    explicit TStepSession(TStepOptions options)
        : Options(std::move(options)),
          Platform(Options.Platform != nullptr ? *Options.Platform : SystemPlatform()) {}
};

using Session = std::shared_ptr<TStepSession>;

// A plain failure with a Polish message for the step frame.
[[noreturn]] void Fail(const std::string& message) { throw Exception(message); }

// Opens a cursor on `sql` in the given database and transaction.
void Select(TIBSQL& q, TIBDatabase& db, TIBTransaction& tr, const char* sql) {
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.SetSQL(sql);
    q.ExecQuery();
}

// Runs `read` in a read-only transaction of its own, which is rolled back when it fails.
template <class Read>
auto InReadTransaction(TIBDatabase& db, Read read) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.SetParams({"read_committed", "rec_version", "nowait", "read"});
    tr.Start();
    try {
        auto result = read(tr);
        tr.Commit();
        return result;
    } catch (...) {
        tr.Rollback();
        throw;
    }
}

Components& Comp(StepContext& ctx) {
    if (ctx.C == nullptr) Fail("Brak komponentów połączenia z serwerem.");
    return *ctx.C;
}

std::string Shown(const std::string& bytes) { return DisplayText(bytes); }

bool SameFile(const std::string& a, const std::string& b) { return LowerAscii(a) == LowerAscii(b); }

// The connection string of a file on the window's server.
std::string OnServer(Components& c, const std::string& file) { return c.IBSP.ServerName() + ":" + file; }

// ---- steps 1 to 7 -----------------------------------------------------------------------

bool Step1(StepContext& ctx, TStepSession& s) {
    s.Req = s.Options.Requirements;
    s.DatabasesInUse.clear();
    s.F.clear();
    Components& c = Comp(ctx);
    ctx.SetStatus("Łączenie z \"" + Trim(ctx.View.ServerText()) + "\" ...");
    c.IBSP.SetActive(true);
    c.IBSP.FetchAll();
    s.DatabasesInUse = c.IBSP.DatabaseData().DatabasePaths;
    ctx.SetResult(Colour::Green, "OK");
    return true;
}

bool Step2(StepContext& ctx, TStepSession& s) {
    const std::string v = Comp(ctx).IBSP.VersionData().VersionText;
    s.Req.AdoptServer(v);
    if (s.Req.ServerVersionAccepted(v)) {
        ctx.SetResult(Colour::Green, "OK (Wersja serwera: " + Shown(v) + ")");
        return true;
    }
    Fail("Nieprawidłowa wersja serwera: " + Shown(v));
}

bool Step3(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    ctx.SetStatus("Laczenie z \"" + Shown(c.IBDB.DatabaseName()) + "\" ...");
    try {
        c.IBDB.Open();
    } catch (const std::exception&) {
        // An interrupted earlier run may have left the database under its "_old" name.
        if (!OfferNameRecovery(ctx.View, ctx.View.PathText(), ctx.View.FileText(), s.Platform,
                               s.Options.RestoreNameWithoutAsking, s.Options.RecoveryHint))
            throw;
        c.IBDB.Open();
    }
    ctx.SetResult(Colour::WindowText, "OK");
    s.F = c.IBDBI.DatabaseFilePath();
    ctx.View.SetPathText(Shown(DirectoryPart(s.F)));
    ctx.View.SetFileText(Shown(FileNamePart(s.F)));
    ctx.SetResult(Colour::Green, "OK");
    return true;
}

bool Step4(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    const TOdsVersion ods{c.IBDBI.OdsMajor(), c.IBDBI.OdsMinor()};
    s.Req.AdoptDatabaseOds(ods);
    if (ods < s.Req.MinimumOds)
        Fail("Zbyt niska wersja struktury bazy danych.\r\nZastana wersja: " + ods.Text() +
             "\r\nWymagana wersja: " + s.Req.MinimumOds.Text());
    if (ods < s.Req.UpgradedOds) {
        ctx.SetResult(Colour::Orange, "OK (ODS: " + ods.Text() + " wymagana aktualizacja)");
        return true;
    }
    ctx.SetResult(Colour::Green, "OK (ODS: " + ods.Text() + " nie wymagana aktualizacja)");
    return false;
}

bool Step5(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    c.t.Start();
    bool passed = false;
    std::string failure;
    try {
        TIBQuery& q = c.IBQuery1;
        q.Close();
        q.SetSQL("select gen_id(baza_major, 0) major, gen_id(baza_minor, 0) minor from rdb$database");
        q.Open();
        const int32_t major = q.FieldByName("major").AsInteger();
        const int32_t minor = q.FieldByName("minor").AsInteger();
        if (major < s.Req.StructureMajor ||
            (major == s.Req.StructureMajor && minor < s.Req.StructureMinor)) {
            failure = "Zbyt niska wersja struktury bazy danych.\r\nWymagana wersja: " +
                      std::to_string(s.Req.StructureMajor) + "." +
                      std::to_string(s.Req.StructureMinor) + "\r\nZastana wersja: " +
                      q.FieldByName("major").AsString() + "." + q.FieldByName("minor").AsString();
        } else {
            ctx.SetResult(Colour::Green, "OK");
            passed = true;
        }
    } catch (...) {
        // The transaction ends whether the check passed or failed.
        try {
            c.t.Commit();
        } catch (...) {
        }
        throw;
    }
    c.t.Commit();
    if (!passed) Fail(failure);
    return true;
}

bool Step6(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    const int64_t size = static_cast<int64_t>(c.IBDBI.AllocatedPages()) * c.IBDBI.DatabasePageSize();
    const int64_t required = 2 * size;
    // No drive letters here: the file system that holds the database directory is measured,
    // and the directory stands where a drive would.
    const std::string dir = ctx.View.PathText();
    const int64_t available = s.Platform.FreeBytes(DirectoryPart(s.F));
    if (available < required)
        Fail("Brak wymaganej ilości wolnego miejsca na dysku (" + dir + "). Wymagane ~" +
             FormatSize(required) + ", dostępne " + FormatSize(available) + ".");
    ctx.SetResult(Colour::Green, "OK (Wymagane: ~" + FormatSize(required) + ", dostępne: " +
                                     FormatSize(available) + ")");
    return true;
}

[[noreturn]] void FailInUse(const std::string& file) {
    Fail("Plik: \"" + Shown(file) + "\" jest używany przez inna aplikację.");
}

bool Step7(StepContext& ctx, TStepSession& s) {
    for (const auto& name : s.DatabasesInUse)
        if (SameFile(name, s.F)) FailInUse(s.F);
    ctx.SetResult(Colour::Green, "OK (Plik: \"" + Shown(s.F) + "\" nie jest używany)");
    return true;
}

// ---- step 8 and the replay of step 14 ---------------------------------------------------

// The source of every object of one kind, as the replay will run it; `failure` opens the
// message when the server refuses.
std::string CapturedScript(TIBExtract& extract, int kind, std::string (*rewrite)(const std::string&),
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

bool Step8(StepContext& ctx, TStepSession&) {
    Components& c = Comp(ctx);
    // The extraction works on the window's connection and transaction.
    ctx.State.ProcedureScript = CapturedScript(c.IBExtract1, skProcedure, RewriteProcedureScript,
                                               "Nie udało się pobrać treści procedur składowanych.");
    ctx.SetResult(Colour::Green, "OK");
    ctx.State.TriggerScript = CapturedScript(c.IBExtract1, skTrigger, RewriteTriggerScript,
                                             "Nie udało się pobrać treści wyzwalaczy.");
    ctx.SetResult(Colour::Green, "OK");
    return true;
}

// ---- steps 9 to 12 ----------------------------------------------------------------------

// Asks the server afresh which databases are in use; the first that is the database under
// its own or its "_old" name, or empty.
std::string AttachedUnderEitherName(Components& c, const std::string& d) {
    c.IBSP.FetchDatabases();
    for (const auto& name : c.IBSP.DatabaseData().DatabasePaths)
        if (SameFile(name, d) || SameFile(name, d + "_old")) return name;
    return {};
}

bool Step9(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    st.DatabaseFileName = c.IBDBI.DatabaseFilePath();
    const std::string& d = st.DatabaseFileName;
    c.IBDB.CloseForced();

    // Only output of this run may count: files left by an earlier run stop it here.
    for (const std::string& stale : {BackupFileNameOf(d), d + "_new"})
        if (s.Platform.FileExists(stale))
            Fail("Plik \"" + Shown(stale) +
                 "\" pozostał po wcześniejszej operacji. Usuń go lub przenieś w inne miejsce i "
                 "uruchom aktualizację ponownie.");

    if (s.Options.Hooks.BeforeRename) s.Options.Hooks.BeforeRename(st);
    // On Linux a rename does not stop a program that has the file open: look again now.
    if (std::string used = AttachedUnderEitherName(c, d); !used.empty()) FailInUse(used);

    if (!s.Platform.RenameFile(d, d + "_old"))
        Fail("Nie można zmienić nazwy pliku. Sprawdz czy plik \"" + Shown(d) + "_old" +
             "\" nie istnieje.");
    // From here on every way out of the run, an error included, ends with the driver giving
    // the file its name back unless the restored database has taken it.
    st.OldFileName = d + "_old";

    if (s.Options.Hooks.AfterRename) s.Options.Hooks.AfterRename(st);
    if (std::string used = AttachedUnderEitherName(c, d); !used.empty()) {
        // Back under its own name at once; the end of the run tries again if this fails.
        if (s.Platform.RenameFile(st.OldFileName, d)) st.OldFileName.clear();
        FailInUse(used);
    }

    ctx.SetResult(Colour::Green, "OK (Nowa nazwa pliku bazy: \"" + Shown(st.OldFileName) + "\")");
    return true;
}

// Reads the service's output to its end into the status bar, keeping every line.
void ConsumeOutput(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
                   const std::string& statusPrefix) {
    s.OutputLines.clear();
    int counter = 0;
    while (!service.AtEnd()) {
        std::string line = service.NextOutputLine();
        if (service.AtEnd() && line.empty()) break;
        s.OutputLines.push_back(line);
        ctx.SetStatus(statusPrefix + Shown(StatusLineText(line)) + ")");
        if (counter % 50 == 0) ctx.Pump();
        ++counter;
        if (s.Options.Hooks.OnOutputLine) s.Options.Hooks.OnOutputLine(ctx.N, counter, line);
    }
}

std::string LeftBehind(TStepSession& s, const std::string& file) {
    if (!s.Platform.FileExists(file)) return {};
    return "\r\nPlik \"" + Shown(file) + "\" pozostał na dysku (nie został usunięty).";
}

// A failed service does not stay attached: an attached service refuses the next run's
// credentials.
[[noreturn]] void FailService(TIBCustomService& service, const std::string& message) {
    try {
        service.SetActive(false);
    } catch (...) {
    }
    Fail(message);
}

// Starts the service and reads its output to the end. A 3.0 server fails the output query
// itself with the error; the step then fails saying whether `output` was left on disk.
void RunService(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
                const std::string& statusPrefix, const std::string& failed, const std::string& output) {
    try {
        service.StartService();
        ConsumeOutput(ctx, s, service, statusPrefix);
    } catch (const std::exception& e) {
        FailService(service, failed + "\r\n" + Shown(e.what()) + LeftBehind(s, output));
    }
}

bool Step10(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    const std::string failed = ServiceFailedText(TServiceKind::Backup);
    c.IBBS.SetServerName(c.IBSP.ServerName());
    c.IBBS.DatabaseName = st.OldFileName;
    c.IBBS.SetActive(true);
    c.IBBS.Options = {TBackupOption::IgnoreLimbo};
    st.BackupFileName = BackupFileNameOf(st.DatabaseFileName);
    c.IBBS.BackupFile = {st.BackupFileName};
    RunService(ctx, s, c.IBBS, "Wykonywanie kopii - proszę czekać ... (", failed, st.BackupFileName);
    const TServiceVerdict verdict = JudgeServiceOutput(TServiceKind::Backup, s.OutputLines);
    if (!s.Platform.FileExists(st.BackupFileName))
        FailService(c.IBBS, MissingOutputMessage(TServiceKind::Backup, verdict));
    if (!verdict.Ok())
        FailService(c.IBBS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Backup) +
                                LeftBehind(s, st.BackupFileName));
    ctx.SetResult(Colour::Green, "OK (Plik kopii: \"" + Shown(st.BackupFileName) + "\")");
    c.IBBS.SetActive(false);
    return true;
}

// The restored file must attach normally, be online and have the expected structure
// before anything gives it the database's name. Empty when it passes.
std::string CheckRestoredDatabase(Components& c, TStepSession& s, const std::string& file) {
    TIBDatabase db;
    db.SetLoginPrompt(false);
    db.SetSQLDialect(1);
    db.SetParams(c.IBDB.Params());
    db.SetDatabaseName(OnServer(c, file));
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.SetParams({"read_committed", "rec_version", "nowait", "read"});
    try {
        db.Open();
    } catch (const std::exception& e) {
        return "Odtworzonej bazy nie można otworzyć: " + Shown(e.what());
    }
    std::string problem;
    try {
        TIBDatabaseInfo info(&db);
        const TOdsVersion ods{info.OdsMajor(), info.OdsMinor()};
        tr.Start();
        TIBSQL q;
        Select(q, db, tr, "select mon$shutdown_mode from mon$database");
        const int32_t shutdown = q.ColumnByName("mon$shutdown_mode").AsInt32();
        q.Close();
        tr.Commit();
        if (shutdown != 0)
            problem = "Odtworzona baza jest wyłączona (shutdown), nie jest dostępna do pracy.";
        else if (ods < s.Req.ExpectedOds)
            problem = "Odtworzona baza ma strukturę ODS " + ods.Text() + ", oczekiwano " +
                      s.Req.ExpectedOds.Text() + ".";
    } catch (const std::exception& e) {
        problem = "Nie można sprawdzić odtworzonej bazy: " + Shown(e.what());
    }
    db.CloseForced();
    return problem;
}

bool Step11(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    const std::string failed = ServiceFailedText(TServiceKind::Restore);
    if (s.Options.Hooks.BeforeRestore) s.Options.Hooks.BeforeRestore(st);
    c.IBRS.SetServerName(c.IBSP.ServerName());
    st.NewFileName = st.DatabaseFileName + "_new";
    c.IBRS.DatabaseName = {st.NewFileName};
    c.IBRS.SetActive(true);
    c.IBRS.BackupFile = {st.BackupFileName};
    RunService(ctx, s, c.IBRS, "Odtwarzanie kopii - proszę czekać ... (", failed, st.NewFileName);
    const TServiceVerdict verdict = JudgeServiceOutput(TServiceKind::Restore, s.OutputLines);
    if (!s.Platform.FileExists(st.NewFileName))
        FailService(c.IBRS, MissingOutputMessage(TServiceKind::Restore, verdict));
    if (!verdict.Ok())
        FailService(c.IBRS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Restore) +
                                LeftBehind(s, st.NewFileName));
    if (std::string problem = CheckRestoredDatabase(c, s, st.NewFileName); !problem.empty())
        FailService(c.IBRS, failed + "\r\n" + problem + LeftBehind(s, st.NewFileName));
    ctx.SetResult(Colour::Green, "OK (Plik odtworzony: \"" + Shown(st.NewFileName) + "\")");
    c.IBRS.SetActive(false);
    return true;
}

bool Step12(StepContext& ctx, TStepSession& s) {
    RunState& st = ctx.State;
    if (!s.Platform.RenameFile(st.NewFileName, st.DatabaseFileName))
        Fail("Nie można przywrócić nazwy pliku.");
    ctx.SetResult(Colour::Green,
                  "OK (Przywrócono oryginalną nazwę: \"" + Shown(st.DatabaseFileName) + "\")");
    return true;
}

// ---- steps 13 and 14 --------------------------------------------------------------------

bool Step13(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    ctx.SetStatus("Laczenie z \"" + Shown(c.IBDB.DatabaseName()) + "\" ...");
    c.IBDB.Open();
    const TOdsVersion ods{c.IBDBI.OdsMajor(), c.IBDBI.OdsMinor()};
    if (ods < s.Req.ExpectedOds) {
        ctx.SetResult(Colour::Red, "Błąd (ODS: " + ods.Text() + " wymagana aktualizacja)");
        return false;
    }
    ctx.SetResult(Colour::Green, "OK (ODS: " + ods.Text() + ")");
    return true;
}

}  // namespace

bool TxStart(TIBTransaction& t, int mode) {
    if (t.Active()) {
        if (mode == 1) {
            t.Commit();
            t.Start();
        } else if (mode == 2) {
            t.Rollback();
            t.Start();
        }
        return false;
    }
    t.Start();
    return true;
}

bool TxCommit(TIBTransaction& t) {
    if (!t.Active()) return false;
    t.Commit();
    return true;
}

bool TxRollback(TIBTransaction& t) {
    if (!t.Active()) return false;
    t.Rollback();
    return true;
}

namespace {

// The rewrite of the captured scripts replaces its texts wherever they stand, so a body that
// holds one of them (in a string literal, say) would come back changed. Such a database keeps
// the routines its restore brought instead of a replay that alters them.
std::string BodyTheRewriteWouldChange(Components& c, TIBTransaction& tr) {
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
std::string ReplaySkipReason(Components& c) {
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

void ReplayScript(StepContext& ctx, Components& c, std::string& script, const std::string& status) {
    ctx.SetStatus(status);
    TxStart(c.t, 0);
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

bool Step14(StepContext& ctx, TStepSession&) {
    Components& c = Comp(ctx);
    if (std::string reason = ReplaySkipReason(c); !reason.empty()) {
        ctx.SetResult(Colour::Orange, "Pominięto (" + reason + ")");
        return true;
    }
    ReplayScript(ctx, c, ctx.State.ProcedureScript, "Odtwarzanie procedur składowanych i wyzwalaczy ...");
    ReplayScript(ctx, c, ctx.State.TriggerScript, "Odtwarzanie wyzwalaczy ...");
    return true;
}

}  // namespace

void RegisterUpgradeSteps(TRunDriver& driver, TStepOptions options) {
    Session s = std::make_shared<TStepSession>(std::move(options));
    using Body = bool (*)(StepContext&, TStepSession&);
    const Body bodies[] = {Step1, Step2,  Step3,  Step4,  Step5,  Step6,  Step7,
                           Step8, Step9, Step10, Step11, Step12, Step13, Step14};
    for (int n = 1; n <= kStepCount; ++n) {
        Body body = bodies[n - 1];
        driver.SetStepBody(n, [s, body](StepContext& ctx) { return body(ctx, *s); });
    }
}

}  // namespace kalto
