#include "IBDatabase.h"

#include <array>
#include <climits>
#include <string_view>

#include "ClientSupport.h"
#include "IBDatabaseInfo.h"
#include "IBIntf.h"

namespace kalto {

// ===== Parameter blocks ====================================================================
namespace {

// Position = isc_dpb value; 18 has no name.
constexpr std::array<std::string_view, 68> kDPBNames = {
    "",
    "cdd_pathname", "allocation", "journal", "page_size", "num_buffers", "buffer_length",
    "debug", "garbage_collect", "verify", "sweep", "enable_journal", "disable_journal",
    "dbkey_scope", "number_of_users", "trace", "no_garbage_collect", "damaged", "",
    "sys_user_name", "encrypt_key", "activate_shadow", "sweep_interval", "delete_shadow",
    "force_write", "begin_log", "quit_log", "no_reserve", "user_name", "password",
    "password_enc", "sys_user_name_enc", "interp", "online_dump", "old_file_size",
    "old_num_files", "old_file", "old_start_page", "old_start_seqno", "old_start_file",
    "drop_walfile", "old_dump_id", "wal_backup_dir", "wal_chkptlen", "wal_numbufs",
    "wal_bufsize", "wal_grp_cmt_wait", "lc_messages", "lc_ctype", "cache_manager", "shutdown",
    "online", "shutdown_delay", "reserved", "overwrite", "sec_attach", "disable_wal",
    "connect_timeout", "dummy_packet_interval", "gbak_attach", "sql_role_name",
    "set_page_buffers", "working_directory", "sql_dialect", "set_db_readonly",
    "set_db_sql_dialect", "gfix_attach", "gstat_attach",
};

// Position = isc_tpb value.
constexpr std::array<std::string_view, 21> kTPBNames = {
    "",
    "consistency", "concurrency", "shared", "protected", "exclusive", "wait", "nowait",
    "read", "write", "lock_read", "lock_write", "verb_time", "commit_time", "ignore_limbo",
    "read_committed", "autocommit", "rec_version", "no_rec_version", "restart_requests",
    "no_auto_undo",
};

// Client errors for values the one-byte length cannot express.
constexpr int kDPBValueTooLong = 12;
constexpr int kTPBValueTooLong = 14;

using support::PutByte;

// The parameter's name as looked up: trimmed, lower case, without the constant's prefix.
std::string LookupName(std::string_view written, std::string_view prefix) {
    std::string name = support::LowerAscii(support::TrimControls(written));
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    return name;
}

template <std::size_t N>
int FindName(const std::array<std::string_view, N>& table, const std::string& name) {
    if (name.empty()) return 0;
    for (std::size_t i = 1; i < N; ++i)
        if (table[i] == name) return static_cast<int>(i);
    return 0;
}


}  // namespace

std::string BuildDPB(const std::vector<std::string>& params) {
    std::string out;
    PutByte(out, isc_dpb_version1);
    for (const std::string& line : params) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string written = line.substr(0, eq);
        if (support::TrimControls(written).empty()) continue;
        const std::string name = LookupName(written, "isc_dpb_");
        std::string value = line.substr(eq + 1);
        const int tag = FindName(kDPBNames, name);
        switch (tag) {
            case 19: case 20: case 28: case 29: case 30: case 47: case 48: case 60: case 63:
                // The dialect travels as a number, not as a digit.
                if (tag == 63 && !value.empty()) value[0] = static_cast<char>(value[0] - '0');
                support::PutShortCluster(out, tag, value, kDPBValueTooLong, name);
                break;
            case 5: case 9: case 13: case 17: case 24: case 27:
                PutByte(out, tag);
                PutByte(out, 1);
                PutByte(out, support::ParseInt32(value) & 0xFF);
                break;
            case 10:
                PutByte(out, tag);
                PutByte(out, 1);
                PutByte(out, isc_dpb_records);
                break;
            case 22:
                PutByte(out, tag);
                PutByte(out, 4);
                support::PutInt32LE(out, static_cast<uint32_t>(support::ParseInt32(value)));
                break;
            case 21: case 23: case 25: case 26:
                PutByte(out, tag);
                PutByte(out, 1);
                PutByte(out, 0);
                break;
            case 0:
                RaiseClientError(114, written);
            default:
                RaiseClientError(11, name);
        }
    }
    return out;
}

