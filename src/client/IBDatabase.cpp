/*
 * Manages database attachments and transactions, and the links that tie statement objects to them.
 * Parameter lines of the form name=value are turned into the binary DPB and TPB blocks.
 * TIBDatabase and TIBTransaction list each other in slot lists, where removal leaves a null slot
 * so that stored indices stay valid. Each TIBBase link holds its slot index in both lists and is
 * told before and after a disconnect or a transaction end. Both sides can be given an idle timer.
 * Every status check marks activity; the first tick after activity only arms the timer, and a
 * second tick with no calls in between closes the attachment or ends the transaction.
 */
#include "IBDatabase.h"

#include <climits>
#include <string_view>

#include "ClientSupport.h"
#include "IBDatabaseInfo.h"
#include "IBIntf.h"

namespace kalto {

// ===== Parameter blocks ====================================================================
namespace {

using support::ParamName;
using support::ParamValue;

// Every name a database parameter line may carry, with its isc_dpb tag and how its value is
// sent; known names that are not sent are refused with their own error.
constexpr ParamName kDPBNames[] = {
    {"cdd_pathname", isc_dpb_cdd_pathname, ParamValue::Unsupported},
    {"allocation", isc_dpb_allocation, ParamValue::Unsupported},
    {"journal", isc_dpb_journal, ParamValue::Unsupported},
    {"page_size", isc_dpb_page_size, ParamValue::Unsupported},
    {"num_buffers", isc_dpb_num_buffers, ParamValue::Byte},
    {"buffer_length", isc_dpb_buffer_length, ParamValue::Unsupported},
    {"debug", isc_dpb_debug, ParamValue::Unsupported},
    {"garbage_collect", isc_dpb_garbage_collect, ParamValue::Unsupported},
    {"verify", isc_dpb_verify, ParamValue::Byte},
    {"sweep", isc_dpb_sweep, ParamValue::Records},
    {"enable_journal", isc_dpb_enable_journal, ParamValue::Unsupported},
    {"disable_journal", isc_dpb_disable_journal, ParamValue::Unsupported},
    {"dbkey_scope", isc_dpb_dbkey_scope, ParamValue::Byte},
    {"number_of_users", isc_dpb_number_of_users, ParamValue::Unsupported},
    {"trace", isc_dpb_trace, ParamValue::Unsupported},
    // An attachment that reads without collecting old record versions, as a backup without
    // garbage collection reads: counting the records of a file that is being retired must not
    // turn into cleaning it.
    {"no_garbage_collect", isc_dpb_no_garbage_collect, ParamValue::Switch},
    {"damaged", isc_dpb_damaged, ParamValue::Byte},
    {"sys_user_name", isc_dpb_sys_user_name, ParamValue::Text},
    {"encrypt_key", isc_dpb_encrypt_key, ParamValue::Text},
    {"activate_shadow", isc_dpb_activate_shadow, ParamValue::Switch},
    {"sweep_interval", isc_dpb_sweep_interval, ParamValue::Int32},
    {"delete_shadow", isc_dpb_delete_shadow, ParamValue::Switch},
    {"force_write", isc_dpb_force_write, ParamValue::Byte},
    {"begin_log", isc_dpb_begin_log, ParamValue::Switch},
    {"quit_log", isc_dpb_quit_log, ParamValue::Switch},
    {"no_reserve", isc_dpb_no_reserve, ParamValue::Byte},
    {"user_name", isc_dpb_user_name, ParamValue::Text},
    {"password", isc_dpb_password, ParamValue::Text},
    {"password_enc", isc_dpb_password_enc, ParamValue::Text},
    {"sys_user_name_enc", isc_dpb_sys_user_name_enc, ParamValue::Unsupported},
    {"interp", isc_dpb_interp, ParamValue::Unsupported},
    {"online_dump", isc_dpb_online_dump, ParamValue::Unsupported},
    {"old_file_size", isc_dpb_old_file_size, ParamValue::Unsupported},
    {"old_num_files", isc_dpb_old_num_files, ParamValue::Unsupported},
    {"old_file", isc_dpb_old_file, ParamValue::Unsupported},
    {"old_start_page", isc_dpb_old_start_page, ParamValue::Unsupported},
    {"old_start_seqno", isc_dpb_old_start_seqno, ParamValue::Unsupported},
    {"old_start_file", isc_dpb_old_start_file, ParamValue::Unsupported},
    {"drop_walfile", isc_dpb_drop_walfile, ParamValue::Unsupported},
    {"old_dump_id", isc_dpb_old_dump_id, ParamValue::Unsupported},
    {"wal_backup_dir", isc_dpb_wal_backup_dir, ParamValue::Unsupported},
    {"wal_chkptlen", isc_dpb_wal_chkptlen, ParamValue::Unsupported},
    {"wal_numbufs", isc_dpb_wal_numbufs, ParamValue::Unsupported},
    {"wal_bufsize", isc_dpb_wal_bufsize, ParamValue::Unsupported},
    {"wal_grp_cmt_wait", isc_dpb_wal_grp_cmt_wait, ParamValue::Unsupported},
    {"lc_messages", isc_dpb_lc_messages, ParamValue::Text},
    {"lc_ctype", isc_dpb_lc_ctype, ParamValue::Text},
    {"cache_manager", isc_dpb_cache_manager, ParamValue::Unsupported},
    {"shutdown", isc_dpb_shutdown, ParamValue::Unsupported},
    {"online", isc_dpb_online, ParamValue::Unsupported},
    {"shutdown_delay", isc_dpb_shutdown_delay, ParamValue::Unsupported},
    {"reserved", isc_dpb_reserved, ParamValue::Unsupported},
    {"overwrite", isc_dpb_overwrite, ParamValue::Unsupported},
    {"sec_attach", isc_dpb_sec_attach, ParamValue::Unsupported},
    {"disable_wal", isc_dpb_disable_wal, ParamValue::Unsupported},
    {"connect_timeout", isc_dpb_connect_timeout, ParamValue::Unsupported},
    {"dummy_packet_interval", isc_dpb_dummy_packet_interval, ParamValue::Unsupported},
    {"gbak_attach", isc_dpb_gbak_attach, ParamValue::Unsupported},
    {"sql_role_name", isc_dpb_sql_role_name, ParamValue::Text},
    {"set_page_buffers", isc_dpb_set_page_buffers, ParamValue::Unsupported},
    {"working_directory", isc_dpb_working_directory, ParamValue::Unsupported},
    {"sql_dialect", isc_dpb_sql_dialect, ParamValue::Digit},
    {"set_db_readonly", isc_dpb_set_db_readonly, ParamValue::Unsupported},
    {"set_db_sql_dialect", isc_dpb_set_db_sql_dialect, ParamValue::Unsupported},
    {"gfix_attach", isc_dpb_gfix_attach, ParamValue::Unsupported},
    {"gstat_attach", isc_dpb_gstat_attach, ParamValue::Unsupported},
    // Past the classic names: an administrator's attachment that fires no database triggers,
    // so that reading a database does not change it (an ON CONNECT trigger may bump a
    // generator or log the attachment).
    {"no_db_triggers", isc_dpb_no_db_triggers, ParamValue::Byte},
};

// Every name a transaction parameter line may carry, with its isc_tpb tag. The two table
// reservations carry the table's name as their value.
constexpr ParamName kTPBNames[] = {
    {"consistency", isc_tpb_consistency, ParamValue::Flag},
    {"concurrency", isc_tpb_concurrency, ParamValue::Flag},
    {"shared", isc_tpb_shared, ParamValue::Flag},
    {"protected", isc_tpb_protected, ParamValue::Flag},
    {"exclusive", isc_tpb_exclusive, ParamValue::Flag},
    {"wait", isc_tpb_wait, ParamValue::Flag},
    {"nowait", isc_tpb_nowait, ParamValue::Flag},
    {"read", isc_tpb_read, ParamValue::Flag},
    {"write", isc_tpb_write, ParamValue::Flag},
    {"lock_read", isc_tpb_lock_read, ParamValue::Text},
    {"lock_write", isc_tpb_lock_write, ParamValue::Text},
    {"verb_time", isc_tpb_verb_time, ParamValue::Unsupported},
    {"commit_time", isc_tpb_commit_time, ParamValue::Unsupported},
    {"ignore_limbo", isc_tpb_ignore_limbo, ParamValue::Flag},
    {"read_committed", isc_tpb_read_committed, ParamValue::Flag},
    {"autocommit", isc_tpb_autocommit, ParamValue::Unsupported},
    {"rec_version", isc_tpb_rec_version, ParamValue::Flag},
    {"no_rec_version", isc_tpb_no_rec_version, ParamValue::Flag},
    {"restart_requests", isc_tpb_restart_requests, ParamValue::Unsupported},
    {"no_auto_undo", isc_tpb_no_auto_undo, ParamValue::Unsupported},
};

// Client errors of the two builders.
constexpr int kDPBUnsupported = 11;   // "DPB Constant (isc_dpb_%s) is unsupported"
constexpr int kDPBValueTooLong = 12;  // a value the one-byte length cannot express
constexpr int kTPBUnsupported = 13;   // "TPB Constant (isc_tpb_%s) is unsupported"
constexpr int kTPBValueTooLong = 14;
constexpr int kDPBUnknown = 114;      // "DPB Constant (%s) is unknown"
constexpr int kTPBUnknown = 115;      // "TPB Constant (%s) is unknown"

using support::PutByte;

// The parameter's name as looked up: trimmed, lower case, without the constant's prefix.
std::string LookupName(std::string_view written, std::string_view prefix) {
    // Trims and lower-cases, then strips the prefix only at the start: "ISC_DPB_User_Name" and
    // "user_name" both look up "user_name".
    std::string name = support::LowerAscii(support::TrimControls(written));
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    return name;
}

}  // namespace

// Starts with the version byte; lines with no '=' or a blank name are skipped, and an unknown name
// raises with the text as written.
std::string BuildDPB(const std::vector<std::string>& params) {
    std::string out;
    PutByte(out, isc_dpb_version1);
    for (const std::string& line : params) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string written = line.substr(0, eq);
        if (support::TrimControls(written).empty()) continue;
        const ParamName* entry = support::FindParamName(kDPBNames, LookupName(written, "isc_dpb_"));
        if (entry == nullptr) RaiseClientError(kDPBUnknown, written);
        // The table's spelling, used in the error messages below.
        const std::string name(entry->Name);
        std::string value = line.substr(eq + 1);
        switch (entry->Value) {
            case ParamValue::Digit:
                // A single digit becomes its numeric value: "sql_dialect=3" sends a one-byte value
                // of 3 through the same cluster writer as text.
                if (!value.empty()) value[0] = static_cast<char>(value[0] - '0');
                [[fallthrough]];
            case ParamValue::Text:
                support::PutShortCluster(out, entry->Tag, value, kDPBValueTooLong, name);
                break;
            case ParamValue::Byte:
                PutByte(out, entry->Tag);
                PutByte(out, 1);
                // Only the low byte is kept: "num_buffers=300" sends 300 & 0xFF = 44.
                PutByte(out, support::ParseInt32(value) & 0xFF);
                break;
            case ParamValue::Records:
                PutByte(out, entry->Tag);
                PutByte(out, 1);
                // The written value is ignored; the fixed isc_dpb_records byte is sent instead.
                PutByte(out, isc_dpb_records);
                break;
            case ParamValue::Int32:
                PutByte(out, entry->Tag);
                PutByte(out, 4);
                // Four bytes in little-endian order.
                support::PutInt32LE(out, static_cast<uint32_t>(support::ParseInt32(value)));
                break;
            case ParamValue::Switch:
                PutByte(out, entry->Tag);
                PutByte(out, 1);
                // A switch's value is ignored and always sent as byte 0.
                PutByte(out, 0);
                break;
            case ParamValue::Flag:
            // Transaction-style flags have no meaning in a DPB and are refused with the
            // unsupported names.
            case ParamValue::Unsupported:
                RaiseClientError(kDPBUnsupported, name);
        }
    }
    return out;
}

