// Ctrl+C in the console while the backup or the restore of a database of a million records
// runs: the database stays under its own name with its content, the run's files go, and the
// next run upgrades it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramRun.h"
#include "UpgradeSupport.h"

namespace kalto::test {
namespace {

// Enough records that the backup and the restore take a few seconds, with indexes to build.
const char* const kBigTable =
    "CREATE TABLE DUZA (ID INTEGER NOT NULL PRIMARY KEY, NAZWA VARCHAR(60), KWOTA NUMERIC(15,2));\n"
    "CREATE INDEX DUZA_NAZWA ON DUZA (NAZWA);\n"
    "CREATE INDEX DUZA_KWOTA ON DUZA (KWOTA);\n"
    "COMMIT;\n"
    "SET TERM ^;\n"
    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000000) DO BEGIN "
    "INSERT INTO DUZA VALUES (:I, 'pozycja numer ' || :I, :I * 1.5); I = I + 1; END END^\n"
    "SET TERM ;^\n"
    "COMMIT;\n";

// One business database with the big table, made once and copied for every case.
std::string Template() {
    static const std::string file = [] {
        const std::string dir = MakeTestDir("progress");
        const std::string db = MakeBusinessDatabase(dir, kBigTable);
        const std::string kept = dir + "/template.fdb";
        std::filesystem::rename(db, kept);
        return kept;
    }();
    return file;
}

// What the database holds: its metadata and the big table's records summed up.
std::string Fingerprint(const std::string& db) {
    return RunCommand("isql-fb -x -ch WIN1250 -user SYSDBA -password " + ShellQuote(SysdbaPassword()) + " " +
                      ShellQuote(Host() + ":" + db)) +
           RunIsql("SET HEADING OFF;\nselect count(*), sum(id / 1.0), sum(kwota), max(nazwa) from duza;\n"
                   "select count(*) from kontrahenci;\n", db);
}

// The files of `dir` the server process holds open (as /proc shows them; none when it
// cannot be read).
int OpenByServer(const std::string& dir) {
    const pid_t pid = ServerPid();
    if (pid <= 0) return 0;
    std::error_code ec;
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(dir + "/", 0) == 0) ++open;
    }
    return open;
}