std::string BuildTPB(const std::vector<std::string>& params) {
    std::string out;
    if (params.empty()) return out;
    PutByte(out, isc_tpb_version3);
    for (const std::string& line : params) {
        if (support::TrimControls(line).empty()) continue;
        const std::size_t eq = line.find('=');
        // A bare line is its own name; the error below names it too.
        const std::string written = eq == std::string::npos ? support::TrimControls(line) : line.substr(0, eq);
        const std::string name = LookupName(written, "isc_tpb_");
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        const int tag = FindName(kTPBNames, name);
        switch (tag) {
            case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            case 14: case 15: case 17: case 18:
                PutByte(out, tag);
                break;
            case 10: case 11:
                support::PutShortCluster(out, tag, value, kTPBValueTooLong, name);
                break;
            case 0:
                RaiseClientError(115, written);
            default:
                RaiseClientError(13, name);
        }
    }
    return out;
}

bool StatusShowsLostConnection() {
    return StatusHasCode({kLostDbConnection, isc_net_read_err, isc_net_write_err, isc_network_error});
}

// ===== Slot lists ==========================================================================
namespace {

template <class T>
int TakeSlot(std::vector<T*>& list, T* item) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == nullptr) {
            list[i] = item;
            return static_cast<int>(i);
        }
    list.push_back(item);
    return static_cast<int>(list.size()) - 1;
}

template <class T>
int FindSlot(const std::vector<T*>& list, const T* item) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == item) return static_cast<int>(i);
    return -1;
}

template <class T>
int CountSlots(const std::vector<T*>& list) {
    int n = 0;
    for (T* p : list)
        if (p != nullptr) ++n;
    return n;
}

template <class T>
void EmptySlot(std::vector<T*>& list, int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        list[static_cast<std::size_t>(index)] = nullptr;
}

// Runs `f`; a forced operation goes on whatever one step of it raises.
template <class F>
void Run(bool ignoreErrors, F&& f) {
    if (!ignoreErrors) return f();
    try {
        f();
    } catch (...) {
    }
}

// Calls `f` on every link present, by index: links may leave (or join) while being told.
template <class F>
void ForEachLink(const std::vector<TIBBase*>& list, bool ignoreErrors, F f) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (TIBBase* link = list[i]) Run(ignoreErrors, [&] { f(link); });
}

void Fire(const std::function<void()>& event, bool ignoreErrors) {
    if (event) Run(ignoreErrors, event);
}

bool EndsByCommit(TTransactionAction a) { return a == TACommit || a == TACommitRetaining; }

}  // namespace

// ===== Idle timers =========================================================================
namespace detail {

void IdleTimerSlot::SetInterval(int value, const std::function<void()>& onTick) {
    if (value < 0) RaiseClientError(20);
    interval_ = value;
    Apply(onTick);
}

void IdleTimerSlot::SetFactory(TIdleTimerFactory* factory, const std::function<void()>& onTick) {
    timer_.reset();
    factory_ = factory;
    Apply(onTick);
}

void IdleTimerSlot::Stop() {
    timer_.reset();
    interval_ = 0;
}

void IdleTimerSlot::Apply(const std::function<void()>& onTick) {
    if (interval_ == 0) {
        timer_.reset();
        return;
    }
    if (timer_ == nullptr && factory_ != nullptr) timer_ = factory_->CreateTimer(onTick);
    if (timer_ != nullptr) timer_->SetInterval(interval_);
}

}  // namespace detail

// ===== TIBBase =============================================================================
TIBBase::TIBBase(void* owner) : owner_(owner) {}

TIBBase::~TIBBase() {
    if (database_ != nullptr) database_->RemoveSQLObject(databaseSlot_);
    if (transaction_ != nullptr) transaction_->RemoveSQLObject(transactionSlot_);
}

void TIBBase::SetDatabase(TIBDatabase* value) {
    if (value == database_) return;
    if (database_ != nullptr) database_->RemoveSQLObject(databaseSlot_);
    database_ = value;
    databaseSlot_ = -1;
    if (value == nullptr) return;
    databaseSlot_ = value->AddSQLObject(this);
    if (transaction_ == nullptr) {
        TIBTransaction* pick = value->DefaultTransaction();
        if (pick == nullptr)
            for (TIBTransaction* t : value->Transactions())
                if (t != nullptr && t->DefaultDatabase() == value && t != value->InternalTransaction()) {
                    pick = t;
                    break;
                }
        if (pick != nullptr) SetTransaction(pick);
    }
}

