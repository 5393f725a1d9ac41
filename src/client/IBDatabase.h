// Database attachment, transactions, and the link through which statements reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ibase.h>

#include "IB.h"

namespace kalto {

class TIBBase;
class TIBDatabase;
class TIBTransaction;
class ColumnInfoCache;

enum TTransactionAction : int {
    TARollback = 0,
    TACommit = 1,
    TARollbackRetaining = 2,
    TACommitRetaining = 3,
};

enum TAutoStopAction : int {
    saNone = 0,
    saRollback = 1,
    saCommit = 2,
    saRollbackRetaining = 3,
    saCommitRetaining = 4,
};

// The runtime's conversion failure (a numeric parameter that is not an integer).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Whether the calling thread's status vector says the connection to the server is gone.
// Besides isc_lost_db_connection this takes the network read/write failures that current
// clients report for a dropped connection instead.
bool StatusShowsLostConnection();

// Parameter lines -> database parameter block. Raises client errors 11, 12 (value too long),
// 114, and EConvertError for a numeric value that is not an integer.
std::string BuildDPB(const std::vector<std::string>& params);

// Parameter lines -> transaction parameter block (empty for no lines). Raises client errors
// 13, 14 (table name too long) and 115.
std::string BuildTPB(const std::vector<std::string>& params);

// --- Idle timers -------------------------------------------------------------------------
// The client layer knows no event loop. The program supplies a factory that makes timers
// ticking on its own loop; tests supply one whose ticks they fire by hand.
class TIdleTimer {
public:
    virtual ~TIdleTimer() = default;
    // (Re)starts periodic ticks every `intervalMs` milliseconds (always > 0).
    virtual void SetInterval(int intervalMs) = 0;
};

class TIdleTimerFactory {
public:
    virtual ~TIdleTimerFactory() = default;
    // Makes a stopped timer that calls `onTick` on each tick until it is destroyed.
    virtual std::unique_ptr<TIdleTimer> CreateTimer(std::function<void()> onTick) = 0;
};

namespace detail {
// The idle timer of a database or a transaction: its interval, the program's factory and the
// timer made from it, which calls `onTick` on each tick.
class IdleTimerSlot {
public:
    int Interval() const { return interval_; }
    // Client error 20 below 0; 0 removes the timer.
    void SetInterval(int value, const std::function<void()>& onTick);
    void SetFactory(TIdleTimerFactory* factory, const std::function<void()>& onTick);
    // Removes the timer for good, before its owner goes.
    void Stop();

private:
    void Apply(const std::function<void()>& onTick);
    int interval_ = 0;
    TIdleTimerFactory* factory_ = nullptr;
    std::unique_ptr<TIdleTimer> timer_;
};
}  // namespace detail

// --- TIBBase -----------------------------------------------------------------------------
// One per statement, query data set, blob reader or information object: registers its owner
// with a database and a transaction and relays their notifications to the owner.
class TIBBase {
public:
    explicit TIBBase(void* owner = nullptr);
    virtual ~TIBBase();  // leaves both lists
    TIBBase(const TIBBase&) = delete;
    TIBBase& operator=(const TIBBase&) = delete;

    void* Owner() const { return owner_; }

    TIBDatabase* Database() const { return database_; }
    TIBTransaction* Transaction() const { return transaction_; }
    virtual void SetDatabase(TIBDatabase* value);
    virtual void SetTransaction(TIBTransaction* value);

    // Client error 24 without a database, then 15 when it is not attached.
    virtual void CheckDatabase();
    // Client error 25 without a transaction, then 18 when it is not active.
    virtual void CheckTransaction();
    // Addresses of the handles, after the matching check.
    virtual isc_db_handle* DBHandle();
    virtual isc_tr_handle* TRHandle();

    // Notifications, in the order the database and transaction send them. DoDatabaseFree and
    // DoTransactionFree also drop the reference afterwards.
    virtual void DoBeforeDatabaseDisconnect();
    virtual void DoAfterDatabaseDisconnect();
    virtual void DoDatabaseFree();
    virtual void DoBeforeTransactionEnd();
    virtual void DoAfterTransactionEnd();
    virtual void DoTransactionFree();