// An empty list gives an empty block, which StartTransaction passes as a null pointer; otherwise
// the version byte leads.
std::string BuildTPB(const std::vector<std::string>& params) {
    std::string out;
    if (params.empty()) return out;
    PutByte(out, isc_tpb_version3);
    for (const std::string& line : params) {
        // Blank lines are skipped; a flag line needs no '=': "nowait" alone sends its tag byte.
        if (support::TrimControls(line).empty()) continue;
        const std::size_t eq = line.find('=');
        // A bare line is its own name; the error below names it too.
        const std::string written = eq == std::string::npos ? support::TrimControls(line) : line.substr(0, eq);
        const ParamName* entry = support::FindParamName(kTPBNames, LookupName(written, "isc_tpb_"));
        if (entry == nullptr) RaiseClientError(kTPBUnknown, written);
        const std::string name(entry->Name);
        // A bare line has no value; a text entry such as lock_read then sends an empty table name.
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        switch (entry->Value) {
            case ParamValue::Flag:
                PutByte(out, entry->Tag);
                break;
            case ParamValue::Text:
                support::PutShortCluster(out, entry->Tag, value, kTPBValueTooLong, name);
                break;
            default:
                RaiseClientError(kTPBUnsupported, name);
        }
    }
    return out;
}

bool StatusShowsLostConnection() {
    // Looks for any of these codes in the thread's status vector.
    return StatusHasCode({kLostDbConnection, isc_net_read_err, isc_net_write_err, isc_network_error});
}

