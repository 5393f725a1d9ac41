/*
 * Detects a database left under its "_old" name and, with the operator's consent, renames it back.
 * FindInterruptedRun decides whether the case applies, RestoreDatabaseName performs the rename,
 * and OfferNameRecovery ties both to the view's question and message boxes.
 */
#include "NameRecovery.h"

#include "Paths.h"
#include "Platform.h"
#include "TextCodec.h"
#include "WizardView.h"

namespace kalto {

std::optional<TNameRecovery> FindInterruptedRun(const std::string& path, const std::string& file,
                                                const TPlatform& platform) {
    const std::string name = Trim(file);
    if (name.empty()) return std::nullopt;  // an alias: the file is not known here
    const std::string database = ComposeDatabasePath(Trim(path), name);
    // A location on a named server is no file of this machine's to rename.
    if (!SplitPath(database).Server.empty()) return std::nullopt;
    // For "C:\DANE\BAZA.FDB" the pair is that path and "C:\DANE\BAZA.FDB_old": the suffix follows
    // the whole name, extension included.
    TNameRecovery r{database, database + "_old"};
    // Both must hold: a present database leaves nothing to recover, and a missing "_old" file
    // leaves nothing to recover from.
    if (platform.FileExists(r.DatabaseFile) || !platform.FileExists(r.OldFile)) return std::nullopt;
    return r;
}

bool RestoreDatabaseName(const TNameRecovery& recovery, const TPlatform& platform) {
    // Checked again at rename time, since a file may have appeared under the name after the
    // question was asked.
    if (platform.FileExists(recovery.DatabaseFile)) return false;
    return platform.RenameFile(recovery.OldFile, recovery.DatabaseFile);
}

bool OfferNameRecovery(IWizardView& view, const std::string& path, const std::string& file,
                       const TPlatform& platform, bool assumeYes, const std::string& declinedHint) {
    auto found = FindInterruptedRun(path, file, platform);
    if (!found) return false;
    const std::string db = DisplayText(found->DatabaseFile);
    const std::string old = DisplayText(found->OldFile);
    const std::string situation =
        "Pliku bazy danych \"" + db + "\" nie ma, a obok niego jest plik \"" + old +
        "\". Poprzednia aktualizacja została przerwana, zanim przywróciła bazie jej nazwę.";
    // With assumeYes no question is shown; only the outcome's message appears.
    bool agreed = assumeYes ||
                  view.AskYesNo(situation + "\r\nCzy przywrócić plikowi \"" + old + "\" nazwę \"" +
                                    db + "\"?",
                                "Uwaga");
    if (!agreed) {
        view.ShowWarning(situation + "\r\nNazwy nie zmieniono." + declinedHint, "Uwaga");
        return false;
    }
    if (!RestoreDatabaseName(*found, platform)) {
        view.ShowWarning("Nie można przywrócić nazwy pliku \"" + old + "\" na \"" + db +
                             "\". Nic nie zostało zmienione.",
                         "Uwaga");
        return false;
    }
    view.ShowWarning("Przywrócono nazwę pliku bazy danych: \"" + db + "\".", "Uwaga");
    return true;
}

}  // namespace kalto
