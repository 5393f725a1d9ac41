// Steps 1 to 7: the checks that must pass before anything on disk changes.
#include "StepSession.h"
#include "StepTexts.h"
#include "NameRecovery.h"
#include "Paths.h"
#include "client/IBQuery.h"

namespace kalto::steps {

// The longest database file name the upgrade can work with. The backup stores the name of the
// file it copies (D + "_old") in at most 255 bytes, and the restore of a backup whose name
// was cut fails; the server's own report of the name (one length byte) comes cut at 254.
constexpr std::size_t kLongestDatabaseName = 255 - 4;

StepOutcome Step1(StepContext& ctx, TStepSession& s) {
    s.Req = s.Options.Requirements;
    s.DatabasesInUse.clear();
    s.DatabaseFile.clear();
    Components& c = Comp(ctx);
    ctx.SetStatus("Łączenie z \"" + Trim(ctx.View.ServerText()) + "\" ...");
    c.IBSP.SetActive(true);
    c.IBSP.FetchAll();
    s.DatabasesInUse = c.IBSP.DatabaseData().DatabasePaths;
    ctx.SetResult(Colour::Green, "OK");
    return StepOutcome::Passed;
}

StepOutcome Step2(StepContext& ctx, TStepSession& s) {
    const std::string v = Comp(ctx).IBSP.VersionData().VersionText;
    s.Req.AdoptServer(v);
    if (s.Req.ServerVersionAccepted(v)) {
        ctx.SetResult(Colour::Green, "OK (Wersja serwera: " + Shown(v) + ")");
        return StepOutcome::Passed;
    }
    Fail("Nieprawidłowa wersja serwera: " + Shown(v));
}

StepOutcome Step3(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    ctx.SetStatus("Laczenie z \"" + Shown(c.IBDB.DatabaseName()) + "\" ...");
    try {
        c.IBDB.Open();
    } catch (const std::exception&) {
        // An interrupted earlier run may have left the database under its "_old" name.
        if (!OfferNameRecovery(ctx.View, ctx.View.PathText(), ctx.View.FileText(), s.Platform(),
                               s.Options.RestoreNameWithoutAsking, s.Options.RecoveryHint))
            throw;
        c.IBDB.Open();
    }
    ctx.SetResult(Colour::WindowText, "OK");
    s.DatabaseFile = c.IBDBI.DatabaseFilePath();
    // Refused before anything changes: a cut name would have the later steps measure and
    // rename whatever it names, and the restore would fail only after the rename.
    if (s.DatabaseFile.size() > kLongestDatabaseName)
        Fail("Ścieżka pliku bazy danych \"" + Shown(s.DatabaseFile) + "\" jest za długa: może mieć "
             "najwyżej " + std::to_string(kLongestDatabaseName) + " bajtów, bo kopia zapasowa "
             "zapisuje nazwę pliku z końcówką \"_old\" w najwyżej 255 bajtach. Przenieś bazę danych "
             "do katalogu o krótszej ścieżce.");
    ctx.State.DatabaseLocation = s.DatabaseFile;
    ctx.View.SetPathText(Shown(DirectoryPart(s.DatabaseFile)));
    ctx.View.SetFileText(Shown(FileNamePart(s.DatabaseFile)));
    ctx.SetResult(Colour::Green, "OK");
    return StepOutcome::Passed;
}

StepOutcome Step4(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    const TOdsVersion ods{c.IBDBI.OdsMajor(), c.IBDBI.OdsMinor()};
    s.Req.AdoptDatabaseOds(ods);
    if (ods < s.Req.MinimumOds)
        Fail("Zbyt niska wersja struktury bazy danych.\r\nZastana wersja: " + ods.Text() +
             "\r\nWymagana wersja: " + s.Req.MinimumOds.Text());
    if (ods < s.Req.UpgradedOds) {
        ctx.SetResult(Colour::Orange, "OK (ODS: " + ods.Text() + " wymagana aktualizacja)");
        return StepOutcome::Passed;
    }
    ctx.SetResult(Colour::Green, "OK (ODS: " + ods.Text() + " nie wymagana aktualizacja)");
    return StepOutcome::Finished;
}

StepOutcome Step5(StepContext& ctx, TStepSession& s) {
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
    return StepOutcome::Passed;
}

StepOutcome Step6(StepContext& ctx, TStepSession& s) {
    Components& c = Comp(ctx);
    const int64_t size = static_cast<int64_t>(c.IBDBI.AllocatedPages()) * c.IBDBI.DatabasePageSize();
    const int64_t required = 2 * size;
    // The file system that holds the database's directory is measured.
    const int64_t available = s.Platform().FreeBytes(DirectoryPart(s.DatabaseFile));
    if (available < required)
        Fail("Brak wymaganej ilości wolnego miejsca na dysku (" + Shown(VolumeName(s.DatabaseFile)) +
             "). Wymagane ~" +
             FormatSize(required) + ", dostępne " + FormatSize(available) + ".");
    ctx.SetResult(Colour::Green, "OK (Wymagane: ~" + FormatSize(required) + ", dostępne: " +
                                     FormatSize(available) + ")");
    return StepOutcome::Passed;
}

StepOutcome Step7(StepContext& ctx, TStepSession& s) {
    for (const auto& name : s.DatabasesInUse)
        if (SameFile(name, s.DatabaseFile)) FailInUse(s.DatabaseFile);
    ctx.SetResult(Colour::Green, "OK (Plik: \"" + Shown(s.DatabaseFile) + "\" nie jest używany)");
    return StepOutcome::Passed;
}

}  // namespace kalto::steps