// ===== Slot lists ==========================================================================
namespace {

// Reuses the first empty slot, so [a, null, c] plus d gives index 1; other links' indices never
// shift.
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
    // Marks the slot empty instead of erasing it; an index of -1 from FindSlot is ignored.
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        list[static_cast<std::size_t>(index)] = nullptr;
}

// Runs `f`; a forced operation goes on whatever one step of it raises.
template <class F>
void Run(bool ignoreErrors, F&& f) {
    // Not forced: exceptions pass straight to the caller.
    if (!ignoreErrors) return f();
    try {
        f();
    } catch (...) {
    }
}

// Calls `f` on every link present, by index: links may leave (or join) while being told.
template <class F>
void ForEachLink(const std::vector<TIBBase*>& list, bool ignoreErrors, F f) {
    // Indexes rather than iterators, and the size is read again each pass: a handler that unlinks
    // leaves a null that is skipped, and one that joins at the end is visited.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (TIBBase* link = list[i]) Run(ignoreErrors, [&] { f(link); });
}

void Fire(const std::function<void()>& event, bool ignoreErrors) {
    if (event) Run(ignoreErrors, event);
}

// A retaining commit counts as a commit when a transaction must be ended for good.
bool EndsByCommit(TTransactionAction a) { return a == TACommit || a == TACommitRetaining; }

}  // namespace

