// Attachment, transactions and database information against the local server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBDatabaseInfo.h"
#include "client/IBIntf.h"
#include "client/IBSQL.h"

using namespace kalto;

namespace {

// Forwards local connections to the server until Cut(), which drops them all at once: to the
// client it looks as if the server went away.
class TcpProxy {
public:
    TcpProxy() {
        // The address has port 0, so bind picks a free loopback port, and getsockname reads it
        // back into port_.
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(wake_) != 0)
            throw std::runtime_error("proxy setup failed");
        port_ = ntohs(a.sin_port);
        // The thread starts only after every descriptor is set up.
        thread_ = std::thread([this] { Run(); });
    }
    ~TcpProxy() { Cut(); }
    int Port() const { return port_; }
    // exchange makes a second Cut, such as the one from the destructor, return at once. The thread
    // is joined before any descriptor is closed, so it never polls one that is already closed.
    void Cut() {
        if (cut_.exchange(true)) return;
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : fds_) ::close(fd);
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    void Run() {
        while (true) {
            // The poll list is rebuilt on every round. A dead entry is given -1, so poll skips it
            // while the indexes of the entries still match fds_.
            std::vector<pollfd> p{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (std::size_t k = 0; k < fds_.size(); ++k) p.push_back({dead_[k] ? -1 : fds_[k], POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0) return;
            if (p[0].revents != 0) {
                // Shutting down every forwarded socket makes both the client and the server see
                // the connection end. The descriptors themselves are closed by Cut after the join.
                for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
                return;
            }
            if (p[1].revents != 0) {
                const int client = ::accept(listen_, nullptr, nullptr);
                // Each accepted client gets its own socket to the server on the loopback port
                // 3050. Client and server are pushed as a pair, so k ^ 1 finds the partner: 2
                // pairs with 3, and 3 with 2.
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(3050);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // If the server cannot be reached, the thread stops and nothing is forwarded any
                // more.
                if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
                fds_.push_back(client);
                fds_.push_back(server);
                dead_.push_back(false);
                dead_.push_back(false);
            }
            for (std::size_t i = 2; i < p.size(); ++i) {
                if (p[i].revents == 0) continue;
                const std::size_t k = i - 2;
                const int peer = fds_[k ^ 1];  // client and server sit side by side
                char buf[16384];
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                // On end of stream or a read error the partner is shut down and both are marked
                // dead. They stay in fds_ until Cut closes them.
                if (n <= 0) {
                    ::shutdown(peer, SHUT_RDWR);
                    dead_[k] = dead_[k ^ 1] = true;
                    continue;
                }
                // A write may take only part of the buffer, so the loop continues until all n
                // bytes have gone or a write fails.
                for (ssize_t off = 0; off < n;) {
                    const ssize_t w = ::write(peer, buf + off, static_cast<std::size_t>(n - off));
                    if (w <= 0) break;
                    off += w;
                }
            }
        }
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::vector<int> fds_;
    std::vector<bool> dead_;
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

using test::SysdbaParams;

// One dialect-3 and one dialect-1 database for the whole suite.
class DatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureClientLoaded();
        dir_ = test::MakeTestDir("clientdb");
        path3_ = dir_ + "/d3.fdb";
        path1_ = dir_ + "/d1.fdb";
        // The page size of 8192 and the WIN1250 character set are given here.
        // InformationAboutTheAttachedDatabase checks the page size, and expects 4096 for the other
        // file, which is made without one.
        test::CreateDatabase(path3_, 3, "WIN1250", 8192);
        test::CreateDatabase(path1_, 1);
        test::RunIsql("CREATE TABLE T (N INTEGER);\n", path3_);
        test::RunIsql("CREATE TABLE T (N INTEGER);\n", path1_);
    }

    static void Attach(TIBDatabase& db, const std::string& path) {
        db.SetDatabaseName(test::Host() + ":" + path);
        db.SetParams(SysdbaParams());
        db.SetLoginPrompt(false);
        db.Open();
    }

    // Attaches to the dialect-3 database through the proxy and starts the default transaction.
    static void AttachThrough(const TcpProxy& proxy, TIBDatabase& db, TIBTransaction& t) {
        db.SetDefaultTransaction(&t);
        // The host/port:path form sends the attachment through the proxy's port instead of the
        // server's own.
        db.SetDatabaseName(test::Host() + "/" + std::to_string(proxy.Port()) + ":" + path3_);
        db.SetParams(SysdbaParams());
        db.SetLoginPrompt(false);
        db.Open();
        t.StartTransaction();
    }

    static void Exec(TIBDatabase& db, TIBTransaction& t, const std::string& sql) {
        // The statement runs through the raw API, so only the database and transaction objects are
        // under test. A failure raises from the thread's status vector.
        ISC_STATUS r = Api().isc_dsql_execute_immediate(ThreadStatusVector(), db.HandlePtr(),
                                                        t.HandlePtr(), 0, sql.c_str(), 3, nullptr);
        if (r > 0) RaiseServerError();
    }

    static std::string Count(const std::string& path) {
        // isql runs in its own process and connection, so it sees only committed rows. The output
        // is trimmed at both ends, so "\n   1\n" gives "1".
        std::string out = test::RunIsql("SET HEADING OFF;\nSELECT COUNT(*) FROM T;\n", path);
        return out.substr(out.find_first_not_of(" \r\n\t"), out.find_last_not_of(" \r\n\t") -
                                                                  out.find_first_not_of(" \r\n\t") + 1);
    }

    static inline std::string dir_, path3_, path1_;
};

TEST_F(DatabaseTest, AttachReadsDialectAndDetachClearsTheHandle) {
    TIBDatabase db;
    Attach(db, path3_);
    EXPECT_TRUE(db.Connected());
    EXPECT_NE(db.Handle(), 0u);
    EXPECT_EQ(db.DBSQLDialect(), 3);
    EXPECT_EQ(db.SQLDialect(), 3);
    db.Close();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Handle(), 0u);
    // Once detached, the database dialect reads 1.
    EXPECT_EQ(db.DBSQLDialect(), 1);
}

TEST_F(DatabaseTest, CommitKeepsAndRollbackDropsWork) {
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    t.SetParams({"read_committed", "rec_version", "nowait"});
    Attach(db, path3_);
    // The default transaction's DefaultDatabase stays nullptr, yet db is listed first in its
    // databases.
    EXPECT_EQ(t.DefaultDatabase(), nullptr);
    ASSERT_EQ(t.FindDatabase(&db), 0);

    t.StartTransaction();
    EXPECT_TRUE(t.InTransaction());
    Exec(db, t, "DELETE FROM T");
    Exec(db, t, "INSERT INTO T VALUES (1)");
    t.Commit();
    EXPECT_FALSE(t.InTransaction());
    EXPECT_EQ(Count(path3_), "1");

    t.StartTransaction();
    Exec(db, t, "INSERT INTO T VALUES (2)");
    t.Rollback();
    EXPECT_EQ(Count(path3_), "1");
}

TEST_F(DatabaseTest, RefusedAttachKeepsTheServersTextAndNoHandle) {
    const struct {
        const char* what;
        std::string path;
        std::string password;
        std::string messageStart;
        int32_t gdsCode;
    } cases[] = {
        {"wrong password", path3_, "wrong-password",
         "Your user name and password are not defined. Ask your database administrator to set "
         "up a Firebird login",
         335544472},
        {"missing file", dir_ + "/missing.fdb", test::SysdbaPassword(),
         "I/O error during \"open\" operation for file \"" + dir_ + "/missing.fdb\"", 335544344},
    };
    for (const auto& c : cases) {
        TIBDatabase db;
        db.SetLoginPrompt(false);
        db.SetDatabaseName(test::Host() + ":" + c.path);
        db.SetParams(SysdbaParams(c.password));
        try {
            db.Open();
            ADD_FAILURE() << c.what;
        } catch (const EIBInterBaseError& e) {
            // Only the start of the message is compared, since the text for a missing file may
            // continue after the quoted path.
            EXPECT_EQ(e.Message.substr(0, c.messageStart.size()), c.messageStart) << e.Message;
            EXPECT_EQ(e.GdsCode, c.gdsCode) << c.what;
        }
        EXPECT_EQ(db.Handle(), 0u) << c.what;
        EXPECT_FALSE(db.Connected()) << c.what;
    }
}

TEST_F(DatabaseTest, LoginHandlerSuppliesTheCredentials) {
    TIBDatabase db;
    db.SetDatabaseName(test::Host() + ":" + path3_);
    db.SetParams({"user_name=nobody", "lc_ctype=WIN1250"});
    std::string offeredUser;
    bool accept = false;
    // The handler receives the user from the parameter lines ("nobody") and may replace both
    // values. Returning false cancels the login with client error 10, and nothing is attached.
    db.OnLogin = [&](std::string& user, std::string& password) {
        offeredUser = user;
        user = "SYSDBA";
        password = test::SysdbaPassword();
        return accept;
    };
    try {
        db.Open();
        ADD_FAILURE() << "a cancelled login attached";
    } catch (const EIBClientError& e) {
        EXPECT_EQ(e.SqlCode, 10);
    }
    EXPECT_EQ(offeredUser, "nobody");
    accept = true;
    db.Open();
    EXPECT_TRUE(db.Connected());
    db.Close();
    // Without the prompt the stored lines are used again, without the password.
    db.SetLoginPrompt(false);
    // The password the handler supplied is not kept in the parameter lines, so this attach fails
    // on the server.
    EXPECT_THROW(db.Open(), EIBInterBaseError);
}

TEST_F(DatabaseTest, ARefusedParameterListIsNeverAttachedWithTheOldBlock) {
    TIBDatabase db;
    Attach(db, path3_);
    db.Close();
    // "bogus=1" is not accepted, so Open fails with client error 114 before attaching. The second
    // attempt shows that the block from the earlier successful Attach is not reused.
    db.SetParams({"user_name=sysdba", "password=" + test::SysdbaPassword(), "bogus=1"});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            db.Open();
            ADD_FAILURE() << "attached with a refused parameter list";
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, 114);
        }
        EXPECT_FALSE(db.Connected());
    }
}