void TIBBase::SetTransaction(TIBTransaction* value) {
    if (value == transaction_) return;
    if (transaction_ != nullptr) transaction_->RemoveSQLObject(transactionSlot_);
    transaction_ = value;
    transactionSlot_ = -1;
    if (value == nullptr) return;
    transactionSlot_ = value->AddSQLObject(this);
    if (database_ == nullptr) {
        TIBDatabase* pick = value->DefaultDatabase();
        if (pick == nullptr)
            for (TIBDatabase* d : value->Databases())
                if (d != nullptr && d->DefaultTransaction() == value) {
                    pick = d;
                    break;
                }
        if (pick != nullptr) SetDatabase(pick);
    }
}

void TIBBase::CheckDatabase() {
    if (database_ == nullptr) RaiseClientError(24);
    database_->CheckActive();
}

void TIBBase::CheckTransaction() {
    if (transaction_ == nullptr) RaiseClientError(25);
    transaction_->CheckInTransaction();
}

isc_db_handle* TIBBase::DBHandle() {
    CheckDatabase();
    return database_->HandlePtr();
}

isc_tr_handle* TIBBase::TRHandle() {
    CheckTransaction();
    return transaction_->HandlePtr();
}

void TIBBase::DoBeforeDatabaseDisconnect() {
    if (BeforeDatabaseDisconnect) BeforeDatabaseDisconnect();
}
void TIBBase::DoAfterDatabaseDisconnect() {
    if (AfterDatabaseDisconnect) AfterDatabaseDisconnect();
}
void TIBBase::DoDatabaseFree() {
    if (DatabaseFree) DatabaseFree();
    SetDatabase(nullptr);
}
void TIBBase::DoBeforeTransactionEnd() {
    if (BeforeTransactionEnd) BeforeTransactionEnd();
}
void TIBBase::DoAfterTransactionEnd() {
    if (AfterTransactionEnd) AfterTransactionEnd();
}
void TIBBase::DoTransactionFree() {
    if (TransactionFree) TransactionFree();
    SetTransaction(nullptr);
}

// ===== TIBDatabase =========================================================================
TIBDatabase::TIBDatabase() {
    EnsureClientLoaded();
    internalTransaction_ = std::make_unique<TIBTransaction>();
    internalTransaction_->SetDefaultDatabase(this);
}

TIBDatabase::~TIBDatabase() {
    idleTimer_.Stop();
    if (Connected()) {
        try {
            Close();
        } catch (...) {
            CloseForced();
        }
    }
    ForEachLink(statementClients_, true, [](TIBBase* l) { l->DoDatabaseFree(); });
    // A link whose handler threw still points here; cut it loose.
    for (TIBBase* l : statementClients_)
        if (l != nullptr) {
            l->database_ = nullptr;
            l->databaseSlot_ = -1;
        }
    statementClients_.clear();
    RemoveTransactions();
    defaultTransaction_ = nullptr;
    internalTransaction_.reset();
}

void TIBDatabase::CheckActive() const {
    if (handle_ == 0) RaiseClientError(15);
}

void TIBDatabase::CheckInactive() const {
    if (handle_ != 0) RaiseClientError(16);
}

void TIBDatabase::SetDatabaseName(std::string value) {
    CheckInactive();
    databaseName_ = std::move(value);
}

void TIBDatabase::SetParams(std::vector<std::string> value) {
    CheckInactive();
    params_ = std::move(value);
    dpbChanged_ = true;
}

void TIBDatabase::SetConnected(bool value) {
    if (value) Open();
    else Close();
}

