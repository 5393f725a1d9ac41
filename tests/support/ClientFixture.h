// What the client-layer tests share: the client error a call raised, the sysdba parameter
// lines, and a database component with its default transaction set up the way the wizard
// attaches (sysdba, WIN1250, no login prompt, read committed without waiting).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"

namespace kalto::test {

// Runs f and returns the client error it raised (code and message); fails when none came.
template <class F>
std::pair<int, std::string> ClientErrorOf(F&& f) {
    try {
        f();
    } catch (const EIBClientError& e) {
        return {e.SqlCode, e.Message};
    }
    ADD_FAILURE() << "no client error";
    return {-1, {}};
}

inline std::vector<std::string> SysdbaParams(const std::string& password = SysdbaPassword()) {
    return {"user_name=sysdba", "password=" + password, "lc_ctype=WIN1250"};
}

// Points `db` at a database file of the local server and makes `tr` its default
// transaction; attaches nothing.
inline void SetUpLink(TIBDatabase& db, TIBTransaction& tr, const std::string& path, int dialect = 3) {
    db.SetDatabaseName(Host() + ":" + path);
    db.SetParams(SysdbaParams());
    db.SetLoginPrompt(false);
    db.SetSQLDialect(dialect);
    db.SetDefaultTransaction(&tr);
    tr.SetParams({"read_committed", "rec_version", "nowait"});
}

// As SetUpLink, then attaches and starts the transaction.
inline void AttachAndStart(TIBDatabase& db, TIBTransaction& tr, const std::string& path, int dialect = 3) {
    SetUpLink(db, tr, path, dialect);
    db.Open();
    tr.StartTransaction();
}

}  // namespace kalto::test
