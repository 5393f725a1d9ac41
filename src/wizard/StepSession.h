// What the step bodies of one wizard share: the run's session (requirements, what the early
// steps found) and the small helpers every group of steps uses. Internal to the steps.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components.h"
#include "ContentProof.h"
#include "DatabaseGuard.h"
#include "Platform.h"
#include "RunDriver.h"
#include "StepTexts.h"
#include "Steps.h"
#include "TextCodec.h"
#include "client/IB.h"
#include "client/IBSQL.h"

namespace kalto {

// What the steps of one run share besides the window's run state.
struct TStepSession {
    TStepOptions Options;
    TRequirements Req;                        // this run's copy; the demonstration adapts it
    std::vector<std::string> DatabasesInUse;  // as the server listed them at step 1
    std::string DatabaseFile;                 // the database file as the server reports it (step 3)
    std::vector<std::string> OutputLines;     // every line of the current service's output
    TDatabaseGuard Guard;                     // what the run did to keep others away (step 10)
    TContentSnapshot Original;                // the original as step 10 read it, alone on it
    std::vector<TTableRecords> Written;       // the backup's record counts
    std::vector<TTableRecords> Counted;       // the original's records, counted before the backup

    explicit TStepSession(TStepOptions options) : Options(std::move(options)) {}

    const TPlatform& Platform() const {
        return Options.Platform != nullptr ? *Options.Platform : SystemPlatform();
    }
};

namespace steps {

// A plain failure with a Polish message for the step frame.
[[noreturn]] inline void Fail(const std::string& message) { throw Exception(message); }

inline Components& Comp(StepContext& ctx) {
    if (ctx.C == nullptr) Fail("Brak komponentów połączenia z serwerem.");
    return *ctx.C;
}

// Server bytes (WIN1250) as the view shows them.
inline std::string Shown(const std::string& bytes) { return DisplayText(bytes); }

// Gives up the step's work when a stop was requested.
inline void StopIfRequested(StepContext& ctx) {
    if (ctx.Driver.StopRequested()) throw TRunStopped();
}

// Database file names as the server compares them: letter case does not count.
inline bool SameFile(const std::string& a, const std::string& b) {
    return LowerAscii(a) == LowerAscii(b);
}

// The connection string of a file on the window's server.
inline std::string OnServer(Components& c, const std::string& file) {
    return ConnectionString(c.IBSP.ServerName(), file);
}

[[noreturn]] inline void FailInUse(const std::string& file) {
    Fail("Plik: \"" + Shown(file) + "\" jest używany przez inna aplikację.");
}

// Opens a cursor on `sql` in the given database and transaction.
inline void Select(TIBSQL& q, TIBDatabase& db, TIBTransaction& tr, const char* sql) {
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

// The bodies, by the group of steps that holds them.
StepOutcome Step1(StepContext& ctx, TStepSession& s);
StepOutcome Step2(StepContext& ctx, TStepSession& s);
StepOutcome Step3(StepContext& ctx, TStepSession& s);
StepOutcome Step4(StepContext& ctx, TStepSession& s);
StepOutcome Step5(StepContext& ctx, TStepSession& s);
StepOutcome Step6(StepContext& ctx, TStepSession& s);
StepOutcome Step7(StepContext& ctx, TStepSession& s);
StepOutcome Step8(StepContext& ctx, TStepSession& s);
StepOutcome Step9(StepContext& ctx, TStepSession& s);
StepOutcome Step10(StepContext& ctx, TStepSession& s);
StepOutcome Step11(StepContext& ctx, TStepSession& s);
StepOutcome Step12(StepContext& ctx, TStepSession& s);
StepOutcome Step13(StepContext& ctx, TStepSession& s);
StepOutcome Step14(StepContext& ctx, TStepSession& s);

// The steps' part of giving the database back after a failed run: the "_old" file the run
// shut down is brought online again (the driver renames it afterwards).
void RecoverDatabase(TRunDriver& driver, TStepSession& s);

}  // namespace steps
}  // namespace kalto