void TIBDatabase::Open() {
    if (Connected()) return;
    if (databaseName_.empty()) RaiseClientError(17);
    Fire(BeforeConnect, false);

    std::vector<std::string> params = params_;
    if (loginPrompt_ && OnLogin) {
        // The dialog's answers replace the stored credentials; the server would take the
        // first of two user names.
        std::string user, password;
        params.clear();
        for (const std::string& line : params_) {
            const std::size_t eq = line.find('=');
            const std::string name = eq == std::string::npos ? std::string() : LookupName(line.substr(0, eq), "isc_dpb_");
            if (name == "user_name") user = line.substr(eq + 1);
            else if (name != "password") params.push_back(line);
        }
        if (!OnLogin(user, password)) RaiseClientError(10);
        hiddenPassword_ = password;
        params.push_back("user_name=" + user);
        params.push_back("password=" + hiddenPassword_);
        dpbChanged_ = true;
    } else if (!hiddenPassword_.empty()) {
        hiddenPassword_.clear();
        dpbChanged_ = true;
    }
    if (dpbChanged_) {
        // The flag clears only after a good build, so a refused list is never attached with
        // the previous block.
        dpb_ = BuildDPB(params);
        dpbChanged_ = false;
    }

    // Names too long for the 16-bit length go NUL-terminated (length 0).
    const auto nameLength = databaseName_.size() > SHRT_MAX ? short{0} : static_cast<short>(databaseName_.size());
    const ISC_STATUS r = CheckStatus(
        Api().isc_attach_database(ThreadStatusVector(), nameLength, databaseName_.c_str(), &handle_,
                                  static_cast<short>(dpb_.size()), dpb_.data()),
        false);
    if (r > 0) {
        handle_ = 0;
        RaiseServerError();
    }

    try {
        TIBDatabaseInfo info(this);
        dbSqlDialect_ = info.DatabaseDialect();
    } catch (...) {
        // Half a connect is no connect.
        CloseForced();
        throw;
    }
    if (dbSqlDialect_ < sqlDialect_) {
        sqlDialect_ = dbSqlDialect_;
        Fire(OnDialectDowngradeWarning, false);
    }
    Fire(AfterConnect, false);
}

void TIBDatabase::Close() { DoClose(false); }

void TIBDatabase::CloseForced() { DoClose(true); }

void TIBDatabase::DoClose(bool forced) {
    if (!Connected()) return;
    Fire(BeforeDisconnect, forced);
    const isc_db_handle saved = handle_;
    // While the links are told, the attachment reads as closed so that none uses it.
    if (forced) handle_ = 0;
    ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoBeforeDatabaseDisconnect(); });
    for (std::size_t i = 0; i < transactions_.size(); ++i) {
        TIBTransaction* t = transactions_[i];
        if (t == nullptr || !t->Active()) continue;
        const TTransactionAction a = EndsByCommit(t->DefaultAction()) ? TACommit : TARollback;
        Run(forced, [&] { t->Finish(a, true); });
    }
    if (forced) handle_ = saved;
    const ISC_STATUS r = CheckStatus(Api().isc_detach_database(ThreadStatusVector(), &handle_), false);
    if (r > 0 && !forced) RaiseServerError();
    handle_ = 0;
    ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoAfterDatabaseDisconnect(); });
    if (!forced) dbSqlDialect_ = 1;
    Fire(AfterDisconnect, forced);
}

ISC_STATUS TIBDatabase::CheckStatus(ISC_STATUS result, bool raise) {
    canTimeout_ = false;
    if (raise && StatusShowsLostConnection()) {
        // The forced close makes calls of its own; the error describes the first failure.
        if (result > 0) support::RaiseServerErrorAfter([this] { CloseForced(); });
        CloseForced();
    }
    if (raise && result > 0) RaiseServerError();
    return result;
}

void TIBDatabase::SetSQLDialect(int value) {
    if (value < 1 || (Connected() && value > dbSqlDialect_)) RaiseClientError(87);
    sqlDialect_ = value;
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction* value) {
    if (value == defaultTransaction_) return;
    TIBTransaction* old = defaultTransaction_;
    defaultTransaction_ = value;
    if (old != nullptr && old->DefaultDatabase() != this) {
        const int i = FindTransaction(old);
        if (i >= 0) RemoveTransaction(i);
    }
    if (value != nullptr) AddTransaction(value);
}

int TIBDatabase::TransactionCount() const { return CountSlots(transactions_); }

int TIBDatabase::FindTransaction(const TIBTransaction* value) const {
    return value == nullptr ? -1 : FindSlot(transactions_, value);
}

int TIBDatabase::AddTransaction(TIBTransaction* value) {
    if (value == nullptr) return -1;
    int i = FindTransaction(value);
    if (i < 0) i = TakeSlot(transactions_, value);
    if (value->FindDatabase(this) < 0) value->AddDatabase(this);
    return i;
}