TEST_F(DatabaseTest, AttachedDatabaseRefusesChangesAndDialectAboveItsOwn) {
    TIBDatabase db;
    int downgrades = 0;
    // Attaching to the dialect-1 file lowers SQLDialect from the default of 3 to 1 and fires the
    // downgrade handler once.
    db.OnDialectDowngradeWarning = [&] { ++downgrades; };
    EXPECT_EQ(db.SQLDialect(), 3);
    Attach(db, path1_);
    EXPECT_EQ(db.DBSQLDialect(), 1);
    EXPECT_EQ(db.SQLDialect(), 1);
    EXPECT_EQ(downgrades, 1);

    const struct {
        const char* what;
        std::function<void()> f;
        int code;
    } cases[] = {
        {"params", [&] { db.SetParams({"user_name=x"}); }, 16},
        {"name", [&] { db.SetDatabaseName("elsewhere"); }, 16},
        {"dialect above the database's", [&] { db.SetSQLDialect(3); }, 87},
    };
    for (const auto& c : cases) {
        try {
            c.f();
            ADD_FAILURE() << c.what;
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, c.code) << c.what;
        }
    }
    EXPECT_EQ(db.Params(), SysdbaParams());
    db.Open();  // already attached: nothing happens
    EXPECT_TRUE(db.Connected());
}

