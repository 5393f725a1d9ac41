#include "MainUnit.h"

#include <vector>

#include "Components.h"
#include "Credentials.h"
#include "DatabaseGuard.h"
#include "NameRecovery.h"
#include "Paths.h"
#include "Platform.h"
#include "Design.h"
#include "PassDMUnit.h"
#include "Settings.h"
#include "SettingsLocation.h"
#include "TextCodec.h"

namespace kalto {

TUpgradeWizard::TUpgradeWizard(IWizardView& view, IClock& clock)
    : view_(view),
      components_(std::make_unique<Components>()),
      runLog_(UserStateDirectory()),
      driver_(view, state_, clock) {
    driver_.SetComponents(components_.get());
    driver_.SetRunLog(&runLog_);
    driver_.SetPrepareConnection([this] { return PrepareConnection(); });
    steps_.RegisterOn(driver_);
}

TUpgradeWizard::~TUpgradeWizard() = default;

void TUpgradeWizard::UseStepOptions(TStepOptions options) {
    demonstrationNote_ = options.Requirements.Demonstration
                             ? DemonstrationLogText(Trim(view_.ServerText()))
                             : std::string();
    UpdateStartNote();
    steps_.SetOptions(std::move(options));
}

void TUpgradeWizard::UpdateStartNote() {
    std::string note;
    for (const std::string* line : {&settingsNote_, &demonstrationNote_, &lookupNote_}) {
        if (line->empty()) continue;
        if (!note.empty()) note += '\n';
        note += *line;
    }
    driver_.SetStartNote(note);
}

bool TUpgradeWizard::OfferNameRecovery(bool assumeYes, const std::string& declinedHint) {
    return kalto::OfferNameRecovery(view_, view_.PathText(), view_.FileText(), SystemPlatform(),
                                    assumeYes, declinedHint);
}

bool TUpgradeWizard::FormCreate(const std::string& configDir) {
    const SettingsLocation where = LocateKaltoSettings(
        configDir.empty() ? KaltoSettingsDirs(ExecutableDir()) : std::vector<std::string>{configDir});
    KaltoSettings s;
    bool read = true;
    try {
        if (!where.File.empty()) s = ReadSettingsFile(where.File);
    } catch (const ESettingsError& e) {
        // Half a file could name another database: no value at all rather than a wrong one.
        view_.ShowWarning(e.what(), kBoxCaption);
        read = false;
    }
    view_.SetPathText(s.Path);
    view_.SetFileText(s.Database);
    // Every run's log names the file; without one the operator learns at once where to put
    // it, as the run will not start with both edits empty.
    settingsNote_ = SettingsLogText(where);
    if (where.File.empty()) driver_.AddLogLine(settingsNote_);
    UpdateStartNote();
    return read;
}

bool TUpgradeWizard::PrepareConnection() {
    const std::string path = Trim(view_.PathText());
    const std::string file = Trim(view_.FileText());
    if (path.empty() && file.empty()) {
        view_.ShowWarning("Podaj parametry dostępu do bazy danych !", kBoxCaption);
        return false;
    }
    const std::string server = Trim(view_.ServerText());
    const std::string database = ComposeDatabasePath(path, file);
    TPassDM& pass = PassDMInstance();
    // The run goes on with an empty password and step 1 fails on it; the log keeps the reason.
    lookupNote_ = pass.ReadSysdbaPassword(server, database)
                      ? std::string()
                      : "Nie można odczytać hasła administratora z bazy danych: " + pass.LastErrorLine();
    // A shut-down database is what an interrupted upgrade leaves behind; the operator needs
    // the way out, not only the refusal.
    if (pass.LastErrorShutdown)
        lookupNote_ += "\nBaza jest zamknięta dla innych programów, zapewne przez przerwaną aktualizację. "
                       "Otwiera ją polecenie: " + OnlineCommand(DisplayText(ConnectionString(server, database)));
    UpdateStartNote();
    ConnectComponents(*components_, server, database, pass.SysdbaPassword);

    view_.SetProgress(0);
    return true;
}

}  // namespace kalto
