#include "MainUnit.h"

#include "Components.h"
#include "Credentials.h"
#include "NameRecovery.h"
#include "Platform.h"
#include "Design.h"
#include "PassDMUnit.h"
#include "Settings.h"
#include "TextCodec.h"
#include "UpgradeSteps.h"

namespace kalto {

TUpgradeWizard::TUpgradeWizard(IWizardView& view, IClock& clock)
    : view_(view), components_(std::make_unique<Components>()), driver_(view, state_, clock) {
    driver_.SetComponents(components_.get());
    driver_.SetPrepareConnection([this] { return PrepareConnection(); });
    RegisterUpgradeSteps(driver_);
}

TUpgradeWizard::~TUpgradeWizard() = default;

void TUpgradeWizard::UseStepOptions(TStepOptions options) {
    driver_.SetStartNote(options.Requirements.Demonstration
                             ? DemonstrationLogText(Trim(view_.ServerText()))
                             : std::string());
    RegisterUpgradeSteps(driver_, std::move(options));
}

bool TUpgradeWizard::OfferNameRecovery(bool assumeYes, const std::string& declinedHint) {
    return kalto::OfferNameRecovery(view_, view_.PathText(), view_.FileText(), SystemPlatform(),
                                    assumeYes, declinedHint);
}

void TUpgradeWizard::FormCreate(const std::string& configDir) {
    const KaltoSettings s = ReadKaltoSettings(configDir.empty() ? ExecutableDir() : configDir);
    view_.SetPathText(s.Path);
    view_.SetFileText(s.Database);
}

bool TUpgradeWizard::PrepareConnection() {
    const std::string path = Trim(view_.PathText());
    const std::string file = Trim(view_.FileText());
    if (path.empty() && file.empty()) {
        view_.ShowWarning("Podaj parametry dostępu do bazy danych !", kBoxCaption);
        return false;
    }
    Components& c = *components_;
    c.IBSP.SetActive(false);
    // A failed backup or restore leaves its service attached, and an attached service
    // refuses new credentials: the next run could never start.
    c.IBBS.SetActive(false);
    c.IBRS.SetActive(false);
    c.IBDB.CloseForced();

    const std::string server = Trim(view_.ServerText());
    c.IBSP.SetServerName(server);
    const std::string database = ComposeDatabasePath(path, file);
    c.IBDB.SetDatabaseName(server + ":" + database);

    TPassDM& pass = PassDMInstance();
    pass.ReadSysdbaPassword(view_.ServerText(), database);
    const std::string& password = pass.SysdbaPassword;

    c.IBDB.SetParams(WithCredentials(c.IBDB.Params(), "sysdba", password));
    c.IBSP.SetParams(WithCredentials(c.IBSP.Params(), "sysdba", password));
    c.IBBS.SetParams(WithCredentials(c.IBBS.Params(), "sysdba", password));
    c.IBRS.SetParams(WithCredentials(c.IBRS.Params(), "sysdba", password));

    view_.SetProgress(0);
    return true;
}

}  // namespace kalto