// What a statement sees while its database closes with a transaction running.
TEST_F(DatabaseTest, CloseTellsLinksInOrderAndEndsTransactionsByTheirDefaultAction) {
    for (TTransactionAction action : {TACommit, TARollback}) {
        TIBDatabase db;
        TIBTransaction t;
        db.SetDefaultTransaction(&t);
        t.SetDefaultAction(action);
        Attach(db, path3_);
        // A link that is given only the database adopts its default transaction.
        TIBBase link;
        link.SetDatabase(&db);
        ASSERT_EQ(link.Transaction(), &t);
        std::vector<std::string> told;
        db.BeforeDisconnect = [&] { told.push_back("BeforeDisconnect"); };
        db.AfterDisconnect = [&] { told.push_back("AfterDisconnect"); };
        link.BeforeDatabaseDisconnect = [&] { told.push_back("BeforeDatabaseDisconnect"); };
        link.AfterDatabaseDisconnect = [&] { told.push_back("AfterDatabaseDisconnect"); };
        link.BeforeTransactionEnd = [&] { told.push_back("BeforeTransactionEnd"); };
        link.AfterTransactionEnd = [&] { told.push_back("AfterTransactionEnd"); };

        t.StartTransaction();
        Exec(db, t, "DELETE FROM T");
        Exec(db, t, "INSERT INTO T VALUES (7)");
        // This count is taken while the insert is still uncommitted, so isql sees the state from
        // before the transaction.
        const std::string before = Count(path3_);
        db.Close();
        // The database's own before event comes first. The transaction end is reported inside the
        // link's disconnect events, and the after events follow outward.
        EXPECT_EQ(told, (std::vector<std::string>{"BeforeDisconnect", "BeforeDatabaseDisconnect",
                                                   "BeforeTransactionEnd", "AfterTransactionEnd",
                                                   "AfterDatabaseDisconnect", "AfterDisconnect"}));
        EXPECT_FALSE(t.Active());
        // The running transaction ends by its default action: a commit leaves the single row 7,
        // and a rollback leaves the earlier count.
        EXPECT_EQ(Count(path3_), action == TACommit ? "1" : before);
    }
}

