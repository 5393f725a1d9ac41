/*
 * Checks a server's version text against required marks and maps version text to the ODS such a
 * server writes. It also builds the three requirement sets: product defaults, a set fitted to a
 * given local server, and a demonstration set. The demonstration set starts at the defaults and is
 * reshaped during the run, first by AdoptServer and then by AdoptDatabaseOds.
 */
#include "Requirements.h"

#include <optional>
#include <regex>
#include <utility>

#include "StepTexts.h"

namespace kalto {

bool TRequirements::ServerVersionAccepted(const std::string& versionText) const {
    // Both sides are lowered, so the match ignores ASCII case; an empty mark list accepts any
    // text.
    std::string lower = LowerAscii(versionText);
    for (const auto& mark : ServerVersionMarks)
        if (lower.find(LowerAscii(mark)) == std::string::npos) return false;
    return true;
}

TRequirements ProductRequirements() { return TRequirements{}; }

namespace {
// The release after the platform prefix ("LI-V3.0.11.33637 Firebird 3.0": 3 and 0), or
// nothing when the version text does not have that form.
std::optional<std::pair<std::string, std::string>> ReleaseOf(const std::string& versionText) {
    // "LI-V2.5.9.26040" yields ("2", "5"); the trailing dot means a bare "V3.0" with nothing after
    // it does not match.
    static const std::regex re(R"([A-Z]{2}-[A-Z](\d+)\.(\d+)\.)");
    std::smatch m;
    if (!std::regex_search(versionText, m, re)) return std::nullopt;
    return std::make_pair(m[1].str(), m[2].str());
}
}  // namespace

TOdsVersion ServerOdsOf(const std::string& serverVersionText) {
    const auto release = ReleaseOf(serverVersionText);
    if (!release) return {};
    int major = std::stoi(release->first);
    int minor = std::stoi(release->second);
    // 1.0 gives 10.0 and 1.5 gives 10.1.
    if (major == 1) return {10, minor == 0 ? 0 : 1};
    if (major == 2) return {11, minor >= 5 ? 2 : minor};  // 2.0 -> 11.0, 2.1 -> 11.1, 2.5 -> 11.2
    if (major == 3) return {12, 0};
    if (major == 4) return {13, 0};
    if (major >= 5) return {13, 1};
    return {};
}

namespace {
std::vector<std::string> MarksOf(const std::string& versionText) {
    if (const auto release = ReleaseOf(versionText))
        return {"firebird " + release->first, release->first + "." + release->second + "."};
    // Unrecognised text becomes its own single mark, so only text containing all of it passes.
    return {LowerAscii(versionText)};
}
}  // namespace

TRequirements LocalServerRequirements(const std::string& serverVersionText, TOdsVersion serverOds) {
    TRequirements r;
    r.ServerVersionMarks = MarksOf(serverVersionText);
    r.MinimumOds = serverOds;
    // One minor above, so a database at the server's ODS (12.0 for 12.1) counts as needing the
    // rebuild.
    r.UpgradedOds = {serverOds.Major, serverOds.Minor + 1};
    r.ExpectedOds = serverOds;
    return r;
}

void TRequirements::AdoptServer(const std::string& versionText) {
    if (!Demonstration) return;
    ServerVersionMarks = MarksOf(versionText);
    // Unknown to us: step 4 then expects the database's own ODS.
    ExpectedOds = ServerOdsOf(versionText);
}

void TRequirements::AdoptDatabaseOds(TOdsVersion current) {
    if (!Demonstration) return;
    MinimumOds = current;
    UpgradedOds = {current.Major, current.Minor + 1};
    if (ExpectedOds.Major == 0) ExpectedOds = current;
}

TRequirements DemonstrationRequirements() {
    TRequirements r;
    r.Demonstration = true;
    return r;
}

std::string DemonstrationLogText(const std::string& server) {
    return "Tryb demonstracyjny (serwer: \"" + server +
           "\"): wersja tego serwera i obecna wersja ODS bazy zostaną uznane za wymagające "
           "przebudowy; pozostałe kontrole działają bez zmian.";
}

}  // namespace kalto
