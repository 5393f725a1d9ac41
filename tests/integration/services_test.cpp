// The service manager of the local server: login, server properties, backup and restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "client/IBServices.h"

using namespace kalto;

namespace {

// Builds the two parameter lines for SYSDBA. The test at 607 compares the component's Params()
// with this exact list, so its order and spelling matter.
std::vector<std::string> Credentials(const std::string& password = test::SysdbaPassword()) {
    return {"user_name=SYSDBA", "password=" + password};
}

template <class Service>
void Prepare(Service& s) {
    // With the prompt off, SetActive attaches with the parameter lines exactly as given. The
    // template lets the same setup serve the properties, backup and restore components.
    s.LoginPrompt = false;
    s.SetServerName(test::Host());
    s.SetParams(Credentials());
}

}  // namespace

// A failed attach must pass on the server's own message and code unchanged and leave the component
// inactive. A later SetActive(true) with corrected lines must then succeed.
TEST(ServiceManager, WrongPasswordGivesTheServersTextAndStaysDetached) {
    TIBServerProperties sp;
    Prepare(sp);
    sp.SetParams(Credentials("wrong-password"));
    try {
        sp.SetActive(true);
        FAIL() << "attached with a wrong password";
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.Message,
                  "Your user name and password are not defined. Ask your database administrator "
                  "to set up a Firebird login");
        EXPECT_EQ(e.GdsCode, 335544472);
    }
    EXPECT_FALSE(sp.Active());
    // The corrected password is sent at the next attach; with no prompt to show, the
    // login step uses the lines as they are.
    sp.SetParams(Credentials());
    sp.LoginPrompt = true;
    sp.SetActive(true);
    EXPECT_TRUE(sp.Active());
}

TEST(ServiceManager, FetchAllFillsVersionDirectoriesAndDatabasesInUse) {
    const std::string dir = test::MakeTestDir("svc-props");
    const std::string db = dir + "/inuse.fdb";
    test::CreateDatabase(db);
    // An attachment held open, so the server lists the database as in use.
    TIBDatabase holder;
    holder.SetLoginPrompt(false);
    holder.SetDatabaseName(test::Host() + ":" + db);
    holder.SetParams(Credentials());
    holder.Open();

    TIBServerProperties sp;
    Prepare(sp);
    sp.Options = {TPropertyOption::Database, TPropertyOption::ConfigParameters,
                  TPropertyOption::Version};
    sp.SetActive(true);
    sp.FetchAll();

    // rfind from position 0 checks for a prefix: the version text must start with "LI-V3.0".
    EXPECT_EQ(sp.VersionData().VersionText.rfind("LI-V3.0", 0), 0u) << sp.VersionData().VersionText;
    EXPECT_FALSE(sp.VersionData().ImplementationText.empty());
    EXPECT_GT(sp.VersionData().ManagerVersion, 0);

    const TConfigParams& cfg = sp.ConfigData();
    EXPECT_TRUE(std::filesystem::is_directory(cfg.RootDirectory)) << cfg.RootDirectory;
    EXPECT_TRUE(std::filesystem::is_directory(cfg.LockDirectory)) << cfg.LockDirectory;
    EXPECT_TRUE(std::filesystem::is_directory(cfg.MessageDirectory)) << cfg.MessageDirectory;
    EXPECT_NE(cfg.SecurityDatabase.find("security"), std::string::npos) << cfg.SecurityDatabase;

    const TDatabaseInfo& dbs = sp.DatabaseData();
    EXPECT_GE(dbs.AttachmentCount, 1);
    EXPECT_GE(dbs.DatabaseCount, 1);
    // The count the server reports and the number of paths actually read must agree.
    EXPECT_EQ(static_cast<std::size_t>(dbs.DatabaseCount), dbs.DatabasePaths.size());
    EXPECT_NE(std::find(dbs.DatabasePaths.begin(), dbs.DatabasePaths.end(), db),
              dbs.DatabasePaths.end())
        << "databases in use do not list " << db;

    // The handle stays usable for further queries after a full fetch.
    sp.FetchVersion();
    sp.SetActive(false);
    EXPECT_FALSE(sp.Active());
}