    // Set by the owner; any may stay empty.
    std::function<void()> BeforeDatabaseDisconnect;
    std::function<void()> AfterDatabaseDisconnect;
    std::function<void()> DatabaseFree;
    std::function<void()> BeforeTransactionEnd;
    std::function<void()> AfterTransactionEnd;
    std::function<void()> TransactionFree;

    // Set by a query data set only: answers whether it is open. AutoStop leaves a
    // transaction running while any of its data sets is open.
    std::function<bool()> IsOpenDataSet;

private:
    friend class TIBDatabase;
    friend class TIBTransaction;
    void* owner_;
    TIBDatabase* database_ = nullptr;
    TIBTransaction* transaction_ = nullptr;
    int databaseSlot_ = -1;
    int transactionSlot_ = -1;
};

// --- TIBDatabase -------------------------------------------------------------------------
class TIBDatabase {
public:
    TIBDatabase();
    virtual ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // Connection string (server:path), passed unchanged to the attach call. Client error 16
    // while attached.
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(std::string value);

    // name=value lines of the database parameter block. Client error 16 while attached.
    const std::vector<std::string>& Params() const { return params_; }
    void SetParams(std::vector<std::string> value);

    bool Connected() const { return handle_ != 0; }
    void SetConnected(bool value);
    void Open();
    void Close();
    // Detaches ignoring every error; the handle is 0 afterwards.
    void CloseForced();

    isc_db_handle Handle() const { return handle_; }
    isc_db_handle DatabaseHandle() const { return handle_; }
    isc_db_handle* HandlePtr() { return &handle_; }

    // A result > 0 is a failure; with `raise` it becomes an exception, after a lost
    // connection has been closed by force.
    ISC_STATUS CheckStatus(ISC_STATUS result, bool raise);
    // Client error 15 when not attached.
    void CheckActive() const;
    // Client error 16 when attached.
    void CheckInactive() const;

    // Dialect for statements (default 3). Client error 87 below 1 or, while attached, above
    // the database's own dialect.
    int SQLDialect() const { return sqlDialect_; }
    void SetSQLDialect(int value);
    // The attached database's own dialect; 1 after Close.
    int DBSQLDialect() const { return dbSqlDialect_; }

    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }

    TIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
    void SetDefaultTransaction(TIBTransaction* value);
    // Created with the database, for its own use; never picked up by links.
    TIBTransaction* InternalTransaction() const { return internalTransaction_.get(); }
    // What the query data sets learn about table columns; one per database (IBCustomDataSet).
    ColumnInfoCache& ColumnInfo();

    // Transactions that span this database (slots may be empty).
    const std::vector<TIBTransaction*>& Transactions() const { return transactions_; }
    int TransactionCount() const;
    int FindTransaction(const TIBTransaction* value) const;
    int AddTransaction(TIBTransaction* value);
    void RemoveTransaction(int index);
    void RemoveTransactions();

    // Registered links (slots may be empty).
    const std::vector<TIBBase*>& StatementClients() const { return statementClients_; }

    // Milliseconds; 0 = none. Client error 20 below 0.
    int IdleTimer() const { return idleTimer_.Interval(); }
    void SetIdleTimer(int value);
    bool CanTimeout() const { return canTimeout_; }
    // Not owned; must outlive the database. Without one, idle timers never tick.
    void SetIdleTimerFactory(TIdleTimerFactory* factory);

    // Events; none is required.
    std::function<void()> BeforeConnect;
    std::function<void()> AfterConnect;
    std::function<void()> BeforeDisconnect;
    std::function<void()> AfterDisconnect;
    std::function<void()> OnIdleTimer;
    std::function<void()> OnDialectDowngradeWarning;
    // Asked before attaching when LoginPrompt is on: fills user name and password, returns
    // false to cancel (client error 10). Without a handler the Params are used as they are.
    std::function<bool(std::string& userName, std::string& password)> OnLogin;

private:
    friend class TIBBase;
    friend class TIBTransaction;
    void DoClose(bool forced);
    void IdleTick();
    int AddSQLObject(TIBBase* link);
    void RemoveSQLObject(int index);
    void UnlistTransaction(TIBTransaction* t);  // list only, no call back

