// The client components the window owns for its whole life, with their fixed settings.
// Step bodies reach them through StepContext::C.
#pragma once

#include <string>

#include "client/IBDatabase.h"
#include "client/IBDatabaseInfo.h"
#include "client/IBQuery.h"
#include "client/IBServices.h"
#include "extract/IBExtract.h"

namespace kalto {

struct Components {
    // Loads the client library (the first component does); a missing library raises the
    // client layer's error.
    Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    TIBDatabase IBDB;               // the database connection
    TIBTransaction t;               // its transaction
    TIBDatabaseInfo IBDBI;          // database information on IBDB
    TIBServerProperties IBSP;       // server properties through the service manager
    TIBBackupService IBBS;          // backup service
    TIBRestoreService IBRS;         // restore service
    TIBQuery IBQuery1;              // the query on IBDB/t
    TIBExtract IBExtract1;          // procedure and trigger source on IBDB/t
};

// Detaches every component (an attached service refuses new credentials), then points them
// at `database` on `server`, logged in as the server's administrator with `password`.
void ConnectComponents(Components& c, const std::string& server, const std::string& database,
                       const std::string& password);

}  // namespace kalto
