// The credential module: reads the server administrator's password from the business
// database's own parameter table, logged in as the application's fixed user.
#pragma once

#include <memory>
#include <string>

#include "client/IBDatabase.h"
#include "client/IBQuery.h"

namespace kalto {

class TPassDM {
public:
    TPassDM();
    ~TPassDM();
    TPassDM(const TPassDM&) = delete;
    TPassDM& operator=(const TPassDM&) = delete;

    // Fills SysdbaPassword from the database at `databasePath` on `server`; once a lookup
    // has succeeded the value is kept for the rest of the program's life. false: the lookup
    // failed (LastError says why) and the password is empty.
    bool ReadSysdbaPassword(const std::string& server, const std::string& databasePath);

    TIBDatabase IBDB;
    TIBTransaction IBT;
    TIBQuery IBQ;  // the one query, on IBDB/IBT

    // LastError as one line of the run's log: its lines joined, decoded for display, and
    // any password it might quote left out.
    std::string LastErrorLine() const;

    std::string SysdbaPassword;
    std::string LastError;
    // The last lookup failed because the database is shut down (an interrupted upgrade
    // leaves it so from its backup on).
    bool LastErrorShutdown = false;
};

// The single module, created on the first call.
TPassDM& PassDMInstance();
// Frees the module (at program end; tests start afresh with it).
void DestroyPassDMInstance();

// The application's fixed user and the lookup it runs.
inline constexpr const char* kPassUser = "duvidi";
inline constexpr const char* kPassUserPassword = "kurtyn7305";
inline constexpr const char* kPassQuery =
    " SELECT    P.WARTSTRING  FROM PARAMETRY P  WHERE P.NAME = 'C_KNF_SYSDBA_PASSWORD'   AND "
    "P.IDREPKOPIE = GEN_ID(BAZA_NR, 0)";
// The server's default administrator password, used when no row is stored.
inline constexpr const char* kDefaultSysdbaPassword = "wrotkarze";

}  // namespace kalto