    std::string databaseName_;
    std::vector<std::string> params_;
    std::string dpb_;
    bool dpbChanged_ = true;
    std::string hiddenPassword_;
    isc_db_handle handle_ = 0;
    bool loginPrompt_ = true;
    int sqlDialect_ = 3;
    int dbSqlDialect_ = 3;
    std::vector<TIBBase*> statementClients_;
    std::vector<TIBTransaction*> transactions_;
    TIBTransaction* defaultTransaction_ = nullptr;
    std::unique_ptr<TIBTransaction> internalTransaction_;
    bool canTimeout_ = false;
    detail::IdleTimerSlot idleTimer_;
    std::shared_ptr<ColumnInfoCache> columnInfo_;
};

// --- TIBTransaction ----------------------------------------------------------------------
class TIBTransaction {
public:
    TIBTransaction();
    virtual ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    // Databases the transaction spans (slots may be empty).
    const std::vector<TIBDatabase*>& Databases() const { return databases_; }
    int DatabaseCount() const;
    int FindDatabase(const TIBDatabase* value) const;
    // Lists the database here and the transaction in the database; returns the slot.
    int AddDatabase(TIBDatabase* value);
    void RemoveDatabase(int index);
    void RemoveDatabases();

    TIBDatabase* DefaultDatabase() const { return defaultDatabase_; }
    void SetDefaultDatabase(TIBDatabase* value);

    // Transaction parameter lines. Client error 19 while active.
    const std::vector<std::string>& Params() const { return params_; }
    void SetParams(std::vector<std::string> value);

    bool Active() const { return handle_ != 0; }
    bool InTransaction() const { return handle_ != 0; }
    // true starts; false rolls back.
    void SetActive(bool value);
    isc_tr_handle Handle() const { return handle_; }
    isc_tr_handle TransactionHandle() const { return handle_; }
    isc_tr_handle* HandlePtr() { return &handle_; }

    void StartTransaction();
    void Start() { StartTransaction(); }
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    // Ends (or, for the retaining actions, keeps) the transaction. A forced end ignores
    // errors and always clears the handle.
    void Finish(TTransactionAction action, bool forced);
    // Ends the transaction by AutoStopAction when no registered data set is open.
    void AutoStop();

    ISC_STATUS CheckStatus(ISC_STATUS result, bool raise);
    // Client error 18 when not active.
    void CheckInTransaction() const;
    // Client error 19 when active.
    void CheckNotInTransaction() const;

    TTransactionAction DefaultAction() const { return defaultAction_; }
    void SetDefaultAction(TTransactionAction value) { defaultAction_ = value; }
    TAutoStopAction AutoStopAction() const { return autoStopAction_; }
    void SetAutoStopAction(TAutoStopAction value) { autoStopAction_ = value; }

    // Registered links (slots may be empty).
    const std::vector<TIBBase*>& StatementClients() const { return statementClients_; }

    int IdleTimer() const { return idleTimer_.Interval(); }
    void SetIdleTimer(int value);
    bool CanTimeout() const { return canTimeout_; }
    void SetIdleTimerFactory(TIdleTimerFactory* factory);

    std::function<void()> OnIdleTimer;

private:
    friend class TIBBase;
    friend class TIBDatabase;
    void IdleTick();
    int AddSQLObject(TIBBase* link);
    void RemoveSQLObject(int index);
    void UnlistDatabase(TIBDatabase* db);  // list only, no call back

    std::vector<TIBDatabase*> databases_;
    std::vector<TIBBase*> statementClients_;
    std::vector<std::string> params_;
    std::string tpb_;
    bool tpbChanged_ = true;
    isc_tr_handle handle_ = 0;
    TIBDatabase* defaultDatabase_ = nullptr;
    TTransactionAction defaultAction_ = TACommit;
    TAutoStopAction autoStopAction_ = saNone;
    bool canTimeout_ = false;
    detail::IdleTimerSlot idleTimer_;
};

}  // namespace kalto