TEST(UpgradeStop, CtrlCDuringBackupOrRestoreKeepsTheDatabase) {
    struct Case {
        const char* what;
        const char* trigger;  // what the console prints while the work runs
        int interrupts;
    };
    const Case cases[] = {
        {"backup", "records written", 1},
        // A second Ctrl+C does not cut the clean-up short.
        {"restore, pressed twice", "records restored", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = MakeTestDir(std::string("progress-") + (c.interrupts > 1 ? "restore" : "backup"));
        const std::string db = dir + "/baza.fdb";
        std::filesystem::copy_file(Template(), db);
        // The server opens the copy as it opened the original: same owner and mode.
        struct stat original {};
        ASSERT_EQ(::stat(Template().c_str(), &original), 0);
        ASSERT_EQ(::chown(db.c_str(), original.st_uid, original.st_gid), 0);
        ASSERT_EQ(::chmod(db.c_str(), original.st_mode & 07777), 0);
        const std::string before = Fingerprint(db);
        // A file the run finds beside the database is not its own.
        const std::string found = dir + "/baza.fdb_new.txt";
        std::ofstream(found) << "keep";

        const std::string args = "--demo --path " + ShellQuote(dir + "/") + " --file baza.fdb";
        InterruptedRun r = RunProgramInterrupted(KALTO_APP, args, "", c.trigger, c.interrupts);
        ASSERT_TRUE(r.Interrupted) << r.Text;
        EXPECT_NE(r.ExitCode, 0) << r.Text;
        EXPECT_NE(r.Text.find("Przerwano na żądanie operatora"), std::string::npos) << r.Text;
        EXPECT_NE(r.Text.find("Aktualizacja została przerwana na żądanie operatora"), std::string::npos)
            << r.Text;
        EXPECT_NE(r.Text.find("Baza \"" + db + "_old\" jest znowu otwarta dla wszystkich programów."),
                  std::string::npos)
            << r.Text;

        // The server's work really ended: it holds none of the files, not even a removed one.
        EXPECT_EQ(OpenByServer(dir), 0);
        // Under its own name, online, with what it held; the run's backup and restored file
        // are gone, the found file stays.
        EXPECT_TRUE(std::filesystem::exists(db));
        EXPECT_FALSE(std::filesystem::exists(db + "_old"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/baza.fbk"));
        EXPECT_FALSE(std::filesystem::exists(db + "_new"));
        EXPECT_TRUE(std::filesystem::exists(found));
        EXPECT_FALSE(IsShutDown(db));
        EXPECT_EQ(Fingerprint(db), before);

        // The next run starts cleanly and upgrades it.
        ProgramRun next = RunProgram(KALTO_APP, args);
        EXPECT_EQ(next.ExitCode, 0) << next.Text;
        EXPECT_NE(next.Text.find("OK (ODS: 12.0)"), std::string::npos) << next.Text;
        EXPECT_EQ(Fingerprint(db), before);
    }
}

// The real steps, stopped as the window's button stops them (from the run's own hooks here):
// before the rename at step 9, during the backup, during the restore. The database ends under
// its own name, online, as it was; the progress the view got ends cleared.
TEST(UpgradeStop, StopAtEachFileStep) {
    class TProgressView : public TRecordingView {
    public:
        void SetWorkProgress(const TWorkProgress& p) override {
            TRecordingView::SetWorkProgress(p);
            Progress.push_back(p);
        }
        std::vector<TWorkProgress> Progress;
    };
    struct Case {
        const char* what;
        int step;
        const char* workText;  // how the progress of the step's work begins; "" for none
    };
    const Case cases[] = {
        {"step 9, before the rename", 9, ""},
        {"step 10, during the backup", 10, "Kopia: "},
        {"step 11, during the restore", 11, "Odtwarzanie: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = MakeTestDir("progress-steps");
        const std::string db = MakeBusinessDatabase(dir);
        const std::string before = ContentOf(db);

        TProgressView view;
        view.Server = Host();
        view.Path = dir + "/";
        view.File = "baza.fdb";
        RunState state;
        Components components;
        // The real clock: the stopped service is waited for in real time.
        TRunDriver driver(view, state, SystemClock());
        driver.SetComponents(&components);
        driver.SetPrepareConnection([&] {
            ConnectComponents(components, Host(), db, SysdbaPassword());
            return true;
        });
        TStepOptions options = WithRequirements(LocalRequirements());
        options.Hooks.BeforeRename = [&](const RunState&) {
            if (c.step == 9) driver.RequestStop();
        };
        options.Hooks.OnOutputLine = [&](int step, int line, const std::string&) {
            if (step == c.step && line == 5) driver.RequestStop();
        };
        RegisterUpgradeSteps(driver, options);

        const RunOutcome out = driver.Run();
        EXPECT_TRUE(out.Stopped);
        EXPECT_EQ(out.LastStep, c.step);
        EXPECT_EQ(view.Label(c.step, RowLabel::Info).Caption, "Przerwano na żądanie operatora");
        EXPECT_TRUE(view.Warnings.empty());
        EXPECT_TRUE(std::filesystem::exists(db));
        EXPECT_FALSE(std::filesystem::exists(db + "_old"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/baza.fbk"));
        EXPECT_FALSE(std::filesystem::exists(db + "_new"));
        EXPECT_FALSE(IsShutDown(db));
        EXPECT_EQ(ContentOf(db), before);
        EXPECT_FALSE(view.StopEnabled);
        if (*c.workText == '\0') {
            EXPECT_TRUE(view.Progress.empty());
        } else {
            // The stopped work was shown last, and then cleared.
            ASSERT_GE(view.Progress.size(), 2u);
            const TWorkProgress& shown = view.Progress[view.Progress.size() - 2];
            EXPECT_TRUE(shown.Visible);
            EXPECT_EQ(shown.Text.rfind(c.workText, 0), 0u) << shown.Text;
            EXPECT_FALSE(view.Progress.back().Visible);
        }
    }
}

}  // namespace
}  // namespace kalto::test