// ===== Idle timers =========================================================================
namespace detail {

void IdleTimerSlot::SetInterval(int value, const std::function<void()>& onTick) {
    // A negative interval is refused; zero stops the timer.
    if (value < 0) RaiseClientError(20);
    interval_ = value;
    Apply(onTick);
}

void IdleTimerSlot::SetFactory(TIdleTimerFactory* factory, const std::function<void()>& onTick) {
    // The old timer is dropped so that Apply makes a new one from the new factory.
    timer_.reset();
    factory_ = factory;
    Apply(onTick);
}

void IdleTimerSlot::Stop() {
    timer_.reset();
    interval_ = 0;
}

void IdleTimerSlot::Apply(const std::function<void()>& onTick) {
    // No interval, no timer.
    if (interval_ == 0) {
        timer_.reset();
        return;
    }
    // Without a factory no timer is made, and the interval only takes effect once a factory is
    // set.
    if (timer_ == nullptr && factory_ != nullptr) timer_ = factory_->CreateTimer(onTick);
    if (timer_ != nullptr) timer_->SetInterval(interval_);
}

}  // namespace detail

// ===== TIBBase =============================================================================
TIBBase::TIBBase(void* owner) : owner_(owner) {}

TIBBase::~TIBBase() {
    // Leaves both slot lists on destruction, so neither side keeps a dangling pointer.
    if (database_ != nullptr) database_->RemoveSQLObject(databaseSlot_);
    if (transaction_ != nullptr) transaction_->RemoveSQLObject(transactionSlot_);
}

