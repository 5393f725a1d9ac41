#include "DatabaseGuard.h"

#include <chrono>
#include <thread>

#include "TextCodec.h"
#include "client/IB.h"
#include "client/IBServices.h"

namespace kalto {

namespace {

// A service attached like the window's server-properties component: same server, same
// administrator.
void AttachLike(TIBCustomService& service, const TIBServerProperties& model) {
    service.LoginPrompt = false;
    service.SetServerName(model.ServerName());
    service.SetParams(model.Params());
    service.SetActive(true);
}

// An action that succeeds answers no output; a 2.5 server may report a failure as lines.
void RequireNoOutput(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (Trim(line).empty()) continue;
        text += (text.empty() ? "" : "\r\n") + Trim(line);
    }
    if (!text.empty()) throw Exception(text);
}

}  // namespace

void ShutDownForUpgrade(const TIBServerProperties& model, const std::string& file) {
    TIBConfigService service;
    AttachLike(service, model);
    service.DatabaseName = file;
    // No wait: steps 7 and 9 found nobody, so anybody attached now came in since; the
    // run stops rather than cut them off.
    RequireNoOutput(service.ShutdownDatabase(TShutdownMode::Single, 0));
}

std::string BringOnline(const TIBServerProperties& model, const std::string& file, int retrySeconds) {
    constexpr auto kPause = std::chrono::milliseconds(500);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(retrySeconds);
    for (;;) {
        std::string error;
        try {
            TIBConfigService service;
            AttachLike(service, model);
            service.DatabaseName = file;
            RequireNoOutput(service.BringDatabaseOnline(TShutdownMode::Normal));
            return {};
        } catch (const EIBError& e) {
            if (e.GdsCode == isc_bad_shutdown_mode) return {};  // online already
            error = e.what();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Worth another try: a server that died is back as soon as its guard restarts it,
        // and an attachment that holds the one place may leave.
        if (std::chrono::steady_clock::now() >= deadline) return error;
        std::this_thread::sleep_for(kPause);
    }
}

int64_t NextTransactionOf(const TIBServerProperties& model, const std::string& file) {
    TIBStatisticalService service;
    AttachLike(service, model);
    service.DatabaseName = file;
    service.Options = {TStatOption::HeaderPages};
    service.StartService();
    const auto number = HeaderNumber(service.OutputToEnd(), "Next transaction");
    if (!number) throw Exception("Nagłówek bazy nie podaje numeru następnej transakcji.");
    return *number;
}

std::string OnlineCommand(const std::string& database) {
    return "gfix -online -user SYSDBA -password <hasło> \"" + database + "\"";
}

}  // namespace kalto
