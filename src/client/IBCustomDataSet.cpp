/*
 * Runs a statement through an internal TIBSQL and keeps the fetched rows in memory for reading by
 * column. InternalPrepare describes each column as a TFieldDef and lays out a record: a null flag
 * byte, then the raw value bytes. ColumnInfoCache marks computed columns and columns with
 * defaults, which decides ReadOnly and Required. Open executes and reads the first row; FetchRow
 * copies each further row into RowSlot. TField reads the current row's bytes at its offset. Hooks
 * installed on the TIBBase link close the set when its database disconnects or its transaction
 * ends.
 */
#include "IBCustomDataSet.h"

#include <algorithm>
#include <cstring>

#include "ClientSupport.h"
#include "IB.h"
#include "IBIntf.h"

namespace kalto {

// Returns one row per column of :RELATION that is computed or has a default on its domain (F) or
// on the column itself (R); Relation reads the columns in this order: computed, two defaults,
// name.
const char* const kColumnInfoSQL =
    "Select F.RDB$COMPUTED_BLR, F.RDB$DEFAULT_VALUE, R.RDB$DEFAULT_VALUE, R.RDB$FIELD_NAME from "
    "RDB$RELATION_FIELDS R, RDB$FIELDS F where R.RDB$RELATION_NAME = :RELATION and "
    "R.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME and ((not F.RDB$COMPUTED_BLR is NULL) or      "
    "(not (F.RDB$DEFAULT_VALUE is NULL and R.RDB$DEFAULT_VALUE is NULL))) ";

namespace {

using support::UpperAscii;

// The program's own handler, if it set one.
std::function<void()> Relay(const std::function<void()>& handler) {
    // Captures the member by reference, so a handler assigned after construction is the one
    // called; an empty handler is skipped.
    return [&handler] {
        if (handler) handler();
    };
}

// Only these statements open a cursor; any other statement runs once, and Open leaves nothing to
// fetch.
bool HasCursor(int type) { return type == SQLSelect || type == SQLSelectForUpdate; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// ColumnInfoCache

ColumnInfoCache& TIBDatabase::ColumnInfo() {
    // Created on first use and kept for the database's lifetime.
    if (!columnInfo_) columnInfo_ = std::make_shared<ColumnInfoCache>(*this);
    return *columnInfo_;
}

void ColumnInfoCache::Clear() { relations_.clear(); }

const std::vector<TFieldNode>& ColumnInfoCache::Relation(const std::string& relation) {
    // Entries are keyed by table name only, so a different database name throws all of them away.
    if (database_.DatabaseName() != databaseName_) {
        Clear();
        databaseName_ = database_.DatabaseName();
    }
    if (auto it = relations_.find(relation); it != relations_.end()) return it->second;

    std::vector<TFieldNode> nodes;
    TIBTransaction* tr = database_.InternalTransaction();
    // Only a transaction started here is ended here; one the caller already had active is left
    // running.
    const bool started = !tr->Active();
    if (started) tr->StartTransaction();
    try {
        TIBSQL q;
        q.SetDatabase(&database_);
        q.SetTransaction(tr);
        q.SetSQL(kColumnInfoSQL);
        q.ParamByName("RELATION").SetText(relation);
        q.ExecQuery();
        while (!q.Eof()) {
            TFieldNode node;
            // Trimmed so that Find's exact comparison with the described column name can match.
            node.FieldName = support::TrimSpaces(q.Column(3).AsText());
            node.Computed = !q.Column(0).IsNull();
            // A default on either the domain or the column counts.
            node.HasDefault = !q.Column(1).IsNull() || !q.Column(2).IsNull();
            nodes.push_back(std::move(node));
            q.Next();
        }
        q.Close();
    } catch (...) {
        // Forced, so a failing rollback does not replace the error being rethrown.
        if (started && tr->Active()) tr->Finish(TARollback, true);
        throw;
    }
    // Stored only after a full read; an empty list is cached too, so a table with no such columns
    // is not queried again.
    if (started) tr->Commit();
    return relations_[relation] = std::move(nodes);
}

// Linear search; null also when the table has no entry for the column.
const TFieldNode* ColumnInfoCache::Find(const std::string& relation, const std::string& field) {
    for (const TFieldNode& node : Relation(relation))
        if (node.FieldName == field) return &node;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TField

SqlValueRef TField::Value() const {
    SqlValueRef v;
    v.Type = def_.SqlType;
    v.Scale = def_.SqlScale;
    v.Length = def_.SqlLen;
    const char* record = dataSet_.CurrentRecord();
    // With no current row the value reads as NULL; otherwise the flag byte at Offset decides, and
    // the value bytes start one byte after it.
    v.Null = record == nullptr || record[def_.Offset] != 0;
    v.Data = record != nullptr ? record + def_.Offset + 1 : nullptr;
    // The dialect comes from the statement, not from the database.
    v.Dialect = dataSet_.querySelect_->SQLDialect();
    v.Database = dataSet_.Database();
    v.Transaction = dataSet_.Transaction();
    return v;
}

bool TField::IsNull() const { return Value().Null; }

std::string TField::AsString() const { return Value().AsText(); }

std::string TField::AsTrimmedString() const { return TrimTrailingControls(AsString()); }

int32_t TField::AsInteger() const { return Value().AsInt32(); }

int64_t TField::AsLargeInt() const { return Value().AsInt64(); }

// ---------------------------------------------------------------------------------------------
// TIBCustomDataSet

TIBCustomDataSet::TIBCustomDataSet() : base_(this), querySelect_(std::make_unique<TIBSQL>()) {
    // Six hooks: the two before-events and the two free-events, with the data set's own reactions
    // added to the before-events; the rest only relay.
    EnsureClientLoaded();
    // AutoStop reads this to see whether this data set still holds the transaction open.
    base_.IsOpenDataSet = [this] { return active_; };
    // Closes without AutoStop, since the attachment is going; the cleared definitions make the
    // next Open describe the columns again.
    base_.BeforeDatabaseDisconnect = [this] {
        CloseDataSet(false);
        prepared_ = false;
        fieldDefs_.clear();
        if (BeforeDatabaseDisconnect) BeforeDatabaseDisconnect();
    };
    base_.AfterDatabaseDisconnect = Relay(AfterDatabaseDisconnect);
    base_.DatabaseFree = Relay(DatabaseFree);
    // The statement is also unprepared here, so the next Open prepares it again under whatever
    // transaction runs then.
    base_.BeforeTransactionEnd = [this] {
        CloseDataSet(false);
        querySelect_->Unprepare();
        prepared_ = false;
        fieldDefs_.clear();
        if (BeforeTransactionEnd) BeforeTransactionEnd();
    };
    base_.AfterTransactionEnd = Relay(AfterTransactionEnd);
    base_.TransactionFree = Relay(TransactionFree);
}

TIBCustomDataSet::~TIBCustomDataSet() {
    try {
        // Errors on closing are swallowed, since a destructor must not throw.
        CloseDataSet(false);
    } catch (...) {
    }
}

// Keeps the statement on the same database and transaction as the link.
void TIBCustomDataSet::SyncLinks() {
    querySelect_->SetDatabase(base_.Database());
    querySelect_->SetTransaction(base_.Transaction());
}

// Setting the same database does nothing; a change closes and unprepares first, so the prepared
// statement and rows never belong to the old one.
void TIBCustomDataSet::SetDatabase(TIBDatabase* database) {
    if (database == base_.Database()) return;
    Close();
    InternalUnPrepare();
    base_.SetDatabase(database);
    SyncLinks();
}

void TIBCustomDataSet::SetTransaction(TIBTransaction* transaction) {
    if (transaction == base_.Transaction()) return;
    Close();
    InternalUnPrepare();
    base_.SetTransaction(transaction);
    SyncLinks();
}

void TIBCustomDataSet::SetUniDirectional(bool value) {
    // Refused while open, because RowSlot's layout of the row store depends on this flag.
    if (active_) throw EDatabaseError("Cannot perform this operation on an open dataset");
    uniDirectional_ = value;
}

void TIBCustomDataSet::SetActive(bool value) {
    if (value) Open();
    else Close();
}

void TIBCustomDataSet::InternalPrepare() {
    // Preparing twice is a no-op while the statement is still prepared.
    if (prepared_ && querySelect_->Prepared()) return;
    // Statement text shorter than two characters is refused before any connection is made.
    if (querySelect_->SQLText().size() < 2) RaiseClientError(65);
    TIBDatabase* db = base_.Database();
    TIBTransaction* tr = base_.Transaction();
    if (db == nullptr) RaiseClientError(24);
    if (tr == nullptr) RaiseClientError(25);
    // Attaches the database and starts the transaction as needed, so Open works on links that are
    // not yet live.
    if (!db->Connected()) db->Open();
    if (!tr->Active()) tr->StartTransaction();
    SyncLinks();
    querySelect_->SetParamCheck(paramCheck_);
    querySelect_->Prepare();

    std::vector<TFieldDef> defs;
    TIBXSQLDA& columns = querySelect_->Columns();
    std::size_t offset = 0;
    for (int i = 0; i < columns.Count(); ++i) {
        const XSQLVAR& v = columns[i].Var();
        TFieldDef def;
        // Names are clamped to 0..32 bytes, the size of the XSQLVAR name buffers.
        def.Name.assign(v.aliasname, static_cast<std::size_t>(std::clamp<int>(v.aliasname_length, 0, 32)));
        // A skipped column gets no definition; Column below keeps the statement's index, which can
        // then differ from the field's own index.
        if (def.Name == "INTERNAL_DBKEY") continue;
        def.Column = i;
        // The low bit marks a nullable column; it is stripped here and read again for Required.
        def.SqlType = v.sqltype & ~1;
        def.SqlScale = v.sqlscale;
        def.SqlLen = v.sqllen;
        switch (def.SqlType) {
        case SQL_TEXT:
        case SQL_VARYING:
            def.DataType = TFieldType::String;
            def.Size = v.sqllen;
            break;
        case SQL_SHORT:
            // Any nonzero scale makes an integer column a scaled BCD field; the same holds for
            // SQL_LONG and SQL_INT64.
            def.DataType = v.sqlscale == 0 ? TFieldType::Smallint : TFieldType::BCD;
            break;
        case SQL_LONG:
            def.DataType = v.sqlscale == 0 ? TFieldType::Integer : TFieldType::BCD;
            break;
        case SQL_INT64:
            def.DataType = v.sqlscale == 0 ? TFieldType::Largeint : TFieldType::BCD;
            break;
        case SQL_DOUBLE:
        case SQL_FLOAT:
        case SQL_D_FLOAT:
            def.DataType = TFieldType::Float;
            break;
        case SQL_TIMESTAMP:
            def.DataType = TFieldType::DateTime;
            break;
        case SQL_TYPE_DATE:
            def.DataType = TFieldType::Date;
            break;
        case SQL_TYPE_TIME:
            def.DataType = TFieldType::Time;
            break;
        case SQL_BLOB:
            // Subtype 1 is a text blob.
            def.DataType = v.sqlsubtype == 1 ? TFieldType::Memo : TFieldType::Blob;
            break;
        case kSqlBoolean590:
            def.DataType = TFieldType::Boolean;
            break;
        default:
            def.DataType = TFieldType::Unknown;
            break;
        }
        bool hasDefault = false;
        const std::string relation(v.relname, static_cast<std::size_t>(std::clamp<int>(v.relname_length, 0, 32)));
        // Expressions have no table name, so they skip the lookup and are never ReadOnly.
        if (!relation.empty()) {
            const std::string column(v.sqlname, static_cast<std::size_t>(std::clamp<int>(v.sqlname_length, 0, 32)));
            if (const TFieldNode* node = db->ColumnInfo().Find(relation, column)) {
                def.ReadOnly = node->Computed;
                hasDefault = node->HasDefault;
            }
        }
        // Required only when the column is not nullable and has no default to fall back on.
        def.Required = (v.sqltype & 1) == 0 && !hasDefault;
        // At least one byte, plus two for a VARYING length prefix: VARCHAR(10) takes 12 bytes, and
        // 13 with the flag.
        def.Bytes = static_cast<std::size_t>(std::max<int>(v.sqllen, 1)) + (def.SqlType == SQL_VARYING ? 2 : 0);
        def.Offset = offset;
        // An INTEGER then a VARCHAR(10) get offsets 0 and 5 and a record of 18 bytes.
        offset += 1 + def.Bytes;
        defs.push_back(std::move(def));
    }
    fieldDefs_ = std::move(defs);
    // At least 1, so a statement with no kept columns still gets nonzero slots.
    recordSize_ = std::max<std::size_t>(offset, 1);
    prepared_ = true;
}

void TIBCustomDataSet::InternalUnPrepare() {
    if (active_) RaiseClientError(33);
    // Also unprepares when only a statement handle is left.
    if (querySelect_->Prepared() || querySelect_->StatementHandle() != 0) querySelect_->Unprepare();
    prepared_ = false;
    fieldDefs_.clear();
}

void TIBCustomDataSet::Open() {
    if (active_) return;
    InternalPrepare();
    ApplyParams();
    blocks_.clear();
    // Block size is taken from BufferChunks now; changing it later affects only the next Open.
    blockRows_ = bufferChunks_;
    rowCount_ = 0;
    current_ = -1;
    eof_ = bof_ = true;
    allFetched_ = true;
    if (HasCursor(querySelect_->StatementType())) {
        // The cursor is left before its first row, so every row, the first included, goes through
        // FetchRow.
        querySelect_->SetGoToFirstRecordOnExecute(false);
        querySelect_->ExecQuery();
        allFetched_ = false;
    } else {
        querySelect_->ExecQuery();
    }
    rowsAffected_ = querySelect_->RowsAffectedCount();
    // One TField per definition, in definition order, each holding its own copy of the definition.
    for (const TFieldDef& def : fieldDefs_) fields_.push_back(std::make_unique<TField>(*this, def));
    // Set before First, which does nothing on an inactive set.
    active_ = true;
    try {
        First();
    } catch (...) {
        // A data set whose first row could not be read is not open: a later Open must run the
        // statement again rather than show an empty set.
        try {
            CloseDataSet(false);
        } catch (...) {
        }
        throw;
    }
}

void TIBCustomDataSet::Close() { CloseDataSet(true); }

void TIBCustomDataSet::CloseDataSet(bool autoStop) {
    if (!active_) return;
    // Cleared first, so AutoStop below no longer counts this data set as open.
    active_ = false;
    // The row store goes whatever the server says about the cursor.
    struct Release {
        TIBCustomDataSet& d;
        ~Release() {
            d.fields_.clear();
            d.blocks_.clear();
            d.rowCount_ = 0;
            d.current_ = -1;
            d.eof_ = d.bof_ = true;
            d.allFetched_ = true;
        }
    } release{*this};
    // Only Close asks the transaction to stop; link-driven closes pass false.
    if (autoStop && base_.Transaction() != nullptr) base_.Transaction()->AutoStop();
    querySelect_->Close();
}

char* TIBCustomDataSet::RowSlot(int row) {
    // A uni-directional set keeps two rows in one block, alternating: row 5 lands in the second
    // half.
    if (uniDirectional_) {
        if (blocks_.empty()) blocks_.push_back(std::make_unique<char[]>(recordSize_ * 2));
        return blocks_[0].get() + static_cast<std::size_t>(row % 2) * recordSize_;
    }
    // With 1000 rows per block, row 2345 is row 345 of block 2; blocks 0 to 2 are made as needed.
    const auto block = static_cast<std::size_t>(row / blockRows_);
    while (blocks_.size() <= block)
        blocks_.push_back(std::make_unique<char[]>(recordSize_ * static_cast<std::size_t>(blockRows_)));
    return blocks_[block].get() + static_cast<std::size_t>(row % blockRows_) * recordSize_;
}

bool TIBCustomDataSet::FetchRow() {
    if (allFetched_) return false;
    TIBXSQLDA* row = querySelect_->Next();
    // A null row means the cursor is exhausted; later calls return false without asking the
    // server.
    if (row == nullptr) {
        allFetched_ = true;
        return false;
    }
    char* slot = RowSlot(rowCount_);
    for (const TFieldDef& def : fieldDefs_) {
        TIBXSQLVAR& v = (*row)[def.Column];
        const bool null = v.IsNull();
        slot[def.Offset] = null ? 1 : 0;
        // A NULL column leaves its value bytes untouched; only the flag is written.
        if (!null) std::memcpy(slot + def.Offset + 1, v.Var().sqldata, def.Bytes);
    }
    ++rowCount_;
    return true;
}

const char* TIBCustomDataSet::CurrentRecord() const {
    if (!active_ || current_ < 0 || current_ >= rowCount_) return nullptr;
    // The row is within rowCount_, so its block exists and RowSlot allocates nothing.
    return const_cast<TIBCustomDataSet*>(this)->RowSlot(current_);
}

bool TIBCustomDataSet::IsEmpty() const { return !active_ || rowCount_ == 0; }

void TIBCustomDataSet::First() {
    if (!active_) return;
    // A uni-directional set may return to row 0 only while it is still there.
    if (uniDirectional_ && current_ > 0) throw EDatabaseError("Operation not allowed on a unidirectional dataset");
    // The first row is fetched only when none has been fetched yet.
    if (rowCount_ == 0) FetchRow();
    current_ = rowCount_ > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rowCount_ == 0;
}

void TIBCustomDataSet::Next() {
    if (!active_ || eof_) return;
    // Moves within rows already fetched, else fetches one more; at the end, eof is set and the
    // last row stays current.
    if (current_ + 1 < rowCount_ || FetchRow()) {
        ++current_;
        bof_ = false;
    } else {
        eof_ = true;
    }
}

void TIBCustomDataSet::FetchAll() {
    if (!active_) return;
    // In uni-directional mode only the last two fetched rows remain in the store.
    while (FetchRow()) {
    }
}

TField& TIBCustomDataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount()) throw EDatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return *fields_[static_cast<std::size_t>(index)];
}

TField* TIBCustomDataSet::FindField(const std::string& name) {
    // Case-insensitive over ASCII; with repeated names the first field wins.
    const std::string key = UpperAscii(name);
    for (auto& f : fields_)
        if (UpperAscii(f->FieldName()) == key) return f.get();
    return nullptr;
}

TField& TIBCustomDataSet::FieldByName(const std::string& name) {
    TField* f = FindField(name);
    if (f == nullptr) throw EDatabaseError("Field '" + name + "' not found");
    return *f;
}

}  // namespace kalto