void TIBBase::SetDatabase(TIBDatabase* value) {
    if (value == database_) return;
    if (database_ != nullptr) database_->RemoveSQLObject(databaseSlot_);
    database_ = value;
    // The old slot index is void once the link leaves the old database.
    databaseSlot_ = -1;
    if (value == nullptr) return;
    databaseSlot_ = value->AddSQLObject(this);
    // With no transaction yet, the database's default transaction is chosen, else the first listed
    // transaction whose default database is this one, never the internal one.
    if (transaction_ == nullptr) {
        TIBTransaction* pick = value->DefaultTransaction();
        if (pick == nullptr)
            for (TIBTransaction* t : value->Transactions())
                if (t != nullptr && t->DefaultDatabase() == value && t != value->InternalTransaction()) {
                    pick = t;
                    break;
                }
        // database_ is already set, so SetTransaction does not come back here to pick a database.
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
    // The mirror of SetDatabase: the transaction's default database, else the first listed
    // database whose default transaction is this one.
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
    // Raises before handing out the pointer when no database is set or it is not attached.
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
    // The handler runs first, while the link still points at the database.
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
    // The internal transaction is bound to this database and serves internal queries such as the
    // column cache.
    internalTransaction_->SetDefaultDatabase(this);
}

TIBDatabase::~TIBDatabase() {
    idleTimer_.Stop();
    if (Connected()) {
        try {
            // A failing normal close falls back to a forced one, so the destructor goes on.
            Close();
        } catch (...) {
            CloseForced();
        }
    }
    // DoDatabaseFree unlinks each link through SetDatabase(nullptr), which empties its slot here.
    ForEachLink(statementClients_, true, [](TIBBase* l) { l->DoDatabaseFree(); });
    // A link whose handler threw still points here; cut it loose.
    for (TIBBase* l : statementClients_)
        if (l != nullptr) {
            l->database_ = nullptr;
            l->databaseSlot_ = -1;
        }
    statementClients_.clear();
    // Unlists every transaction on both sides, so none keeps a pointer to this database.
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
    // The name and the parameters can change only while detached.
    CheckInactive();
    databaseName_ = std::move(value);
}

void TIBDatabase::SetParams(std::vector<std::string> value) {
    CheckInactive();
    params_ = std::move(value);
    // The DPB is rebuilt at the next Open.
    dpbChanged_ = true;
}

void TIBDatabase::SetConnected(bool value) {
    if (value) Open();
    else Close();
}

void TIBDatabase::Open() {
    if (Connected()) return;
    if (databaseName_.empty()) RaiseClientError(17);
    // A BeforeConnect handler that raises stops the attach.
    Fire(BeforeConnect, false);

    std::vector<std::string> params = params_;
    // The stored user name is offered to the dialog, the stored password is dropped, and every
    // other line is kept.
    if (loginPrompt_ && OnLogin) {
        // The dialog's answers replace the stored credentials; the server would take the
        // first of two user names.
        std::string user, password;
        params.clear();
        for (const std::string& line : params_) {
            const std::size_t eq = line.find('=');
            const std::string name = eq == std::string::npos ? std::string() : LookupName(line.substr(0, eq), "isc_dpb_");
            // With repeated user names, the last one written is offered.
            if (name == "user_name") user = line.substr(eq + 1);
            else if (name != "password") params.push_back(line);
        }
        // A dialog that returns false cancels the attach with a client error.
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
        // A failed attach must not leave a half-set handle that Connected would report as live.
        handle_ = 0;
        RaiseServerError();
    }

    try {
        // Reads the database's dialect right after attaching; a failure here undoes the attach.
        TIBDatabaseInfo info(this);
        dbSqlDialect_ = info.DatabaseDialect();
    } catch (...) {
        // Half a connect is no connect.
        CloseForced();
        throw;
    }
    // A client dialect of 3 on a dialect-1 database drops to 1 and fires the warning.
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
    // A forced close ignores errors from every handler and step; a normal one stops at the first.
    Fire(BeforeDisconnect, forced);
    const isc_db_handle saved = handle_;
    // While the links are told, the attachment reads as closed so that none uses it.
    if (forced) handle_ = 0;
    // Links close their data sets before the transactions end under them.
    ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoBeforeDatabaseDisconnect(); });
    for (std::size_t i = 0; i < transactions_.size(); ++i) {
        TIBTransaction* t = transactions_[i];
        if (t == nullptr || !t->Active()) continue;
        // Each active transaction ends by commit when its default action commits (retaining
        // included), otherwise by rollback, for good.
        const TTransactionAction a = EndsByCommit(t->DefaultAction()) ? TACommit : TARollback;
        Run(forced, [&] { t->Finish(a, true); });
    }
    // The saved handle is restored so the detach can run.
    if (forced) handle_ = saved;
    const ISC_STATUS r = CheckStatus(Api().isc_detach_database(ThreadStatusVector(), &handle_), false);
    // A forced close ignores a failed detach and still clears the handle.
    if (r > 0 && !forced) RaiseServerError();
    handle_ = 0;
    ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoAfterDatabaseDisconnect(); });
    // The dialect is reset only on a normal close.
    if (!forced) dbSqlDialect_ = 1;
    Fire(AfterDisconnect, forced);
}

