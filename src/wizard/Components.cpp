#include "Components.h"

namespace kalto {

namespace {

// Replaced by the connection preparation before any use; the server's default password.
const std::vector<std::string> kServiceParams{"user_name=sysdba", "password=wrotkarze"};

}  // namespace

Components::Components() {
    IBDB.SetLoginPrompt(false);
    IBDB.SetSQLDialect(1);
    IBDB.SetIdleTimer(0);
    IBDB.SetParams({"user_name=sysdba", "password=wrotkarze", "lc_ctype=WIN1250"});

    t.SetDefaultDatabase(&IBDB);
    t.SetParams({"read_committed", "rec_version", "nowait"});
    t.SetAutoStopAction(saNone);

    IBDBI.SetDatabase(&IBDB);

    IBSP.LoginPrompt = false;
    IBSP.Options = {TPropertyOption::Database, TPropertyOption::ConfigParameters,
                    TPropertyOption::Version};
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

}  // namespace kalto
