// The verdict on a backup's or restore's verbose output, on lines recorded from the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordedOutput.h"
#include "wizard/ServiceVerdict.h"

namespace kalto {
namespace {

using test::RecordedOutput;

TEST(ServiceVerdict, RecordedRuns) {
    struct Case {
        const char* file;
        TServiceKind kind;
        bool reachedEnd;
        const char* firstError;  // "" for none
    } cases[] = {
        {"backup_ok.txt", TServiceKind::Backup, true, ""},
        {"restore_ok.txt", TServiceKind::Restore, true, ""},
        // Ends with the closing line and no error status, yet the index was not built.
        {"restore_index_failed.txt", TServiceKind::Restore, true, "gbak:cannot commit index T1_UQ"},
        // Stops after a table: no error line, no closing line.
        {"restore_cut_short.txt", TServiceKind::Restore, false, ""},
        {"restore_failed_service.txt", TServiceKind::Restore, false,
         "-Exiting before completion due to errors"},
        {"backup_failed_gbak.txt", TServiceKind::Backup, false,
         "gbak: ERROR:I/O error during \"open\" operation for file "
         "\"/var/tmp/kalto-tests/steps-rec/nope.fdb\""},
        {"restore_failed_gbak.txt", TServiceKind::Restore, false,
         "gbak: ERROR:database /var/tmp/kalto-tests/steps-rec/small_new.fdb already exists. To "
         "replace it, use the -REP switch"},
        // A backup's closing line does not end a restore, nor the other way round.
        {"backup_ok.txt", TServiceKind::Restore, false, ""},
        {"restore_ok.txt", TServiceKind::Backup, false, ""},
    };
    for (const auto& c : cases) {
        TServiceVerdict v = JudgeServiceOutput(c.kind, RecordedOutput(c.file));
        EXPECT_EQ(v.ReachedEnd, c.reachedEnd) << c.file;
        EXPECT_EQ(v.FirstError, c.firstError) << c.file;
        EXPECT_EQ(v.Ok(), c.reachedEnd && std::string(c.firstError).empty()) << c.file;
    }
}

TEST(ServiceVerdict, BackupCutShort) {
    // The server went away in the middle of the data: every line up to there, nothing after.
    std::vector<std::string> lines = RecordedOutput("backup_ok.txt");
    lines.resize(24);
    EXPECT_FALSE(JudgeServiceOutput(TServiceKind::Backup, lines).Ok());
    EXPECT_FALSE(JudgeServiceOutput(TServiceKind::Backup, {}).Ok());
}

TEST(ServiceVerdict, ErrorLinesAfterTheClosingLineStillFail) {
    std::vector<std::string> lines = RecordedOutput("restore_ok.txt");
    lines.push_back("gbak:Database is not online due to failure to activate one or more indices.");
    TServiceVerdict v = JudgeServiceOutput(TServiceKind::Restore, lines);
    EXPECT_TRUE(v.ReachedEnd);
    EXPECT_FALSE(v.Ok());
}

TEST(ServiceVerdict, OrdinaryLinesAreNoErrors) {
    for (const char* line : {"gbak:    writing table ERRORS ", "gbak:restoring data for table ERROR_LOG",
                             "gbak:    restoring index ERROR_IDX", "gbak:   20000 records restored"})
        EXPECT_FALSE(IsServiceErrorLine(line)) << line;
    for (const char* line :
         {"gbak: ERROR:    Problematic key value is (<expression> = 1) ",
          "gbak:Index \"T1_UQ\" failed to activate because:", "gbak:Exiting before completion due to errors"})
        EXPECT_TRUE(IsServiceErrorLine(line)) << line;
}

// No output file after the service ended: the message keeps the step's own text and then
// says why the output shows a failure, so a 2.5 server's error line is not hidden behind
// the guess at a full disk.
TEST(ServiceVerdict, MessageWhenTheOutputFileIsMissing) {
    const std::string backupFailed =
        "Operacja wykonania kopii nie powiodła się.\r\n(prawdopodobna przyczyna: \"brak miejsca na "
        "dysku\")";
    const std::string restoreFailed = "Operacja odtwarzania kopii zapasowej nie powiodła się.";
    struct Case {
        const char* file;
        TServiceKind kind;
        std::string message;
    } cases[] = {
        {"backup_failed_gbak.txt", TServiceKind::Backup,
         backupFailed +
             "\r\nPierwszy błąd: \"gbak: ERROR:I/O error during \"open\" operation for file "
             "\"/var/tmp/kalto-tests/steps-rec/nope.fdb\"\""},
        {"backup_ok.txt", TServiceKind::Backup, backupFailed},
        {"restore_failed_gbak.txt", TServiceKind::Restore,
         restoreFailed +
             "\r\nPierwszy błąd: \"gbak: ERROR:database /var/tmp/kalto-tests/steps-rec/small_new.fdb "
             "already exists. To replace it, use the -REP switch\""},
        {"restore_cut_short.txt", TServiceKind::Restore,
         restoreFailed +
             "\r\nWydruk operacji urwał się przed jej końcem (brak wiersza \"finishing, closing, and "
             "going home\")."},
        {"restore_ok.txt", TServiceKind::Restore, restoreFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MissingOutputMessage(c.kind, JudgeServiceOutput(c.kind, RecordedOutput(c.file))), c.message)
            << c.file;
}

}  // namespace
}  // namespace kalto