TEST_F(DatabaseTest, OneTransactionSpansTwoDatabases) {
    TIBDatabase a, b;
    Attach(a, path3_);
    Attach(b, path1_);
    TIBTransaction t;
    t.AddDatabase(&a);
    t.AddDatabase(&b);
    t.SetParams({"read_committed", "rec_version", "nowait"});
    t.StartTransaction();
    Exec(a, t, "DELETE FROM T");
    Exec(b, t, "DELETE FROM T");
    Exec(a, t, "INSERT INTO T VALUES (1)");
    Exec(b, t, "INSERT INTO T VALUES (1)");
    // A single commit ends the work in both attachments.
    t.Commit();
    EXPECT_EQ(Count(path3_), "1");
    EXPECT_EQ(Count(path1_), "1");

    t.StartTransaction();
    Exec(a, t, "INSERT INTO T VALUES (2)");
    Exec(b, t, "INSERT INTO T VALUES (2)");
    t.SetActive(false);  // rolls back
    EXPECT_EQ(Count(path3_), "1");
    EXPECT_EQ(Count(path1_), "1");

    // Retaining keeps the transaction and the links are not told.
    TIBBase link;
    int told = 0;
    link.BeforeTransactionEnd = [&] { ++told; };
    link.SetTransaction(&t);
    t.StartTransaction();
    const isc_tr_handle h = t.Handle();
    Exec(a, t, "INSERT INTO T VALUES (3)");
    // CommitRetaining makes the insert visible to isql while the same handle stays active.
    t.CommitRetaining();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.Handle(), h);
    EXPECT_EQ(Count(path3_), "2");
    Exec(b, t, "INSERT INTO T VALUES (3)");
    // Only b's row 3 is undone. a's row 3 was already committed by the retaining commit.
    t.RollbackRetaining();
    EXPECT_EQ(Count(path1_), "1");
    EXPECT_EQ(told, 0);
    // While the transaction is active, StartTransaction and SetParams are both refused.
    EXPECT_THROW(t.StartTransaction(), EIBClientError);
    EXPECT_THROW(t.SetParams({"read"}), EIBClientError);
    t.Commit();
    // A real Commit ends the transaction, and only then is the link told.
    EXPECT_EQ(told, 1);
}

