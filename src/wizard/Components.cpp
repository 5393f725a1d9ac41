/*
 * Builds every client component once with fixed settings, tying the query, the extract and the
 * database-information component to the one connection and its transaction, and giving the three
 * services the same credential lines. ConnectComponents later detaches them all and puts in the
 * real server, database name and password. Every other parameter line stays as set here.
 */
#include "Components.h"

#include "Credentials.h"
#include "Paths.h"

namespace kalto {

namespace {

// Replaced by the connection preparation before any use; the server's default password.
const std::vector<std::string> kServiceParams{"user_name=sysdba", "password=wrotkarze"};

}  // namespace

Components::Components() {
    IBDB.SetLoginPrompt(false);
    IBDB.SetSQLDialect(1);
    IBDB.SetIdleTimer(0);
    // Besides the credentials, this list holds a character-set line. WithCredentials later
    // replaces only the user and password lines, so that line survives each reconnect.
    IBDB.SetParams({"user_name=sysdba", "password=wrotkarze", "lc_ctype=WIN1250"});

    t.SetDefaultDatabase(&IBDB);
    t.SetParams({"read_committed", "rec_version", "nowait"});
    t.SetAutoStopAction(saNone);

    IBDBI.SetDatabase(&IBDB);

    IBSP.LoginPrompt = false;
    IBSP.Options = {TPropertyOption::Database, TPropertyOption::ConfigParameters,
                    TPropertyOption::Version};
    // The three services share one list, so each starts with the same two credential lines.
    // ConnectComponents swaps both lines on each service separately.
    IBSP.SetParams(kServiceParams);

    IBBS.LoginPrompt = false;
    IBBS.Verbose = true;
    IBBS.BlockingFactor = 0;
    IBBS.Options.clear();
    IBBS.SetParams(kServiceParams);

    IBRS.LoginPrompt = false;
    IBRS.Verbose = true;
    IBRS.PageBuffers = 0;
    IBRS.SetParams(kServiceParams);

    IBQuery1.SetDatabase(&IBDB);
    IBQuery1.SetTransaction(&t);
    IBQuery1.SetBufferChunks(1000);
    IBQuery1.SetParamCheck(false);

    IBExtract1.SetDatabase(&IBDB);
    IBExtract1.SetTransaction(&t);
    IBExtract1.ShowSystem = false;
}

void ConnectComponents(Components& c, const std::string& server, const std::string& database,
                       const std::string& password) {
    // A failed backup or restore leaves its service attached, and an attached service
    // refuses new credentials: the next run could never start.
    c.IBSP.SetActive(false);
    c.IBBS.SetActive(false);
    c.IBRS.SetActive(false);
    // The connection is closed by force before its database name and credentials change, so the
    // new settings take effect at the next attach.
    c.IBDB.CloseForced();

    c.IBSP.SetServerName(server);
    c.IBDB.SetDatabaseName(ConnectionString(server, database));
    // Each list is rebuilt from its own current lines, so a component's own extra lines, such as
    // the connection's character set, are carried over.
    c.IBDB.SetParams(WithCredentials(c.IBDB.Params(), "sysdba", password));
    c.IBSP.SetParams(WithCredentials(c.IBSP.Params(), "sysdba", password));
    c.IBBS.SetParams(WithCredentials(c.IBBS.Params(), "sysdba", password));
    c.IBRS.SetParams(WithCredentials(c.IBRS.Params(), "sysdba", password));
}

}  // namespace kalto