void TIBDatabase::RemoveTransaction(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= transactions_.size()) return;
    TIBTransaction* t = transactions_[static_cast<std::size_t>(index)];
    if (t == nullptr) return;
    UnlistTransaction(t);
    t->UnlistDatabase(this);
}

void TIBDatabase::RemoveTransactions() {
    for (std::size_t i = 0; i < transactions_.size(); ++i) RemoveTransaction(static_cast<int>(i));
}

void TIBDatabase::UnlistTransaction(TIBTransaction* t) {
    EmptySlot(transactions_, FindSlot(transactions_, t));
    if (defaultTransaction_ == t) defaultTransaction_ = nullptr;
}

int TIBDatabase::AddSQLObject(TIBBase* link) { return TakeSlot(statementClients_, link); }

void TIBDatabase::RemoveSQLObject(int index) { EmptySlot(statementClients_, index); }

void TIBDatabase::SetIdleTimer(int value) {
    idleTimer_.SetInterval(value, [this] { IdleTick(); });
}

void TIBDatabase::SetIdleTimerFactory(TIdleTimerFactory* factory) {
    idleTimer_.SetFactory(factory, [this] { IdleTick(); });
}

void TIBDatabase::IdleTick() {
    if (Connected() && canTimeout_) {
        CloseForced();
        Fire(OnIdleTimer, false);
    } else {
        canTimeout_ = true;
    }
}

// ===== TIBTransaction ======================================================================
TIBTransaction::TIBTransaction() { EnsureClientLoaded(); }

TIBTransaction::~TIBTransaction() {
    idleTimer_.Stop();
    if (Active()) Run(true, [this] { Finish(EndsByCommit(defaultAction_) ? TACommit : TARollback, true); });
    ForEachLink(statementClients_, true, [](TIBBase* l) { l->DoTransactionFree(); });
    for (TIBBase* l : statementClients_)
        if (l != nullptr) {
            l->transaction_ = nullptr;
            l->transactionSlot_ = -1;
        }
    statementClients_.clear();
    RemoveDatabases();
    defaultDatabase_ = nullptr;
}

int TIBTransaction::DatabaseCount() const { return CountSlots(databases_); }

int TIBTransaction::FindDatabase(const TIBDatabase* value) const {
    return value == nullptr ? -1 : FindSlot(databases_, value);
}

int TIBTransaction::AddDatabase(TIBDatabase* value) {
    if (value == nullptr) return -1;
    int i = FindDatabase(value);
    if (i < 0) i = TakeSlot(databases_, value);
    if (value->FindTransaction(this) < 0) value->AddTransaction(this);
    return i;
}

void TIBTransaction::RemoveDatabase(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= databases_.size()) return;
    TIBDatabase* d = databases_[static_cast<std::size_t>(index)];
    if (d == nullptr) return;
    UnlistDatabase(d);
    d->UnlistTransaction(this);
}

void TIBTransaction::RemoveDatabases() {
    for (std::size_t i = 0; i < databases_.size(); ++i) RemoveDatabase(static_cast<int>(i));
}

void TIBTransaction::UnlistDatabase(TIBDatabase* db) {
    EmptySlot(databases_, FindSlot(databases_, db));
    if (defaultDatabase_ == db) defaultDatabase_ = nullptr;
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* value) {
    if (value == defaultDatabase_) return;
    TIBDatabase* old = defaultDatabase_;
    defaultDatabase_ = value;
    if (old != nullptr && old->DefaultTransaction() != this) {
        const int i = FindDatabase(old);
        if (i >= 0) RemoveDatabase(i);
    }
    if (value == nullptr) return;
    AddDatabase(value);
    ForEachLink(statementClients_, false, [value](TIBBase* l) {
        if (l->Database() == nullptr) l->SetDatabase(value);
    });
}

void TIBTransaction::SetParams(std::vector<std::string> value) {
    CheckNotInTransaction();
    params_ = std::move(value);
    tpbChanged_ = true;
}

void TIBTransaction::CheckInTransaction() const {
    if (handle_ == 0) RaiseClientError(18);
}

void TIBTransaction::CheckNotInTransaction() const {
    if (handle_ != 0) RaiseClientError(19);
}

void TIBTransaction::SetActive(bool value) {
    if (value) {
        if (!Active()) StartTransaction();
    } else if (Active()) {
        Rollback();
    }
}