TEST(ServiceManager, FailedQueryDropsTheHandle) {
    TIBServerProperties sp;
    Prepare(sp);
    sp.SetActive(true);
    // Detach behind the component's back: its next query fails in the client library.
    isc_svc_handle h = sp.ServiceHandle();
    ASSERT_EQ(Api().isc_service_detach(ThreadStatusVector(), &h), 0);
    // The query fails on the detached handle, throws, and leaves the component inactive. That is
    // why the SetActive(true) at 476 makes a fresh attach rather than reusing the dead handle.
    EXPECT_THROW(sp.FetchVersion(), EIBInterBaseError);
    EXPECT_FALSE(sp.Active());
    sp.SetActive(false);  // already detached: nothing happens
    sp.SetActive(true);
    sp.FetchVersion();
    EXPECT_FALSE(sp.VersionData().VersionText.empty());
}

// Verbose output is read one line at a time until AtEnd. The same attachment then runs three
// backups, which shows that each StartService resets the end-of-output state.
TEST(ServiceManager, VerboseBackupAndRestoreReadEveryLine) {
    const std::string dir = test::MakeTestDir("svc-backup");
    const std::string db = dir + "/src.fdb";
    const std::string fbk = dir + "/src.fbk";
    const std::string restored = dir + "/src.fdb_new";
    test::CreateDatabase(db, 3, "WIN1250", 8192);
    test::RunIsql(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));\n"
        "COMMIT;\n"
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 500) DO BEGIN "
        "INSERT INTO T VALUES (:I, 'row ' || :I); I = I + 1; END END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n",
        db);

    TIBBackupService bs;
    Prepare(bs);
    bs.Verbose = true;
    bs.Options = {TBackupOption::IgnoreLimbo};
    bs.DatabaseName = db;
    bs.BackupFile = {fbk};
    bs.SetActive(true);
    bs.StartService();
    std::vector<std::string> lines;
    while (!bs.AtEnd()) lines.push_back(bs.NextOutputLine());
    ASSERT_TRUE(std::filesystem::exists(fbk));
    ASSERT_GT(lines.size(), 10u);
    // The final line read before AtEnd turns true is empty; it is the end marker, not gbak text.
    EXPECT_TRUE(lines.back().empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("writing data for table T") != std::string::npos;
    }));
    // After the end nothing more is asked for.
    EXPECT_EQ(bs.NextOutputLine(), "");
    // A new start on the same attachment reads the new action's output.
    const std::string fbk2 = dir + "/second.fbk";
    bs.BackupFile = {fbk2};
    bs.StartService();
    EXPECT_FALSE(bs.AtEnd());
    std::size_t second = 0;
    while (!bs.AtEnd()) second += bs.NextOutputLine().empty() ? 0 : 1;
    EXPECT_GT(second, 10u);
    EXPECT_TRUE(std::filesystem::exists(fbk2));
    // Read with a time-out, the output is the same line for line, and its end comes once.
    const std::string fbk3 = dir + "/third.fbk";
    bs.BackupFile = {fbk3};
    bs.StartService();
    std::vector<std::string> timed;
    // The timed overload returns true only when it produced a line within the time-out. Lines are
    // collected only then, so waits that ran out add nothing.
    for (std::string line; !bs.AtEnd();)
        if (bs.NextOutputLine(line, 1)) timed.push_back(line);
    EXPECT_EQ(timed.size(), lines.size());
    // The last line (the empty end marker) is excluded from the comparison. Lines that name the
    // backup file or give byte counts are also excluded, because they differ between the first and
    // third backups.
    for (std::size_t i = 0; i + 1 < std::min(timed.size(), lines.size()); ++i)
        if (lines[i].find(fbk) == std::string::npos && lines[i].find("bytes written") == std::string::npos)
            EXPECT_EQ(timed[i], lines[i]);
    // Starting with "x" shows that the call really overwrote the string with an empty line, rather
    // than leaving it untouched.
    std::string after = "x";
    EXPECT_TRUE(bs.NextOutputLine(after, 1));
    EXPECT_EQ(after, "");
    bs.SetActive(false);

    TIBRestoreService rs;
    Prepare(rs);
    rs.Verbose = true;
    rs.BackupFile = {fbk};
    rs.DatabaseName = {restored};
    rs.SetActive(true);
    rs.StartService();
    lines.clear();
    while (!rs.AtEnd()) lines.push_back(rs.NextOutputLine());
    rs.SetActive(false);
    ASSERT_TRUE(std::filesystem::exists(restored));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("restoring data for table T") != std::string::npos;
    }));

    const std::string out = test::RunIsql(
        "SET LIST ON;\nSELECT MON$PAGE_SIZE AS PS FROM MON$DATABASE;\n"
        "SELECT COUNT(*) AS N FROM T;\n",
        restored);
    // isql list output pads each column name to a fixed width before the value. These searches
    // therefore depend on that padding as well as on the page size and the 500 rows.
    EXPECT_NE(out.find("PS                              4096"), std::string::npos) << out;
    EXPECT_NE(out.find("N                               500"), std::string::npos) << out;
}