ISC_STATUS TIBDatabase::CheckStatus(ISC_STATUS result, bool raise) {
    // Any checked call counts as activity, so the next idle tick only arms the timer.
    canTimeout_ = false;
    // A lost connection forces the close, so the handle is no longer taken as live.
    if (raise && StatusShowsLostConnection()) {
        // The forced close makes calls of its own; the error describes the first failure.
        if (result > 0) support::RaiseServerErrorAfter([this] { CloseForced(); });
        CloseForced();
    }
    if (raise && result > 0) RaiseServerError();
    return result;
}

void TIBDatabase::SetSQLDialect(int value) {
    // At least 1, and while connected never above the database's own dialect.
    if (value < 1 || (Connected() && value > dbSqlDialect_)) RaiseClientError(87);
    sqlDialect_ = value;
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction* value) {
    if (value == defaultTransaction_) return;
    TIBTransaction* old = defaultTransaction_;
    defaultTransaction_ = value;
    // The old transaction is unlisted only when this is not also its default database.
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
    // Listed on both sides; the other side finds this one already present, so the calls stop after
    // one round.
    if (i < 0) i = TakeSlot(transactions_, value);
    if (value->FindDatabase(this) < 0) value->AddDatabase(this);
    return i;
}

void TIBDatabase::RemoveTransaction(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= transactions_.size()) return;
    TIBTransaction* t = transactions_[static_cast<std::size_t>(index)];
    if (t == nullptr) return;
    // Uses the Unlist calls on both sides, which do not call back, so removal does not recurse.
    UnlistTransaction(t);
    t->UnlistDatabase(this);
}

void TIBDatabase::RemoveTransactions() {
    // The size does not change while removing, since slots are only emptied.
    for (std::size_t i = 0; i < transactions_.size(); ++i) RemoveTransaction(static_cast<int>(i));
}

