// How statements, databases and transactions find and forget each other; no server needed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBDatabaseInfo.h"

using namespace kalto;

namespace {

// Keeps only the error code from the pair ClientErrorOf returns, for cases that check no message.
int ClientCode(const std::function<void()>& f) { return test::ClientErrorOf(f).first; }

// Each SetDatabase takes a slot in the database's statement client list. Unlinking b empties slot
// 1 without closing the gap, so a and c keep their indexes. The next link, d, takes that free
// slot, and d's destruction empties it again.
TEST(Links, FreedSlotsAreReused) {
    TIBDatabase db;
    TIBBase a, b, c;
    a.SetDatabase(&db);
    b.SetDatabase(&db);
    c.SetDatabase(&db);
    b.SetDatabase(nullptr);
    EXPECT_EQ(db.StatementClients(), (std::vector<TIBBase*>{&a, nullptr, &c}));
    {
        TIBBase d;
        d.SetDatabase(&db);
        EXPECT_EQ(db.StatementClients()[1], &d);
    }
    EXPECT_EQ(db.StatementClients()[1], nullptr);
}

TEST(Links, ALinkPicksUpTheOtherEnd) {
    TIBDatabase db;
    TIBTransaction t;
    // Setting the default transaction also links the two ends: the database is index 0 in the
    // transaction's list, and t is found in the database's list.
    db.SetDefaultTransaction(&t);
    EXPECT_EQ(t.FindDatabase(&db), 0);
    EXPECT_GE(db.FindTransaction(&t), 0);

    TIBBase byDatabase, byTransaction;
    // A link given only one end fills in the other from the defaults: the database's default
    // transaction, or the transaction's default database.
    byDatabase.SetDatabase(&db);
    EXPECT_EQ(byDatabase.Transaction(), &t);
    byTransaction.SetTransaction(&t);
    EXPECT_EQ(byTransaction.Database(), &db);

    // Without a default transaction: a transaction whose default database this is, but
    // never the database's own internal one.
    TIBDatabase db2;
    TIBBase lonely;
    lonely.SetDatabase(&db2);
    EXPECT_EQ(lonely.Transaction(), nullptr);
    TIBTransaction t2;
    t2.SetDefaultDatabase(&db2);
    TIBBase picks;
    picks.SetDatabase(&db2);
    // t2 is found only because its default database is db2.
    EXPECT_EQ(picks.Transaction(), &t2);

    // A transaction's new default database goes to its links that have none.
    TIBTransaction t3;
    TIBBase waiting;
    waiting.SetTransaction(&t3);
    EXPECT_EQ(waiting.Database(), nullptr);
    t3.SetDefaultDatabase(&db2);
    EXPECT_EQ(waiting.Database(), &db2);
}

// Each of the three may go first; nothing may keep pointing at it (ASan checks the rest).
TEST(Links, DestructionLeavesNoDanglingReference) {
    // Kept on the heap so each can be destroyed with reset at a chosen point while the others live
    // on.
    auto db = std::make_unique<TIBDatabase>();
    auto t = std::make_unique<TIBTransaction>();
    auto other = std::make_unique<TIBTransaction>();
    db->SetDefaultTransaction(t.get());
    other->SetDefaultDatabase(db.get());
    TIBBase link;
    std::vector<std::string> told;
    // The callbacks record which end's destruction the link was told about, and in what order.
    link.DatabaseFree = [&] { told.push_back("DatabaseFree"); };
    link.TransactionFree = [&] { told.push_back("TransactionFree"); };
    link.SetDatabase(db.get());
    ASSERT_EQ(link.Transaction(), t.get());

    // Destroying the transaction first tells only the link and clears both the link's transaction
    // and the database's default. Besides empty slots, the database's list may then hold only
    // other and its internal transaction.
    t.reset();
    EXPECT_EQ(told, std::vector<std::string>{"TransactionFree"});
    EXPECT_EQ(link.Transaction(), nullptr);
    EXPECT_EQ(db->DefaultTransaction(), nullptr);
    for (TIBTransaction* x : db->Transactions()) EXPECT_TRUE(x == nullptr || x == other.get() || x == db->InternalTransaction());

    // Destroying the database then tells the link and clears it from other, leaving other with no
    // databases at all.
    db.reset();
    EXPECT_EQ(told, (std::vector<std::string>{"TransactionFree", "DatabaseFree"}));
    EXPECT_EQ(link.Database(), nullptr);
    EXPECT_EQ(other->DefaultDatabase(), nullptr);
    EXPECT_EQ(other->DatabaseCount(), 0);

    // TIBDatabaseInfo forgets a database destroyed while linked. Asking it for ODS data afterwards
    // gives error 24, the same code as a link with no database.
    TIBDatabaseInfo info;
    {
        TIBDatabase shortLived;
        info.SetDatabase(&shortLived);
    }
    EXPECT_EQ(info.Database(), nullptr);
    EXPECT_EQ(ClientCode([&] { info.OdsMajor(); }), 24);

    // A link that goes first leaves its slots empty.
    TIBDatabase db2;
    TIBTransaction t2;
    {
        // Linked to both ends and destroyed first: each list keeps one empty slot rather than
        // shrinking.
        TIBBase shortLink;
        shortLink.SetDatabase(&db2);
        shortLink.SetTransaction(&t2);
    }
    EXPECT_EQ(db2.StatementClients(), std::vector<TIBBase*>{nullptr});
    EXPECT_EQ(t2.StatementClients(), std::vector<TIBBase*>{nullptr});
}

TEST(Links, MisuseWithoutAServerGivesClientErrors) {
    TIBDatabase db;
    TIBTransaction t;
    TIBBase link;
    // The cases share db, t and link and run in order, so each builds on the last. From the second
    // case on, t holds db. link has no database until the 'detached database' case, so 'link
    // without database' must come before it.
    const struct {
        const char* what;
        std::function<void()> f;
        int code;
    } cases[] = {
        {"start without databases", [&] { t.StartTransaction(); }, 21},
        {"start on a detached database", [&] { t.AddDatabase(&db); t.StartTransaction(); }, 15},
        {"commit while inactive", [&] { t.Commit(); }, 18},
        {"retain while inactive", [&] { t.CommitRetaining(); }, 18},
        {"connect without a name", [&] { db.Open(); }, 17},
        {"negative database idle timer", [&] { db.SetIdleTimer(-1); }, 20},
        {"negative transaction idle timer", [&] { t.SetIdleTimer(-1); }, 20},
        {"dialect 0", [&] { db.SetSQLDialect(0); }, 87},
        {"link without database", [&] { link.DBHandle(); }, 24},
        {"link without transaction", [&] { link.TRHandle(); }, 25},
        {"link on a detached database", [&] { link.SetDatabase(&db); link.DBHandle(); }, 15},
        {"link on an inactive transaction", [&] { link.SetTransaction(&t); link.TRHandle(); }, 18},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientCode(c.f), c.code) << c.what;
    // A detached database ignores close requests.
    int events = 0;
    db.BeforeDisconnect = [&] { ++events; };
    db.Close();
    db.CloseForced();
    EXPECT_EQ(events, 0);
    // Dialect 1 is accepted after 0 was refused.
    db.SetSQLDialect(1);
    EXPECT_EQ(db.SQLDialect(), 1);
}

// A timer whose ticks the test fires by hand. It counts live instances in the factory's alive
// counter, one up on construction and one down on destruction.
class ManualTimer : public TIdleTimer {
public:
    explicit ManualTimer(std::function<void()> tick, int& alive) : tick_(std::move(tick)), alive_(alive) { ++alive_; }
    ~ManualTimer() override { --alive_; }
    void SetInterval(int ms) override { interval = ms; }
    // Calls the callback that the timer's owner passed to CreateTimer.
    void Tick() { tick_(); }
    int interval = 0;

private:
    std::function<void()> tick_;
    int& alive_;
};

// Hands out ManualTimers and keeps a raw pointer to the newest. The caller owns that timer, so
// last is usable only while it lives.
class ManualTimerFactory : public TIdleTimerFactory {
public:
    std::unique_ptr<TIdleTimer> CreateTimer(std::function<void()> onTick) override {
        auto t = std::make_unique<ManualTimer>(std::move(onTick), alive);
        last = t.get();
        return t;
    }
    ManualTimer* last = nullptr;
    int alive = 0;
};

// A timer is created at the first positive setting and reused with a new interval when the setting
// changes, so alive stays 1. It is destroyed at 0, and a transaction's timer goes with the
// transaction.
TEST(IdleTimers, TimerFollowsTheSetting) {
    ManualTimerFactory factory;
    TIBDatabase db;
    db.SetIdleTimerFactory(&factory);
    EXPECT_EQ(factory.alive, 0);
    db.SetIdleTimer(500);
    ASSERT_EQ(factory.alive, 1);
    EXPECT_EQ(factory.last->interval, 500);
    db.SetIdleTimer(200);
    EXPECT_EQ(factory.alive, 1);
    EXPECT_EQ(factory.last->interval, 200);
    // A tick on a detached database only arms it.
    factory.last->Tick();
    EXPECT_TRUE(db.CanTimeout());
    db.SetIdleTimer(0);
    EXPECT_EQ(factory.alive, 0);
    {
        TIBTransaction t;
        t.SetIdleTimerFactory(&factory);
        t.SetIdleTimer(100);
        EXPECT_EQ(factory.alive, 1);
    }
    EXPECT_EQ(factory.alive, 0);
}

}  // namespace