TEST_F(DatabaseTest, DestroyingAnActiveTransactionEndsItByItsDefaultAction) {
    for (TTransactionAction action : {TACommitRetaining, TARollbackRetaining}) {
        TIBDatabase db;
        Attach(db, path3_);
        const std::string before = Count(path3_);
        {
            TIBTransaction t;
            t.SetDefaultAction(action);
            t.AddDatabase(&db);
            t.StartTransaction();
            Exec(db, t, "DELETE FROM T");
            // A commit leaves two rows. The extra insert in the rollback case makes the
            // uncommitted count 3, so a wrong action could not pass by chance.
            Exec(db, t, "INSERT INTO T VALUES (5)");
            Exec(db, t, "INSERT INTO T VALUES (5)");
            if (action == TARollbackRetaining) Exec(db, t, "INSERT INTO T VALUES (5)");
        }
        // The destroyed transaction has been removed from the database's list.
        EXPECT_EQ(db.TransactionCount(), 1);  // only its own internal one
        EXPECT_EQ(Count(path3_), action == TACommitRetaining ? "2" : before);
    }
}

TEST_F(DatabaseTest, DestroyingAnAttachedDatabaseLeavesItsPartnersUsable) {
    TIBTransaction t;
    TIBBase link;
    {
        TIBDatabase db;
        db.SetDefaultTransaction(&t);
        Attach(db, path3_);
        link.SetDatabase(&db);
        t.StartTransaction();
    }
    // Destroying the attached database ends the transaction and empties its database list. The
    // link loses its database but keeps its transaction, so a later start fails with client error
    // 21.
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.DatabaseCount(), 0);
    EXPECT_EQ(link.Database(), nullptr);
    EXPECT_EQ(link.Transaction(), &t);
    try {
        t.StartTransaction();
        ADD_FAILURE();
    } catch (const EIBClientError& e) {
        EXPECT_EQ(e.SqlCode, 21);
    }
}

TEST_F(DatabaseTest, AutoStopWaitsForOpenDataSets) {
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    Attach(db, path3_);
    TIBBase dataSet;
    bool open = true;
    dataSet.IsOpenDataSet = [&] { return open; };
    dataSet.SetTransaction(&t);
    t.StartTransaction();
    // No auto stop action has been set, so nothing happens.
    t.AutoStop();  // saNone
    EXPECT_TRUE(t.Active());
    t.SetAutoStopAction(saCommit);
    // With saCommit, the transaction is still not ended while any linked data set reports itself
    // open through IsOpenDataSet.
    t.AutoStop();
    EXPECT_TRUE(t.Active());
    open = false;
    t.AutoStop();
    EXPECT_FALSE(t.Active());
}

TEST_F(DatabaseTest, InformationAboutTheAttachedDatabase) {
    TIBDatabase db;
    Attach(db, path3_);
    TIBDatabaseInfo info(&db);
    // The values checked are those of the server under test and of the page size the file was
    // created with.
    EXPECT_EQ(info.OdsMajor(), 12);
    EXPECT_EQ(info.OdsMinor(), 0);
    EXPECT_EQ(info.DatabasePageSize(), 8192);
    EXPECT_GT(info.AllocatedPages(), 0);
    EXPECT_EQ(info.DatabaseFilePath(), path3_);
    EXPECT_EQ(info.DatabaseDialect(), 3);

    TIBDatabase db1;
    Attach(db1, path1_);
    info.SetDatabase(&db1);
    EXPECT_EQ(info.DatabaseDialect(), 1);
    EXPECT_EQ(info.DatabasePageSize(), 4096);

    db1.Close();
    // With db1 closed, the request fails on the server and raises a server error rather than a
    // client error.
    EXPECT_THROW(info.OdsMajor(), EIBInterBaseError);
}