void TIBDatabase::UnlistTransaction(TIBTransaction* t) {
    EmptySlot(transactions_, FindSlot(transactions_, t));
    // Also forgets the default transaction, if that was this one.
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
    // With an interval of N, a connection idle for a whole interval after its last call is closed
    // by the second tick.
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
    // Ends like a database close would: commit when the default action commits, otherwise
    // rollback, with errors ignored.
    if (Active()) Run(true, [this] { Finish(EndsByCommit(defaultAction_) ? TACommit : TARollback, true); });
    // DoTransactionFree unlinks each link through SetTransaction(nullptr), which empties its slot
    // here.
    ForEachLink(statementClients_, true, [](TIBBase* l) { l->DoTransactionFree(); });
    for (TIBBase* l : statementClients_)
        if (l != nullptr) {
            l->transaction_ = nullptr;
            l->transactionSlot_ = -1;
        }
    statementClients_.clear();
    // Unlists every database on both sides.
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
    // The other side finds this transaction already listed, so the mutual add stops.
    if (value->FindTransaction(this) < 0) value->AddTransaction(this);
    return i;
}

void TIBTransaction::RemoveDatabase(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= databases_.size()) return;
    TIBDatabase* d = databases_[static_cast<std::size_t>(index)];
    if (d == nullptr) return;
    UnlistDatabase(d);
    // Unlists on both sides without calling back.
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
    // The old database is unlisted only when this transaction is not also its default transaction.
    if (old != nullptr && old->DefaultTransaction() != this) {
        const int i = FindDatabase(old);
        if (i >= 0) RemoveDatabase(i);
    }
    if (value == nullptr) return;
    AddDatabase(value);
    // Links with no database adopt the new default; a handler error here is raised.
    ForEachLink(statementClients_, false, [value](TIBBase* l) {
        if (l->Database() == nullptr) l->SetDatabase(value);
    });
}

void TIBTransaction::SetParams(std::vector<std::string> value) {
    // Parameters change only while no transaction is active; the TPB is rebuilt at the next start.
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
        // Deactivating rolls back, whatever the default action.
        Rollback();
    }
}

void TIBTransaction::StartTransaction() {
    CheckNotInTransaction();
    // At least one database is needed, and every listed one must be attached.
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
    // Null slots are skipped, so the count can be less than the list's size.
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
        // A failed start must not leave a half-set handle.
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
    // Commit and rollback end the transaction; links are told before, so open data sets close
    // first.
    if (action == TARollback || action == TACommit) {
        ForEachLink(statementClients_, forced, [](TIBBase* l) { l->DoBeforeTransactionEnd(); });
        ISC_STATUS r = 0;
        // The server is called only while the handle is still set.
        if (Active()) {
            r = action == TACommit
                    ? Api().isc_commit_transaction(ThreadStatusVector(), &handle_)
                    : Api().isc_rollback_transaction(ThreadStatusVector(), &handle_);
            r = CheckStatus(r, false);
        }
        // A forced end whose commit failed is rolled back, and the handle is cleared either way,
        // so the transaction never stays half ended.
        if (forced && r > 0)
            CheckStatus(Api().isc_rollback_transaction(ThreadStatusVector(), &handle_), false);
        if (forced) handle_ = 0;
        else if (r > 0) RaiseServerError();
        // Links hear the end only after the handle is cleared or the error has been ignored.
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
    // Nothing happens with no action set or no active transaction.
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
    // Activity on the transaction counts as activity on each of its databases.
    for (TIBDatabase* d : databases_)
        if (d != nullptr) d->canTimeout_ = false;
    canTimeout_ = false;
    TIBDatabase* owner = defaultDatabase_;
    // The default database, else the first non-null listed one, decides about a lost connection;
    // with none, null is passed.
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
    // The same two-tick scheme as the database; the default action is forced, so a retaining
    // action keeps the transaction open.
    if (Active() && canTimeout_) {
        Finish(defaultAction_, true);
        if (OnIdleTimer) OnIdleTimer();
    } else {
        canTimeout_ = true;
    }
}

}  // namespace kalto
