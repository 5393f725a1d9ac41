// Steps 9 to 13: the database moved aside, backed up, restored, given its name back, and the
// restored structure checked.
#include <cerrno>
#include <cstring>

#include "StepSession.h"
#include "ServiceVerdict.h"
#include "StepTexts.h"
#include "WorkProgress.h"
#include "client/IBDatabaseInfo.h"

namespace kalto::steps {

// How long the recovery waits for a server that went away to come back (its guard
// restarts it) before it leaves the database shut down and says how to bring it online.
constexpr int kOnlineRetrySeconds = 15;
// How long a read of a service's output waits for a line: the stop request and the elapsed
// time are looked at between reads, also while the server builds an index in silence. The
// server counts this in whole seconds.
constexpr int kOutputWaitSeconds = 1;
// Progress goes to the view at most this often.
constexpr uint32_t kProgressEveryMs = 250;
// How long a stopped service may take to let go of the files, and how often to look.
constexpr uint32_t kReleaseWaitMs = 60000;
constexpr unsigned kReleasePollMs = 250;

// Asks the server afresh which databases are in use; the first that is the database under
// its own or its "_old" name, or empty.
static std::string AttachedUnderEitherName(Components& c, const std::string& d, bool restored = false) {
    c.IBSP.FetchDatabases();
    for (const auto& name : c.IBSP.DatabaseData().DatabasePaths)
        if (SameFile(name, d) || SameFile(name, d + "_old") || (restored && SameFile(name, d + "_new")))
            return name;
    return {};
}

StepOutcome Step9(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    st.DatabaseFileName = c.IBDBI.DatabaseFilePath();
    const std::string& d = st.DatabaseFileName;
    c.IBDB.CloseForced();
    s.Guard = {};
    s.Original = {};
    s.Written.clear();

    // Only output of this run may count: files left by an earlier run stop it here.
    for (const std::string& stale : {BackupFileNameOf(d), d + "_new"})
        if (s.Platform().FileExists(stale))
            Fail("Plik \"" + Shown(stale) +
                 "\" pozostał po wcześniejszej operacji. Usuń go lub przenieś w inne miejsce i "
                 "uruchom aktualizację ponownie.");

    if (s.Options.Hooks.BeforeRename) s.Options.Hooks.BeforeRename(st);
    // On Linux a rename does not stop a program that has the file open: look again now.
    if (std::string used = AttachedUnderEitherName(c, d); !used.empty()) FailInUse(used);
    StopIfRequested(ctx);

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

// What the running service is, for the progress of its work.
struct TServiceWork {
    TServiceKind Kind;
    std::vector<TTableRecords> Expected;
    int64_t Indexes = 0;
};

// Reads the service's output to its end into the status bar, keeping every line, and tells
// the view how far the work has got. Gives up when a stop is requested (the caller ends the
// service).
static void ConsumeOutput(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
                          const std::string& statusPrefix, const TServiceWork& work) {
    s.OutputLines.clear();
    IClock& clock = ctx.Driver.Clock();
    TWorkMeter meter(work.Kind, work.Expected, work.Indexes, clock.TickCount());
    uint32_t shown = clock.TickCount();
    ctx.View.SetWorkProgress(meter.Progress(shown));
    int counter = 0;
    while (!service.AtEnd()) {
        StopIfRequested(ctx);
        std::string line;
        const bool got = service.NextOutputLine(line, kOutputWaitSeconds);
        if (got && !(service.AtEnd() && line.empty())) {
            s.OutputLines.push_back(line);
            meter.Line(line);
            ctx.SetStatus(statusPrefix + Shown(StatusLineText(line)) + ")");
            if (counter % 50 == 0) ctx.Pump();
            ++counter;
            if (s.Options.Hooks.OnOutputLine) s.Options.Hooks.OnOutputLine(ctx.N, counter, line);
        }
        const uint32_t now = clock.TickCount();
        if (!got || now - shown >= kProgressEveryMs) {
            ctx.View.SetWorkProgress(meter.Progress(now));
            shown = now;
            if (!got) ctx.Pump();
        }
    }
    if (s.Options.Hooks.AfterOutput) s.Options.Hooks.AfterOutput(ctx.N, s.OutputLines);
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

// A stopped service: detaching makes the server abort it. The step gives up only once the
// server has let go of the database under every name the run uses, so that the end of the
// run can bring it online, rename it and remove the run's files.
[[noreturn]] static void StopService(StepContext& ctx, TIBCustomService& service) {
    try {
        service.SetActive(false);
    } catch (...) {
    }
    Components& c = Comp(ctx);
    IClock& clock = ctx.Driver.Clock();
    const uint32_t started = clock.TickCount();
    ctx.SetStatus("Przerywanie operacji - proszę czekać ...");
    for (;;) {
        std::string used;
        try {
            used = AttachedUnderEitherName(c, ctx.State.DatabaseFileName, true);
        } catch (const std::exception&) {
            // The server cannot say: the end of the run tries anyway.
            break;
        }
        if (used.empty()) break;
        if (clock.TickCount() - started >= kReleaseWaitMs) {
            ctx.Driver.AddLogLine("Serwer nadal używa pliku \"" + Shown(used) +
                                  "\" po przerwaniu operacji.");
            break;
        }
        ctx.Pump();
        clock.Sleep(kReleasePollMs);
    }
    throw TRunStopped();
}

// Starts the service and reads its output to the end. A 3.0 server fails the output query
// itself with the error; the step then fails saying whether `output` was left on disk. The
// view's progress of the work is cleared however it ends.
static void RunService(StepContext& ctx, TStepSession& s, TIBControlAndQueryService& service,
                       const std::string& statusPrefix, const std::string& failed,
                       const std::string& output, const TServiceWork& work) {
    struct ClearProgress {
        IWizardView& view;
        ~ClearProgress() {
            try {
                view.SetWorkProgress(TWorkProgress{});
            } catch (...) {
            }
        }
    } clear{ctx.View};
    try {
        service.StartService();
        ConsumeOutput(ctx, s, service, statusPrefix, work);
    } catch (const TRunStopped&) {
        StopService(ctx, service);
    } catch (const std::exception& e) {
        FailService(service, failed + "\r\n" + Shown(e.what()) + LeftBehind(s, output));
    }
}

// A database of the window's server attached as the wizard attaches (administrator,
// WIN1250). Dialect 3 where the database has it, so that any name can be quoted. Its
// database triggers do not fire: an ON CONNECT trigger that bumps a generator or logs the
// attachment would change what the content proof reads. Its reads collect no old record
// versions: counting the records of the file being retired must not clean it, which is the
// slow work the backup leaves out.
static void OpenLikeTheWizard(TIBDatabase& db, Components& c, const std::string& file) {
    db.SetLoginPrompt(false);
    db.SetSQLDialect(3);
    std::vector<std::string> params = c.IBDB.Params();
    params.push_back("no_db_triggers=1");
    params.push_back("no_garbage_collect=1");
    db.SetParams(params);
    db.SetDatabaseName(OnServer(c, file));
    db.Open();
}

// From here until step 12 nobody else may reach the database under either name: the
// server admits one attachment of the administrator, which the backup takes. Alone on it,
// the run reads what the content proof needs from the original.
static void KeepOthersAway(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    const std::string& old = ctx.State.OldFileName;
    ctx.SetStatus("Zamykanie bazy \"" + Shown(old) + "\" dla innych programów ...");
    try {
        ShutDownForUpgrade(c.IBSP, old);
    } catch (const std::exception& e) {
        Fail("Nie można zamknąć bazy \"" + Shown(old) +
             "\" dla innych programów na czas kopii i odtworzenia:\r\n" + Shown(e.what()));
    }
    s.Guard.ShutDownFile = old;
    ctx.Driver.AddLogLine("Baza \"" + Shown(old) +
                          "\" jest zamknięta dla innych programów (tryb jednego użytkownika) do końca "
                          "aktualizacji. Gdyby aktualizacja została przerwana, bazę otwiera polecenie: " +
                          OnlineCommand(Shown(OnServer(c, old))));
    TIBDatabase db;
    try {
        OpenLikeTheWizard(db, c, old);
        s.Original = ReadContentSnapshot(db);
        ctx.SetStatus("Liczenie rekordów bazy \"" + Shown(old) + "\" ...");
        s.Counted = ReadTableRecords(db, [&ctx] { return ctx.Driver.StopRequested(); });
    } catch (const std::exception& e) {
        db.CloseForced();
        Fail("Nie można odczytać bazy \"" + Shown(old) + "\" przed wykonaniem kopii:\r\n" +
             Shown(e.what()));
    }
    db.CloseForced();
}

// The backup file is ours before the server writes into it: created here, exclusively, with
// the database file's owner, group and mode, so that nobody else can read the copy and a
// file that appeared since step 9 is never overwritten.
static void CreateBackupFile(TStepSession& s, RunState& st) {
    if (s.Platform().CreateFileLike(st.BackupFileName, st.OldFileName)) {
        st.CreatedFiles.push_back(st.BackupFileName);
        return;
    }
    if (errno == EEXIST)
        Fail("Plik kopii \"" + Shown(st.BackupFileName) +
             "\" pojawił się w trakcie aktualizacji i nie zostanie nadpisany. Usuń go lub przenieś "
             "w inne miejsce i uruchom aktualizację ponownie.");
    Fail("Nie można utworzyć pliku kopii \"" + Shown(st.BackupFileName) + "\": " +
         std::strerror(errno));
}

static int64_t ReadNextTransaction(Components& c, const std::string& file) {
    try {
        return NextTransactionOf(c.IBSP, file);
    } catch (const std::exception& e) {
        Fail("Nie można odczytać nagłówka bazy \"" + Shown(file) + "\":\r\n" + Shown(e.what()));
    }
}

StepOutcome Step10(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    const std::string failed = ServiceFailedText(TServiceKind::Backup);
    st.BackupFileName = BackupFileNameOf(st.DatabaseFileName);
    s.Counted.clear();
    KeepOthersAway(ctx, s);
    StopIfRequested(ctx);
    CreateBackupFile(s, st);
    c.IBBS.SetServerName(c.IBSP.ServerName());
    c.IBBS.DatabaseName = st.OldFileName;
    c.IBBS.SetActive(true);
    // The backup copies the database; it does not run its ON CONNECT triggers, which may
    // change it (count attachments in a generator, log them) after the proof has read it.
    // Nor does it collect the old record versions it passes: the file is retired after the
    // restore, and cleaning it is most of a used database's backup time while the database
    // is out of use. The backup holds the same records either way.
    c.IBBS.Options = {TBackupOption::IgnoreLimbo, TBackupOption::NoGarbageCollection,
                      TBackupOption::NoDatabaseTriggers};
    c.IBBS.BackupFile = {st.BackupFileName};
    RunService(ctx, s, c.IBBS, "Wykonywanie kopii - proszę czekać ... (", failed, st.BackupFileName,
               {TServiceKind::Backup, s.Counted, 0});
    const TServiceVerdict verdict = JudgeServiceOutput(TServiceKind::Backup, s.OutputLines);
    if (!s.Platform().FileExists(st.BackupFileName))
        FailService(c.IBBS, MissingOutputMessage(TServiceKind::Backup, verdict));
    if (!verdict.Ok())
        FailService(c.IBBS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Backup) +
                                LeftBehind(s, st.BackupFileName));
    c.IBBS.SetActive(false);
    s.Written = RecordCounts(TServiceKind::Backup, s.OutputLines);
    // What the backup left in the header; any other attachment that works on the database
    // from now on changes it.
    s.Guard.NextTransaction = ReadNextTransaction(c, st.OldFileName);
    ctx.SetResult(Colour::Green, "OK (Plik kopii: \"" + Shown(st.BackupFileName) + "\")");
    return StepOutcome::Passed;
}

// The restored file must attach normally, be online and have the expected structure
// before anything gives it the database's name; `restored` gets what the content proof
// needs. Empty when it passes.
static std::string CheckRestoredDatabase(Components& c, TStepSession& s, const std::string& file,
                                         TContentSnapshot& restored) {
    TIBDatabase db;
    try {
        OpenLikeTheWizard(db, c, file);
    } catch (const std::exception& e) {
        return "Odtworzonej bazy nie można otworzyć: " + Shown(e.what());
    }
    std::string problem;
    try {
        TIBDatabaseInfo info(&db);
        const TOdsVersion ods{info.OdsMajor(), info.OdsMinor()};
        const int32_t shutdown = InReadTransaction(db, [&db](TIBTransaction& tr) {
            TIBSQL q;
            Select(q, db, tr, "select mon$shutdown_mode from mon$database");
            const int32_t mode = q.ColumnByName("mon$shutdown_mode").AsInt32();
            q.Close();
            return mode;
        });
        if (shutdown != 0)
            problem = "Odtworzona baza jest wyłączona (shutdown), nie jest dostępna do pracy.";
        else if (ods < s.Req.ExpectedOds)
            problem = "Odtworzona baza ma strukturę ODS " + ods.Text() + ", oczekiwano " +
                      s.Req.ExpectedOds.Text() + ".";
        else
            restored = ReadContentSnapshot(db);
    } catch (const std::exception& e) {
        problem = "Nie można sprawdzić odtworzonej bazy: " + Shown(e.what());
    }
    db.CloseForced();
    return problem;
}

// Nobody may have used the single place the shut-down database admits while the restore
// ran: a change made there would be missing from the restored file.
static void CheckNobodyCameIn(Components& c, TStepSession& s, const RunState& st) {
    if (std::string used = AttachedUnderEitherName(c, st.DatabaseFileName); !used.empty())
        FailInUse(used);
    const int64_t now = ReadNextTransaction(c, st.OldFileName);
    if (now != s.Guard.NextTransaction)
        Fail("W trakcie odtwarzania inny program pracował na bazie \"" + Shown(st.OldFileName) +
             "\" (numer następnej transakcji: " + std::to_string(s.Guard.NextTransaction) +
             " po wykonaniu kopii, " + std::to_string(now) +
             " teraz). Kopia nie zawiera jego zmian, więc baza pozostaje przy swojej nazwie.");
}

StepOutcome Step11(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    RunState& st = ctx.State;
    const std::string failed = ServiceFailedText(TServiceKind::Restore);
    if (s.Options.Hooks.BeforeRestore) s.Options.Hooks.BeforeRestore(st);
    c.IBRS.SetServerName(c.IBSP.ServerName());
    st.NewFileName = st.DatabaseFileName + "_new";
    c.IBRS.DatabaseName = {st.NewFileName};
    StopIfRequested(ctx);
    c.IBRS.SetActive(true);
    c.IBRS.BackupFile = {st.BackupFileName};
    // The server creates the file and refuses one that exists: a file found here is not ours.
    if (!s.Platform().FileExists(st.NewFileName)) st.CreatedFiles.push_back(st.NewFileName);
    RunService(ctx, s, c.IBRS, "Odtwarzanie kopii - proszę czekać ... (", failed, st.NewFileName,
               {TServiceKind::Restore, s.Written, ActiveIndexesOf(s.Original)});
    const TServiceVerdict verdict = JudgeServiceOutput(TServiceKind::Restore, s.OutputLines);
    if (!s.Platform().FileExists(st.NewFileName))
        FailService(c.IBRS, MissingOutputMessage(TServiceKind::Restore, verdict));
    if (!verdict.Ok())
        FailService(c.IBRS, failed + "\r\n" + VerdictText(verdict, TServiceKind::Restore) +
                                LeftBehind(s, st.NewFileName));
    c.IBRS.SetActive(false);
    StopIfRequested(ctx);
    // The server creates the file with its own owner and mode; it must be no more readable
    // than the database it replaces.
    if (!s.Platform().TakeOwnerAndMode(st.NewFileName, st.OldFileName))
        Fail(failed + "\r\nNie można nadać plikowi \"" + Shown(st.NewFileName) +
             "\" właściciela i uprawnień pliku bazy danych: " + std::strerror(errno) +
             LeftBehind(s, st.NewFileName));
    TContentSnapshot restored;
    if (std::string problem = CheckRestoredDatabase(c, s, st.NewFileName, restored); !problem.empty())
        Fail(failed + "\r\n" + problem + LeftBehind(s, st.NewFileName));
    const TContentProof proof =
        ProveContent(s.Original, restored, s.Written, RecordCounts(TServiceKind::Restore, s.OutputLines));
    for (const std::string& line : ProofTableLines(proof)) ctx.Driver.AddLogLine(line);
    if (!proof.Ok()) Fail(failed + "\r\n" + DifferencesText(proof) + LeftBehind(s, st.NewFileName));
    CheckNobodyCameIn(c, s, st);
    ctx.SetResult(Colour::Green, "OK (Plik odtworzony: \"" + Shown(st.NewFileName) + "\")");
    return StepOutcome::Passed;
}

StepOutcome Step12(StepContext& ctx, TStepSession& s) {
    RunState& st = ctx.State;
    if (!s.Platform().RenameFile(st.NewFileName, st.DatabaseFileName))
        Fail("Nie można przywrócić nazwy pliku.");
    // The retired file stays shut down, so that nobody works on it by mistake.
    if (!std::exchange(s.Guard.ShutDownFile, {}).empty())
        ctx.Driver.AddLogLine("Plik \"" + Shown(st.OldFileName) +
                              "\" (baza sprzed aktualizacji) pozostaje zamknięty dla innych programów "
                              "(tryb jednego użytkownika), aby nikt nie pracował na nim przez pomyłkę. "
                              "Otwiera go polecenie: " +
                              OnlineCommand(Shown(OnServer(Comp(ctx), st.OldFileName))));
    ctx.SetResult(Colour::Green,
                  "OK (Przywrócono oryginalną nazwę: \"" + Shown(st.DatabaseFileName) + "\")");
    return StepOutcome::Passed;
}

void RecoverDatabase(TRunDriver& driver, TStepSession& s) {
    const std::string file = std::exchange(s.Guard.ShutDownFile, {});
    Components* c = driver.ClientComponents();
    if (file.empty() || c == nullptr) return;
    const std::string error = BringOnline(c->IBSP, file, kOnlineRetrySeconds);
    if (error.empty()) {
        driver.AddLogLine("Baza \"" + Shown(file) + "\" jest znowu otwarta dla wszystkich programów.");
        return;
    }
    // The driver gives the file its name back next; the operator must learn that it is
    // still closed, or the business application cannot attach and nobody knows why.
    const std::string message =
        "Nie można otworzyć bazy \"" + Shown(file) + "\" dla wszystkich programów:\r\n" +
        Shown(error) + "\r\nBaza pozostaje zamknięta (tryb jednego użytkownika). Otwiera ją polecenie: " +
        OnlineCommand(Shown(OnServer(*c, driver.State().DatabaseFileName)));
    driver.AddLogLine(message);
    driver.View().ShowWarning(message, "Uwaga");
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