// The connection breaks under an attachment with a running transaction. The client reports
// it as a network read error, which must count as a lost connection too.
TEST_F(DatabaseTest, LostConnectionReadsAsClosed) {
    // The loss is met in two ways: through an information request, and through a forced retaining
    // end of the transaction.
    for (bool byInfo : {false, true}) {
        TcpProxy proxy;
        TIBDatabase db;
        TIBTransaction t;
        AttachThrough(proxy, db, t);
        TIBBase link;
        int told = 0;
        link.AfterDatabaseDisconnect = [&] { ++told; };
        link.SetDatabase(&db);
        proxy.Cut();
        if (byInfo) {
            TIBDatabaseInfo info(&db);
            try {
                info.OdsMajor();
                ADD_FAILURE() << "read through a dropped connection";
            } catch (const EIBInterBaseError& e) {
                // The first failure is reported, not the forced detach that followed it.
                EXPECT_EQ(e.Message, "Error reading data from the connection");
            }
            // The failed request itself leaves the database detached, and the later CloseForced
            // must then succeed on it.
            EXPECT_FALSE(db.Connected());
            db.CloseForced();
        } else {
            // A forced retaining end (the idle timer's) ignores the failure too.
            EXPECT_NO_THROW(t.Finish(TACommitRetaining, true));
            db.CloseForced();
        }
        EXPECT_FALSE(db.Connected());
        EXPECT_EQ(db.Handle(), 0u);
        EXPECT_FALSE(t.Active());
        // The link hears of the disconnect exactly once, even though the loss and the forced close
        // both end the attachment.
        EXPECT_EQ(told, 1);
    }
}

// The connection breaks under an open cursor: the fetch reports the failure, the cursor reads
// closed, and the statement can still be dropped and the attachment closed.
TEST_F(DatabaseTest, CursorOfALostConnection) {
    TcpProxy proxy;
    TIBDatabase db;
    TIBTransaction t;
    AttachThrough(proxy, db, t);
    TIBSQL s;
    s.SetDatabase(&db);
    s.SetTransaction(&t);
    s.SetSQL("select N from T");
    // Without the automatic first fetch, ExecQuery does not read a row, so the first fetch happens
    // after the cut.
    s.SetGoToFirstRecordOnExecute(false);
    s.ExecQuery();
    proxy.Cut();
    EXPECT_THROW(s.Next(), EIBInterBaseError);
    EXPECT_FALSE(s.Open());
    EXPECT_TRUE(s.Eof());
    // Changing the text after the loss unprepares the statement without throwing, even though the
    // server cannot be reached.
    EXPECT_NO_THROW(s.SetSQL("select N from T where N > 0"));
    EXPECT_FALSE(s.Prepared());
    EXPECT_EQ(s.StatementHandle(), 0u);
    db.CloseForced();
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(t.Active());
}

// The interval is ignored, and Tick runs the callback on demand, so the test decides when an idle
// period passes.
class ManualTimer : public TIdleTimer {
public:
    explicit ManualTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
    void SetInterval(int) override {}
    void Tick() { tick_(); }

private:
    std::function<void()> tick_;
};

class ManualTimerFactory : public TIdleTimerFactory {
public:
    // last is a raw pointer to the newest timer. The caller owns that timer, so the pointer is
    // only valid while the caller keeps it.
    std::unique_ptr<TIdleTimer> CreateTimer(std::function<void()> onTick) override {
        auto t = std::make_unique<ManualTimer>(std::move(onTick));
        last = t.get();
        return t;
    }
    ManualTimer* last = nullptr;
};

TEST_F(DatabaseTest, IdleTimersEndQuietAttachmentsAndTransactions) {
    ManualTimerFactory dbTimers, trTimers;
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    db.SetIdleTimerFactory(&dbTimers);
    t.SetIdleTimerFactory(&trTimers);
    Attach(db, path3_);
    t.SetDefaultAction(TARollback);
    t.SetIdleTimer(1000);
    db.SetIdleTimer(1000);
    int dbIdle = 0, trIdle = 0;
    db.OnIdleTimer = [&] { ++dbIdle; };
    t.OnIdleTimer = [&] { ++trIdle; };

    t.StartTransaction();
    // A tick ends the transaction only after a full quiet period. The first tick after the start
    // leaves it active, and the CommitRetaining resets the count, so two more ticks are needed.
    // The second of them ends the transaction by its default rollback and calls OnIdleTimer once.
    trTimers.last->Tick();
    EXPECT_TRUE(t.Active());
    t.CommitRetaining();  // a call in between keeps it alive
    trTimers.last->Tick();
    EXPECT_TRUE(t.Active());
    trTimers.last->Tick();
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(trIdle, 1);

    // The attachment likewise survives its first tick and is closed on the second.
    dbTimers.last->Tick();
    EXPECT_TRUE(db.Connected());
    dbTimers.last->Tick();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(dbIdle, 1);
}

}  // namespace
