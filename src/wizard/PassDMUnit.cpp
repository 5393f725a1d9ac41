/*
 * Looks up the server administrator's password through one attachment, transaction and query that
 * the constructor wires together, and keeps one process-wide module behind PassDMInstance.
 * ReadSysdbaPassword opens the attachment, runs the query, closes it and caches the result;
 * LastErrorLine turns a failure into one log line with known passwords masked.
 */
#include "PassDMUnit.h"

#include <exception>
#include <optional>

#include "Paths.h"
#include "TextCodec.h"

namespace kalto {

namespace {

// The first column of the first row, or nothing when there is no row.
std::optional<std::string> LookUp(TPassDM& dm) {
    dm.IBQ.Open();
    std::optional<std::string> value;
    if (!dm.IBQ.IsEmpty()) value = dm.IBQ.Fields(0).AsString();
    dm.IBQ.Close();
    return value;
}

}  // namespace

TPassDM::TPassDM() {
    IBDB.SetDefaultTransaction(&IBT);
    IBDB.SetLoginPrompt(false);
    IBDB.SetSQLDialect(1);
    IBT.SetDefaultDatabase(&IBDB);
    IBT.SetParams({"read_committed", "rec_version", "nowait"});
    IBDB.SetParams({std::string("user_name=") + kPassUser,
                    std::string("password=") + kPassUserPassword, "lc_ctype=WIN1250"});
    IBQ.SetDatabase(&IBDB);
    IBQ.SetTransaction(&IBT);
    IBQ.SetSQLText(kPassQuery);
}

TPassDM::~TPassDM() = default;

bool TPassDM::ReadSysdbaPassword(const std::string& server, const std::string& databasePath) {
    // A cached value answers every later call at once, whatever server or path that call names.
    if (!SysdbaPassword.empty()) return true;
    LastErrorShutdown = false;
    try {
        IBDB.SetDatabaseName(ConnectionString(server, databasePath));
        IBDB.Open();
        const std::optional<std::string> value = LookUp(*this);
        // A result with no row falls back to kDefaultSysdbaPassword.
        SysdbaPassword = value ? *value : kDefaultSysdbaPassword;
        IBDB.Close();
        return true;
    } catch (const std::exception& e) {
        SysdbaPassword.clear();
        LastError = e.what();
        // Only a client error whose GDS code is kDatabaseShutdown sets the flag; any other
        // exception leaves it false from the reset above.
        const auto* refusal = dynamic_cast<const EIBError*>(&e);
        LastErrorShutdown = refusal != nullptr && refusal->GdsCode == kDatabaseShutdown;
        // An attachment left open would count as another program using the database
        // and would make every later lookup fail on the changed database name.
        IBDB.CloseForced();
        return false;
    }
}

std::string TPassDM::LastErrorLine() const {
    std::string line;
    for (char ch : DisplayText(LastError)) {
        // CR is dropped and LF becomes "; ", so "a\r\nb" turns into "a; b".
        if (ch == '\r') continue;
        if (ch == '\n') line += "; ";
        else line += ch;
    }
    for (const std::string& secret : {std::string(kPassUserPassword), SysdbaPassword}) {
        // Skipping an empty password keeps the search below from matching at every position.
        if (secret.empty()) continue;
        for (auto pos = line.find(secret); pos != std::string::npos; pos = line.find(secret, pos))
            line.replace(pos, secret.size(), "***");
    }
    return line;
}

namespace {
std::unique_ptr<TPassDM>& Instance() {
    static std::unique_ptr<TPassDM> instance;
    return instance;
}
}  // namespace

TPassDM& PassDMInstance() {
    // Created on the first call and reused until DestroyPassDMInstance resets the pointer; the
    // next call then builds a fresh module with an empty cache.
    if (!Instance()) Instance() = std::make_unique<TPassDM>();
    return *Instance();
}

void DestroyPassDMInstance() { Instance().reset(); }

}  // namespace kalto
