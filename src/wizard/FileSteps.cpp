// Steps 9 to 13: the database moved aside, backed up, restored, given its name back, and the
// restored structure checked.
#include "StepSession.h"
#include "ServiceVerdict.h"
#include "StepTexts.h"
#include "client/IBDatabaseInfo.h"

namespace kalto::steps {

// Asks the server afresh which databases are in use; the first that is the database under
// its own or its "_old" name, or empty.
static std::string AttachedUnderEitherName(Components& c, const std::string& d) {
    c.IBSP.FetchDatabases();
    for (const auto& name : c.IBSP.DatabaseData().DatabasePaths)
        if (SameFile(name, d) || SameFile(name, d + "_old")) return name;
    return {};
}

StepOutcome Step9(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    st.DatabaseFileName = c.IBDBI.DatabaseFilePath();
    const std::string& d = st.DatabaseFileName;
    c.IBDB.CloseForced();

    // Only output of this run may count: files left by an earlier run stop it here.
    for (const std::string& stale : {BackupFileNameOf(d), d + "_new"})
        if (s.Platform().FileExists(stale))
            Fail("Plik \"" + Shown(stale) +
                 "\" pozostał po wcześniejszej operacji. Usuń go lub przenieś w inne miejsce i "
                 "uruchom aktualizację ponownie.");

    if (s.Options.Hooks.BeforeRename) s.Options.Hooks.BeforeRename(st);
    // On Linux a rename does not stop a program that has the file open: look again now.
    if (std::string used = AttachedUnderEitherName(c, d); !used.empty()) FailInUse(used);

    if (!s.Platform().RenameFile(d, d + "_old"))
        Fail("Nie można zmienić nazwy pliku. Sprawdz czy plik \"" + Shown(d) + "_old" +
             "\" nie istnieje.");
    // From here on every way out of the run, an error included, ends with the driver giving
    // the file its name back unless the restored database has taken it.
    st.OldFileName = d + "_old";

    if (s.Options.Hooks.AfterRename) s.Options.Hooks.AfterRename(st);
    if (std::string used = AttachedUnderEitherName(c, d); !used.empty()) {
        // Back under its own name at once; the end of the run tries again if this fails.
        if (s.Platform().RenameFile(st.OldFileName, d)) st.OldFileName.clear();
        FailInUse(used);
    }

    ctx.SetResult(Colour::Green, "OK (Nowa nazwa pliku bazy: \"" + Shown(st.OldFileName) + "\")");
    return StepOutcome::Passed;
}

// Reads the service's output to its end into the status bar, keeping every line.
static void ConsumeOutput(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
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

static std::string LeftBehind(TStepSession& s, const std::string& file) {
    if (!s.Platform().FileExists(file)) return {};
    return "\r\nPlik \"" + Shown(file) + "\" pozostał na dysku (nie został usunięty).";
}

// A failed service does not stay attached: an attached service refuses the next run's
// credentials.
[[noreturn]] static void FailService(TIBCustomService& service, const std::string& message) {
    try {
        service.SetActive(false);
    } catch (...) {
    }
    Fail(message);
}

// Starts the service and reads its output to the end. A 3.0 server fails the output query
// itself with the error; the step then fails saying whether `output` was left on disk.
static void RunService(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
                const std::string& statusPrefix, const std::string& failed, const std::string& output) {
    try {
        service.StartService();
        ConsumeOutput(ctx, s, service, statusPrefix);
    } catch (const std::exception& e) {
        FailService(service, failed + "\r\n" + Shown(e.what()) + LeftBehind(s, output));
    }
}

StepOutcome Step10(StepContext& ctx, TStepSession& s) {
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
    if (!s.Platform().FileExists(st.BackupFileName))
        FailService(c.IBBS, MissingOutputMessage(TServiceKind::Backup, verdict));
    if (!verdict.Ok())
        FailService(c.IBBS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Backup) +
                                LeftBehind(s, st.BackupFileName));
    ctx.SetResult(Colour::Green, "OK (Plik kopii: \"" + Shown(st.BackupFileName) + "\")");
    c.IBBS.SetActive(false);
    return StepOutcome::Passed;
}

// The restored file must attach normally, be online and have the expected structure
// before anything gives it the database's name. Empty when it passes.
static std::string CheckRestoredDatabase(Components& c, TStepSession& s, const std::string& file) {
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

StepOutcome Step11(StepContext& ctx, TStepSession& s) {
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
    if (!s.Platform().FileExists(st.NewFileName))
        FailService(c.IBRS, MissingOutputMessage(TServiceKind::Restore, verdict));
    if (!verdict.Ok())
        FailService(c.IBRS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Restore) +
                                LeftBehind(s, st.NewFileName));
    if (std::string problem = CheckRestoredDatabase(c, s, st.NewFileName); !problem.empty())
        FailService(c.IBRS, failed + "\r\n" + problem + LeftBehind(s, st.NewFileName));
    ctx.SetResult(Colour::Green, "OK (Plik odtworzony: \"" + Shown(st.NewFileName) + "\")");
    c.IBRS.SetActive(false);
    return StepOutcome::Passed;
}

StepOutcome Step12(StepContext& ctx, TStepSession& s) {
    RunState& st = ctx.State;
    if (!s.Platform().RenameFile(st.NewFileName, st.DatabaseFileName))
        Fail("Nie można przywrócić nazwy pliku.");
    ctx.SetResult(Colour::Green,
                  "OK (Przywrócono oryginalną nazwę: \"" + Shown(st.DatabaseFileName) + "\")");
    return StepOutcome::Passed;
}

StepOutcome Step13(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    ctx.SetStatus("Laczenie z \"" + Shown(c.IBDB.DatabaseName()) + "\" ...");
    c.IBDB.Open();
    const TOdsVersion ods{c.IBDBI.OdsMajor(), c.IBDBI.OdsMinor()};
    if (ods < s.Req.ExpectedOds) {
        ctx.SetResult(Colour::Red, "Błąd (ODS: " + ods.Text() + " wymagana aktualizacja)");
        return StepOutcome::Failed;
    }
    ctx.SetResult(Colour::Green, "OK (ODS: " + ods.Text() + ")");
    return StepOutcome::Passed;
}

}  // namespace kalto::steps