// The failure may come either from StartService or from a later output query. The test accepts
// both, but in either case the component must end up inactive and no database file may be created.
TEST(ServiceManager, FailedRestoreEndsInTheServersError) {
    const std::string dir = test::MakeTestDir("svc-restore-fail");
    TIBRestoreService rs;
    Prepare(rs);
    rs.BackupFile = {dir + "/missing.fbk"};
    rs.DatabaseName = {dir + "/never.fdb"};
    rs.SetActive(true);
    // The failure arrives with the start or with a later output query; either drops the handle.
    try {
        rs.StartService();
        while (!rs.AtEnd()) rs.NextOutputLine();
        ADD_FAILURE() << "a restore of a missing file ran to its end";
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(e.Message.find("cannot open backup file"), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(rs.Active());
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.fdb"));
}

TEST(ServiceManager, ChangesWhileAttachedAreRefusedAndARefusedListIsNeverBypassed) {
    TIBServerProperties sp;
    Prepare(sp);
    sp.SetActive(true);
    // The parameter block sent at this attach is kept, so that later checks can tell whether a new
    // block was ever built.
    const std::string sentBlock = sp.AttachBlock();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"params", [&] { sp.SetParams({"user_name=other"}); }},
        {"server name", [&] { sp.SetServerName("localhost"); }},
        {"protocol", [&] { sp.SetProtocol(TProtocol::Local); }},
        {"second attach", [&] { sp.RequireDetached(); }},
    };
    // Each change must throw a client error with code 91 and leave the attachment active. The
    // parameters and server name checked afterwards must be unchanged.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        try {
            c.apply();
            ADD_FAILURE() << "accepted while attached";
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, 91);
        }
        EXPECT_TRUE(sp.Active());
    }
    EXPECT_EQ(sp.Params(), Credentials());
    EXPECT_EQ(sp.ServerName(), test::Host());
    // Writing the current server name is no change.
    sp.SetServerName(test::Host());

    sp.SetActive(false);
    // A list with a refused line must keep failing, not attach with the block built earlier.
    sp.SetParams({"user_name=SYSDBA", "password=" + test::SysdbaPassword(), "lc_ctype=WIN1250"});
    // The refused list is tried twice. The second attempt must be refused in the same way, rather
    // than attaching with a block left over from the first try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            sp.SetActive(true);
            ADD_FAILURE() << "attached with a refused parameter list";
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, 89);
        }
        EXPECT_FALSE(sp.Active());
    }
    // Neither refusal replaced the block from the first attach.
    EXPECT_EQ(sp.AttachBlock(), sentBlock);
    sp.SetParams({"user_name=SYSDBA", "password=wrong"});
    EXPECT_THROW(sp.SetActive(true), EIBInterBaseError);
    // An accepted list is built into a new block and sent, even though the server then rejects the
    // password.
    EXPECT_NE(sp.AttachBlock(), sentBlock);
}

// This server does not cut a long line's reply short: it hands the line out in pieces that
// fit the buffer, each a well-formed reply.
TEST(ServiceManager, TinyBufferReadsTheOutputInPieces) {
    const std::string dir = test::MakeTestDir("svc-small-buffer");
    const std::string db = dir + "/small.fdb";
    test::CreateDatabase(db);
    TIBBackupService bs;
    Prepare(bs);
    // With an 8-byte buffer, each piece read must be at most 4 bytes long.
    bs.SetBufferSize(8);
    bs.Verbose = true;
    bs.DatabaseName = db;
    bs.BackupFile = {dir + "/small.fbk"};
    bs.SetActive(true);
    bs.StartService();
    std::string all;
    while (!bs.AtEnd()) {
        const std::string piece = bs.NextOutputLine();
        EXPECT_LE(piece.size(), 4u);
        all += piece;
    }
    // The pieces are joined before searching, so a line split across several replies still matches
    // as a whole.
    EXPECT_NE(all.find("gbak:closing file"), std::string::npos) << all.substr(0, 200);
    EXPECT_TRUE(std::filesystem::exists(dir + "/small.fbk"));
}