void TIBTransaction::StartTransaction() {
    CheckNotInTransaction();
    if (DatabaseCount() == 0) RaiseClientError(21);
    for (TIBDatabase* d : databases_)
        if (d != nullptr) d->CheckActive();
    if (tpbChanged_) {
        tpb_ = BuildTPB(params_);
        tpbChanged_ = false;
    }

    // One entry per database, all sharing the one parameter block; laid out as the client
    // library reads it.
    struct TransactionExistenceBlock {
        isc_db_handle* database;
        int32_t tpbLength;
        const char* tpb;
    };
    std::vector<TransactionExistenceBlock> entries;
    for (TIBDatabase* d : databases_)
        if (d != nullptr)
            entries.push_back({d->HandlePtr(), static_cast<int32_t>(tpb_.size()),
                               tpb_.empty() ? nullptr : tpb_.data()});
    const ISC_STATUS r = CheckStatus(
        Api().isc_start_multiple(ThreadStatusVector(), &handle_,
                                 static_cast<short>(entries.size()), entries.data()),
        false);
    if (r > 0) {
        handle_ = 0;
        RaiseServerError();
    }
}

void TIBTransaction::Commit() { Finish(TACommit, false); }
void TIBTransaction::Rollback() { Finish(TARollback, false); }
void TIBTransaction::CommitRetaining() { Finish(TACommitRetaining, false); }
void TIBTransaction::RollbackRetaining() { Finish(TARollbackRetaining, false); }

void TIBTransaction::Finish(TTransactionAction action, bool forced) {
    CheckInTransaction();
    if (action == TARollback || action == TACommit) {
        ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoBeforeTransactionEnd(); });
        ISC_STATUS r = 0;
        if (Active()) {
            r = action == TACommit
                    ? Api().isc_commit_transaction(ThreadStatusVector(), &handle_)
                    : Api().isc_rollback_transaction(ThreadStatusVector(), &handle_);
            r = CheckStatus(r, false);
        }
        if (forced && r > 0)
            CheckStatus(Api().isc_rollback_transaction(ThreadStatusVector(), &handle_), false);
        if (forced) handle_ = 0;
        else if (r > 0) RaiseServerError();
        ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoAfterTransactionEnd(); });
        return;
    }
    // The retaining actions keep the transaction; a forced one (idle timer) must not raise.
    const ISC_STATUS r = action == TACommitRetaining
                             ? Api().isc_commit_retaining(ThreadStatusVector(), &handle_)
                             : Api().isc_rollback_retaining(ThreadStatusVector(), &handle_);
    CheckStatus(r, !forced);
}

void TIBTransaction::AutoStop() {
    if (autoStopAction_ == saNone || !Active()) return;
    for (TIBBase* l : statementClients_)
        if (l != nullptr && l->IsOpenDataSet && l->IsOpenDataSet()) return;
    switch (autoStopAction_) {
        case saRollback: Finish(TARollback, false); break;
        case saCommit: Finish(TACommit, false); break;
        case saRollbackRetaining: Finish(TARollbackRetaining, false); break;
        case saCommitRetaining: Finish(TACommitRetaining, false); break;
        case saNone: break;
    }
}

ISC_STATUS TIBTransaction::CheckStatus(ISC_STATUS result, bool raise) {
    for (TIBDatabase* d : databases_)
        if (d != nullptr) d->canTimeout_ = false;
    canTimeout_ = false;
    TIBDatabase* owner = defaultDatabase_;
    for (std::size_t i = 0; owner == nullptr && i < databases_.size(); ++i) owner = databases_[i];
    return support::CheckLostConnection(owner, result, raise);
}

int TIBTransaction::AddSQLObject(TIBBase* link) { return TakeSlot(statementClients_, link); }

void TIBTransaction::RemoveSQLObject(int index) { EmptySlot(statementClients_, index); }

void TIBTransaction::SetIdleTimer(int value) {
    idleTimer_.SetInterval(value, [this] { IdleTick(); });
}

void TIBTransaction::SetIdleTimerFactory(TIdleTimerFactory* factory) {
    idleTimer_.SetFactory(factory, [this] { IdleTick(); });
}

void TIBTransaction::IdleTick() {
    if (Active() && canTimeout_) {
        Finish(defaultAction_, true);
        if (OnIdleTimer) OnIdleTimer();
    } else {
        canTimeout_ = true;
    }
}

}  // namespace kalto
